/*
 * Creates textures, buffers, surfaces and vertex declarations for the device and keeps the byte
 * totals that decide whether another resource fits. A texture or surface request is first checked
 * into a shape, then sized, given storage by allocate, and built around that storage; buffers go
 * straight from a few checks to allocate. A refusal on the way is logged with the caller's site
 * and leaves the out pointer null. The totals change in track, untrack, makeResident and
 * EvictManagedResources, which must agree on what each resource counts for, because allocate and
 * the free-memory query both read them.
 */
#include "host/gfx/device.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <new>
#include <set>
#include <utility>

#include "host/gfx/system.h"
#include "host/gfx/test_hooks.h"

namespace host::gfx {
namespace {

// No single resource may take 2 GiB or more, whatever the pool; below it every byte
// count and pitch also fits the engine's 32-bit fields.
constexpr uint64_t kMaxStorageBytes = uint64_t{2} << 30;
// A declaration holds at most this many elements before its end marker.
constexpr size_t kMaxDeclElements = 64;

// What render targets and depth surfaces hold until drawn into, so that a pass that
// reads a target nobody drew (or one lost in a Reset) shows it.
constexpr uint8_t kMarker = 0xCD;

// Shared by textureShape and surfaceShape, so both log the same reason for a format the profile
// accepts but the backend can't store.
constexpr const char* kNotHeld = "the raster backend has no such format";

// Fills the whole allocation, so for a texture each mip level and cube face starts with the
// marker. Other resources keep the zeroes from allocate.
void markIfRendered(uint32_t usage, std::byte* storage, uint64_t bytes) {
  if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) {
    std::memset(storage, kMarker, bytes);
  }
}

}  // namespace

Device::Device(System& system, uint32_t flags, const PresentParameters& present)
    : system_(system),
      profile_(system.profile()),
      flags_(flags),
      present_(present),
      thread_(std::this_thread::get_id()),
      raster_(makeRaster()),
      swapChain_(*this),
      presenter_(makePresenter(std::getenv("CRVN_GFX_DUMP"))) {
  // The device holds a reference on its System for as long as it lives, since system_ and profile_
  // are plain references; the destructor gives it back.
  system_.AddRef();
}

Device::~Device() {
  // These calls belong in the body, which runs before any member is destroyed: untrack needs
  // raster_ and resources_, so resources let go here must find both still alive. The System
  // reference goes last.
  unbindAll();
  dropSwapSurfaces();
  system_.Release();
}

// Compares against the thread that ran the constructor. Creation calls test this before they touch
// the out pointer, so a call from another thread leaves the caller's variable as it was.
bool Device::onDeviceThread(const char* call) const {
  if (std::this_thread::get_id() == thread_) return true;
  reportWrongThread(call);
  return false;
}

// The device's own back buffer and depth surface come with the adapter, outside the
// texture memory the engine sees.
void Device::track(Resource& resource) {
  resources_.pushBack(&resource);
  // untrack repeats this pool and owned_ test. If the two differed, a resource could be subtracted
  // without having been added, and the unsigned total would wrap.
  if (resource.pool() == D3DPOOL_DEFAULT && !resource.owned_) defaultBytes_ += resource.bytes();
  if (resource.pool() == D3DPOOL_MANAGED) residentManagedBytes_ += resource.bytes();
}

void Device::untrack(Resource& resource) {
  // The backend hears of the resource while it is still in the list and still counted.
  raster_->resourceDestroyed(resource);
  resource.unlink();
  if (resource.pool() == D3DPOOL_DEFAULT && !resource.owned_) defaultBytes_ -= resource.bytes();
  // An evicted resource has already left the total through EvictManagedResources, so its bytes may
  // be subtracted only while resident_ is set.
  if (resource.pool() == D3DPOOL_MANAGED && resource.resident_) {
    residentManagedBytes_ -= resource.bytes();
  }
}

