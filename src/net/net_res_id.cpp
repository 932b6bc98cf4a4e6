/*
 * Writes and parses the two wire forms of a resource id, and maps an id to a node of a pack in
 * this process. The writer and the reader must agree byte for byte, since the first word alone
 * tells the reader which form follows. Resolving searches only the packs the resource engine
 * already holds.
 */
#include "net/net_res_id.h"

#include <algorithm>
#include <cstring>

#include "net/net_qe_data.h"
#include "platform/endian.h"
#include "platform/strings.h"
#include "resources/resource_engine.h"
#include "resources/resource_pack.h"

void appendNetResId(Net_QEData& out, const NetResId& id) {
  uint8_t word[4];
  if (id.pack.empty()) {
    WriteU32LE(word, id.id);
    out.append(word, 4);
    return;
  }
  WriteU32LE(word, NetResId::kFirstUse);
  out.append(word, 4);
  WriteU32LE(word, id.id);
  out.append(word, 4);
  const size_t length = id.pack.size() < NetResId::kMaxPackName ? id.pack.size() : NetResId::kMaxPackName;
  out.append(id.pack.data(), uint32_t(length));
  out.append("", 1);
}

int readNetResId(std::span<const uint8_t> in, NetResId& out) {
  if (in.size() < 4) return -1;
  const uint32_t first = ReadU32LE(in.data());
  if (first != NetResId::kFirstUse) {
    out.id = first;
    out.pack.clear();
    return 4;
  }
  // The two words and the terminator take 9 bytes; a name of 3 letters makes 12.
  if (in.size() < 9) return -1;
  const std::span<const uint8_t> name = in.subspan(8, std::min(in.size() - 8, NetResId::kMaxPackName + 1));
  const void* end = std::memchr(name.data(), 0, name.size());
  const size_t length = end ? size_t(static_cast<const uint8_t*>(end) - name.data()) : 0;
  if (!end || length == 0) return -1;
  // Written only after the last check, so a refused input leaves out as it was.
  out.id = ReadU32LE(in.data() + 4);
  out.pack.assign(reinterpret_cast<const char*>(name.data()), length);
  return int(9 + length);
}

res::ResourceId registeredPackNode(const char* packName, uint32_t localId) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  if (!engine) return 0;
  char name[res::kPackNameSize] = {};
  RLStrCpyN(name, packName, res::kPackNameSize);
  // Both slash styles must compare equal, so a/b is looked up as a\b.
  for (char* c = name; *c; ++c)
    if (*c == '/') *c = '\\';
  for (uint32_t slot = 0; slot < engine->packCount(); ++slot) {
    res::ResourcePack* pack = engine->pack(slot);
    if (pack && !RLStrCmp(pack->fileName(), name, true)) return pack->translateId(localId);
  }
  return 0;
}

res::ResourceId resolveNetResId(const NetResId& id) {
  // Only the low 16 bits are the index in the pack: 0x00030007 gives node 7.
  return id.pack.empty() ? 0 : registeredPackNode(id.pack.c_str(), id.id & 0xFFFF);
}
