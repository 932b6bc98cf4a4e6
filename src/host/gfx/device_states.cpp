/*
 * Checks and stores what the device's Set calls receive, and reads it back for the Get calls. A
 * Set call first checks the thread, then its arguments, and only then touches state_, so a refused
 * call leaves the state as it was. Render, stage and sampler states go through tracker_ to keep
 * its hash and change list in step with the block; the other values are assigned directly, and
 * objects go through bind. The Get calls share two helpers, one copying plain values and one
 * handing out objects with an added reference.
 */
#include <cstring>

#include "host/gfx/device.h"

// The state calls: each value set is kept whole and answered by its Get call.
namespace host::gfx {
namespace {

// Refuses a null output pointer before writing, so callers only have to check their own index.
template <typename T>
Result answer(T* out, const T& value) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = value;
  return D3D_OK;
}

// Hands out a bound object with a reference of its own, as the Get calls do.
template <typename T>
Result handOut(T** out, T* object) {
  // The caller owns the added reference and must release it. With nothing bound, the result is a
  // null pointer and D3D_OK.
  if (!out) return D3DERR_INVALIDCALL;
  if (object) object->AddRef();
  *out = object;
  return D3D_OK;
}

// Equal edges pass, so an empty rectangle is valid; only reversed edges are refused.
bool validRect(const Rect& r) { return r.left <= r.right && r.top <= r.bottom; }

}  // namespace

Result Device::SetRenderState(uint32_t state, uint32_t value) {
  if (!onDeviceThread("SetRenderState")) return D3DERR_INVALIDCALL;
  // The range check matters because the numbering is continuous: kRenderStateCount itself is the
  // index of stage 0's first state, and a larger number would change a state of another kind.
  if (state >= kRenderStateCount) return refuseCall("SetRenderState", "unknown state");
  // The tracker's result is ignored: setting a value already in force is a success that leaves the
  // hash and change list alone.
  tracker_.set(state_.states, state, value);
  return D3D_OK;
}

Result Device::GetRenderState(uint32_t state, uint32_t* value) const {
  // Reads index the render array directly, so they need the same limit as the Set call.
  if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  return answer(value, state_.states.render[state]);
}

Result Device::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
  if (!onDeviceThread("SetTextureStageState")) return D3DERR_INVALIDCALL;
  // State numbers start at 1. The upper limit also stops an overrun into the next stage: stage 0
  // with state kStageStateCount would have the same flat index as stage 1 with state 0.
  if (stage >= kStageCount || state == 0 || state >= kStageStateCount) {
    return refuseCall("SetTextureStageState", "unknown stage or state");
  }
  tracker_.set(state_.states, stageState(stage, state), value);
  return D3D_OK;
}

Result Device::GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) const {
  if (stage >= kStageCount || state == 0 || state >= kStageStateCount) return D3DERR_INVALIDCALL;
  return answer(value, state_.states.stage[stage][state]);
}

Result Device::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
  if (!onDeviceThread("SetSamplerState")) return D3DERR_INVALIDCALL;
  // Both limits are needed before samplerState, which multiplies and adds without checking and
  // would otherwise name a state of another sampler.
  if (sampler >= kSamplerCount || state == 0 || state >= kSamplerStateCount) {
    return refuseCall("SetSamplerState", "unknown sampler or state");
  }
  tracker_.set(state_.states, samplerState(sampler, state), value);
  return D3D_OK;
}

Result Device::GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) const {
  if (sampler >= kSamplerCount || state == 0 || state >= kSamplerStateCount) {
    return D3DERR_INVALIDCALL;
  }
  return answer(value, state_.states.sampler[sampler][state]);
}

namespace {

// Maps a transform number to its matrix, for both SetTransform and GetTransform. D3DTS_TEXTURE0 +
// 2 gives texture[2] and D3DTS_WORLD + 1 gives world[1]; a number outside the ranges gives null,
// which the callers must test.
Matrix* transformSlot(DeviceState& s, uint32_t type) {
  if (type == D3DTS_VIEW) return &s.view;
  if (type == D3DTS_PROJECTION) return &s.projection;
  if (type >= D3DTS_TEXTURE0 && type < D3DTS_TEXTURE0 + kStageCount) {
    return &s.texture[type - D3DTS_TEXTURE0];
  }
  // The limit comes from the array, so enlarging world in DeviceState is enough to accept more
  // world matrices.
  if (type >= D3DTS_WORLD && type < D3DTS_WORLD + s.world.size()) {
    return &s.world[type - D3DTS_WORLD];
  }
  return nullptr;
}

}  // namespace

