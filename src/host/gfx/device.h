#pragma once
#include <memory>
#include <thread>

#include "host/gfx/backend.h"
#include "host/gfx/buffer.h"
#include "host/gfx/device_log.h"
#include "host/gfx/profiles.h"
#include "host/gfx/surface.h"
#include "host/gfx/texture.h"
#include "host/gfx/vertex_declaration.h"
#include "platform/intrusive_list.h"

namespace host::gfx {

class System;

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
  Backend& backend() { return *backend_; }
  // Every live resource of the device (Resource nodes), oldest first.
  const IntrusiveList& resources() const { return resources_; }
  // True on the creating thread; otherwise reports the call (see reportWrongThread).
  bool onDeviceThread(const char* call) const;

private:
  friend class System;
  friend class Resource;

  Device(System& system, uint32_t flags, const PresentParameters& present);
  ~Device() override;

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
                       bool discard, const Site& site, Surface** out);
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
  std::unique_ptr<Backend> backend_;
  IntrusiveList resources_;
  uint64_t defaultBytes_ = 0;
  uint64_t residentManagedBytes_ = 0;
};

}  // namespace host::gfx
