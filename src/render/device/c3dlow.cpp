#include "render/device/c3dlow.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>

#include "host/win/cursor.h"
#include "host/win/window.h"
#include "platform/strings.h"
#include "render/device/c3dlow_local.h"
#include "render/device/material_services.h"

namespace {

// Kept outside the class object so they can be set before one is constructed; both are empty
// strings until then.
char gWindowClassName[C3DLow::kTextSize];
char gWindowTitle[C3DLow::kTextSize];
// Set by the constructor and cleared by the destructor; it does not own the object.
C3DLow* gCurrent = nullptr;
DeviceServices gStandIn;
MaterialServices gMaterialStandIn;

bool shadersAtLeast(const gfx::Caps& caps, uint32_t major, uint32_t minor) {
  return shaderVersionAtLeast(caps.VertexShaderVersion, major, minor) &&
         shaderVersionAtLeast(caps.PixelShaderVersion, major, minor);
}

// The weaker of the two shader kinds decides: vertex 2.0 with pixel 1.4 gives level 1, and vertex
// 1.1 without pixel shaders gives 0.
int shaderLevelOf(const gfx::Caps& caps) {
  if (shadersAtLeast(caps, 2, 0)) return 2;
  if (shadersAtLeast(caps, 1, 1)) return 1;
  return 0;
}

}  // namespace

// Both 5-5-5 and 5-6-5 count as 16 bits. An unlisted format, such as the unknown one, hands back
// the caller's own value.
int16_t bitsOfFormat(uint32_t format, int16_t otherwise) {
  switch (format) {
    case gfx::D3DFMT_A8R8G8B8:
    case gfx::D3DFMT_X8R8G8B8: return 32;
    case gfx::D3DFMT_R5G6B5:
    case gfx::D3DFMT_X1R5G5B5: return 16;
    default: return otherwise;
  }
}

void C3DLow::setWindowClassName(const char* name) { RLStrCopyN(gWindowClassName, name, kTextSize); }
void C3DLow::setWindowTitle(const char* title) { RLStrCopyN(gWindowTitle, title, kTextSize); }
const char* C3DLow::windowClassName() { return gWindowClassName; }
const char* C3DLow::windowTitle() { return gWindowTitle; }

// The stand-in of the scene renderer: the render engine exists whenever the device
// does, so a new client size goes straight to the device.
void DeviceServices::videoModeChanged(int w, int h, int bits, int windowed, int level,
                                      int keepWindow) {
  C3DLow::instance().ChangeVideoMode(w, h, bits, windowed, level, keepWindow);
}
intptr_t DeviceServices::onWindowMessage(uintptr_t, uint32_t, uintptr_t, intptr_t) { return 0; }
void DeviceServices::onImeMessage(uintptr_t, uint32_t, uintptr_t, intptr_t) {}

// The batch range pointer points into Local, so local_ must stay declared before batchRange_:
// members are initialised in declaration order, not in the order of this list.
C3DLow::C3DLow()
    : local_(std::make_unique<Local>()),
      batchRange_(&local_->batch.range),
      services_(&gStandIn),
      materialServices_(&gMaterialStandIn) {
  // The variable's presence alone turns this on; its value is not read.
  batchRange_->markReserved = std::getenv("CRVN_TEST_BINARY") != nullptr;
  assert(!gCurrent && "one device layer at a time");
  initialKindFormats(kindFormats);
  gCurrent = this;
  // Diffuse and specular are black and ambient is white, so the light starts as flat, full
  // brightness whatever its direction. The direction still has to be a non-zero vector.
  gfx::Light& sun = local_->fixedLight;
  sun.Type = gfx::D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {0, 0, 0, 0};
  sun.Specular = {0, 0, 0, 0};
  sun.Ambient = {1, 1, 1, 0};
  sun.Direction = {1, 0, 0};
  sun.Range = 200;
  lighting.sunColor[0] = lighting.sunColor[1] = lighting.sunColor[2] = 1;
  lighting.sunSpecular[0] = lighting.sunSpecular[1] = lighting.sunSpecular[2] = 1;
  // A unit vector in the x-y plane: 0.7071 squared twice adds up to 1, and z stays 0.
  lighting.sunDirection[0] = -0.7071f;
  lighting.sunDirection[1] = -0.7071f;
  local_->direct3D = gfx::create();
  // A second pointer to the same object, with no reference added, so it must not be released
  // separately.
  local_->direct3DCheck = local_->direct3D;
  if (local_->direct3D) EnumDisplayModes(0);
  for (int i = 0; i < kCursorCount; ++i) {
    cursors[i] = host::win::LoadCursorA(0, host::win::kProgramCursorIds[i]);
  }
  currentCursor = cursors[0];
}

