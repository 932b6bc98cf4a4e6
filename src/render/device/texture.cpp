/*
 * Manages 2D and cube textures on the graphics device: creation, stepwise loading, copying,
 * read-back and survival of a device reset. A load is opened by a BeginLoad call and advanced by
 * repeated ContinueLoad calls until ready is set. BeginRender swaps a render target into
 * deviceTexture and parks the managed texture in renderShadow; FlushRender copies the pixels back
 * and undoes the swap. Around a reset, Backup records and releases default-pool textures, and
 * Restore creates them again from the record. Changes of size are reported to the manager as
 * differences of GetMemorySize.
 */
#include "render/device/texture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "host/gfx/device.h"
#include "host/gfxu/image.h"
#include "host/gfxu/texture_calls.h"
#include "platform/messages.h"
#include "render/device/c3dlow_local.h"
#include "render/device/debug_text.h"

namespace gfxu = host::gfxu;

namespace {

gfx::Device& deviceOf(const TextureManager& m) { return *m.low().local().device; }

// Clearing the lowest set bit leaves zero for a power of two: 64 & 63 is 0, while 96 & 95 is 64.
// Zero passes as well.
constexpr bool powerOfTwo(int32_t v) { return (v & (v - 1)) == 0; }

// Compressed kinds need power-of-two sizes (kind 6 only where the device says so).
TextureKind fallbackKind(const C3DLow& low, int32_t w, int32_t h, TextureKind kind) {
  bool pow2Only = (low.local().caps.TextureCaps & gfx::D3DPTEXTURECAPS_POW2) != 0;
  bool compressed = kind == 7 || kind == 13 || (kind == 6 && pow2Only);
  // Both edges must be powers of two: kind 7 at 128 x 64 stays as it is, at 100 x 64 it becomes
  // kind 3.
  return compressed && !(powerOfTwo(w) && powerOfTwo(h)) ? 3 : kind;
}

// Adds up the mip chain of one face and multiplies by the face count. A null texture counts as 0,
// which lets callers take differences across creation and release.
int64_t accountedSize(const gfx::BaseTexture* t, int faces) {
  if (!t) return 0;
  const auto& shape = t->shape();
  int64_t bytes = 0;
  for (uint32_t l = 0; l < t->GetLevelCount(); ++l) {
    bytes += accountedLevelBytes(shape.info->format, gfxu::mipLevelEdge(shape.width, l),
                                 gfxu::mipLevelEdge(shape.height, l));
  }
  return bytes * faces;
}

void release(gfx::Unknown* object, const char* error) {
  // Release returns the references that remain. Anything but 0 means someone else still holds the
  // object, which is reported but does not stop the caller.
  if (object && object->Release() != 0) debugText(error);
}

// The returned surface carries a reference that the caller must release. The result is null when
// there is no texture or the level cannot be had.
gfx::Surface* levelOf(gfx::Texture* t, uint32_t level) {
  gfx::Surface* s = nullptr;
  if (t) t->GetSurfaceLevel(level, &s);
  return s;
}

// An A8R8G8B8 render target read back through system memory, row by row.
bool readBackTarget(gfx::Device& d, gfx::Surface& source, gfx::Surface& target) {
  // The staging surface has the size and format of the source, as GetRenderTargetData demands.
  // Here ok turns true once the rows have reached the target, so on any failure copyLevels can
  // fall back to the general copy.
  gfx::Surface* staging = nullptr;
  if (gfx::failed(d.CreateOffscreenPlainSurface(source.width(), source.height(),
                                                gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SYSTEMMEM,
                                                &staging))) {
    return false;
  }
  bool ok = false;
  gfx::LockedRect from, to;
  if (gfx::succeeded(d.GetRenderTargetData(&source, staging)) &&
      gfx::succeeded(staging->LockRect(&from, nullptr, gfx::D3DLOCK_READONLY))) {
    if (gfx::succeeded(target.LockRect(&to, nullptr, 0))) {
      for (uint32_t y = 0; y < source.height(); ++y) {
        // The two surfaces may have different pitches, so just the 4 bytes per texel of each row
        // are copied, 1024 for a width of 256.
        std::memcpy(static_cast<std::byte*>(to.pBits) + y * to.Pitch,
                    static_cast<const std::byte*>(from.pBits) + y * from.Pitch, source.width() * 4);
      }
      target.UnlockRect();
      ok = true;
    }
    staging->UnlockRect();
  }
  staging->Release();
  return ok;
}

// Level by level, as many as both have; a level that cannot be had is skipped.
void copyLevels(gfx::Device& d, gfx::Texture* source, gfx::Texture* target) {
  if (!source || !target) return;
  uint32_t levels = std::min(source->GetLevelCount(), target->GetLevelCount());
  for (uint32_t l = 0; l < levels; ++l) {
    gfx::Surface* from = levelOf(source, l);
    gfx::Surface* to = levelOf(target, l);
    if (from && to) {
      // The direct read-back does not convert or scale, so it is limited to A8R8G8B8 render
      // targets and an equally large target of the same format.
      bool fast = from->format() == gfx::D3DFMT_A8R8G8B8 &&
                  (from->usage() & gfx::D3DUSAGE_RENDERTARGET) &&
                  to->format() == gfx::D3DFMT_A8R8G8B8 && to->width() == from->width() &&
                  to->height() == from->height();
      if (!fast || !readBackTarget(d, *from, *to)) {
        gfxu::LoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr,
                                     gfxu::D3DX_FILTER_NONE, 0);
      }
    }
    if (from) from->Release();
    if (to) to->Release();
  }
}

