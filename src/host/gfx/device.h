#pragma once
#include <memory>
#include <thread>

#include "host/gfx/raster.h"
#include "host/gfx/buffer.h"
#include "host/gfx/device_log.h"
#include "host/gfx/device_state.h"
#include "host/gfx/draw_log.h"
#include "host/gfx/presenter.h"
#include "host/gfx/query.h"
#include "host/gfx/shader.h"
#include "host/gfx/profiles.h"
#include "host/gfx/surface.h"
#include "host/gfx/texture.h"
#include "host/gfx/vertex_declaration.h"
#include "platform/intrusive_list.h"

namespace host::gfx {

class System;
class Device;

// Swap chain 0 of a device: the non-waiting present and the display mode. It counts
// on its device.
class SwapChain final : public Unknown {
public:
  Result Present(const Rect* source, const Rect* dest, void* window, const void* region,
                 uint32_t flags);
  Result GetDisplayMode(DisplayMode* mode) const;

private:
  friend class Device;
  explicit SwapChain(Device& device);
  Device& device_;
};

// The device: it makes the resources, keeps them with real storage in system memory
// and accounts for the adapter's texture memory by pool (default-pool resources and
// resident managed ones count). It belongs to the thread that created it; a call
// from another thread is reported and refused.
// Creation calls take the caller's source location, which refusals and the device
// log name.
class Device final : public Unknown {
public:
  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                       Format format, Pool pool, Texture** out, Site site = Site::current());
  Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                           Pool pool, CubeTexture** out, Site site = Site::current());
  Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                            VertexBuffer** out, Site site = Site::current());
  Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                           IndexBuffer** out, Site site = Site::current());
  Result CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                            MultiSampleType multiSample, uint32_t quality, int32_t lockable,
                            Surface** out, Site site = Site::current());
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                   MultiSampleType multiSample, uint32_t quality,
                                   int32_t discard, Surface** out, Site site = Site::current());
  Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                     Surface** out, Site site = Site::current());
  // The elements end with the one whose stream is 0xFF.
  Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out,
                                 Site site = Site::current());

  // Device states: every value set is kept and answered by its Get call.
  Result SetRenderState(uint32_t state, uint32_t value);
  Result GetRenderState(uint32_t state, uint32_t* value) const;
  Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
  Result GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) const;
  Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value);
  Result GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) const;
  Result SetTransform(uint32_t type, const Matrix* matrix);
  Result GetTransform(uint32_t type, Matrix* matrix) const;
  Result SetLight(uint32_t index, const Light* light);
  Result GetLight(uint32_t index, Light* light) const;
  Result LightEnable(uint32_t index, int32_t enable);
  Result GetLightEnable(uint32_t index, int32_t* enable) const;
  Result SetMaterial(const Material* material);
  Result GetMaterial(Material* material) const;
  Result SetViewport(const Viewport* viewport);
  Result GetViewport(Viewport* viewport) const;
  Result SetScissorRect(const Rect* rect);
  Result GetScissorRect(Rect* rect) const;
  Result SetFVF(uint32_t fvf);
  Result GetFVF(uint32_t* fvf) const;
  Result SetVertexDeclaration(VertexDeclaration* declaration);
  Result GetVertexDeclaration(VertexDeclaration** declaration) const;
  Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride);
  Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset,
                         uint32_t* stride) const;
  Result SetIndices(IndexBuffer* indices);
  Result GetIndices(IndexBuffer** indices) const;
  Result SetTexture(uint32_t stage, BaseTexture* texture);
  Result GetTexture(uint32_t stage, BaseTexture** texture) const;
  Result SetVertexShader(VertexShader* shader);
  Result GetVertexShader(VertexShader** shader) const;
  Result SetPixelShader(PixelShader* shader);
  Result GetPixelShader(PixelShader** shader) const;
  Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
  Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const;
  Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
  Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) const;
  Result SetRenderTarget(uint32_t index, Surface* target);
  Result GetRenderTarget(uint32_t index, Surface** target) const;
  Result SetDepthStencilSurface(Surface* depth);
  Result GetDepthStencilSurface(Surface** depth) const;
  void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp);
  void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) const;
  Result SetSoftwareVertexProcessing(int32_t software);
  // Every state combination this device accepts draws in one pass.
  Result ValidateDevice(uint32_t* passes) const;
  int32_t GetSoftwareVertexProcessing() const { return state_.softwareVertexProcessing; }
  const DeviceState& state() const { return state_; }

  // Shaders: the version token must be one the caps allow, and the stream must end
  // within the tokens given (the assembled buffer with its size).
  Result CreateVertexShader(std::span<const uint32_t> function, VertexShader** out,
                            Site site = Site::current());
  Result CreatePixelShader(std::span<const uint32_t> function, PixelShader** out,
                           Site site = Site::current());
  // OCCLUSION or EVENT; the "noqueries" profile has neither. A null out only asks.
  Result CreateQuery(QueryType type, Query** out, Site site = Site::current());

  // Frames and drawing. Draws are checked against the bound buffers and formats
  // before the backend sees them; a refusal writes one line to the device log.
  Result BeginScene();
  Result EndScene();
  Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
               uint32_t stencil);
  Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
  Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                              uint32_t vertexCount, uint32_t startIndex,
                              uint32_t primitiveCount);
  Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                         uint32_t stride);
  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                uint32_t primitiveCount, const void* indices, Format indexFormat,
                                const void* vertices, uint32_t stride);
  const DrawLog& drawLog() const { return drawLog_; }

  // Copies. StretchRect writes only into default-pool render targets and plain
  // surfaces; GetRenderTargetData reads a non-multisampled target into a
  // system-memory surface of its size and format.
  Result StretchRect(Surface* source, const Rect* from, Surface* target, const Rect* to,
                     TextureFilterType filter);
  Result ColorFill(Surface* surface, const Rect* rect, uint32_t color);
  Result GetRenderTargetData(Surface* target, Surface* destination);
  // The last presented image into a system-memory or scratch A8R8G8B8 surface of
  // the back buffer's size.
  Result GetFrontBufferData(uint32_t swapChain, Surface* destination);

  // Loss, Reset and present.
  Result TestCooperativeLevel() const;
  // Fails with INVALIDCALL while a default-pool object other than the device's own
  // back buffer and depth surface lives, naming each in the device log.
  Result Reset(PresentParameters* params);
  Result Present(const Rect* source, const Rect* dest, void* window, const void* region);
  Result GetSwapChain(uint32_t index, SwapChain** out);
  Result GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, Surface** out);
  Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) const;
  bool lost() const { return lostPresents_ > 0 || needsReset_; }

  // Test hooks. The device is lost for the next `presents` presents, then needs a
  // Reset; the next Reset answers `code`; the next `presents` non-waiting presents
  // answer WASSTILLDRAWING; every query result waits `polls` polls.
  void loseDevice(uint32_t presents);
  void failNextReset(Result code) { failNextReset_ = code; }
  void stillDrawing(uint32_t presents) { stillDrawing_ = presents; }
  void holdQueryResults(uint32_t polls) { queryHold_ = polls; }
  uint32_t queryHold() const { return queryHold_; }
  Presenter& presenter() { return *presenter_; }
  void setPresenter(std::unique_ptr<Presenter> presenter) { presenter_ = std::move(presenter); }
  Surface* backBuffer() const { return backBuffer_; }

  // The adapter's texture memory less what default-pool and resident managed
  // resources take, in bytes.
  uint32_t GetAvailableTextureMem() const;
  // Managed resources leave video memory until they are used again (PreLoad).
  Result EvictManagedResources();
  Result GetDeviceCaps(Caps* caps) const;

  const AdapterProfile& profile() const { return profile_; }
  uint32_t creationFlags() const { return flags_; }
  const PresentParameters& presentParameters() const { return present_; }
  DeviceLog& log() { return log_; }
  Raster& raster() { return *raster_; }
  // Every live resource of the device (Resource nodes), oldest first.
  const IntrusiveList& resources() const { return resources_; }
  // True on the creating thread; otherwise reports the call (see reportWrongThread).
  bool onDeviceThread(const char* call) const;

