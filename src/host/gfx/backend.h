#pragma once
#include <cstdint>

namespace host::gfx {

class Resource;

// The raster backend behind a device: it mirrors resources whose storage changed.
// The null backend only counts; the gl backend uploads.
class Backend {
public:
  virtual ~Backend() = default;
  // Called after an unlock that may have written, and after mip levels were made.
  virtual void storageChanged(Resource& resource) = 0;
  // Called from the resource's destructor: only its Resource part is still valid.
  virtual void resourceDestroyed(Resource& resource) = 0;
};

class NullBackend final : public Backend {
public:
  void storageChanged(Resource&) override { ++changes; }
  void resourceDestroyed(Resource&) override { ++destroyed; }

  uint64_t changes = 0;
  uint64_t destroyed = 0;
};

}  // namespace host::gfx