// Rows (of blocks) of a level in its own format: copied as they are, so the small
// levels of a compressed chain, narrower than a block, load too.
bool copyRows(gfx::Surface& level, const std::byte* source, uint64_t pitch, uint32_t first,
              uint32_t end) {
  gfx::LockedRect locked;
  if (gfx::failed(level.LockRect(&locked, nullptr, 0))) return false;
  for (uint32_t row = first; row < end; ++row) {
    // Here pitch is the packed row size of the source, and the destination steps by its own locked
    // pitch. For block formats a row is a row of blocks, so first and end must be block rows and
    // not texel rows.
    std::memcpy(static_cast<std::byte*>(locked.pBits) + uint64_t{row} * locked.Pitch,
                source + row * pitch, pitch);
  }
  level.UnlockRect();
  return true;
}

// The source format of a DDS level (its pitch follows from the format table); false
// when the layout cannot be loaded.
bool ddsSource(const DdsPixelFormat& pf, uint32_t& format) {
  if (pf.flags & DdsPixelFormat::kFourCC) {
    // The four-character code serves directly as the format value, and the format table decides
    // whether it is known.
    format = pf.fourCC;
    return gfx::findFormat(static_cast<gfx::Format>(format)) != nullptr;
  }
  if (!(pf.flags & DdsPixelFormat::kRgb)) return false;
  // Without a code the bit count alone picks the format; the alpha flag matters for 16 bits, where
  // it selects A1R5G5B5 over R5G6B5. The colour masks are not consulted.
  switch (pf.rgbBitCount) {
    case 32: format = gfx::D3DFMT_A8R8G8B8; return true;
    case 24: format = gfx::D3DFMT_R8G8B8; return true;
    case 16:
      format =
          (pf.flags & DdsPixelFormat::kAlphaPixels) ? gfx::D3DFMT_A1R5G5B5 : gfx::D3DFMT_R5G6B5;
      return true;
    default: return false;
  }
}

// Carries the caller's callback through the single void pointer of the fill functions. A non-null
// constant takes precedence; otherwise the callback of the matching shape must be set. It lives on
// the stack of Fill or FillConstant, so it is valid just for the duration of that call.
struct FillThunk {
  Texture::FillFunction plane;
  CubeTexture::FillFunction cube;
  void* data;
  const float* constant;
};
void fillPlane(gfxu::Vector4* out, const gfxu::Vector2* coord, const gfxu::Vector2* size, void* p) {
  auto& t = *static_cast<FillThunk*>(p);
  // Starts at zero, so channels that the callback leaves alone come out as 0.
  float colour[4] = {};
  if (t.constant) {
    std::copy(t.constant, t.constant + 4, colour);
  } else {
    const float c[2] = {coord->x, coord->y}, s[2] = {size->x, size->y};
    t.plane(colour, c, s, t.data);
  }
  *out = {colour[0], colour[1], colour[2], colour[3]};
}
void fillCube(gfxu::Vector4* out, const gfxu::Vector3* dir, const gfxu::Vector3* size, void* p) {
  auto& t = *static_cast<FillThunk*>(p);
  float colour[4] = {};
  if (t.constant) {
    std::copy(t.constant, t.constant + 4, colour);
  } else {
    const float d[3] = {dir->x, dir->y, dir->z}, s[3] = {size->x, size->y, size->z};
    t.cube(colour, d, s, t.data);
  }
  *out = {colour[0], colour[1], colour[2], colour[3]};
}

}  // namespace

