#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "host/gfxu/fragment_file.h"
#include "host/gfxu/shader_calls.h"

namespace host::gfx {
class Device;
class VertexShader;
}  // namespace host::gfx

// Fragments gathered from fragment files (the format is in fragment_file.h) and the
// linker that joins chosen fragments into vs_2_0 or ps_2_0 code.
namespace host::gfxu {

// Reads and checks a fragment file; *fragments holds them in the gathered form that
// AddFragments takes, *errors (when asked for) the "line: text" lines of a failure.
gfx::Result GatherFragments(const char* source, uint32_t length, const Macro* macros, Include* include,
                            uint32_t flags, Buffer** fragments, Buffer** errors);
gfx::Result GatherFragmentsFromFileA(const char* path, const Macro* macros, Include* include,
                                     uint32_t flags, Buffer** fragments, Buffer** errors);

// A fragment of one linker; the linker checks that a handle is its own.
using FragmentHandle = const Fragment*;

// The linker connects the fragments of a link in order: each input takes the latest
// earlier output of its semantic (or a shader input), outputs no later fragment
// replaces become the shader's outputs (vertex: POSITION oPos, FOG oFog, PSIZE oPts,
// COLORn oDn, TEXCOORDn oTn; pixel: COLORn oCn, DEPTH oDepth). Temporaries are shared
// between values whose fragments do not overlap, at most 12; constants and samplers
// take their preferred registers when free. The code carries a constant table of
// every constant and sampler by name and is checked by the assembler's validator,
// so a ps_2_0 link stays within 96 instruction slots.
class FragmentLinker final : public gfx::Unknown {
public:
  // Adds the fragments of a gathered buffer; INVALIDCALL for one that does not read.
  gfx::Result AddFragments(std::span<const uint32_t> fragments);
  // The newest fragment of that name (case counts), or null.
  FragmentHandle GetFragmentHandleByName(const char* name) const;
  size_t fragmentCount() const { return fragments_.size(); }
  // profile "vs_2_0" or "ps_2_0"; link errors as text lines in *errors.
  gfx::Result LinkShader(const char* profile, uint32_t flags, const FragmentHandle* handles, uint32_t count,
                         Buffer** code, Buffer** errors);
  // A "vs_2_0" link created on the linker's device.
  gfx::Result LinkVertexShader(const char* profile, uint32_t flags, const FragmentHandle* handles,
                               uint32_t count, gfx::VertexShader** shader, Buffer** errors);

private:
  friend gfx::Result CreateFragmentLinker(gfx::Device*, uint32_t, FragmentLinker**);
  explicit FragmentLinker(gfx::Device& device);
  ~FragmentLinker() override;
  bool owns(FragmentHandle handle) const;

  gfx::Device& device_;
  std::deque<Fragment> fragments_;  // handles stay valid as fragments are added
};

// The link itself, on fragments of any linker (the fragment linker checks its handles
// and the profile first).
gfx::Result linkFragments(bool pixel, const std::vector<const Fragment*>& fragments, uint32_t flags, Buffer** code,
                          Buffer** errors);

// How gathering and linking answer: *out gets `made` when ok (else it is released),
// *errorsOut the error text (null when empty); D3D_OK or D3DERR_INVALIDCALL.
gfx::Result answer(bool ok, Buffer* made, Buffer** out, const std::string& errors, Buffer** errorsOut);

// A linker on the device (one reference to it is held); the shader cache size is
// accepted and not used.
gfx::Result CreateFragmentLinker(gfx::Device* device, uint32_t cacheSize, FragmentLinker** out);

}  // namespace host::gfxu