void Device::makeResident(Resource& resource) {
  // The early return for a resident resource keeps its bytes from being added twice when it is
  // used repeatedly.
  if (resource.pool() != D3DPOOL_MANAGED || resource.resident_) return;
  resource.resident_ = true;
  residentManagedBytes_ += resource.bytes();
}

uint64_t Device::availableBytes() const {
  uint64_t used = defaultBytes_ + residentManagedBytes_;
  // Managed resources become resident without a check against free space, so the sum can pass the
  // adapter's memory. With 256 MiB of memory, 100 MiB default and 200 MiB managed, the answer is 0
  // instead of a wrapped huge number.
  return profile_.textureMemory > used ? profile_.textureMemory - used : 0;
}

uint32_t Device::GetAvailableTextureMem() const {
  // Clamps before narrowing: 6 GiB free reports 4294967295, where a bare cast would report 2 GiB.
  return static_cast<uint32_t>(std::min<uint64_t>(availableBytes(), UINT32_MAX));
}

Result Device::EvictManagedResources() {
  if (!onDeviceThread("EvictManagedResources")) return D3DERR_INVALIDCALL;
  for (IntrusiveListNode* n = resources_.first(); n; n = resources_.next(n)) {
    auto& r = static_cast<Resource&>(*n);
    // Only the accounting changes; the storage stays allocated and its contents intact. Each
    // managed flag must be cleared along with the total below, or a later untrack would subtract
    // bytes that are no longer in it.
    if (r.pool() == D3DPOOL_MANAGED) r.resident_ = false;
  }
  residentManagedBytes_ = 0;
  return D3D_OK;
}

Result Device::GetDeviceCaps(Caps* caps) const {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = profile_.caps;
  return D3D_OK;
}

// Returns the answer it was given, so a check can log and leave in one statement. The answer is
// INVALIDCALL unless the caller passes another, as allocate does for its memory failures.
Result Device::refuse(const char* call, ResourceType type, const Site& site, const char* reason,
                      Result answer) {
  logRefusal(call, resourceTypeName(type), site, reason);
  return answer;
}

// Takes the kind as text because vertex declarations are refused here too and pass no
// ResourceType.
void Device::logRefusal(const char* call, const char* what, const Site& site, const char* reason) {
  log_.add(std::string(call) + " refused: " + describeSite(what, site) + ": " + reason);
}

// Reserves nothing in the totals: the bytes count once the finished resource reaches track.
// System-memory and scratch requests meet only the 2 GiB limit and the heap.
Result Device::allocate(const char* call, ResourceType type, Pool pool, uint64_t bytes,
                        const Site& site, Storage& out) {
  if (bytes >= kMaxStorageBytes) return refuse(call, type, site, "2 GiB or more", E_OUTOFMEMORY);
  // Resident managed bytes reduce what is available here, and nothing is evicted to make room. A
  // request for exactly the free amount passes.
  if (pool == D3DPOOL_DEFAULT && bytes > availableBytes()) {
    return refuse(call, type, site, "not enough texture memory", D3DERR_OUTOFVIDEOMEMORY);
  }
  // Managed storage is compared with the whole texture memory, not the free part, since managed
  // resources can be evicted. With 256 MiB in total and 10 MiB free, a 100 MiB managed texture is
  // accepted and a default-pool one refused.
  if (pool == D3DPOOL_MANAGED && bytes > profile_.textureMemory) {
    return refuse(call, type, site, "larger than the texture memory", D3DERR_OUTOFVIDEOMEMORY);
  }
  // The trailing parentheses zero the bytes, and nothrow turns a failed allocation into a null
  // that is logged and answered like the other refusals.
  out.reset(new (std::nothrow) std::byte[bytes]());
  if (!out) return refuse(call, type, site, "out of memory", E_OUTOFMEMORY);
  return D3D_OK;
}