C3DLow::~C3DLow() {
  displayModes_.clear();
  Shutdown();
  // Without a device Shutdown does nothing, and the system object is still held.
  if (local_->direct3D) local_->direct3D->Release();
  // Where asserts are compiled out a newer object may have taken over the pointer, and that one
  // must stay reachable.
  if (gCurrent == this) gCurrent = nullptr;
}

// An object that already lives is returned as it is. Otherwise the function's static is built, and
// its constructor fills gCurrent, which is why the pointer can be dereferenced afterwards. From
// then on constructing another object trips the assert.
C3DLow& C3DLow::instance() {
  if (!gCurrent) {
    static C3DLow program;
  }
  return *gCurrent;
}

bool C3DLow::hasDevice() const { return local_->device != nullptr; }

void C3DLow::setServices(DeviceServices* services) {
  services_ = services ? services : &gStandIn;
}

void C3DLow::setMaterialServices(MaterialServices* materials) {
  materialServices_ = materials ? materials : &gMaterialStandIn;
}

RenderMaterial* MaterialServices::CreateMaterial(uint32_t, const MaterialParam*, int32_t, uint32_t) {
  return nullptr;
}
void MaterialServices::DestroyMaterial(RenderMaterial*) {}
// One pass, so a batch that loops over its material's passes still draws once.
int MaterialServices::BeginMaterial(RenderMaterial*, int) { return 1; }
void MaterialServices::BeginMaterialPass(RenderMaterial*, int) {}
void MaterialServices::EndMaterial(RenderMaterial*) {}
void MaterialServices::SetTexture(RenderMaterial*, uint32_t, Texture*) {}
void MaterialServices::SetVec3(RenderMaterial*, uint32_t, float, float, float) {}
void MaterialServices::ApplyDrivers(RenderMaterial*, uint32_t, float, float, float, float) {}

// Returns the first format in preference order that the adapter accepts as a render target. A
// 16-bit request can end in a 32-bit format, and a depth other than 16 takes the second list,
// which can end in a 16-bit one. Needs the system object but no device.
uint32_t C3DLow::backBufferFormat(int bits) const {
  const gfx::Format sixteen[] = {gfx::D3DFMT_R5G6B5, gfx::D3DFMT_X1R5G5B5, gfx::D3DFMT_X8R8G8B8};
  const gfx::Format other[] = {gfx::D3DFMT_A8R8G8B8, gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_R5G6B5,
                               gfx::D3DFMT_X1R5G5B5};
  auto supported = [&](gfx::Format f) {
    // An alpha back buffer is tested on the display format without alpha.
    gfx::Format display = f == gfx::D3DFMT_A8R8G8B8 ? gfx::D3DFMT_X8R8G8B8 : f;
    return gfx::succeeded(local_->direct3D->CheckDeviceFormat(
        0, gfx::D3DDEVTYPE_HAL, display, gfx::D3DUSAGE_RENDERTARGET, gfx::D3DRTYPE_SURFACE, f));
  };
  if (bits == 16) {
    for (gfx::Format f : sixteen)
      if (supported(f)) return f;
  } else {
    for (gfx::Format f : other)
      if (supported(f)) return f;
  }
  return gfx::D3DFMT_UNKNOWN;
}