Result Device::SetTransform(uint32_t type, const Matrix* matrix) {
  if (!onDeviceThread("SetTransform")) return D3DERR_INVALIDCALL;
  Matrix* slot = transformSlot(state_, type);
  // An unknown number and a missing matrix are refused alike, before anything is written.
  if (!slot || !matrix) return refuseCall("SetTransform", "unknown transform or no matrix");
  *slot = *matrix;
  return D3D_OK;
}

Result Device::GetTransform(uint32_t type, Matrix* matrix) const {
  // The cast lets the const call reuse transformSlot; the slot is held as const and only read.
  const Matrix* slot = transformSlot(const_cast<DeviceState&>(state_), type);
  if (!slot) return D3DERR_INVALIDCALL;
  return answer(matrix, *slot);
}

Result Device::SetLight(uint32_t index, const Light* light) {
  if (!onDeviceThread("SetLight")) return D3DERR_INVALIDCALL;
  if (index >= kLightCount || !light) return refuseCall("SetLight", "light 0-7 only");
  // Stores the description only; whether the light is on is kept apart in lightEnabled, so the two
  // calls may come in either order.
  state_.lights[index] = *light;
  return D3D_OK;
}

Result Device::GetLight(uint32_t index, Light* light) const {
  if (index >= kLightCount) return D3DERR_INVALIDCALL;
  return answer(light, state_.lights[index]);
}

Result Device::LightEnable(uint32_t index, int32_t enable) {
  if (!onDeviceThread("LightEnable")) return D3DERR_INVALIDCALL;
  if (index >= kLightCount) return refuseCall("LightEnable", "light 0-7 only");
  // Reduced to a bool, so GetLightEnable answers 1 after an enable value of 5.
  state_.lightEnabled[index] = enable != 0;
  return D3D_OK;
}

Result Device::GetLightEnable(uint32_t index, int32_t* enable) const {
  if (index >= kLightCount) return D3DERR_INVALIDCALL;
  return answer(enable, static_cast<int32_t>(state_.lightEnabled[index]));
}

Result Device::SetMaterial(const Material* material) {
  if (!onDeviceThread("SetMaterial")) return D3DERR_INVALIDCALL;
  if (!material) return refuseCall("SetMaterial", "no material");
  state_.material = *material;
  return D3D_OK;
}

Result Device::GetMaterial(Material* material) const { return answer(material, state_.material); }

Result Device::SetViewport(const Viewport* viewport) {
  if (!onDeviceThread("SetViewport")) return D3DERR_INVALIDCALL;
  Surface* target = state_.renderTarget;
  // The sums are made in 64 bits so that they cannot wrap: X = 0xFFFFFFFF with Width = 2 would
  // come to 1 in 32 bits and pass. On a target 640 wide, X = 600 with Width = 40 just fits.
  // Without a render target there is nothing to measure against, so the call is refused.
  if (!viewport || !target || uint64_t{viewport->X} + viewport->Width > target->width() ||
      uint64_t{viewport->Y} + viewport->Height > target->height()) {
    return refuseCall("SetViewport", "viewport outside the render target");
  }
  state_.viewport = *viewport;
  return D3D_OK;
}

Result Device::GetViewport(Viewport* viewport) const { return answer(viewport, state_.viewport); }

Result Device::SetScissorRect(const Rect* rect) {
  if (!onDeviceThread("SetScissorRect")) return D3DERR_INVALIDCALL;
  // Only the order of the edges is checked; unlike the viewport, the rectangle may reach beyond
  // the render target.
  if (!rect || !validRect(*rect)) return refuseCall("SetScissorRect", "no rectangle");
  state_.scissor = *rect;
  return D3D_OK;
}

Result Device::GetScissorRect(Rect* rect) const { return answer(rect, state_.scissor); }

Result Device::SetFVF(uint32_t fvf) {
  if (!onDeviceThread("SetFVF")) return D3DERR_INVALIDCALL;
  // As with the device interface, a format replaces a declaration.
  bind(state_.declaration, static_cast<VertexDeclaration*>(nullptr));
  // Together with SetVertexDeclaration, which zeroes fvf, this keeps a rule: a nonzero fvf means
  // that no declaration is bound.
  state_.fvf = fvf;
  return D3D_OK;
}

Result Device::GetFVF(uint32_t* fvf) const { return answer(fvf, state_.fvf); }