private:
  friend class System;
  friend class SwapChain;
  friend class Query;
  friend class Resource;

  Device(System& system, uint32_t flags, const PresentParameters& present);
  ~Device() override;

  // Back buffer and auto depth surface for the present parameters; the device owns
  // them and their storage starts as the marker pattern.
  Result makeSwapSurfaces();
  void dropSwapSurfaces();
  void resetState();
  void unbindAll();
  std::vector<std::string> survivors() const;
  Result present(uint32_t flags);
  // Binding holds a reference, as the device interface does.
  template <typename T>
  void bind(T*& slot, T* object) {
    if (slot == object) return;
    if (object) object->AddRef();
    if (slot) slot->Release();
    slot = object;
  }
  bool inScene(const char* call);
  // Checks what a draw reads; null when it may go to the backend, else the reason.
  std::string drawFault(const DrawPacket& packet, uint32_t indexCount) const;
  std::string streamFault(uint32_t stream, uint64_t firstVertex, uint64_t vertexCount) const;
  std::string strideFault(uint32_t stream, uint32_t stride) const;
  std::string indexFault(const DrawArguments& draw, const uint16_t* indices,
                         uint32_t indexCount) const;
  Result submit(const char* call, const DrawPacket& packet, uint32_t indexCount);
  void record(const DrawPacket& packet);
  Result refuseCall(const char* call, const std::string& reason);
  template <typename S>
  Result shader(const char* call, std::span<const uint32_t> function, uint32_t allowed,
                uint32_t kind, const Site& site, S** out);
  void track(Resource& resource);
  void untrack(Resource& resource);
  void makeResident(Resource& resource);
  uint64_t availableBytes() const;

  Result refuse(const char* call, ResourceType type, const Site& site, const char* reason,
                Result answer = D3DERR_INVALIDCALL);
  void logRefusal(const char* call, const char* what, const Site& site, const char* reason);
  // Checks the byte count against the adapter's limits and allocates zeroed storage.
  Result allocate(const char* call, ResourceType type, Pool pool, uint64_t bytes,
                  const Site& site, Storage& out);
  Result textureShape(const char* call, ResourceType type, uint32_t width, uint32_t height,
                      uint32_t levels, uint32_t usage, Format format, Pool pool, const Site& site,
                      BaseTexture::Shape& shape);
  Result surfaceShape(const char* call, uint32_t usage, uint32_t width, uint32_t height,
                      Format format, Pool pool, MultiSampleType multiSample, uint32_t quality,
                      const Site& site, Surface::Shape& shape);
  Result createSurface(const char* call, uint32_t usage, Pool pool, const Surface::Shape& shape,
                       bool discard, const Site& site, Surface** out, bool owned = false);
  template <typename T>
  Result createTexture(const char* call, ResourceType type, uint32_t width, uint32_t height,
                       uint32_t levels, uint32_t usage, Format format, Pool pool,
                       const Site& site, T** out);
  template <typename B, typename... Extra>
  Result createBuffer(const char* call, ResourceType type, uint32_t length, uint32_t usage,
                      Format format, Pool pool, const Site& site, B** out, Extra... extra);

  System& system_;
  const AdapterProfile& profile_;
  uint32_t flags_;
  PresentParameters present_;
  std::thread::id thread_;
  DeviceLog log_;
  std::unique_ptr<Raster> raster_;
  IntrusiveList resources_;
  uint64_t defaultBytes_ = 0;
  uint64_t residentManagedBytes_ = 0;
  DeviceState state_;
  DrawLog drawLog_;
  StateTracker tracker_{DrawLog::kSnapshots};
  // The last index-buffer range found inside its vertex range: a draw repeating it over
  // the same contents is not checked index by index again.
  struct CheckedIndices {
    uint64_t contentVersion = 0;
    uint32_t start = 0, count = 0, minIndex = 0, vertexCount = 0;
    bool operator==(const CheckedIndices&) const = default;
  };
  mutable CheckedIndices checkedIndices_;
  IntrusiveList queries_;
  SwapChain swapChain_;
  std::unique_ptr<Presenter> presenter_;
  Surface* backBuffer_ = nullptr;
  Surface* autoDepth_ = nullptr;
  // The last presented image, in the back buffer's format and pitch.
  std::vector<std::byte> front_;
  bool inScene_ = false;
  uint32_t lostPresents_ = 0;
  bool needsReset_ = false;
  Result failNextReset_ = D3D_OK;
  uint32_t stillDrawing_ = 0;
  uint32_t queryHold_ = 0;
};

}  // namespace host::gfx
