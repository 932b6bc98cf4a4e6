/*
 * Owns the lists of live textures and cubes, a cache of device textures left by deleted ones, and
 * the array of textures in render mode. Creation first looks for a matching cache entry and
 * otherwise makes a new device texture; deletion comes back through Link, which caches the device
 * texture or lets its bytes go. Used bytes cover live textures and the cache, cached bytes the
 * cache alone. Each change therefore updates the lists first and calls account() last, since that
 * may recount everything.
 */
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "host/gfx/device.h"
#include "host/gfxu/texture_calls.h"
#include "render/device/c3dlow_local.h"
#include "render/device/debug_text.h"
#include "render/device/texture.h"

namespace gfxu = host::gfxu;

namespace {

// Unlinks `item` from a singly linked list; false when it was not there.
template <typename T>
bool unlink(T*& head, T* item) {
  // Walks the links rather than the items, so the head needs no case of its own.
  for (T** p = &head; *p; p = &(*p)->next) {
    if (*p == item) {
      *p = item->next;
      item->next = nullptr;
      return true;
    }
  }
  return false;
}

template <typename T>
int32_t countOf(const T* head) {
  int32_t n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

// The levels of a full chain down to the smaller side.
int32_t chainDownToSmallerSide(int32_t width, int32_t height) {
  int32_t levels = 0;
  // For 64 x 16 the sides 16, 8, 4, 2, 1 give 5 levels.
  for (int32_t side = std::min(width, height); side > 0; side >>= 1) ++levels;
  return levels;
}

}  // namespace

// The mere presence of the environment variable turns the recounts on; its value is not looked at.
TextureManager::TextureManager(C3DLow& low)
    : low_(low), validating_(std::getenv("CRVN_TEST_BINARY") != nullptr) {
  pending_.reserve(kFirstPendingCapacity);
}

// Deleting a texture takes it off its list, which is what ends these loops. It can also add an
// entry to the cache, so the cache is emptied last.
TextureManager::~TextureManager() {
  char line[96];
  if (int32_t n = countOf(textures_)) {
    std::snprintf(line, sizeof line,
                  "TextureManager::~TextureManager %d texture is not deallocated\n", n);
    debugText(line);
    while (textures_) delete textures_;
  }
  if (int32_t n = countOf(cubes_)) {
    std::snprintf(line, sizeof line,
                  "TextureManager::~TextureManager %d cubetexture is not deallocated\n", n);
    debugText(line);
    while (cubes_) delete cubes_;
  }
  ReleaseCached(1);
}

// Only links the texture at the head. The caller still has to account for its bytes.
Texture* TextureManager::push(Texture* texture) {
  texture->next = textures_;
  textures_ = texture;
  return texture;
}

// The lists must already be in their new state, because validate() compares them with the counters
// right here.
void TextureManager::account(int64_t usedDelta, int64_t cachedDelta) {
  usedBytes_ += usedDelta;
  cachedBytes_ += cachedDelta;
  validate();
}

Texture* TextureManager::CreateRenderTarget(int32_t width, int32_t height, int32_t levels,
                                            TextureKind kind) {
  // A size of 0 would divide the rounding below; the device refuses it anyway.
  if (kind < 0 || kind >= kTextureKindCount || width <= 0 || height <= 0 || levels < 0) {
    return nullptr;
  }
  const C3DLow::Local& l = low_.local();
  if (kind == 9 && l.adapterIdentifier.VendorId == 0x8086 &&
      l.adapterIdentifier.DeviceId == 0x2572) {
    // Finds the smallest power of two not below 1.5 times the width and takes half of it; the
    // height is scaled alike. 640 x 480: 960 leads to 1024, so the width becomes 512, the factor
    // 0.8 and the height 384.
    int64_t p = 1;
    while (static_cast<float>(p) < 1.5f * static_cast<float>(width)) p *= 2;
    auto half = static_cast<int32_t>(p / 2);
    float factor = static_cast<float>(half) / static_cast<float>(width);
    height = std::min(static_cast<int32_t>(static_cast<float>(height) * factor),
                      static_cast<int32_t>(l.caps.MaxTextureHeight));
    width = std::min(half, static_cast<int32_t>(l.caps.MaxTextureWidth));
  }
  // Must be settled before adopt(), which compares the level count exactly.
  if (levels == 0) levels = chainDownToSmallerSide(width, height);
  if (Texture* reused = adopt(width, height, levels, kind)) return reused;
  Texture* t = push(new Texture(*this, width, height, levels, kind));
  if (!t->deviceTexture) {
    delete t;
    return nullptr;
  }
  account(t->GetMemorySize());
  return t;
}

// A cache entry of the same shape, kind and format becomes a new texture that is not
// ready; its bytes were counted in used bytes already.
Texture* TextureManager::adopt(int32_t width, int32_t height, int32_t levels, TextureKind kind) {
  // The format now in use for the kind, so an entry made under a different one does not match.
  uint32_t format = low_.kindFormats[kind];
  CachedTexture* previous = nullptr;
  for (CachedTexture* e = cacheHead_; e; previous = e, e = e->next) {
    if (e->width != width || e->height != height || e->kind != kind || e->levelCount != levels ||
        e->format != format) {
      continue;
    }
    (previous ? previous->next : cacheHead_) = e->next;
    // When the last entry leaves, the tail steps back to the one before it, or to null when the
    // cache is now empty.
    if (cacheTail_ == e) cacheTail_ = previous;
    Texture* t = push(new Texture(*this, e->deviceTexture, width, height, levels, kind));
    int64_t bytes = e->bytes;
    delete e;
    // Only cached bytes fall: the texture is live again, and used bytes included it all along.
    account(0, -bytes);
    return t;
  }
  return nullptr;
}

Texture* TextureManager::CreateFromMemory(const void* data, uint32_t size, TextureKind kind,
                                          int mipmaps) {
  if (kind < 0 || kind >= kTextureKindCount || !data) return nullptr;
  bool target = isRenderKind(kind);
  gfx::Texture* device = nullptr;
  // A mipmap argument of 0 levels asks for the whole chain, 1 for the image alone. Render kinds go
  // to the default pool as targets, the others to the managed pool.
  if (gfx::failed(gfxu::CreateTextureFromFileInMemoryEx(
          low_.local().device, data, size, 0, 0, mipmaps ? 0 : 1,
          target ? gfx::D3DUSAGE_RENDERTARGET : 0, static_cast<gfx::Format>(low_.kindFormats[kind]),
          target ? gfx::D3DPOOL_DEFAULT : gfx::D3DPOOL_MANAGED,
          gfxu::D3DX_FILTER_TRIANGLE | gfxu::D3DX_FILTER_DITHER, gfxu::D3DX_DEFAULT, 0, nullptr,
          nullptr, &device))) {
    return nullptr;
  }
  return pushImage(device, kind);
}

Texture* TextureManager::CreateFromFile(const char* path, TextureKind kind, int mipmaps) {
  if (kind < 0 || kind >= kTextureKindCount || !path) return nullptr;
  bool target = isRenderKind(kind);
  // Managed images keep their own size.
  uint32_t size = target ? 0 : gfxu::D3DX_DEFAULT_NONPOW2;
  gfx::Texture* device = nullptr;
  if (gfx::failed(gfxu::CreateTextureFromFileExA(
          low_.local().device, path, size, size, mipmaps ? 0 : 1,
          target ? gfx::D3DUSAGE_RENDERTARGET : 0, static_cast<gfx::Format>(low_.kindFormats[kind]),
          target ? gfx::D3DPOOL_DEFAULT : gfx::D3DPOOL_MANAGED,
          target ? gfxu::D3DX_FILTER_TRIANGLE | gfxu::D3DX_FILTER_DITHER : gfxu::D3DX_FILTER_POINT,
          gfxu::D3DX_DEFAULT, 0, nullptr, nullptr, &device))) {
    return nullptr;
  }
  return pushImage(device, kind);
}

// Wraps a loaded device texture. Size and level count are asked of the device, as the loader may
// have chosen others than the file's.
Texture* TextureManager::pushImage(gfx::Texture* device, TextureKind kind) {
  gfx::SurfaceDesc desc;
  device->GetLevelDesc(0, &desc);
  Texture* t = push(new Texture(*this, device, static_cast<int32_t>(desc.Width),
                                static_cast<int32_t>(desc.Height),
                                static_cast<int32_t>(device->GetLevelCount()), kind));
  // Unlike a texture from CreateRenderTarget, this one already holds its image.
  t->ready = 1;
  account(t->GetMemorySize());
  return t;
}

CubeTexture* TextureManager::CreateCubeTexture(int32_t edge, int32_t levels, TextureKind kind) {
  if (kind < 0 || kind >= kTextureKindCount || edge <= 0 || levels < 0 ||
      !(low_.local().caps.TextureCaps & gfx::D3DPTEXTURECAPS_CUBEMAP)) {
    return nullptr;
  }
  auto* cube = new CubeTexture(*this, edge, levels, kind);
  cube->next = cubes_;
  cubes_ = cube;
  account(cube->GetMemorySize());
  return cube;
}

// Takes a departing texture off the live list and, despite the name, links at most its device
// texture into the cache.
void TextureManager::Link(Texture* texture) {
  if (!unlink(textures_, texture)) {
    debugText("C3DLow Error: in TextureManager::Link trying to Unlink non-linked Texture\n");
  }
  int64_t bytes = texture->GetMemorySize();
  // The budget is compared before the new bytes are added, so the cache can go over it by one
  // entry. In this branch the device texture stays with the departing object.
  if (isDefaultPoolKind(texture->kind) || !texture->deviceTexture || cachedBytes_ >= kCacheBudget) {
    account(-bytes);
    return;
  }
  auto* entry = new CachedTexture{texture->device(),
                                  texture->width,
                                  texture->height,
                                  texture->levelCount,
                                  texture->kind,
                                  texture->device()->format(),
                                  bytes,
                                  nullptr};
  (cacheTail_ ? cacheTail_->next : cacheHead_) = entry;
  // New entries join at the tail, so ReleaseCached, which takes from the head, drops the oldest
  // first.
  cacheTail_ = entry;
  // The entry holds the device texture from now on; leaving the pointer here would give it two
  // owners.
  texture->deviceTexture = nullptr;
  // The bytes only change from live to cached, so used bytes stay the same.
  account(0, bytes);
}

void TextureManager::Unlink(CubeTexture* cube) {
  if (!unlink(cubes_, cube)) {
    debugText("C3DLow Error: in TextureManager::Link trying to Unlink non-linked Texture\n");
  }
  // Cubes are not cached, so their bytes leave at once.
  account(-cube->GetMemorySize());
}

int TextureManager::BackupAll() {
  int ok = 1;
  // The &= does not short-circuit: every texture gets its backup even after one has failed, and
  // the answer is 0 if any did. RestoreAll works the same way.
  for (Texture* t = textures_; t; t = t->next) ok &= t->Backup() != 0;
  for (CubeTexture* c = cubes_; c; c = c->next) ok &= c->Backup() != 0;
  return ok;
}

int TextureManager::RestoreAll() {
  int ok = 1;
  for (Texture* t = textures_; t; t = t->next) ok &= t->Restore() != 0;
  for (CubeTexture* c = cubes_; c; c = c->next) ok &= c->Restore() != 0;
  return ok;
}

void TextureManager::ReleaseCached(int force) {
  for (int released = 0; cacheHead_; ++released) {
    // Without force a call stops once the cache is within its budget, or after two entries, which
    // spreads the work over several calls.
    if (!force && (cachedBytes_ <= kCacheBudget || released == 2)) break;
    CachedTexture* e = cacheHead_;
    cacheHead_ = e->next;
    if (!cacheHead_) cacheTail_ = nullptr;
    // Release answers the references left; more than 0 means something else still holds the
    // texture.
    if (e->deviceTexture->Release() != 0) {
      debugText("Error Releasing texture but still not dealloced\n");
    }
    int64_t bytes = e->bytes;
    delete e;
    // A cached texture is part of both counters, so both go down.
    account(-bytes, -bytes);
  }
}

// The pending array is unordered: a departing texture's place takes the last one.
void TextureManager::FlushPending(int count) {
  int departed = 0;
  // The index stays put after a removal, because the texture moved into this place has not been
  // visited yet. At most count textures leave in one call.
  for (size_t i = 0; i < pending_.size() && departed < count;) {
    if (pending_[i]->FlushRender()) {
      pending_[i] = pending_.back();
      pending_.pop_back();
      ++departed;
    } else {
      ++i;
    }
  }
}

void TextureManager::addPending(Texture* texture) {
  // Doubling works only because the constructor reserved a first capacity; from 0 it would stay 0.
  if (pending_.size() == pending_.capacity()) pending_.reserve(pending_.capacity() * 2);
  pending_.push_back(texture);
}

// Used for textures destroyed while waiting. One that is not in the array changes nothing.
void TextureManager::removePending(Texture* texture) {
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i] == texture) {
      pending_[i] = pending_.back();
      pending_.pop_back();
      return;
    }
  }
}