Result Device::ValidateDevice(uint32_t* passes) const {
  if (!onDeviceThread("ValidateDevice")) return D3DERR_INVALIDCALL;
  // The stages up to the first disabled one must fit the blend stages of the caps.
  uint32_t used = 0;
  while (used < kStageCount && state_.states.stage[used][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++used;
  // With stage 0 on and stage 1 disabled, used is 1, whatever the later stages hold. If no stage
  // is disabled, the count stops at kStageCount.
  if (used > profile_.caps.MaxTextureBlendStages) return D3DERR_TOOMANYOPERATIONS;
  // The pass count is optional and written only on success.
  if (passes) *passes = 1;
  return D3D_OK;
}

Result Device::SetVertexDeclaration(VertexDeclaration* declaration) {
  if (!onDeviceThread("SetVertexDeclaration")) return D3DERR_INVALIDCALL;
  bind(state_.declaration, declaration);
  // Cleared even when the declaration is null, so that call leaves neither a format nor a
  // declaration in force.
  state_.fvf = 0;
  return D3D_OK;
}

Result Device::GetVertexDeclaration(VertexDeclaration** declaration) const {
  return handOut(declaration, state_.declaration);
}

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                               uint32_t stride) {
  if (!onDeviceThread("SetStreamSource")) return D3DERR_INVALIDCALL;
  if (stream >= kStreamCount) return refuseCall("SetStreamSource", "streams 0-1 only");
  StreamSource& s = state_.streams[stream];
  // Buffer, offset and stride are replaced together. The offset and stride are stored as given,
  // not checked against the buffer.
  bind(s.buffer, buffer);
  s.offset = offset;
  s.stride = stride;
  return D3D_OK;
}

Result Device::GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset,
                               uint32_t* stride) const {
  // Offset and stride are required here; the buffer pointer is checked by handOut, which runs last
  // so that a reference is added only once the other arguments have passed.
  if (stream >= kStreamCount || !offset || !stride) return D3DERR_INVALIDCALL;
  *offset = state_.streams[stream].offset;
  *stride = state_.streams[stream].stride;
  return handOut(buffer, state_.streams[stream].buffer);
}

Result Device::SetIndices(IndexBuffer* indices) {
  if (!onDeviceThread("SetIndices")) return D3DERR_INVALIDCALL;
  bind(state_.indices, indices);
  return D3D_OK;
}

Result Device::GetIndices(IndexBuffer** indices) const { return handOut(indices, state_.indices); }

Result Device::SetTexture(uint32_t stage, BaseTexture* texture) {
  if (!onDeviceThread("SetTexture")) return D3DERR_INVALIDCALL;
  if (stage >= kStageCount) return refuseCall("SetTexture", "stages 0-7 only");
  bind(state_.textures[stage], texture);
  // Runs after the bind, when the device already holds the texture; a null texture only clears the
  // stage.
  if (texture) texture->PreLoad();
  return D3D_OK;
}

Result Device::GetTexture(uint32_t stage, BaseTexture** texture) const {
  if (stage >= kStageCount) return D3DERR_INVALIDCALL;
  return handOut(texture, state_.textures[stage]);
}

Result Device::SetVertexShader(VertexShader* shader) {
  if (!onDeviceThread("SetVertexShader")) return D3DERR_INVALIDCALL;
  // Null is accepted and leaves no vertex shader bound.
  bind(state_.vertexShader, shader);
  return D3D_OK;
}

Result Device::GetVertexShader(VertexShader** shader) const {
  return handOut(shader, state_.vertexShader);
}

Result Device::SetPixelShader(PixelShader* shader) {
  if (!onDeviceThread("SetPixelShader")) return D3DERR_INVALIDCALL;
  bind(state_.pixelShader, shader);
  return D3D_OK;
}

Result Device::GetPixelShader(PixelShader** shader) const {
  return handOut(shader, state_.pixelShader);
}

namespace {

template <size_t N>
using Registers = std::array<std::array<float, 4>, N>;

template <size_t N>
bool inRange(uint32_t start, uint32_t count) {
  // Adds in 64 bits so that a huge start cannot wrap round to a small sum. With N = 256, start 250
  // takes 6 registers but not 7.
  return uint64_t{start} + count <= N;
}

template <size_t N>
void copyIn(Registers<N>& registers, uint32_t start, const float* data, uint32_t count) {
  // Registers lie one after another, four floats each, so one copy spans them: a count of 3 moves
  // 48 bytes. The range is not checked here; the caller must have called inRange.
  std::memcpy(registers[start].data(), data, count * 4 * sizeof(float));
}

template <size_t N>
Result copyOut(const Registers<N>& registers, uint32_t start, float* data, uint32_t count) {
  // Unlike copyIn, this makes its own checks, so the Get calls pass their arguments straight on.
  if (!data || !inRange<N>(start, count)) return D3DERR_INVALIDCALL;
  std::memcpy(data, registers[start].data(), count * 4 * sizeof(float));
  return D3D_OK;
}

}  // namespace