int C3DLow::CreateDevice(int w, int h, int bits, int windowedFlag, int multisampleLevel,
                         int requestedLevel) {
  Local& l = *local_;
  // A second call with a live device answers kCreated and ignores its arguments; nothing is
  // resized.
  if (!l.direct3D || l.device) return l.device ? kCreated : kNoDirect3D;
  windowed = windowedFlag != 0;
  bitsPerPixel = static_cast<int16_t>(bits);
  width = static_cast<int16_t>(w);
  height = static_cast<int16_t>(h);
  // Only the request; SetShaderLevel later lowers it to what the hardware offers.
  shaderLevel = requestedLevel;
  deviceCreated = 1;
  viewportX = viewportY = 0;
  viewportWidth = w;
  viewportHeight = h;
  CreateWindowMain();
  // The client area of a window can differ from the requested size, so the viewport follows the
  // real one. A client rectangle starts at 0, 0, which makes right and bottom its width and
  // height.
  if (windowed) {
    host::win::RECT client;
    host::win::GetClientRect(mainWindow_, &client);
    viewportWidth = client.right;
    viewportHeight = client.bottom;
  }
  renderWidth = viewportWidth;
  renderHeight = viewportHeight;
  // -1 means no adapter has been chosen yet.
  if (adapter == -1) {
    ListAdapters(nullptr);
    adapter = 0;
  }
  gfx::PresentParameters p;
  p.BackBufferFormat = static_cast<gfx::Format>(backBufferFormat(bits));
  // Records the depth really obtained: a request for 16 that fell through to X8R8G8B8 becomes 32
  // here. With no format found, the requested value stays.
  bitsPerPixel = bitsOfFormat(p.BackBufferFormat, bitsPerPixel);
  p.BackBufferCount = 1;
  p.SwapEffect = gfx::D3DSWAPEFFECT_DISCARD;
  p.hDeviceWindow = reinterpret_cast<void*>(mainWindow_);
  p.EnableAutoDepthStencil = 1;
  p.Flags = gfx::D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
  p.Windowed = windowed;
  if (windowed) {
    p.PresentationInterval = gfx::D3DPRESENT_INTERVAL_IMMEDIATE;
  } else {
    p.BackBufferWidth = static_cast<uint32_t>(width);
    p.BackBufferHeight = static_cast<uint32_t>(height);
    p.PresentationInterval = gfx::D3DPRESENT_INTERVAL_DEFAULT;
  }
  SetMultisample(multisampleLevel, p);
  // Depends on the back buffer format chosen above, so it cannot move before it.
  p.AutoDepthStencilFormat = static_cast<gfx::Format>(GetDepthFormat(p.BackBufferFormat));
  l.presentParams = p;
  gfx::Result r = l.direct3D->CreateDevice(static_cast<uint32_t>(adapter), gfx::D3DDEVTYPE_HAL,
                                           p.hDeviceWindow, gfx::D3DCREATE_MIXED_VERTEXPROCESSING,
                                           &l.presentParams, &l.device);
  // Mixed vertex processing is refused by some adapters; the second attempt differs only in
  // processing vertices on the CPU.
  if (gfx::failed(r)) {
    r = l.direct3D->CreateDevice(static_cast<uint32_t>(adapter), gfx::D3DDEVTYPE_HAL,
                                 p.hDeviceWindow, gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &l.presentParams, &l.device);
    softwareVertexProcessing = 1;
  }
  if (gfx::failed(r)) {
    // The caller must not go on as if a device existed.
    FatalError(r, "Create hw 3d device FAILED");
    return kCreateFailed;
  }
  l.direct3D->GetAdapterIdentifier(static_cast<uint32_t>(adapter), 0, &l.adapterIdentifier);
  intelAdapter = l.adapterIdentifier.VendorId == 0x8086;
  InitDeviceResources();
  return kCreated;
}