// Fills shape only on success. The order of the checks decides which reason is logged when a
// request breaks several rules.
Result Device::textureShape(const char* call, ResourceType type, uint32_t width, uint32_t height,
                            uint32_t levels, uint32_t usage, Format format, Pool pool,
                            const Site& site, BaseTexture::Shape& shape) {
  bool cube = type == D3DRTYPE_CUBETEXTURE;
  const FormatInfo* info = findFormat(format);
  if (width == 0 || height == 0) return refuse(call, type, site, "zero size");
  if ((usage & D3DUSAGE_RENDERTARGET) && (usage & D3DUSAGE_DEPTHSTENCIL)) {
    return refuse(call, type, site, "both render target and depth stencil");
  }
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) {
    return refuse(call, type, site, "render and depth textures live in the default pool");
  }
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) {
    return refuse(call, type, site, "DYNAMIC in the managed pool");
  }
  if (!info) return refuse(call, type, site, "unknown format");
  // Scratch textures skip the adapter's format and size limits and the backend's format check, but
  // still need a known format and a nonzero size.
  if (pool != D3DPOOL_SCRATCH) {
    if (failed(profile_.checkFormat(usage, type, format))) {
      return refuse(call, type, site, "format not supported for this use");
    }
    if (!raster_->holds(format)) return refuse(call, type, site, kNotHeld);
    if (width > profile_.caps.MaxTextureWidth || height > profile_.caps.MaxTextureHeight) {
      return refuse(call, type, site, "larger than the adapter's maximum size");
    }
  }
  uint32_t full = BaseTexture::fullChain(width, height);
  bool mipCubes = (profile_.caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) != 0;
  // Without cube mipmaps in the caps the chain is one level long, so a cube asking for 0 levels
  // gets 1 and one asking for 2 is refused below. Scratch cubes keep the full chain.
  if (cube && !mipCubes && pool != D3DPOOL_SCRATCH) full = 1;
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) && levels > 1) {
    return refuse(call, type, site, "AUTOGENMIPMAP with more than one level");
  }
  if (levels > full) return refuse(call, type, site, "more levels than the chain has");
  bool autogen = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
  // A default-pool texture can be locked only if it is DYNAMIC; in the other pools the format
  // decides. Depth textures are not lockable in any case.
  bool lockable = info->lockable && !(usage & D3DUSAGE_DEPTHSTENCIL) &&
                  (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC));
  // Zero levels means the full chain, and so does AUTOGENMIPMAP, even when the caller asked for 1.
  // A plain request for 3 levels keeps 3.
  shape = {info,      width, height, levels == 0 || autogen ? full : levels, cube ? kCubeFaces : 1,
           lockable, (usage & D3DUSAGE_DYNAMIC) != 0};
  return D3D_OK;
}

template <typename T>
Result Device::createTexture(const char* call, ResourceType type, uint32_t width, uint32_t height,
                             uint32_t levels, uint32_t usage, Format format, Pool pool,
                             const Site& site, T** out) {
  // A null out is refused without a log line. Past this point out is cleared, so each later
  // failure leaves it null.
  if (!onDeviceThread(call) || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  BaseTexture::Shape shape;
  Result r = textureShape(call, type, width, height, levels, usage, format, pool, site, shape);
  if (failed(r)) return r;
  uint64_t bytes = BaseTexture::storageBytes(shape);
  Storage storage;
  r = allocate(call, type, pool, bytes, site, storage);
  if (failed(r)) return r;
  // Has to come before the storage is moved into the new texture, after which this pointer no
  // longer owns it.
  markIfRendered(usage, storage.get(), bytes);
  *out = new T(*this, {type, format, usage, pool, bytes, site}, std::move(storage), shape);
  return D3D_OK;
}

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             Format format, Pool pool, Texture** out, Site site) {
  return createTexture("CreateTexture", D3DRTYPE_TEXTURE, width, height, levels, usage, format,
                       pool, site, out);
}

Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, CubeTexture** out, Site site) {
  return createTexture("CreateCubeTexture", D3DRTYPE_CUBETEXTURE, edge, edge, levels, usage,
                       format, pool, site, out);
}