// Cached entries count too, although no live object stands for them.
int32_t TextureManager::textureCount() const {
  return countOf(textures_) + countOf(cubes_) + countOf(cacheHead_);
}

TextureManager::Recount TextureManager::recount() const {
  Recount r;
  for (const Texture* t = textures_; t; t = t->next) r.total += t->GetMemorySize();
  for (const CubeTexture* c = cubes_; c; c = c->next) r.total += c->GetMemorySize();
  for (const CachedTexture* e = cacheHead_; e; e = e->next) r.cached += e->bytes;
  // Added in to match usedBytes_, which includes the cache.
  r.total += r.cached;
  return r;
}

// Reports a difference as debug text and leaves the counters alone. The answer is the recounted
// total, so a caller can compare it with usedBytes().
int64_t TextureManager::CheckMemoryUsage() const {
  Recount r = recount();
  if (r.cached != cachedBytes_) debugText("Incorrect SlotMemoryUsage\n");
  if (r.total != usedBytes_) debugText("TexMan incorrect UsedSpace\n");
  return r.total;
}

void TextureManager::validate() const {
  if (!validating_) return;
  // Without asserts the result goes unread, hence the attribute.
  [[maybe_unused]] Recount r = recount();
  assert(r.cached == cachedBytes_ && "cached bytes differ from the cache entries");
  assert(r.total == usedBytes_ && "used bytes differ from the live textures and the cache");
}
