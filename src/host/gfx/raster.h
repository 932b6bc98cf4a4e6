#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "host/gfx/constants.h"
#include "host/gfx/types.h"

namespace host::gfx {

class Resource;
class Surface;
class Query;
class Shader;
struct DeviceState;

enum class DrawCall : uint8_t { Primitive, IndexedPrimitive, PrimitiveUP, IndexedPrimitiveUP };

// The vertices (or indices) a primitive count takes, 0 for an unknown type.
uint64_t verticesOf(PrimitiveType type, uint64_t primitives);

// The arguments of one draw call.
struct DrawArguments {
  DrawCall call = DrawCall::Primitive;
  PrimitiveType type = D3DPT_TRIANGLELIST;
  uint32_t primitiveCount = 0;
  int32_t baseVertex = 0;
  uint32_t minIndex = 0;
  uint32_t vertexCount = 0;  // vertices used: the range from minIndex, or those drawn
  uint32_t start = 0;        // the first vertex, or the first index
};

// One draw the device has checked: every vertex and index it names lies inside the
// storage it points at. Buffer draws read the streams and indices of the state; the
// two UP calls carry their own vertices (and indices).
struct DrawPacket {
  DrawArguments draw;
  const DeviceState* state = nullptr;
  const std::byte* vertices = nullptr;
  uint32_t vertexStride = 0;
  const uint16_t* indices = nullptr;
};

// What a clear writes, already clipped to the viewport and the scissor rectangle.
struct ClearPacket {
  Surface* target = nullptr;  // null without TARGET
  Surface* depth = nullptr;   // null without ZBUFFER or STENCIL
  uint32_t flags = 0;
  Rect rect;
  uint32_t color = 0;
  float z = 1;
  uint32_t stencil = 0;
};

// The raster backend behind a device. It sees only what the device has checked:
// resources whose storage changed, destroyed resources, draws, clears, copies,
// read-backs, queries and presents. Storage stays in system memory; a backend that
// renders elsewhere writes back what the engine reads.
class Raster {
public:
  virtual ~Raster() = default;
  // Called after an unlock that may have written (with the surface, level or face
  // unlocked), and with the whole texture after mip levels were made.
  virtual void storageChanged(Resource& resource) = 0;
  // Called from the resource's destructor: only its Resource part is still valid.
  virtual void resourceDestroyed(Resource& resource) = 0;
  // Called before the engine reads a surface's storage (a lock): a backend that drew
  // into it elsewhere writes it back first.
  virtual void fetch(Surface&) {}
  // Whether the backend can hold a format; creation refuses the others.
  virtual bool holds(Format) const { return true; }
  virtual void draw(const DrawPacket& packet) = 0;
  virtual void clear(const ClearPacket& packet) = 0;
  virtual void colorFill(Surface& surface, const Rect& rect, uint32_t color) = 0;
  // Both rectangles lie inside their surfaces.
  virtual void stretchRect(Surface& source, const Rect& from, Surface& target, const Rect& to,
                           TextureFilterType filter) = 0;
  // Same size and format.
  virtual void readBack(Surface& source, Surface& target) = 0;
  virtual void issue(Query& query, uint32_t flags) = 0;
  // True with the result when it is there.
  virtual bool result(Query& query, uint32_t* value) = 0;
  virtual void queryDestroyed(Query&) {}
  // A shader passed the device's checks; a backend translates it here, once.
  virtual void shaderCreated(Shader&) {}
  virtual void shaderDestroyed(Shader&) {}
  virtual void present(Surface& backBuffer) = 0;
};

// Counts and logs; keeps clears, fills and copies in system storage; answers
// occlusion queries from a script (then 0), event queries at once.
class NullRaster final : public Raster {
public:
  void storageChanged(Resource&) override { ++changes; }
  void resourceDestroyed(Resource&) override;
  void draw(const DrawPacket&) override { ++draws; }
  void clear(const ClearPacket& packet) override;
  void colorFill(Surface& surface, const Rect& rect, uint32_t color) override;
  void stretchRect(Surface& source, const Rect& from, Surface& target, const Rect& to,
                   TextureFilterType filter) override;
  void readBack(Surface& source, Surface& target) override;
  void issue(Query& query, uint32_t flags) override;
  bool result(Query& query, uint32_t* value) override;
  void present(Surface&) override { ++presents; }

  uint64_t changes = 0;
  uint64_t destroyed = 0;
  uint64_t draws = 0;
  uint64_t clears = 0;
  uint64_t presents = 0;
  // Pixel counts that successive occlusion queries answer at their END.
  std::deque<uint32_t> occlusionScript;

private:
  std::unordered_map<const Query*, uint32_t> results_;
};

// The backend CRVN_GFX_BACKEND names: "null", or one registered (the gl library
// registers "gl") whose maker succeeds; otherwise null, with one warning.
std::unique_ptr<Raster> makeRaster();
// A maker answers its backend, or null with the reason in `error`.
using RasterMaker = std::unique_ptr<Raster> (*)(std::string& error);
void registerRaster(const char* name, RasterMaker maker);

}  // namespace host::gfx
