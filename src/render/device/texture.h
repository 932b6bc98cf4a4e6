#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace host::gfx {
class BaseTexture;
class Texture;
class CubeTexture;
class Surface;
struct LockedRect;
}  // namespace host::gfx

class C3DLow;
class TextureManager;

// Callers ask for a texture by kind, never by device format; the device's kind table
// (C3DLow::kindFormats, probed by SelectFormats) maps each kind to the best format
// the adapter has.
using TextureKind = int32_t;
constexpr int kTextureKindCount = 20;

// Render kinds are targets in the default pool, depth kinds depth-stencil textures in
// the default pool; every other kind is managed (and so survives a Reset).
constexpr bool isRenderKind(TextureKind k) {
  return k == 9 || k == 11 || k == 15 || k == 16 || k == 17 || k == 18;
}
constexpr bool isDepthKind(TextureKind k) { return k == 10 || k == 12 || k == 14; }
constexpr bool isDefaultPoolKind(TextureKind k) { return isRenderKind(k) || isDepthKind(k); }

// The pixel format block of a DDS file header, field by field.
struct DdsPixelFormat {
  static constexpr uint32_t kAlphaPixels = 0x1;
  static constexpr uint32_t kFourCC = 0x4;
  static constexpr uint32_t kRgb = 0x40;
  uint32_t size = 32;
  uint32_t flags = 0;
  uint32_t fourCC = 0;
  uint32_t rgbBitCount = 0;
  uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
};

// Accounted bytes of a level: width x height x the format's bytes per texel (half a
// byte for DXT1), truncated. 64-bit: a few large targets pass 2 GiB.
int64_t accountedLevelBytes(uint32_t format, uint32_t width, uint32_t height);

// What Backup keeps of a default-pool texture to make it again after a Reset.
struct TextureResetRecord {
  uint32_t format = 0, type = 0, usage = 0, pool = 0, multiSampleType = 0, multiSampleQuality = 0,
           width = 0, height = 0;
  int32_t levelCount = 0;
};

// A level being filled band by band from memory (Texture/CubeTexture::BeginLoad).
// The source is the whole level, `size` bytes of it; a band that would read past
// them ends the load.
struct StepLoad {
  int32_t level = 0;
  int32_t face = 0;
  int32_t nextRow = 0;
  host::gfx::Surface* surface = nullptr;
  const std::byte* source = nullptr;
  size_t size = 0;
  int32_t rowsPerStep = 0;
  // Rows are read at this format's pitch: whole 4 x 4 blocks for DXT.
  uint32_t sourceFormat = 0;
};

class BaseTexture {
public:
  virtual ~BaseTexture();
  BaseTexture(const BaseTexture&) = delete;
  BaseTexture& operator=(const BaseTexture&) = delete;
  // Around a device Reset: a default-pool texture gives its device texture up
  // (contents are lost) and is made again empty. Managed ones do nothing. 1 = done.
  virtual int Backup();
  virtual int Restore();
  // Accounted bytes (see accountedLevelBytes) over every level and face.
  virtual int64_t GetMemorySize() const = 0;

  // One reference owned; null when creation failed or while released for a Reset.
  host::gfx::BaseTexture* deviceTexture = nullptr;
  std::unique_ptr<TextureResetRecord> resetRecord;
  uint8_t contentsLost = 0;
  // Holds valid contents and may be bound; never cleared once set.
  uint8_t ready = 0;
  int32_t levelCount = 0;
  int32_t cube;
  TextureKind kind;

protected:
  BaseTexture(TextureManager& manager, int32_t cube, TextureKind kind)
      : cube(cube), kind(kind), manager_(manager) {}
  void releaseDevice(const char* error);
  // A fill is done (whatever the device answered): the texture may be bound.
  int32_t filled(int32_t result) {
    ready = 1;
    return result;
  }
  // Opens a load of `surface` (null: nothing to load into) from `size` bytes.
  void beginStepLoad(StepLoad& load, host::gfx::Surface* surface, int32_t level, const void* data,
                     size_t size, int32_t rowsPerStep, uint32_t format);
  // 1 while rows remain; 0 when done (the level is marked dirty and the texture is
  // ready) or when it failed.
  int continueStepLoad(StepLoad& load);
  static void closeStepLoad(StepLoad& load);
  virtual void markLoaded(const StepLoad& load) = 0;

  TextureManager& manager_;
};

class Texture : public BaseTexture {
public:
  // A device texture of the kind's class and format (compressed kinds at sizes that
  // are not powers of two fall back to kind 3); without one, deviceTexture is null.
  Texture(TextureManager& manager, int32_t width, int32_t height, int32_t levels, TextureKind kind);
  // Adopts a device texture (a cache entry or a texture made from an image).
  Texture(TextureManager& manager, host::gfx::Texture* device, int32_t width, int32_t height,
          int32_t levels, TextureKind kind);
  ~Texture() override;
  int Restore() override;