// Bookkeeping size, not the allocated one: block formats are not rounded up to whole blocks. A 4 x
// 4 DXT1 level counts 8 bytes, a 2 x 2 one counts 2 and a 1 x 1 one counts 0. Formats not named
// here count 4 bytes per texel.
int64_t accountedLevelBytes(uint32_t format, uint32_t width, uint32_t height) {
  // Widened before multiplying so that large sizes do not overflow 32 bits.
  int64_t texels = int64_t{width} * height;
  switch (format) {
    case gfx::D3DFMT_R8G8B8: return texels * 3;
    case gfx::D3DFMT_R5G6B5:
    case gfx::D3DFMT_X1R5G5B5:
    case gfx::D3DFMT_A1R5G5B5:
    case gfx::D3DFMT_A4R4G4B4:
    case gfx::D3DFMT_V8U8:
    case gfx::D3DFMT_R16F: return texels * 2;
    case gfx::D3DFMT_A16B16G16R16F: return texels * 8;
    case gfx::D3DFMT_A32B32G32R32F: return texels * 16;
    case gfx::D3DFMT_DXT1: return texels / 2;
    case gfx::D3DFMT_DXT2:
    case gfx::D3DFMT_DXT3:
    case gfx::D3DFMT_DXT4:
    case gfx::D3DFMT_DXT5: return texels;
    default: return texels * 4;
  }
}

BaseTexture::~BaseTexture() { releaseDevice("Error in ~BaseTexture:  release count!=0"); }

// Clears the pointer after the release, so a second call finds null and does nothing.
void BaseTexture::releaseDevice(const char* error) {
  release(deviceTexture, error);
  deviceTexture = nullptr;
}

// Default-pool resources must be gone before the device can be reset, while managed ones survive
// it and are left alone. In render mode deviceTexture is the default-pool target, so the target is
// dropped and the managed renderShadow stays. The answer is 1 in each case.
int BaseTexture::Backup() {
  if (!deviceTexture) return 1;
  gfx::SurfaceDesc desc;
  gfx::Result r = cube ? static_cast<gfx::CubeTexture*>(deviceTexture)->GetLevelDesc(0, &desc)
                       : static_cast<gfx::Texture*>(deviceTexture)->GetLevelDesc(0, &desc);
  if (gfx::failed(r) || desc.Pool != gfx::D3DPOOL_DEFAULT) return 1;
  resetRecord = std::make_unique<TextureResetRecord>(TextureResetRecord{
      desc.Format, desc.Type, desc.Usage, desc.Pool, desc.MultiSampleType, desc.MultiSampleQuality,
      desc.Width, desc.Height, static_cast<int32_t>(deviceTexture->GetLevelCount())});
  // The counters follow the device texture, so that a Restore that fails leaves
  // them right.
  int64_t before = GetMemorySize();
  releaseDevice("Error in Texture::Backup \n");
  manager_.account(GetMemorySize() - before);
  return 1;
}

int BaseTexture::Restore() { return 1; }

void BaseTexture::beginStepLoad(StepLoad& l, gfx::Surface* surface, int32_t level, const void* data,
                                size_t size, int32_t rowsPerStep, uint32_t format) {
  // A load still open is dropped first so that its surface is released. The new surface passes to
  // the StepLoad, which releases it on closing; a null surface makes the next ContinueLoad return
  // 0.
  closeStepLoad(l);
  l.level = level;
  l.nextRow = 0;
  l.surface = surface;
  // The pointer is kept, not the bytes, so the caller's data must outlive the load.
  l.source = static_cast<const std::byte*>(data);
  l.size = data ? size : 0;
  const gfx::FormatInfo* info = gfx::findFormat(static_cast<gfx::Format>(format));
  // Bands of block formats cover whole block rows.
  int32_t edge = info ? info->blockEdge : 1;
  // Rounds up to whole blocks: 10 rows with a block edge of 4 become 12, and 0 rows become 4. At
  // least one row moves per step, so a load cannot stall on a zero step.
  l.rowsPerStep = std::max(edge, (std::max(rowsPerStep, 1) + edge - 1) / edge * edge);
  l.sourceFormat = format;
}