// The extra arguments go to the buffer's constructor after the storage; vertex buffers pass their
// FVF this way and index buffers pass nothing.
template <typename B, typename... Extra>
Result Device::createBuffer(const char* call, ResourceType type, uint32_t length, uint32_t usage,
                            Format format, Pool pool, const Site& site, B** out, Extra... extra) {
  if (!onDeviceThread(call) || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (length == 0) return refuse(call, type, site, "zero length");
  if (pool == D3DPOOL_SCRATCH) return refuse(call, type, site, "buffers have no scratch pool");
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) {
    return refuse(call, type, site, "DYNAMIC in the managed pool");
  }
  Storage storage;
  Result r = allocate(call, type, pool, length, site, storage);
  if (failed(r)) return r;
  *out = new B(*this, {type, format, usage, pool, length, site}, std::move(storage), extra...);
  return D3D_OK;
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                  VertexBuffer** out, Site site) {
  return createBuffer("CreateVertexBuffer", D3DRTYPE_VERTEXBUFFER, length, usage,
                      D3DFMT_VERTEXDATA, pool, site, out, fvf);
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                 IndexBuffer** out, Site site) {
  if (format != D3DFMT_INDEX16) {
    // This check runs before createBuffer has tested out for null, so it needs its own guard to
    // clear it.
    if (out) *out = nullptr;
    return refuse("CreateIndexBuffer", D3DRTYPE_INDEXBUFFER, site, "only INDEX16 indices");
  }
  return createBuffer("CreateIndexBuffer", D3DRTYPE_INDEXBUFFER, length, usage, format, pool,
                      site, out);
}

// Takes lockable from the format table as a starting value. Render target and depth creation then
// overwrite it, while plain surfaces keep it.
Result Device::surfaceShape(const char* call, uint32_t usage, uint32_t width, uint32_t height,
                            Format format, Pool pool, MultiSampleType multiSample,
                            uint32_t quality, const Site& site, Surface::Shape& shape) {
  const FormatInfo* info = findFormat(format);
  if (width == 0 || height == 0) return refuse(call, D3DRTYPE_SURFACE, site, "zero size");
  if (!info) return refuse(call, D3DRTYPE_SURFACE, site, "unknown format");
  if (pool != D3DPOOL_SCRATCH) {
    if (failed(profile_.checkFormat(usage, D3DRTYPE_SURFACE, format))) {
      return refuse(call, D3DRTYPE_SURFACE, site, "format not supported for this use");
    }
    if (!raster_->holds(format)) return refuse(call, D3DRTYPE_SURFACE, site, kNotHeld);
    if (width > profile_.caps.MaxTextureWidth || height > profile_.caps.MaxTextureHeight) {
      return refuse(call, D3DRTYPE_SURFACE, site, "larger than the adapter's maximum size");
    }
  }
  if (multiSample != D3DMULTISAMPLE_NONE) {
    uint32_t levels = 0;
    // The profile reports how many quality levels the type has, and quality is an index below that
    // count: with 2 levels, 0 and 1 pass and 2 is refused.
    if (failed(profile_.checkMultiSample(format, multiSample, &levels)) || quality >= levels) {
      return refuse(call, D3DRTYPE_SURFACE, site, "multisample type or quality not supported");
    }
  }
  shape = {info, width, height, multiSample, quality, info->lockable};
  return D3D_OK;
}