Result Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  if (!onDeviceThread("SetVertexShaderConstantF")) return D3DERR_INVALIDCALL;
  if (!data || !inRange<kVertexShaderConstants>(start, count)) {
    return refuseCall("SetVertexShaderConstantF", "registers outside 0-255");
  }
  // Constants lie outside StateBlock, so changing them affects neither the state hash nor a draw's
  // diff.
  copyIn(state_.vertexConstants, start, data, count);
  return D3D_OK;
}

Result Device::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const {
  return copyOut(state_.vertexConstants, start, data, count);
}

Result Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  if (!onDeviceThread("SetPixelShaderConstantF")) return D3DERR_INVALIDCALL;
  // The register limit is a template argument and must match the array passed to copyIn; here it
  // is the smaller pixel shader one.
  if (!data || !inRange<kPixelShaderConstants>(start, count)) {
    return refuseCall("SetPixelShaderConstantF", "registers outside 0-31");
  }
  copyIn(state_.pixelConstants, start, data, count);
  return D3D_OK;
}

Result Device::GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) const {
  return copyOut(state_.pixelConstants, start, data, count);
}

Result Device::SetRenderTarget(uint32_t index, Surface* target) {
  if (!onDeviceThread("SetRenderTarget")) return D3DERR_INVALIDCALL;
  // Only index 0 exists, and it can be replaced but not cleared: null is refused, unlike for the
  // depth surface. The null test must come before the usage test, which reads the surface.
  if (index != 0 || !target || !(target->usage() & D3DUSAGE_RENDERTARGET)) {
    return refuseCall("SetRenderTarget", "target 0 must be a render target");
  }
  bind(state_.renderTarget, target);
  // As with the device interface, a new target resets the viewport to the whole of it.
  state_.viewport = {0, 0, target->width(), target->height(), 0, 1};
  // The scissor is reset as well, so a caller wanting its own viewport or scissor must set it
  // after the target.
  state_.scissor = {0, 0, static_cast<int32_t>(target->width()),
                    static_cast<int32_t>(target->height())};
  return D3D_OK;
}

Result Device::GetRenderTarget(uint32_t index, Surface** target) const {
  if (index != 0) return D3DERR_INVALIDCALL;
  return handOut(target, state_.renderTarget);
}

Result Device::SetDepthStencilSurface(Surface* depth) {
  if (!onDeviceThread("SetDepthStencilSurface")) return D3DERR_INVALIDCALL;
  // Null passes and detaches the depth surface; the usage flag is tested only on a real surface.
  if (depth && !(depth->usage() & D3DUSAGE_DEPTHSTENCIL)) {
    return refuseCall("SetDepthStencilSurface", "not a depth surface");
  }
  bind(state_.depthStencil, depth);
  return D3D_OK;
}

Result Device::GetDepthStencilSurface(Surface** depth) const {
  if (!depth) return D3DERR_INVALIDCALL;
  *depth = nullptr;
  // With nothing bound this answers D3DERR_NOTFOUND instead of success with null as handOut would;
  // the output is cleared first, so the caller still sees null.
  if (!state_.depthStencil) return D3DERR_NOTFOUND;
  return handOut(depth, state_.depthStencil);
}

void Device::SetGammaRamp(uint32_t, uint32_t, const GammaRamp* ramp) {
  // There is no result to report, so a missing ramp or a call refused by the thread check leaves
  // the old ramp in force. The first two arguments are ignored.
  if (ramp && onDeviceThread("SetGammaRamp")) state_.gamma = *ramp;
}

void Device::GetGammaRamp(uint32_t, GammaRamp* ramp) const {
  if (ramp) *ramp = state_.gamma;
}

Result Device::SetSoftwareVertexProcessing(int32_t software) {
  if (!onDeviceThread("SetSoftwareVertexProcessing")) return D3DERR_INVALIDCALL;
  bool mixed = (flags_ & D3DCREATE_MIXED_VERTEXPROCESSING) != 0;
  // Only a device created with the mixed flag may switch both ways; without it, asking for
  // software processing succeeds and asking to leave it is refused.
  if (!mixed && !software) {
    return refuseCall("SetSoftwareVertexProcessing", "a software device stays software");
  }
  state_.softwareVertexProcessing = software != 0;
  return D3D_OK;
}

}  // namespace host::gfx