// The order matters: capabilities are read before the steps that consult them, and SetShaderLevel
// comes after SetupDevice so that the latter sees the full hardware versions, not the lowered
// ones.
void C3DLow::InitDeviceResources() {
  Local& l = *local_;
  if (!l.device) return;
  step("readCaps");
  l.device->GetDeviceCaps(&l.caps);
  resetPending = 0;
  availableTextureMemory = l.device->GetAvailableTextureMem();
  CreateManagers();
  CreateBatchResources();
  step("chooseDepthFormat");
  // Cached surfaces were made in the earlier format, so they go before a new one is chosen.
  releaseDepthSurfaces();
  depthSurfaceFormat = gfx::D3DFMT_UNKNOWN;
  // The format with stencil is preferred. If neither is accepted, the format stays unknown.
  for (gfx::Format f : {gfx::D3DFMT_D24S8, gfx::D3DFMT_D24X8}) {
    if (gfx::succeeded(l.direct3D->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8,
                                                     gfx::D3DUSAGE_DEPTHSTENCIL,
                                                     gfx::D3DRTYPE_SURFACE, f))) {
      depthSurfaceFormat = f;
      break;
    }
  }
  fetchSwapSurfaces();
  backBufferDepthFormat = l.presentParams.AutoDepthStencilFormat;
  // Stencil is cleared only when the depth buffer has it; Direct3D fails a clear that asks for a
  // missing stencil buffer.
  clearFlags = backBufferDepthFormat == gfx::D3DFMT_D24S8
                   ? gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL
                   : gfx::D3DCLEAR_ZBUFFER;
  CreatePlaceholderTexture();
  SetupDevice();
  if (!l.device) return;  // set-up failed and shut the device down
  SetShaderLevel();
  InitEffects();
  InitShadows();
  CreateUtilityTextures();
}

// Direct3D's getters add a reference to each surface, and a Reset fails while such references are
// held.
void C3DLow::fetchSwapSurfaces() {
  Local& l = *local_;
  step("fetchSwapSurfaces");
  l.device->GetRenderTarget(0, &l.backBuffer);
  l.device->GetDepthStencilSurface(&l.depthSurface);
}

void C3DLow::SetShaderLevel() {
  Local& l = *local_;
  if (!l.device) return;
  step("SetShaderLevel");
  // Read afresh because the code below overwrites the versions. Otherwise a 2.0 card once limited
  // to level 1 would report 1 as its maximum from then on.
  l.device->GetDeviceCaps(&l.caps);
  maxShaderLevel = shaderLevelOf(l.caps);
  shaderLevel = std::min(shaderLevel, maxShaderLevel);
  if (shaderLevel <= 0) {
    l.caps.VertexShaderVersion = gfx::vertexShaderVersion(0, 0);
    l.caps.PixelShaderVersion = gfx::pixelShaderVersion(0, 0);
  } else if (shaderLevel == 1) {
    // Level 1 stops at vertex 1.1 and pixel 1.4: a 3.0 card is lowered to those, while a pixel 1.1
    // card keeps 1.1.
    l.caps.VertexShaderVersion = std::min(l.caps.VertexShaderVersion, gfx::vertexShaderVersion(1, 1));
    l.caps.PixelShaderVersion = std::min(l.caps.PixelShaderVersion, gfx::pixelShaderVersion(1, 4));
  }
  // Materials are rebuilt after the versions are lowered, so the rebuild runs under the new limit.
  ShutdownMaterials();
  InitMaterials();
}