Result Device::createSurface(const char* call, uint32_t usage, Pool pool,
                             const Surface::Shape& shape, bool discard, const Site& site,
                             Surface** out, bool owned) {
  // The sample count plays no part in the size, so a multisampled surface takes and is charged the
  // same bytes as a plain one.
  uint64_t bytes = levelBytes(*shape.info, shape.width, shape.height);
  Storage storage;
  Result r = allocate(call, D3DRTYPE_SURFACE, pool, bytes, site, storage);
  if (failed(r)) return r;
  markIfRendered(usage, storage.get(), bytes);
  *out = new Surface(*this,
                     {D3DRTYPE_SURFACE, shape.info->format, usage, pool, bytes, site, owned},
                     std::move(storage), shape, discard);
  return D3D_OK;
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                                  MultiSampleType multiSample, uint32_t quality, int32_t lockable,
                                  Surface** out, Site site) {
  const char* call = "CreateRenderTarget";
  if (!onDeviceThread(call) || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  Surface::Shape shape;
  Result r = surfaceShape(call, D3DUSAGE_RENDERTARGET, width, height, format, D3DPOOL_DEFAULT,
                          multiSample, quality, site, shape);
  if (failed(r)) return r;
  if (lockable && multiSample != D3DMULTISAMPLE_NONE) {
    return refuse(call, D3DRTYPE_SURFACE, site, "a multisampled target cannot be lockable");
  }
  shape.lockable = lockable != 0;
  // A render target accepts discarding locks exactly when it was created lockable.
  shape.allowsDiscard = lockable != 0;
  return createSurface(call, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, shape, false, site, out);
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                         MultiSampleType multiSample, uint32_t quality,
                                         int32_t discard, Surface** out, Site site) {
  const char* call = "CreateDepthStencilSurface";
  if (!onDeviceThread(call) || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  Surface::Shape shape;
  Result r = surfaceShape(call, D3DUSAGE_DEPTHSTENCIL, width, height, format, D3DPOOL_DEFAULT,
                          multiSample, quality, site, shape);
  if (failed(r)) return r;
  // Depth surfaces are never lockable here, whatever the format table says.
  shape.lockable = false;
  return createSurface(call, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, shape, discard != 0, site,
                       out);
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format,
                                           Pool pool, Surface** out, Site site) {
  const char* call = "CreateOffscreenPlainSurface";
  if (!onDeviceThread(call) || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (pool == D3DPOOL_MANAGED) {
    return refuse(call, D3DRTYPE_SURFACE, site, "plain surfaces have no managed pool");
  }
  Surface::Shape shape;
  // Usage 0 asks for no render or depth support from the format, and it also means createSurface
  // leaves the storage zeroed, without the marker.
  Result r = surfaceShape(call, 0, width, height, format, pool, D3DMULTISAMPLE_NONE, 0, site,
                          shape);
  if (failed(r)) return r;
  return createSurface(call, 0, pool, shape, false, site, out);
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out,
                                       Site site) {
  const char* call = "CreateVertexDeclaration";
  if (!onDeviceThread(call) || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  auto decline = [&](const char* reason) {
    logRefusal(call, "VertexDeclaration", site, reason);
    return D3DERR_INVALIDCALL;
  };
  if (!elements) return decline("no elements");
  std::vector<VertexElement> list;
  std::set<std::pair<uint8_t, uint8_t>> uses;
  for (size_t i = 0;; ++i) {
    // Tested before the element is read, so an array without an end marker is read no further than
    // index 64. That index may still hold the marker after 64 real elements.
    if (i > kMaxDeclElements) return decline("no end marker");
    list.push_back(elements[i]);
    // The end marker is kept in the list but leaves the loop before the duplicate test, so its
    // usage fields don't matter. An array holding just the marker is accepted.
    if (elements[i].Stream == kDeclEndStream) break;
    // The stream is not part of the key: the same usage and index on streams 0 and 1 still counts
    // as a repeat, while the same usage with indices 0 and 1 is fine.
    if (!uses.insert({elements[i].Usage, elements[i].UsageIndex}).second) {
      return decline("a usage and usage index appear twice");
    }
  }
  *out = new VertexDeclaration(*this, std::move(list));
  return D3D_OK;
}

}  // namespace host::gfx
