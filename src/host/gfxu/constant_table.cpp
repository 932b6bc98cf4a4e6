/*
 * Packs named shader constants into a comment token, and finds and unpacks that comment again as a
 * ConstantTable. Writer and reader share one layout: the tag, the count, three words for each
 * constant (name offset, set with index, count), then the zero-terminated names padded to whole
 * words. Name offsets are in bytes from the tag, so both sides must change together.
 */
#include <cstring>

#include "host/gfx/shader_opcodes.h"
#include "host/gfxu/shader_calls.h"

namespace host::gfxu {
namespace {

constexpr uint32_t kTableTag = gfx::makeFourCC('C', 'T', 'A', 'B');

// Reads one table from the words after the comment token; false when damaged.
bool readTable(std::span<const uint32_t> data, std::vector<NamedConstant>& out) {
  if (data.size() < 2) return false;
  uint64_t count = data[1];
  // Bounds the count by the records that fit: 12 words leave room for (12 - 2) / 3 = 3, which
  // keeps each subspan below inside the data.
  if (count > (data.size() - 2) / 3) return false;
  const auto* bytes = reinterpret_cast<const char*>(data.data());
  size_t size = data.size() * 4;
  for (size_t i = 0; i < count; ++i) {
    std::span<const uint32_t> e = data.subspan(2 + 3 * i, 3);
    size_t offset = e[0];
    if (offset >= size) return false;
    // The search ends with the table, so a name without its terminator is refused and not read
    // past the end.
    const void* end = std::memchr(bytes + offset, 0, size - offset);
    if (!end) return false;
    // The second word holds the set in its low half and the index in its high half: 0x00050002 is
    // set 2, index 5.
    out.push_back({std::string(bytes + offset, static_cast<const char*>(end)),
                   static_cast<ConstantRegisterSet>(e[1] & 0xFFFF), e[1] >> 16, e[2]});
  }
  return true;
}

}  // namespace

Buffer* Buffer::make(const void* data, size_t size) {
  auto* buffer = new Buffer(size);
  if (data && size) std::memcpy(buffer->data_.data(), data, size);
  return buffer;
}

gfx::Result CreateBuffer(uint32_t size, Buffer** out) {
  if (!out) return gfx::D3DERR_INVALIDCALL;
  *out = Buffer::make(nullptr, size);
  return gfx::D3D_OK;
}

std::vector<uint32_t> constantTableComment(const std::vector<NamedConstant>& constants) {
  std::vector<uint32_t> data{kTableTag, static_cast<uint32_t>(constants.size())};
  std::string names;
  // Names follow the tag, the count and the records: for two constants they start at (2 + 6) * 4 =
  // 32.
  size_t namesStart = (2 + 3 * constants.size()) * 4;
  for (const NamedConstant& c : constants) {
    data.push_back(static_cast<uint32_t>(namesStart + names.size()));
    data.push_back(static_cast<uint32_t>(c.set) | c.index << 16);
    data.push_back(c.count);
    names += c.name;
    names += '\0';
  }
  names.resize((names.size() + 3) / 4 * 4, '\0');
  size_t first = data.size();
  data.resize(first + names.size() / 4);
  std::memcpy(data.data() + first, names.data(), names.size());
  // The length is taken before the insertion, so it leaves out the comment token itself, as the
  // reader expects.
  data.insert(data.begin(), gfx::shader::kCommentOpcode | static_cast<uint32_t>(data.size()) << 16);
  return data;
}

ConstantTable::ConstantTable(std::vector<NamedConstant> constants) : constants_(std::move(constants)) {
  for (const NamedConstant& c : constants_) {
    // Name points into the strings of constants_, which must therefore stay unchanged as long as
    // descs_ is used.
    descs_.push_back({c.name.c_str(), c.set, c.index, c.count});
  }
}

ConstantHandle ConstantTable::GetConstantByName(ConstantHandle parent, const char* name) const {
  if (parent || !name) return nullptr;
  for (const ConstantDesc& d : descs_) {
    // The handle is the address of the entry in descs_; of duplicate names the first wins.
    if (std::strcmp(d.Name, name) == 0) return &d;
  }
  return nullptr;
}

gfx::Result ConstantTable::GetConstantDesc(ConstantHandle constant, ConstantDesc* desc,
                                           uint32_t* count) const {
  if (!constant || !count) return gfx::D3DERR_INVALIDCALL;
  // A handle is checked by address before it is read, so one from another table is refused.
  if (constant < descs_.data() || constant >= descs_.data() + descs_.size()) {
    return gfx::D3DERR_INVALIDCALL;
  }
  // *count is the room in desc on entry and 1 on return; with room for 0, desc is left alone.
  if (desc && *count >= 1) *desc = *constant;
  *count = 1;
  return gfx::D3D_OK;
}

gfx::Result GetShaderConstantTable(std::span<const uint32_t> function, ConstantTable** out) {
  if (!out) return gfx::D3DERR_INVALIDCALL;
  *out = nullptr;
  // Comments come before the first instruction; the table is the one tagged CTAB.
  for (size_t i = 1; i < function.size();) {
    uint32_t t = function[i];
    if ((t & 0xFFFF) != gfx::shader::kCommentOpcode) break;
    size_t length = (t >> 16) & 0x7FFF;
    // The token takes one of the remaining words, so a comment may fill at most the rest less one.
    if (length >= function.size() - i) return gfx::D3DERR_INVALIDCALL;
    std::span<const uint32_t> data = function.subspan(i + 1, length);
    if (!data.empty() && data[0] == kTableTag) {
      std::vector<NamedConstant> constants;
      if (!readTable(data, constants)) return gfx::D3DERR_INVALIDCALL;
      *out = new ConstantTable(std::move(constants));
      return gfx::D3D_OK;
    }
    i += 1 + length;
  }
  return gfx::D3DERR_NOTFOUND;
}

}  // namespace host::gfxu