void BaseTexture::closeStepLoad(StepLoad& l) {
  if (l.surface) l.surface->Release();
  l.surface = nullptr;
}

// Copies the next band and returns 1 while rows remain. A 0 can mean finished, failed or nothing
// open, so callers tell success by ready.
int BaseTexture::continueStepLoad(StepLoad& l) {
  if (!l.surface) return 0;
  const gfx::FormatInfo* info = gfx::findFormat(static_cast<gfx::Format>(l.sourceFormat));
  uint32_t w = l.surface->width(), h = l.surface->height();
  auto top = static_cast<uint32_t>(l.nextRow);
  // Added in 64 bits and cut at the level height: 256 rows in steps of 100 run 0..100, 100..200
  // and 200..256.
  uint32_t bottom = std::min<uint64_t>(uint64_t{top} + l.rowsPerStep, h);
  // Rows (of blocks for DXT) of the whole level at its own pitch.
  uint64_t pitch = info ? gfx::rowPitch(*info, w) : 0;
  // Counted from the start of the level, since source points there throughout. A 64-wide DXT1
  // level has a pitch of 128 bytes, so a band ending at row 12 needs 3 block rows, 384 bytes.
  uint64_t needed = info ? uint64_t{gfx::rowCount(*info, bottom)} * pitch : 0;
  // Checked before any copying, so the source is not read past the given size. Such a load cannot
  // succeed later and is closed.
  if (!info || !l.source || needed > l.size) {
    RLWarning("Texture::ContinueLoad: rows %d..%d of a %d x %d level need %s bytes, %s given",
              static_cast<int>(top), static_cast<int>(bottom), static_cast<int>(w),
              static_cast<int>(h), std::to_string(needed).c_str(), std::to_string(l.size).c_str());
    closeStepLoad(l);
    return 0;
  }
  gfx::Rect band{0, static_cast<int32_t>(top), static_cast<int32_t>(w),
                 static_cast<int32_t>(bottom)};
  // Equal formats are copied raw by block rows. Otherwise the library converts, using the same
  // band rectangle on both sides because the source pointer covers the whole level.
  bool copied =
      l.surface->format() == l.sourceFormat
          ? copyRows(*l.surface, l.source, pitch, rowCount(*info, top), rowCount(*info, bottom))
          : gfx::succeeded(gfxu::LoadSurfaceFromMemory(
                l.surface, nullptr, &band, l.source, static_cast<gfx::Format>(l.sourceFormat),
                static_cast<uint32_t>(pitch), nullptr, &band, gfxu::D3DX_FILTER_NONE, 0));
  if (!copied) return 0;  // the load stays open for another try
  l.nextRow = static_cast<int32_t>(bottom);
  if (bottom < h) return 1;
  // Lets the subclass mark what changed, the whole texture or one cube face, so that the device
  // uploads the managed copy again.
  markLoaded(l);
  closeStepLoad(l);
  ready = 1;
  return 0;
}

Texture::Texture(TextureManager& m, int32_t w, int32_t h, int32_t levels, TextureKind k)
    : BaseTexture(m, 0, k) {
  // Usage and pool follow the requested kind, while the format follows the kind after the
  // fallback.
  uint32_t usage = isRenderKind(k)  ? gfx::D3DUSAGE_RENDERTARGET
                   : isDepthKind(k) ? gfx::D3DUSAGE_DEPTHSTENCIL
                                    : 0;
  gfx::Pool pool = isDefaultPoolKind(k) ? gfx::D3DPOOL_DEFAULT : gfx::D3DPOOL_MANAGED;
  // Render and depth textures count as ready at once because they wait for no load; managed ones
  // become ready when data arrives.
  ready = isDefaultPoolKind(k);
  kind = fallbackKind(m.low(), w, h, k);
  gfx::Texture* t = nullptr;
  auto format = static_cast<gfx::Format>(m.low().kindFormats[kind]);
  // On failure the object still exists with a null device texture, which the other methods have to
  // allow for.
  if (gfx::failed(deviceOf(m).CreateTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                            static_cast<uint32_t>(levels), usage, format, pool,
                                            &t))) {
    return;
  }
  deviceTexture = t;
  width = w;
  height = h;
  // Asked of the device because a request for 0 levels means a full chain.
  levelCount = static_cast<int32_t>(t->GetLevelCount());
}

