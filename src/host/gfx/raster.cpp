/*
 * Carries out clears, fills and copies directly in system storage, and selects the backend a
 * device gets. NullRaster forwards pixel work to the shared pixel functions and settles occlusion
 * results at END, keyed by query, for result to look up. makeRaster consults the makers stored by
 * registerRaster and falls back to NullRaster, so registration has to come before the call.
 */
#include "host/gfx/raster.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/gfx/pixels.h"
#include "host/gfx/query.h"
#include "host/gfx/surface.h"
#include "platform/messages.h"

namespace host::gfx {
namespace {

// Trims only the right and bottom edges; left and top are taken as they are. The target and depth
// surfaces may differ in size, so each gets its own trim: 800x600 on a 640x480 surface becomes
// 640x480.
Rect within(const Rect& r, const Surface& s) {
  return {r.left, r.top, std::min(r.right, static_cast<int32_t>(s.width())),
          std::min(r.bottom, static_cast<int32_t>(s.height()))};
}

}  // namespace

// Ten triangles take 30 vertices as a list but 12 as a strip or fan. The 64-bit type keeps a full
// 32-bit count times three from wrapping. Zero primitives of a strip still give 2, so callers must
// handle zero themselves.
uint64_t verticesOf(PrimitiveType type, uint64_t primitives) {
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
  }
  return 0;
}

void NullRaster::clear(const ClearPacket& p) {
  ++clears;
  if (p.target) fillRect(*p.target, within(p.rect, *p.target), p.color);
  if (p.depth) clearDepth(*p.depth, within(p.rect, *p.depth), p.z, p.stencil, p.flags);
}

void NullRaster::colorFill(Surface& surface, const Rect& rect, uint32_t color) {
  fillRect(surface, rect, color);
}

void NullRaster::stretchRect(Surface& source, const Rect& from, Surface& target, const Rect& to,
                             TextureFilterType filter) {
  copyRect(source, from, target, to, filter);
}

void NullRaster::readBack(Surface& source, Surface& target) {
  // Rows are counted by rowCount for the format, not taken straight from the height. Each side
  // advances by its own pitch, but the source pitch sets the bytes copied, so a target row must be
  // at least that long.
  for (uint32_t y = 0; y < rowCount(source.info(), source.height()); ++y) {
    std::memcpy(target.bits() + y * target.pitch(), source.bits() + y * source.pitch(),
                source.pitch());
  }
}

void NullRaster::issue(Query& query, uint32_t flags) {
  // Only the END of an occlusion query takes a script entry. With a script of 5, 9, three such
  // ENDs record 5, 9 and 0.
  if (query.GetType() != D3DQUERYTYPE_OCCLUSION || !(flags & D3DISSUE_END)) return;
  uint32_t pixels = 0;
  if (!occlusionScript.empty()) {
    pixels = occlusionScript.front();
    occlusionScript.pop_front();
  }
  results_[&query] = pixels;
}

// Event queries have no entry and answer 0 at once. An entry stays after being read, and a later
// END overwrites it.
bool NullRaster::result(Query& query, uint32_t* value) {
  auto found = results_.find(&query);
  *value = found == results_.end() ? 0 : found->second;
  return true;
}

void NullRaster::resourceDestroyed(Resource&) { ++destroyed; }

namespace {

// The map is created on first use, so a maker can register during static initialisation whatever
// the order of the source files.
std::unordered_map<std::string, RasterMaker>& makers() {
  static std::unordered_map<std::string, RasterMaker> registered;
  return registered;
}

}  // namespace

void registerRaster(const char* name, RasterMaker maker) { makers()[name] = maker; }

std::unique_ptr<Raster> makeRaster() {
  const char* choice = std::getenv("CRVN_GFX_BACKEND");
  std::string_view name = choice ? choice : "null";
  if (name == "null") return std::make_unique<NullRaster>();
  std::string error = "no such raster backend in this build";
  auto found = makers().find(std::string(name));
  if (found != makers().end()) {
    // A maker that fails replaces the default text in error with its own reason, which the warning
    // below prints.
    if (std::unique_ptr<Raster> raster = found->second(error)) return raster;
  }
  static bool warned = false;
  if (!warned) {
    warned = true;
    RLWarning("CRVN_GFX_BACKEND \"%s\": %s; using null\n", choice, error.c_str());
  }
  return std::make_unique<NullRaster>();
}

}  // namespace host::gfx