  host::gfx::Texture* device() const;
  int GetSize(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
  int32_t GetLevelCount() const;
  // Measured on the render shadow while in render mode.
  int64_t GetMemorySize() const override;
  void SetLOD(int32_t level);
  int CopyFrom(const Texture& other);
  void SaveToFile(const char* path) const;
  using FillFunction = void (*)(float* colour, const float* texCoord, const float* texelSize,
                                void* data);
  int32_t Fill(FillFunction function, void* data);
  int32_t FillConstant(const float colour[4]);
  // Bands of rows from memory into one level: 32-bit pixels, or a DDS level in its
  // file format. `size` bounds what the bands may read.
  void BeginLoadRaw(int32_t level, const void* pixels, size_t size, int32_t rowsPerStep,
                    int hasAlpha);
  void BeginLoad(int32_t level, const void* data, size_t size, int32_t rowsPerStep,
                 const DdsPixelFormat& format);
  int ContinueLoad();
  // Render mode: a managed texture drawn into through a render target for a while,
  // then copied back by FlushRender when its countdown runs out.
  int BeginRender(int32_t frames, int copy);
  int FlushRender();
  bool inRenderMode() const { return renderShadow != nullptr; }
  // A 32-bit system-memory copy of level 0, locked read-only until UnlockRead.
  int LockForRead(host::gfx::LockedRect& out);
  void UnlockRead();
  void GenerateMips();

  host::gfx::Texture* renderShadow = nullptr;
  int32_t flushCountdown = 0;
  StepLoad load;
  host::gfx::Texture* readBack = nullptr;
  int32_t width = 0, height = 0;
  Texture* next = nullptr;

private:
  void markLoaded(const StepLoad& load) override;
  void dropRenderTarget();
};

class CubeTexture : public BaseTexture {
public:
  // The object exists even when the device refused the cube (no device texture then).
  CubeTexture(TextureManager& manager, int32_t edge, int32_t levels, TextureKind kind);
  ~CubeTexture() override;
  int Restore() override;

  host::gfx::CubeTexture* device() const;
  int64_t GetMemorySize() const override;
  int CopyFrom(const CubeTexture& other, int filter);
  using FillFunction = void (*)(float* colour, const float* direction, const float* texelSize,
                                void* data);
  int32_t Fill(FillFunction function, void* data);
  int32_t FillConstant(const float colour[4]);
  void BeginLoad(int32_t face, int32_t level, const void* data, size_t size, int32_t rowsPerStep,
                 const DdsPixelFormat& format);
  int ContinueLoad();

  StepLoad load;
  int32_t edge = 0;
  CubeTexture* next = nullptr;

private:
  void markLoaded(const StepLoad& load) override;
};

// A released managed texture kept for a creation of the same shape and format.
struct CachedTexture {
  host::gfx::Texture* deviceTexture = nullptr;
  int32_t width = 0, height = 0, levelCount = 0;
  TextureKind kind = 0;
  uint32_t format = 0;
  int64_t bytes = 0;
  CachedTexture* next = nullptr;
};

// The one owner of every texture: lists, memory accounting, the cache of released
// managed textures, the textures waiting in render mode, and the Reset pair.
// Accounting rule, checked after every operation in test builds: used bytes are the
// accounted sizes of all live textures, cube textures and cache entries; cached
// bytes those of the cache entries.
class TextureManager {
public:
  static constexpr int64_t kCacheBudget = 8388608;
  static constexpr size_t kFirstPendingCapacity = 128;

  explicit TextureManager(C3DLow& low);
  ~TextureManager();
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

  Texture* CreateRenderTarget(int32_t width, int32_t height, int32_t levels, TextureKind kind);
  Texture* CreateFromMemory(const void* data, uint32_t size, TextureKind kind, int mipmaps);
  Texture* CreateFromFile(const char* path, TextureKind kind, int mipmaps);
  CubeTexture* CreateCubeTexture(int32_t edge, int32_t levels, TextureKind kind);
  // Unlinks a texture being destroyed; a managed one may leave its device texture in
  // the cache.
  void Link(Texture* texture);
  void Unlink(CubeTexture* cube);
  int BackupAll();
  int RestoreAll();
  // Unforced: at most two entries, and only while above the budget.
  void ReleaseCached(int force);
  void FlushPending(int count);
  int64_t CheckMemoryUsage() const;

  void addPending(Texture* texture);
  void removePending(Texture* texture);
  size_t pendingCount() const { return pending_.size(); }
  int32_t textureCount() const;
  // Changes the counters (a texture's size changed in place).
  void account(int64_t usedDelta, int64_t cachedDelta = 0);

  C3DLow& low() const { return low_; }
  int64_t usedBytes() const { return usedBytes_; }
  int64_t cachedBytes() const { return cachedBytes_; }
  CachedTexture* cache() const { return cacheHead_; }
  Texture* textures() const { return textures_; }
  CubeTexture* cubes() const { return cubes_; }

private:
  struct Recount {
    int64_t total = 0;
    int64_t cached = 0;
  };
  Texture* adopt(int32_t width, int32_t height, int32_t levels, TextureKind kind);
  Texture* push(Texture* texture);
  Texture* pushImage(host::gfx::Texture* device, TextureKind kind);
  Recount recount() const;
  // Test builds: the counters against a recount.
  void validate() const;

  C3DLow& low_;
  Texture* textures_ = nullptr;
  CachedTexture* cacheHead_ = nullptr;
  CachedTexture* cacheTail_ = nullptr;
  std::vector<Texture*> pending_;
  CubeTexture* cubes_ = nullptr;
  int64_t usedBytes_ = 0;
  int64_t cachedBytes_ = 0;
  bool validating_;
};