// Takes over the caller's reference, which the base destructor releases. The level count is
// believed as given and not checked against the device.
Texture::Texture(TextureManager& m, gfx::Texture* device, int32_t w, int32_t h, int32_t levels,
                 TextureKind k)
    : BaseTexture(m, 0, k), width(w), height(h) {
  deviceTexture = device;
  levelCount = levels;
}

Texture::~Texture() {
  if (inRenderMode()) {
    // The texture leaves the pending list before its target is dropped. dropRenderTarget then puts
    // the managed texture back into deviceTexture, where the base destructor finds and releases
    // it.
    manager_.removePending(this);
    dropRenderTarget();
  }
  closeStepLoad(load);
  UnlockRead();
  manager_.Link(this);
}

gfx::Texture* Texture::device() const { return static_cast<gfx::Texture*>(deviceTexture); }

void Texture::dropRenderTarget() {
  release(deviceTexture, "Error in ~Texture: render texture release count!=0");
  deviceTexture = std::exchange(renderShadow, nullptr);
}

int Texture::GetSize(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
  // The origin is always 0, and without a device texture the size is 0 x 0; the return value is 1
  // either way.
  x = y = 0;
  gfx::SurfaceDesc desc;
  if (device() && gfx::succeeded(device()->GetLevelDesc(0, &desc))) {
    w = static_cast<int32_t>(desc.Width);
    h = static_cast<int32_t>(desc.Height);
  } else {
    w = h = 0;
  }
  return 1;
}

int32_t Texture::GetLevelCount() const {
  return deviceTexture ? static_cast<int32_t>(deviceTexture->GetLevelCount()) : 0;
}

int64_t Texture::GetMemorySize() const {
  // In render mode the parked managed texture is counted and the temporary target is not, so
  // entering and leaving render mode does not disturb the manager's total.
  return accountedSize(renderShadow ? renderShadow : deviceTexture, 1);
}

void Texture::SetLOD(int32_t level) {
  if (!deviceTexture) return;
  auto last = static_cast<int32_t>(deviceTexture->GetLevelCount()) - 1;
  // With 5 levels a request for 9 becomes 4 and -1 becomes 0. The inner max keeps the clamp bounds
  // in order if the level count were 0.
  deviceTexture->SetLOD(static_cast<uint32_t>(std::clamp(level, 0, std::max(last, 0))));
  // Brings the managed texture to the device now instead of at its first draw.
  if (!isDefaultPoolKind(kind)) deviceTexture->PreLoad();
}

// Copies as many levels as both have, unfiltered for equal sizes and with linear filtering
// otherwise. It stops at the first level that fails, keeps the levels already copied and leaves
// ready as it was.
int Texture::CopyFrom(const Texture& other) {
  if (!device() || !other.device()) return 0;
  uint32_t levels = std::min(device()->GetLevelCount(), other.device()->GetLevelCount());
  gfx::SurfaceDesc mine, theirs;
  device()->GetLevelDesc(0, &mine);
  other.device()->GetLevelDesc(0, &theirs);
  uint32_t filter = mine.Width == theirs.Width && mine.Height == theirs.Height
                        ? gfxu::D3DX_FILTER_NONE
                        : gfxu::D3DX_FILTER_LINEAR;
  bool ok = true;
  for (uint32_t l = 0; l < levels && ok; ++l) {
    gfx::Surface* to = levelOf(device(), l);
    gfx::Surface* from = levelOf(other.device(), l);
    ok = to && from &&
         gfx::succeeded(
             gfxu::LoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, filter, 0));
    if (to) to->Release();
    if (from) from->Release();
  }
  if (ok) ready = 1;
  return ok;
}

void Texture::SaveToFile(const char* path) const {
  if (deviceTexture) gfxu::SaveTextureToFile(path, gfxu::FileFormat::Dds, deviceTexture, nullptr);
}

int32_t Texture::Fill(FillFunction function, void* data) {
  FillThunk thunk{function, nullptr, data, nullptr};
  return filled(gfxu::FillTexture(device(), fillPlane, &thunk));
}

int32_t Texture::FillConstant(const float colour[4]) {
  FillThunk thunk{nullptr, nullptr, nullptr, colour};
  return filled(gfxu::FillTexture(device(), fillPlane, &thunk));
}

