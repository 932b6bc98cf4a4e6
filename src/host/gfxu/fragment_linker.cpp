/*
 * Keeps the fragments read from gathered buffers and turns a chosen set of them into shader code
 * or a created vertex shader. A handle is the address of a stored fragment, so a link checks the
 * profile and the ownership of its handles before linkFragments receives them in the caller's
 * order.
 */
#include "host/gfxu/fragment_linker.h"

#include <algorithm>
#include <cstring>

#include "host/gfx/device.h"

namespace host::gfxu {

FragmentLinker::FragmentLinker(gfx::Device& device) : device_(device) { device_.AddRef(); }
FragmentLinker::~FragmentLinker() { device_.Release(); }

gfx::Result CreateFragmentLinker(gfx::Device* device, uint32_t, FragmentLinker** out) {
  if (!device || !out) return gfx::D3DERR_INVALIDCALL;
  *out = new FragmentLinker(*device);
  return gfx::D3D_OK;
}

gfx::Result FragmentLinker::AddFragments(std::span<const uint32_t> fragments) {
  std::vector<SourceLine> lines;
  std::vector<Fragment> read;
  std::string errors;
  if (!unpackFragmentLines(fragments, lines) || !readFragments(lines, read, errors)) return gfx::D3DERR_INVALIDCALL;
  // Reached only once the whole buffer has been read, so a refused buffer adds nothing. Growing
  // the deque at its end leaves stored fragments where they are.
  for (Fragment& f : read) fragments_.push_back(std::move(f));
  return gfx::D3D_OK;
}

FragmentHandle FragmentLinker::GetFragmentHandleByName(const char* name) const {
  if (!name) return nullptr;
  for (auto f = fragments_.rbegin(); f != fragments_.rend(); ++f) {
    if (f->name == name) return &*f;
  }
  return nullptr;
}

bool FragmentLinker::owns(FragmentHandle handle) const {
  // Compares addresses without dereferencing the handle, so null or another linker's handle finds
  // no match.
  return std::any_of(fragments_.begin(), fragments_.end(), [&](const Fragment& f) { return &f == handle; });
}

gfx::Result FragmentLinker::LinkShader(const char* profile, uint32_t flags, const FragmentHandle* handles,
                                       uint32_t count, Buffer** code, Buffer** errors) {
  bool pixel = profile && std::strcmp(profile, "ps_2_0") == 0;
  if (!pixel && !(profile && std::strcmp(profile, "vs_2_0") == 0)) {
    std::string text = std::string("not a profile the linker writes: ") + (profile ? profile : "") + "\n";
    return answer(false, nullptr, code, text, errors);
  }
  std::vector<const Fragment*> chosen;
  // A null array links an empty list whatever count says; otherwise the first foreign handle ends
  // the link and its index goes into the text.
  for (uint32_t i = 0; handles && i < count; ++i) {
    if (!owns(handles[i])) {
      std::string text = "fragment handle " + std::to_string(i) + " is not one of this linker's fragments\n";
      return answer(false, nullptr, code, text, errors);
    }
    chosen.push_back(handles[i]);
  }
  return linkFragments(pixel, chosen, flags, code, errors);
}

gfx::Result FragmentLinker::LinkVertexShader(const char* profile, uint32_t flags, const FragmentHandle* handles,
                                             uint32_t count, gfx::VertexShader** shader, Buffer** errors) {
  if (!shader) return gfx::D3DERR_INVALIDCALL;
  *shader = nullptr;
  // LinkShader also accepts ps_2_0, whose code must not reach CreateVertexShader below.
  if (!profile || std::strcmp(profile, "vs_2_0") != 0) {
    return answer(false, nullptr, nullptr, "a vertex shader is linked as vs_2_0\n", errors);
  }
  Buffer* code = nullptr;
  gfx::Result r = LinkShader(profile, flags, handles, count, &code, errors);
  if (!code) return r;
  r = device_.CreateVertexShader(code->words(), shader);
  code->Release();
  return r;
}

}  // namespace host::gfxu