void C3DLow::SetupDevice() {
  Local& l = *local_;
  if (!l.device) return;
  gfx::Device& d = *l.device;
  const gfx::Caps& caps = l.caps;
  step("legacyThreeStage");
  // The low word of a shader version holds major and minor, so masking off the high word leaves 0
  // when there are no shaders.
  legacyThreeStage = caps.MaxSimultaneousTextures == 3 && (caps.VertexShaderVersion & 0xFFFF) == 0 &&
                     (caps.PixelShaderVersion & 0xFFFF) == 0 &&
                     (caps.TextureCaps & gfx::D3DPTEXTURECAPS_CUBEMAP) && !mipCubeMaps;
  ClearStartupFrames();
  SelectFormats();
  SetupSamplerFilters();
  for (uint32_t stage = 0; stage < kStageCount; ++stage) {
    d.SetSamplerState(stage, gfx::D3DSAMP_ADDRESSU, c3d::kAddressWrap);
    d.SetSamplerState(stage, gfx::D3DSAMP_ADDRESSV, c3d::kAddressWrap);
    // The state takes a 32-bit word holding the float's bits, here 0xBFC00000; a numeric
    // conversion would lose the value. A negative bias selects more detailed mip levels.
    d.SetSamplerState(stage, c3d::kMipmapLodBias, std::bit_cast<uint32_t>(-1.5f));
  }
  setDefaultStates();
  step("applyViewport");
  // Must return at once: Shutdown has released the device that d refers to. InitDeviceResources
  // notices the null device and stops too.
  if (gfx::failed(applyViewport())) {
    Shutdown();
    host::win::DestroyWindow(mainWindow_);
    return;
  }
  SetPerspective(defaultFov, 0);
  step("deviceFacts");
  mipCubeMaps = (caps.TextureCaps & gfx::D3DPTEXTURECAPS_MIPCUBEMAP) != 0;
  noVertexShaders = !shaderVersionAtLeast(caps.VertexShaderVersion, 1, 1);
  pixelShaders11 = shaderVersionAtLeast(caps.PixelShaderVersion, 1, 1);
  if (caps.RasterCaps & gfx::D3DPRASTERCAPS_FOGVERTEX) {
    d.SetRenderState(c3d::kFogVertexMode, c3d::kFogLinear);
  }
  step("fixedFunctionDefaults");
  gfx::Material neutral;
  neutral.Diffuse = neutral.Ambient = {1, 1, 1, 1};
  d.SetMaterial(&neutral);
  // Lighting takes its colours from the material, so vertex colours do not alter the lit result
  // even though colour vertex is on.
  for (uint32_t state : {c3d::kAmbientMaterialSource, c3d::kDiffuseMaterialSource,
                         c3d::kSpecularMaterialSource, c3d::kEmissiveMaterialSource}) {
    d.SetRenderState(state, c3d::kMaterialSource);
  }
  d.SetRenderState(c3d::kSpecularEnable, 0);
  d.SetRenderState(gfx::D3DRS_LIGHTING, 1);
  d.SetLight(0, &l.fixedLight);
  d.LightEnable(0, 1);
  for (uint32_t i = 1; i < gfx::kLightCount; ++i) d.LightEnable(i, 0);
}

// Sets the fields together with the device states they mirror, so that the two agree. Cull mode is
// the exception: its current value is sent, not a default. Requires a device.
void C3DLow::setDefaultStates() {
  gfx::Device& d = *local_->device;
  step("blendDefaults");
  srcBlend = c3d::kBlendSrcAlpha;
  destBlend = c3d::kBlendInvSrcAlpha;
  blendOp = c3d::kBlendOpAdd;
  d.SetRenderState(gfx::D3DRS_SRCBLEND, srcBlend);
  d.SetRenderState(gfx::D3DRS_DESTBLEND, destBlend);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
  // Alpha is multiplied by the texture factor, so a factor alpha of 0.5 halves the opacity.
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, c3d::kArgTextureFactor);
  d.SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
  d.SetRenderState(c3d::kColorVertex, 1);
  d.SetRenderState(c3d::kLocalViewer, 1);
  lightingEnabled = 1;
  d.SetRenderState(gfx::D3DRS_LIGHTING, 1);
  // Normals are not rescaled, so a world matrix with scale changes the brightness of
  // fixed-function lighting.
  d.SetRenderState(c3d::kNormalizeNormals, 0);
}

// Shared by all objects and rewritten at each SetupDevice, so it outlives the device it describes.
int C3DLow::legacyThreeStage = 0;