void Texture::BeginLoadRaw(int32_t level, const void* pixels, size_t size, int32_t rowsPerStep,
                           int hasAlpha) {
  beginStepLoad(load, levelOf(device(), static_cast<uint32_t>(level)), level, pixels, size,
                rowsPerStep, hasAlpha ? gfx::D3DFMT_A8R8G8B8 : gfx::D3DFMT_X8R8G8B8);
}

void Texture::BeginLoad(int32_t level, const void* data, size_t size, int32_t rowsPerStep,
                        const DdsPixelFormat& format) {
  uint32_t source = 0;
  gfx::Surface* s =
      ddsSource(format, source) ? levelOf(device(), static_cast<uint32_t>(level)) : nullptr;
  beginStepLoad(load, s, level, data, size, rowsPerStep, source);
}

int Texture::ContinueLoad() { return continueStepLoad(load); }

void Texture::markLoaded(const StepLoad&) { device()->AddDirtyRect(nullptr); }

// Returns 1 when the texture can be drawn to. Each call restarts the countdown, so a texture drawn
// to regularly stays a target instead of being copied back and forth.
int Texture::BeginRender(int32_t frames, int copy) {
  if (isRenderKind(kind)) return 1;
  flushCountdown = frames;
  gfx::Device& d = deviceOf(manager_);
  C3DLow& low = manager_.low();
  if (!inRenderMode()) {
    if (!device()) return 0;
    gfx::SurfaceDesc desc;
    device()->GetLevelDesc(0, &desc);
    // Without automatic mipmaps the target would have just one useful level, so the managed
    // texture is first cut down to its top level. For 64 x 64 at 32 bits, 4 levels of 21760 bytes
    // shrink to 16384 and the manager is told -5376. If the smaller texture cannot be made, the
    // full one stays.
    if (levelCount > 1 && !low.targetAutoMipmap) {
      gfx::Texture* single = nullptr;
      if (gfx::succeeded(d.CreateTexture(desc.Width, desc.Height, 1, 0, desc.Format,
                                         gfx::D3DPOOL_MANAGED, &single))) {
        copyLevels(d, device(), single);
        int64_t before = GetMemorySize();
        deviceTexture->Release();
        deviceTexture = single;
        levelCount = 1;
        manager_.account(GetMemorySize() - before);
      }
    }
    bool chain = levelCount != 1;
    uint32_t usage = gfx::D3DUSAGE_RENDERTARGET |
                     (low.targetAutoMipmap && chain ? gfx::D3DUSAGE_AUTOGENMIPMAP : 0);
    gfx::Texture* target = nullptr;
    // Here 0 levels asks for the full chain. On failure the texture stays out of render mode and
    // keeps its managed copy.
    if (gfx::failed(d.CreateTexture(desc.Width, desc.Height, chain ? 0 : 1, usage,
                                    static_cast<gfx::Format>(low.kindFormats[9]),
                                    gfx::D3DPOOL_DEFAULT, &target))) {
      return 0;
    }
    // The managed pointer must be saved before deviceTexture is overwritten, as device() reads
    // that same field.
    renderShadow = device();
    deviceTexture = target;
    manager_.addPending(this);
  } else if (!contentsLost) {
    return 1;
  }
  if (copy) copyLevels(d, renderShadow, device());
  return 1;
}

// Returns 0 while the countdown runs and 1 when there is nothing left to do. With frames = 2 the
// first call returns 0 and the second copies back. The pending list is not touched here.
int Texture::FlushRender() {
  if (isRenderKind(kind) || !inRenderMode()) return 1;
  if (--flushCountdown > 0) return 0;
  // After a reset the copy back is skipped, so the managed texture keeps the pixels it already
  // holds.
  if (contentsLost) {
    contentsLost = 0;
  } else {
    copyLevels(deviceOf(manager_), device(), renderShadow);
    // Rebuilds the smaller levels from level 0, which has just received the new pixels.
    if (levelCount > 1) gfxu::FilterTexture(renderShadow, nullptr, 0, gfxu::D3DX_DEFAULT);
  }
  // The target may go only after the copy above has read it.
  release(deviceTexture, "Error in FlushRender:  release count!=0");
  deviceTexture = std::exchange(renderShadow, nullptr);
  return 1;
}

