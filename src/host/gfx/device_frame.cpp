/*
 * Runs the device's frame cycle: making and dropping the swap surfaces, loss, Reset, present,
 * scenes, and the creation of shaders and queries. Loss lives in lostPresents_, which failing
 * presents count down, and in needsReset_, which a successful Reset clears. Reset unbinds
 * everything, refuses while default-pool resources or queries live, then drops the old swap
 * surfaces, makes new ones and restores the default state, in that order. Device and swap chain
 * presents meet in one function, which also fills front_ for GetFrontBufferData.
 */
#include <algorithm>
#include <utility>
#include <cstring>

#include "host/gfx/device.h"
#include "host/gfx/pixels.h"
#include "host/win/window.h"

// Frames, loss, Reset, present, shaders and queries.
namespace host::gfx {
namespace {

// Back buffers of windowed devices made without a size take the client size of
// their window, or this one when there is no window.
constexpr uint32_t kDefaultWidth = 640;
constexpr uint32_t kDefaultHeight = 480;

const char* poolName(Pool pool) {
  switch (pool) {
    case D3DPOOL_DEFAULT: return "DEFAULT";
    case D3DPOOL_MANAGED: return "MANAGED";
    case D3DPOOL_SYSTEMMEM: return "SYSTEMMEM";
    case D3DPOOL_SCRATCH: return "SCRATCH";
  }
  return "?";
}

const char* survivorName(const Resource& r) {
  switch (r.GetType()) {
    case D3DRTYPE_TEXTURE: return "texture";
    case D3DRTYPE_CUBETEXTURE: return "cube texture";
    case D3DRTYPE_VERTEXBUFFER: return "vertex buffer";
    case D3DRTYPE_INDEXBUFFER: return "index buffer";
    case D3DRTYPE_SURFACE:
    case D3DRTYPE_VOLUMETEXTURE: break;
  }
  if (r.ownedByDevice()) return "back buffer or depth surface";
  return "surface";
}

}  // namespace

SwapChain::SwapChain(Device& device) : Unknown(&device), device_(device) {}

// The rectangles, window and region are ignored. Unlike Device::Present, this passes the caller's
// flags on, so D3DPRESENT_DONOTWAIT can take effect here.
Result SwapChain::Present(const Rect*, const Rect*, void*, const void*, uint32_t flags) {
  if (!device_.onDeviceThread("Present")) return D3DERR_INVALIDCALL;
  return device_.present(flags);
}

Result SwapChain::GetDisplayMode(DisplayMode* mode) const {
  return device_.GetDisplayMode(0, mode);
}

// Fills the gaps in present_ in place and makes the surfaces from the result. On failure the back
// buffer may already exist, so the caller has to run dropSwapSurfaces.
Result Device::makeSwapSurfaces() {
  PresentParameters& p = present_;
  host::win::RECT client;
  if (p.Windowed && p.hDeviceWindow && (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) &&
      host::win::GetClientRect(reinterpret_cast<host::win::HWND>(p.hDeviceWindow), &client)) {
    // Each side is filled on its own: 0 by 600 over an 800 by 500 client area becomes 800 by 600.
    // A client side of 0 falls through to the default below.
    if (p.BackBufferWidth == 0) p.BackBufferWidth = static_cast<uint32_t>(client.right);
    if (p.BackBufferHeight == 0) p.BackBufferHeight = static_cast<uint32_t>(client.bottom);
  }
  if (p.BackBufferWidth == 0) p.BackBufferWidth = kDefaultWidth;
  if (p.BackBufferHeight == 0) p.BackBufferHeight = kDefaultHeight;
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  const Site site = Site::current();
  Surface::Shape shape;
  Result r = surfaceShape("Reset", D3DUSAGE_RENDERTARGET, p.BackBufferWidth, p.BackBufferHeight,
                          p.BackBufferFormat, D3DPOOL_DEFAULT, p.MultiSampleType,
                          p.MultiSampleQuality, site, shape);
  if (succeeded(r)) {
    r = createSurface("Reset", D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, shape, false, site,
                      &backBuffer_, true);
  }
  if (succeeded(r) && p.EnableAutoDepthStencil) {
    r = surfaceShape("Reset", D3DUSAGE_DEPTHSTENCIL, p.BackBufferWidth, p.BackBufferHeight,
                     p.AutoDepthStencilFormat, D3DPOOL_DEFAULT, p.MultiSampleType,
                     p.MultiSampleQuality, site, shape);
    shape.lockable = false;
    if (succeeded(r)) {
      r = createSurface("Reset", D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, shape,
                        (p.Flags & D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL) != 0, site, &autoDepth_,
                        true);
    }
  }
  // front_ gets the back buffer's exact byte count, which present() relies on when it copies
  // front_.size() bytes.
  front_.assign(backBuffer_ ? backBuffer_->bytes() : 0, std::byte{0});
  return r;
}

void Device::dropSwapSurfaces() {
  if (backBuffer_) backBuffer_->Release();
  if (autoDepth_) autoDepth_->Release();
  backBuffer_ = autoDepth_ = nullptr;
}

void Device::unbindAll() {
  DeviceState& s = state_;
  bind(s.declaration, static_cast<VertexDeclaration*>(nullptr));
  for (auto& stream : s.streams) bind(stream.buffer, static_cast<VertexBuffer*>(nullptr));
  bind(s.indices, static_cast<IndexBuffer*>(nullptr));
  for (auto& texture : s.textures) bind(texture, static_cast<BaseTexture*>(nullptr));
  bind(s.vertexShader, static_cast<VertexShader*>(nullptr));
  bind(s.pixelShader, static_cast<PixelShader*>(nullptr));
  bind(s.renderTarget, static_cast<Surface*>(nullptr));
  bind(s.depthStencil, static_cast<Surface*>(nullptr));
}

// Expects present_ and the swap surfaces to be settled, as the defaults depend on the back
// buffer's size and on whether a depth surface exists. The tracker comes after setDefaults because
// it starts from those states.
void Device::resetState() {
  unbindAll();
  setDefaults(state_, present_.BackBufferWidth, present_.BackBufferHeight, autoDepth_ != nullptr);
  state_.softwareVertexProcessing = (flags_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
  bind(state_.renderTarget, backBuffer_);
  bind(state_.depthStencil, autoDepth_);
  tracker_.reset(state_.states);
  inScene_ = false;
}

// Lists what stands in the way of a Reset, one line each. Resources in other pools are skipped
// because they may live through a Reset, while every live query counts.
std::vector<std::string> Device::survivors() const {
  std::vector<std::string> out;
  for (IntrusiveListNode* n = resources_.first(); n; n = resources_.next(n)) {
    auto& r = static_cast<const Resource&>(*n);
    if (r.pool() != D3DPOOL_DEFAULT) continue;
    // The device's own surfaces survive only when the engine still holds them.
    if (r.ownedByDevice() && r.references() == 1) continue;
    std::string what = std::string(survivorName(r)) + ", " + poolName(r.pool()) + ",";
    out.push_back(describeSite(what, r.site()));
  }
  for (IntrusiveListNode* n = queries_.first(); n; n = queries_.next(n)) {
    out.push_back(describeSite("query, DEFAULT,", static_cast<const Query&>(*n).site()));
  }
  return out;
}

Result Device::TestCooperativeLevel() const {
  if (lostPresents_ > 0) return D3DERR_DEVICELOST;
  return needsReset_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// With presents at 3, the next three presents outside a scene answer D3DERR_DEVICELOST and count
// down to 0; after that TestCooperativeLevel says D3DERR_DEVICENOTRESET until a Reset succeeds.
// With 0 the device goes straight to needing a Reset.
void Device::loseDevice(uint32_t presents) {
  lostPresents_ = presents;
  needsReset_ = true;
}

Result Device::Reset(PresentParameters* params) {
  if (!onDeviceThread("Reset")) return D3DERR_INVALIDCALL;
  if (!params) return refuseCall("Reset", "no present parameters");
  if (inScene_) return refuseCall("Reset", "inside BeginScene/EndScene");
  if (lostPresents_ > 0) return D3DERR_DEVICELOST;
  // An injected failure is used up once: the exchange returns the code and puts D3D_OK back. A
  // Reset turned away above leaves it pending.
  if (failed(failNextReset_)) {
    needsReset_ = true;
    return std::exchange(failNextReset_, D3D_OK);
  }
  // Bindings go first, so that a resource kept only by a binding is gone when survivors() looks.
  unbindAll();
  std::vector<std::string> alive = survivors();
  if (!alive.empty()) {
    for (const std::string& s : alive) log_.add("Reset refused: " + s + " still lives");
    needsReset_ = true;
    // A refused Reset still costs the caller its state: everything was unbound above, so the
    // defaults are put back, with the old swap surfaces bound again.
    resetState();
    return D3DERR_INVALIDCALL;
  }
  dropSwapSurfaces();
  present_ = *params;
  Result r = makeSwapSurfaces();
  if (failed(r)) {
    // The back buffer may have been made before the depth surface failed. With both dropped,
    // backBuffer_ is null and Present answers D3DERR_DEVICELOST until a later Reset succeeds.
    dropSwapSurfaces();
    needsReset_ = true;
    return r;
  }
  *params = present_;
  resetState();
  needsReset_ = false;
  stillDrawing_ = 0;
  drawLog_.nextFrame();
  return D3D_OK;
}

Result Device::Present(const Rect*, const Rect*, void*, const void*) {
  if (!onDeviceThread("Present")) return D3DERR_INVALIDCALL;
  return present(0);
}

Result Device::present(uint32_t flags) {
  // Tested before the countdown, so a call refused inside a scene does not use up a lost present.
  if (inScene_) return refuseCall("Present", "inside BeginScene/EndScene");
  if (lostPresents_ > 0) {
    --lostPresents_;
    return D3DERR_DEVICELOST;
  }
  if (needsReset_ || !backBuffer_) return D3DERR_DEVICELOST;
  // With stillDrawing_ at 2, two non-waiting presents are turned away and the third goes out. A
  // present without the flag goes out at once and leaves the count alone.
  if ((flags & D3DPRESENT_DONOTWAIT) && stillDrawing_ > 0) {
    --stillDrawing_;
    return D3DERR_WASSTILLDRAWING;
  }
  raster_->present(*backBuffer_);
  presenter_->present(*backBuffer_, state_.gamma);
  // A raw copy in the back buffer's own layout and pitch. Gamma goes only to the presenter, so
  // GetFrontBufferData returns colours without it.
  std::memcpy(front_.data(), backBuffer_->bits(), front_.size());
  drawLog_.nextFrame();
  return D3D_OK;
}

Result Device::GetSwapChain(uint32_t index, SwapChain** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (index != 0) return refuseCall("GetSwapChain", "only swap chain 0");
  swapChain_.AddRef();
  *out = &swapChain_;
  return D3D_OK;
}

// The caller must release this reference before the next Reset, since a back buffer with more than
// the device's one reference is listed by survivors().
Result Device::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t, Surface** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (swapChain != 0 || index != 0 || !backBuffer_) {
    return refuseCall("GetBackBuffer", "only back buffer 0 of swap chain 0");
  }
  backBuffer_->AddRef();
  *out = backBuffer_;
  return D3D_OK;
}

Result Device::GetDisplayMode(uint32_t swapChain, DisplayMode* mode) const {
  if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
  if (present_.Windowed) {
    const DisplayMode* first = profile_.modeOf(D3DFMT_X8R8G8B8, 0);
    *mode = first ? *first : DisplayMode{};
    mode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
  }
  // A display mode has no alpha: an alpha back buffer shows on its format without.
  Format display = present_.BackBufferFormat;
  if (display == D3DFMT_A8R8G8B8) display = D3DFMT_X8R8G8B8;
  if (display == D3DFMT_A1R5G5B5) display = D3DFMT_X1R5G5B5;
  *mode = {present_.BackBufferWidth, present_.BackBufferHeight,
           present_.FullScreen_RefreshRateInHz, display};
  return D3D_OK;
}

Result Device::GetFrontBufferData(uint32_t swapChain, Surface* destination) {
  const char* call = "GetFrontBufferData";
  if (!onDeviceThread(call)) return D3DERR_INVALIDCALL;
  if (swapChain != 0 || !destination) return refuseCall(call, "no destination");
  if (lost()) return D3DERR_DEVICELOST;
  if (destination->format() != D3DFMT_A8R8G8B8 || destination->isLevel() ||
      (destination->pool() != D3DPOOL_SYSTEMMEM && destination->pool() != D3DPOOL_SCRATCH) ||
      destination->width() != backBuffer_->width() ||
      destination->height() != backBuffer_->height()) {
    return refuseCall(call, "the destination must be an A8R8G8B8 system-memory surface of the "
                            "back buffer's size");
  }
  const FormatInfo& info = backBuffer_->info();
  for (uint32_t y = 0; y < destination->height(); ++y) {
    for (uint32_t x = 0; x < destination->width(); ++x) {
      uint8_t rgba[4];
      texelToRgba(info, front_.data() + y * backBuffer_->pitch() + x * info.bytes, rgba);
      // A8R8G8B8 lies in memory as blue, green, red, alpha: 0xFF102030 is stored as 30 20 10 FF,
      // so red and blue trade places.
      uint8_t bgra[4] = {rgba[2], rgba[1], rgba[0], rgba[3]};
      std::memcpy(destination->bits() + y * destination->pitch() + x * 4, bgra, 4);
    }
  }
  return D3D_OK;
}

Result Device::BeginScene() {
  if (!onDeviceThread("BeginScene")) return D3DERR_INVALIDCALL;
  if (inScene_) return refuseCall("BeginScene", "already inside BeginScene");
  inScene_ = true;
  return D3D_OK;
}

Result Device::EndScene() {
  if (!onDeviceThread("EndScene")) return D3DERR_INVALIDCALL;
  if (!inScene_) return refuseCall("EndScene", "without BeginScene");
  inScene_ = false;
  return D3D_OK;
}

Result Device::refuseCall(const char* call, const std::string& reason) {
  log_.add(std::string(call) + " refused: " + reason);
  return D3DERR_INVALIDCALL;
}

// Serves both creators: kind is the upper half expected in the version token, allowed the highest
// version in the profile's caps. Past the first check, *out is null after every refusal and the
// reason is logged with the creating site.
template <typename S>
Result Device::shader(const char* call, std::span<const uint32_t> function, uint32_t allowed,
                      uint32_t kind, const Site& site, S** out) {
  if (!onDeviceThread(call) || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  auto decline = [&](const std::string& reason) {
    logRefusal(call, "Shader", site, reason.c_str());
    return D3DERR_INVALIDCALL;
  };
  if (function.empty()) return decline("no tokens");
  uint32_t version = function[0];
  if ((version & 0xFFFF0000u) != kind) return decline("not a shader of this kind");
  // The low half holds major and minor and compares as a number: 3.0 is 0x0300 and is refused
  // where 2.0, 0x0200, is the limit. An allowed value of another kind, such as 0, refuses every
  // shader.
  if ((version & 0xFFFF) > (allowed & 0xFFFF) || (allowed & 0xFFFF0000u) != kind) {
    return decline("version above the adapter's");
  }
  shader::ShaderCode code;
  shader::Fault fault;
  if (!shader::readShader(function, code, fault)) {
    if (fault.instruction >= 0) fault.reason = "instruction " + std::to_string(fault.instruction) + ": " + fault.reason;
    return decline(fault.reason);
  }
  // Tokens past the parsed end are left out. The copy comes before code is moved, since code.words
  // sets its length.
  std::vector<uint32_t> tokens(function.begin(), function.begin() + std::ptrdiff_t(code.words));
  *out = new S(*this, std::move(tokens), std::move(code));
  return D3D_OK;
}

Result Device::CreateVertexShader(std::span<const uint32_t> function, VertexShader** out, Site site) {
  return shader("CreateVertexShader", function, profile_.caps.VertexShaderVersion,
                vertexShaderVersion(0, 0), site, out);
}

Result Device::CreatePixelShader(std::span<const uint32_t> function, PixelShader** out, Site site) {
  return shader("CreatePixelShader", function, profile_.caps.PixelShaderVersion,
                pixelShaderVersion(0, 0), site, out);
}

Result Device::CreateQuery(QueryType type, Query** out, Site site) {
  if (!onDeviceThread("CreateQuery")) return D3DERR_INVALIDCALL;
  if (out) *out = nullptr;
  if (!profile_.queries || (type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_OCCLUSION)) {
    return D3DERR_NOTAVAILABLE;
  }
  // A null out only asks whether the type is supported, so nothing is made.
  if (!out) return D3D_OK;
  auto* query = new Query(*this, type, site);
  // Being in this list is what lets survivors() find the query and block a Reset.
  queries_.pushBack(query);
  *out = query;
  return D3D_OK;
}

}  // namespace host::gfx