int Texture::Restore() {
  // Acts just on a texture that Backup released; managed textures have no record and return at
  // once.
  if (deviceTexture || !resetRecord) return 1;
  const TextureResetRecord& r = *resetRecord;
  int64_t before = GetMemorySize();
  gfx::Texture* t = nullptr;
  deviceOf(manager_).CreateTexture(r.width, r.height, static_cast<uint32_t>(r.levelCount), r.usage,
                                   static_cast<gfx::Format>(r.format),
                                   static_cast<gfx::Pool>(r.pool), &t);
  deviceTexture = t;
  // The new target starts without the old pixels, so in render mode it is refilled from the
  // managed copy. A failed creation leaves t null, which copyLevels accepts.
  if (inRenderMode()) copyLevels(deviceOf(manager_), renderShadow, t);
  manager_.account(GetMemorySize() - before);
  // Dropped last because r refers into the record.
  resetRecord.reset();
  contentsLost = 1;
  return 1;
}

// Gives the caller level 0 as 32-bit pixels from a system-memory copy, converting other formats to
// A8R8G8B8. The locked memory stays valid until UnlockRead, the next LockForRead or the
// destructor.
int Texture::LockForRead(gfx::LockedRect& out) {
  gfx::Surface* level = levelOf(device(), 0);
  if (!level) return 0;
  gfx::Device& d = deviceOf(manager_);
  gfx::Texture* copy = nullptr;
  gfx::Surface* copyLevel = nullptr;
  gfx::Result r = d.CreateTexture(level->width(), level->height(), 1, 0, level->format(),
                                  gfx::D3DPOOL_SYSTEMMEM, &copy);
  if (gfx::succeeded(r)) {
    copyLevel = levelOf(copy, 0);
    r = gfxu::LoadSurfaceFromSurface(copyLevel, nullptr, nullptr, level, nullptr, nullptr,
                                     gfxu::D3DX_FILTER_NONE, 0);
  }
  // Noted before the level is released, as the format is needed further down.
  bool plain32 = level->format() == gfx::D3DFMT_A8R8G8B8 || level->format() == gfx::D3DFMT_X8R8G8B8;
  level->Release();
  if (gfx::failed(r)) {
    if (copyLevel) copyLevel->Release();
    if (copy) copy->Release();
    // The fatal path shuts the device down and destroys every texture, this one too.
    manager_.low().FatalError(r, "CopyRects");
    return 0;
  }
  if (!plain32) {
    gfx::Texture* converted = nullptr;
    if (gfx::succeeded(d.CreateTexture(copyLevel->width(), copyLevel->height(), 1, 0,
                                       gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SYSTEMMEM, &converted))) {
      gfx::Surface* to = levelOf(converted, 0);
      gfxu::LoadSurfaceFromSurface(to, nullptr, nullptr, copyLevel, nullptr, nullptr,
                                   gfxu::D3DX_FILTER_NONE, 0);
      to->Release();
    }
    copyLevel->Release();
    copy->Release();
    // If the conversion texture could not be made this is null, and the method returns 0.
    copy = converted;
  } else {
    copyLevel->Release();
  }
  // Drops the copy of an earlier call, so at most one is held.
  UnlockRead();
  readBack = copy;
  return readBack && gfx::succeeded(readBack->LockRect(0, &out, nullptr, gfx::D3DLOCK_READONLY));
}

void Texture::UnlockRead() {
  if (!readBack) return;
  readBack->UnlockRect(0);
  readBack->Release();
  readBack = nullptr;
}

void Texture::GenerateMips() {
  // A single-level texture has nothing below level 0 to generate.
  if (deviceTexture && deviceTexture->GetLevelCount() > 1) deviceTexture->GenerateMipSubLevels();
}

CubeTexture::CubeTexture(TextureManager& m, int32_t e, int32_t levels, TextureKind k)
    : BaseTexture(m, 1, k) {
  // Usage and pool are chosen as for a 2D texture, but the requested kind is used as it stands,
  // with no fallback for edges that are not powers of two.
  uint32_t usage = isRenderKind(k)  ? gfx::D3DUSAGE_RENDERTARGET
                   : isDepthKind(k) ? gfx::D3DUSAGE_DEPTHSTENCIL
                                    : 0;
  gfx::Pool pool = isDefaultPoolKind(k) ? gfx::D3DPOOL_DEFAULT : gfx::D3DPOOL_MANAGED;
  gfx::CubeTexture* t = nullptr;
  if (gfx::succeeded(deviceOf(m).CreateCubeTexture(
          static_cast<uint32_t>(e), static_cast<uint32_t>(levels), usage,
          static_cast<gfx::Format>(m.low().kindFormats[k]), pool, &t))) {
    deviceTexture = t;
    levelCount = static_cast<int32_t>(t->GetLevelCount());
  }
  // Set even when creation failed, unlike levelCount, so edge alone does not prove that a device
  // texture exists.
  edge = e;
}

CubeTexture::~CubeTexture() {
  // Releases the surface of an unfinished load before the base destructor lets go of the texture.
  closeStepLoad(load);
  manager_.Unlink(this);
}

gfx::CubeTexture* CubeTexture::device() const {
  return static_cast<gfx::CubeTexture*>(deviceTexture);
}

int64_t CubeTexture::GetMemorySize() const { return accountedSize(deviceTexture, 6); }

int CubeTexture::Restore() {
  if (deviceTexture || !resetRecord) return 1;
  const TextureResetRecord& r = *resetRecord;
  gfx::CubeTexture* t = nullptr;
  deviceOf(manager_).CreateCubeTexture(r.width, static_cast<uint32_t>(r.levelCount), r.usage,
                                       static_cast<gfx::Format>(r.format),
                                       static_cast<gfx::Pool>(r.pool), &t);
  deviceTexture = t;
  // Backup has already taken the old size off, so the full new size is added, or 0 if creation
  // failed. The recorded width is enough to recreate the cube because its faces are square.
  manager_.account(GetMemorySize());
  resetRecord.reset();
  contentsLost = 1;
  return 1;
}

// Goes through the six faces of each shared level and stops at the first failure; ready is set
// when no copy failed. Pass a filter when the edges differ, since without one the pixels are not
// resampled.
int CubeTexture::CopyFrom(const CubeTexture& other, int filter) {
  if (!device() || !other.device()) return 0;
  uint32_t levels = std::min(device()->GetLevelCount(), other.device()->GetLevelCount());
  bool ok = true;
  for (uint32_t l = 0; l < levels && ok; ++l) {
    for (uint32_t f = 0; f < 6 && ok; ++f) {
      auto face = static_cast<gfx::CubeMapFace>(f);
      gfx::Surface *to = nullptr, *from = nullptr;
      device()->GetCubeMapSurface(face, l, &to);
      other.device()->GetCubeMapSurface(face, l, &from);
      ok = to && from &&
           gfx::succeeded(gfxu::LoadSurfaceFromSurface(
               to, nullptr, nullptr, from, nullptr, nullptr,
               filter ? gfxu::D3DX_DEFAULT : gfxu::D3DX_FILTER_NONE, 0));
      if (to) to->Release();
      if (from) from->Release();
    }
  }
  if (ok) ready = 1;
  return ok;
}

int32_t CubeTexture::Fill(FillFunction function, void* data) {
  FillThunk thunk{nullptr, function, data, nullptr};
  return filled(gfxu::FillCubeTexture(device(), fillCube, &thunk));
}

int32_t CubeTexture::FillConstant(const float colour[4]) {
  FillThunk thunk{nullptr, nullptr, nullptr, colour};
  return filled(gfxu::FillCubeTexture(device(), fillCube, &thunk));
}

void CubeTexture::BeginLoad(int32_t face, int32_t level, const void* data, size_t size,
                            int32_t rowsPerStep, const DdsPixelFormat& format) {
  uint32_t source = 0;
  gfx::Surface* s = nullptr;
  // A bad face, level or layout leaves the surface null, and the load ends at the first
  // ContinueLoad.
  if (device() && face >= 0 && face < 6 && level >= 0 && level < levelCount &&
      ddsSource(format, source)) {
    device()->GetCubeMapSurface(static_cast<gfx::CubeMapFace>(face), static_cast<uint32_t>(level),
                                &s);
  }
  beginStepLoad(load, s, level, data, size, rowsPerStep, source);
  // Kept for markLoaded, which marks this one face as changed once its last band is in.
  load.face = face;
}

int CubeTexture::ContinueLoad() { return continueStepLoad(load); }

void CubeTexture::markLoaded(const StepLoad& l) {
  device()->AddDirtyRect(static_cast<gfx::CubeMapFace>(l.face), nullptr);
}
