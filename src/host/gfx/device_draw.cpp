/*
 * Turns draw, clear and copy calls on the device into packets and surface operations for the
 * raster backend. The four draw methods fill a DrawPacket and pass it to submit, which tests
 * thread, scene, formats, indices and vertex ranges, then logs the draw and hands it on. The fault
 * helpers return an empty string when nothing is wrong and otherwise the text that refuseCall
 * reports. Clear and the surface copies do their own argument checks and go to the backend
 * directly, without a log entry. All of them work on the bindings held in state_, so the Set calls
 * that matter must come before the call that uses them.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/gfx/device.h"
#include "host/gfx/pixels.h"

// Drawing, clears and copies: each call is checked whole before the backend sees it,
// so that no backend reads or writes outside a resource's storage.
namespace host::gfx {
namespace {

// Indexed by an element's Type. A Type at or past the table's end is an unknown type, so the
// table's length is part of the check.
constexpr uint8_t kDeclTypeBytes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};


// The bytes one vertex of a declaration takes on a stream (0 when unused); -1 for an
// element type the layer does not know.
int64_t declExtent(const VertexDeclaration& declaration, uint32_t stream) {
  int64_t extent = 0;
  for (const VertexElement& e : declaration.elements()) {
    if (e.Stream != stream) continue;
    if (e.Type >= sizeof kDeclTypeBytes) return -1;
    // Takes the furthest end of the stream's elements, so their order, gaps and overlaps do not
    // matter. With 12 bytes at offset 0 and 4 bytes at offset 12 the extent is 16.
    extent = std::max<int64_t>(extent, e.Offset + kDeclTypeBytes[e.Type]);
  }
  return extent;
}

// Text past 199 characters is cut off, still with its terminator. The values go through C varargs,
// so each must have exactly the type its pattern names; that is why callers cast 64-bit values to
// long long types.
std::string format(const char* pattern, auto... values) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Rectangles that do not meet give a result with left past right or top past bottom, so callers
// must test it with empty() before use.
Rect intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

Rect whole(const Surface& s) {
  return {0, 0, static_cast<int32_t>(s.width()), static_cast<int32_t>(s.height())};
}

// Right and bottom are known to be positive by the time they are cast to unsigned, because left
// and top were tested first. A rectangle without area counts as not inside.
bool inside(const Rect& r, const Surface& s) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         static_cast<uint32_t>(r.right) <= s.width() &&
         static_cast<uint32_t>(r.bottom) <= s.height();
}

bool hasStencil(Format f) { return f == D3DFMT_D24S8 || f == D3DFMT_D15S1 || f == D3DFMT_D24X4S4; }

}  // namespace

bool Device::inScene(const char* call) {
  if (inScene_) return true;
  refuseCall(call, "outside BeginScene/EndScene");
  return false;
}

// The two kinds of vertex format have different rules: a declaration accepts a stride longer than
// its elements need, while an FVF code describes the whole vertex and must match exactly. A stream
// the declaration does not use has extent 0, so every stride passes.
std::string Device::strideFault(uint32_t stream, uint32_t stride) const {
  if (state_.declaration) {
    int64_t extent = declExtent(*state_.declaration, stream);
    if (extent < 0) return "unknown element type in the declaration";
    if (stride < extent) {
      return format("stride %u is shorter than the declaration's %lld bytes on stream %u", stride,
                    static_cast<long long>(extent), stream);
    }
    return {};
  }
  uint32_t bytes = fvfStride(state_.fvf);
  if (bytes == 0) return format("invalid format 0x%x", state_.fvf);
  if (stride != bytes) {
    return format("stride %d does not match format 0x%x (%d bytes)", static_cast<int>(stride),
                  state_.fvf, static_cast<int>(bytes));
  }
  return {};
}

// Needs a vertexCount of at least 1, since the last vertex is found by subtracting one. drawFault
// sees to that by refusing zero primitives, unknown types and an empty index range first.
std::string Device::streamFault(uint32_t stream, uint64_t firstVertex, uint64_t vertexCount) const {
  const StreamSource& s = state_.streams[stream];
  if (!s.buffer) return format("no vertex buffer on stream %u", stream);
  if (std::string fault = strideFault(stream, s.stride); !fault.empty()) return fault;
  // The extent cannot be -1 here, because strideFault has already refused unknown element types.
  uint64_t vertexBytes =
      state_.declaration ? declExtent(*state_.declaration, stream) : fvfStride(state_.fvf);
  // The last vertex needs only its own bytes, not a full stride. With stride 16 and 16-byte
  // vertices, vertices 0..9 end at 9 * 16 + 16 = 160 and fit a 160-byte buffer; vertices 7..10 end
  // at 176 and do not.
  uint64_t end = s.offset + (firstVertex + vertexCount - 1) * s.stride + vertexBytes;
  if (end > s.buffer->length()) {
    return format("vertices %llu..%llu past the vertex buffer on stream %u (%u bytes)",
                  static_cast<unsigned long long>(firstVertex),
                  static_cast<unsigned long long>(firstVertex + vertexCount - 1), stream,
                  s.buffer->length());
  }
  return {};
}

// The order matters: primitive count and type come first because later ranges are computed from
// them, and the index buffer's range is tested before indexFault reads from it.
std::string Device::drawFault(const DrawPacket& p, uint32_t indexCount) const {
  const DrawArguments& d = p.draw;
  if (d.primitiveCount == 0) return "no primitives";
  if (d.primitiveCount > profile_.caps.MaxPrimitiveCount) return "more primitives than allowed";
  if (verticesOf(d.type, d.primitiveCount) == 0) return "unknown primitive type";
  if (!state_.declaration && state_.fvf == 0) return "no vertex format";
  bool up = d.call == DrawCall::PrimitiveUP || d.call == DrawCall::IndexedPrimitiveUP;
  // Caller memory has no known length, so for the UP calls only the pointer and the stride of
  // stream 0 can be tested; the stream ranges below are skipped.
  if (up) {
    if (!p.vertices) return "no vertices";
    if (std::string fault = strideFault(0, p.vertexStride); !fault.empty()) return fault;
  }
  bool indexed = d.call == DrawCall::IndexedPrimitive || d.call == DrawCall::IndexedPrimitiveUP;
  const uint16_t* indices = p.indices;
  if (d.call == DrawCall::IndexedPrimitive) {
    if (!state_.indices) return "no index buffer";
    // Indices are two bytes each, hence the halved length. The sum is made in 64 bits so that a
    // large start cannot wrap to a small one. Start 3 with 6 indices needs 9 and is refused on a
    // buffer of 6.
    if (uint64_t{d.start} + indexCount > state_.indices->length() / 2) {
      return format("indices %u..%llu past the index buffer (%u indices)", d.start,
                    static_cast<unsigned long long>(uint64_t{d.start} + indexCount - 1),
                    state_.indices->length() / 2);
    }
    // Moved on to the first index used, so that indexFault counts from zero for buffers and caller
    // memory alike.
    indices = reinterpret_cast<const uint16_t*>(state_.indices->storage()) + d.start;
  }
  if (indexed) {
    if (std::string fault = indexFault(d, indices, indexCount); !fault.empty()) return fault;
  }
  if (up) return {};
  // A negative baseVertex is allowed as long as the lowest vertex reached is not negative: -4 with
  // minIndex 4 starts at vertex 0. indexFault has tied the indices to minIndex and vertexCount, so
  // this one range covers every vertex they can name.
  int64_t first = indexed ? int64_t{d.baseVertex} + d.minIndex : int64_t{d.start};
  if (first < 0) return "base vertex before the start of the buffer";
  uint64_t count = indexed ? d.vertexCount : verticesOf(d.type, d.primitiveCount);
  for (uint32_t stream = 0; stream < kStreamCount; ++stream) {
    // An extent of -1 also counts as used, so that streamFault goes on to report the unknown
    // element type. Without a declaration, the FVF vertex lies wholly on stream 0.
    bool used = state_.declaration ? declExtent(*state_.declaration, stream) != 0 : stream == 0;
    if (!used) continue;
    if (std::string fault = streamFault(stream, first, count); !fault.empty()) return fault;
  }
  return {};
}

std::string Device::indexFault(const DrawArguments& d, const uint16_t* indices,
                               uint32_t indexCount) const {
  if (!indices) return "no indices";
  if (d.vertexCount == 0) return "no vertices";
  // Only a buffer's unlocked contents are known; user pointers may change at any time.
  bool buffered = d.call == DrawCall::IndexedPrimitive && !state_.indices->locked();
  // The key names the contents by version and not by buffer pointer, so it relies on
  // contentVersion to tell both edits and buffers apart. The range belongs to the key because the
  // same indices may pass for one minIndex and vertexCount and fail for another.
  CheckedIndices range{buffered ? state_.indices->contentVersion() : 0, d.start, indexCount,
                       d.minIndex, d.vertexCount};
  // Only the last range that passed is remembered, which spares the scan when the same draw is
  // repeated. A failing range is scanned and reported anew each time.
  if (buffered && range == checkedIndices_) return {};
  for (uint32_t i = 0; i < indexCount; ++i) {
    // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could
    // overflow. With minIndex 0 and vertexCount 3, index 3 gives 3 >= 3 and is refused as outside
    // 0..2.
    if (indices[i] < d.minIndex || indices[i] - d.minIndex >= d.vertexCount) {
      return format("index %u outside %u..%u", indices[i], d.minIndex,
                    d.minIndex + d.vertexCount - 1);
    }
  }
  if (buffered) checkedIndices_ = range;
  return {};
}

// Copies the bindings as they stand at the draw, so later Set calls do not alter the entry. Runs
// after the checks, so refused draws leave no entry.
void Device::record(const DrawPacket& p) {
  DrawRecord& r = drawLog_.add();
  r.draw = p.draw;
  r.fvf = state_.fvf;
  r.declaration = state_.declaration;
  r.streams = state_.streams;
  r.indices = state_.indices;
  for (uint32_t i = 0; i < kStageCount; ++i) {
    BaseTexture* t = state_.textures[i];
    // The format is stored next to the pointer, so it can be read from the entry without touching
    // the texture.
    r.stages[i] = {t, t ? t->format() : D3DFMT_UNKNOWN};
  }
  r.vertexShader = state_.vertexShader;
  r.pixelShader = state_.pixelShader;
  r.states = tracker_.snapshot(state_.states, &r.diff);
  r.stateHash = tracker_.hash();
  r.renderTarget = state_.renderTarget;
  r.depthStencil = state_.depthStencil;
  r.viewport = state_.viewport;
  r.scissor = state_.scissor;
}

// The shared path of the four draw methods. indexCount is the number of indices the draw reads,
// and 0 for draws without indices.
Result Device::submit(const char* call, const DrawPacket& packet, uint32_t indexCount) {
  if (!onDeviceThread(call)) return D3DERR_INVALIDCALL;
  if (!inScene(call)) return D3DERR_INVALIDCALL;
  if (std::string fault = drawFault(packet, indexCount); !fault.empty()) {
    return refuseCall(call, fault);
  }
  DrawPacket p = packet;
  // Points at the live state, not a copy, so it describes this draw only until the next Set call.
  p.state = &state_;
  record(p);
  raster_->draw(p);
  return D3D_OK;
}

Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  DrawPacket p{{DrawCall::Primitive, type, primitiveCount}};
  p.draw.start = startVertex;
  // Used by the log and the backend; drawFault works out its own count from the type and
  // primitiveCount.
  p.draw.vertexCount = static_cast<uint32_t>(verticesOf(type, primitiveCount));
  return submit("DrawPrimitive", p, 0);
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                    uint32_t vertexCount, uint32_t startIndex,
                                    uint32_t primitiveCount) {
  DrawPacket p{
      {DrawCall::IndexedPrimitive, type, primitiveCount, baseVertex, minIndex, vertexCount,
       startIndex}};
  // verticesOf gives the number of indices here, such as 6 for two listed triangles, while
  // vertexCount is the size of the vertex range those indices may name.
  return submit("DrawIndexedPrimitive", p,
                static_cast<uint32_t>(verticesOf(type, primitiveCount)));
}

Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                               uint32_t stride) {
  DrawPacket p{{DrawCall::PrimitiveUP, type, primitiveCount}};
  p.draw.vertexCount = static_cast<uint32_t>(verticesOf(type, primitiveCount));
  p.vertices = static_cast<const std::byte*>(vertices);
  p.vertexStride = stride;
  // Unbinding has to wait until submit returns, so that the log entry still shows the stream as it
  // was. A refused call leaves the binding alone.
  Result r = submit("DrawPrimitiveUP", p, 0);
  // As with the device interface, the call leaves stream 0 unbound.
  if (succeeded(r)) SetStreamSource(0, nullptr, 0, 0);
  return r;
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                      uint32_t primitiveCount, const void* indices,
                                      Format indexFormat, const void* vertices, uint32_t stride) {
  // Indices are read as 16-bit values from here on, so the format is settled before the pointer is
  // cast.
  if (indexFormat != D3DFMT_INDEX16) return refuseCall("DrawIndexedPrimitiveUP", "only INDEX16");
  DrawPacket p{{DrawCall::IndexedPrimitiveUP, type, primitiveCount, 0, minIndex, vertexCount}};
  p.vertices = static_cast<const std::byte*>(vertices);
  p.vertexStride = stride;
  p.indices = static_cast<const uint16_t*>(indices);
  Result r = submit("DrawIndexedPrimitiveUP", p,
                    static_cast<uint32_t>(verticesOf(type, primitiveCount)));
  // As with the device interface, the call leaves stream 0 and the indices unbound.
  if (succeeded(r)) {
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
  }
  return r;
}

// Clips the viewport by the scissor rectangle when that test is on, then by each rectangle given,
// and sends one backend clear for each area left. It needs no open scene.
Result Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                     uint32_t stencil) {
  const char* call = "Clear";
  if (!onDeviceThread(call)) return D3DERR_INVALIDCALL;
  Surface* target = state_.renderTarget;
  Surface* depth = state_.depthStencil;
  if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
    return refuseCall(call, "no or unknown flags");
  }
  if ((flags & D3DCLEAR_TARGET) && !target) return refuseCall(call, "TARGET without a target");
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) {
    return refuseCall(call, "ZBUFFER or STENCIL without a depth surface");
  }
  if ((flags & D3DCLEAR_STENCIL) && !hasStencil(depth->format())) {
    return refuseCall(call, "STENCIL on a depth format without stencil");
  }
  if (count > 0 && !rects) return refuseCall(call, "a count without rectangles");
  const Viewport& v = state_.viewport;
  Rect area{static_cast<int32_t>(v.X), static_cast<int32_t>(v.Y),
            static_cast<int32_t>(v.X + v.Width), static_cast<int32_t>(v.Y + v.Height)};
  if (state_.states.render[D3DRS_SCISSORTESTENABLE]) area = intersect(area, state_.scissor);
  // Without rectangles the loop still runs once, for the whole area. A viewport of 8..24 and a
  // scissor of 10..12 on both axes leave 2 by 2 pixels.
  for (uint32_t i = 0; i < std::max<uint32_t>(count, 1); ++i) {
    Rect r = count ? intersect(area, rects[i]) : area;
    // A rectangle that is clipped away is not an error: the others are still cleared and the call
    // succeeds.
    if (empty(r)) continue;
    // Only surfaces the flags ask for are passed on, so a bound depth surface is absent from a
    // colour-only clear.
    ClearPacket packet{flags & D3DCLEAR_TARGET ? target : nullptr,
                       flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL) ? depth : nullptr,
                       flags, r, color, z, stencil};
    raster_->clear(packet);
  }
  return D3D_OK;
}

Result Device::StretchRect(Surface* source, const Rect* from, Surface* target, const Rect* to,
                           TextureFilterType filter) {
  const char* call = "StretchRect";
  if (!onDeviceThread(call)) return D3DERR_INVALIDCALL;
  if (!source || !target || source == target) return refuseCall(call, "two surfaces needed");
  if (inScene_) return refuseCall(call, "inside BeginScene/EndScene");
  // Relies on NONE, POINT and LINEAR being the lowest values of the enumeration, in that order.
  if (filter > D3DTEXF_LINEAR) return refuseCall(call, "filter NONE, POINT or LINEAR only");
  if (source->pool() != D3DPOOL_DEFAULT) return refuseCall(call, "the source is not DEFAULT");
  bool renderTarget = (target->usage() & D3DUSAGE_RENDERTARGET) != 0;
  // A texture level does not count as a plain surface even with no usage bits; it can be a target
  // only through RENDERTARGET usage.
  bool plain = !target->isLevel() && target->usage() == 0;
  if (target->pool() != D3DPOOL_DEFAULT || !(renderTarget || plain)) {
    return refuseCall(call, target->describe() +
                                " is not a DEFAULT render target or offscreen surface");
  }
  if (source->locked() || target->locked()) return refuseCall(call, "a surface is locked");
  // The two rectangles may differ in size, which is what stretches the image. They are refused
  // rather than clipped when they reach outside, since clipping one would change the scale.
  Rect a = from ? *from : whole(*source), b = to ? *to : whole(*target);
  if (!inside(a, *source) || !inside(b, *target)) {
    return refuseCall(call, "rectangle outside its surface");
  }
  if (!canCopy(source->format(), target->format())) {
    return refuseCall(call, std::string("cannot convert ") + formatName(source->format()) +
                                " to " + formatName(target->format()));
  }
  raster_->stretchRect(*source, a, *target, b, filter);
  return D3D_OK;
}

Result Device::ColorFill(Surface* surface, const Rect* rect, uint32_t color) {
  const char* call = "ColorFill";
  if (!onDeviceThread(call)) return D3DERR_INVALIDCALL;
  if (!surface) return refuseCall(call, "no surface");
  bool renderTarget = (surface->usage() & D3DUSAGE_RENDERTARGET) != 0;
  bool plain = !surface->isLevel() && surface->usage() == 0;
  if (surface->pool() != D3DPOOL_DEFAULT || !(renderTarget || plain)) {
    return refuseCall(call, surface->describe() +
                                " is not a DEFAULT render target or offscreen surface");
  }
  Layout layout = surface->info().layout;
  // The packed colour is written only to these three layouts; others, even on an accepted surface,
  // are refused by name.
  if (layout != Layout::Unorm && layout != Layout::Float && layout != Layout::Yuv) {
    return refuseCall(call, std::string("no colour fill for ") + formatName(surface->format()));
  }
  Rect r = rect ? *rect : whole(*surface);
  if (!inside(r, *surface)) return refuseCall(call, "rectangle outside the surface");
  raster_->colorFill(*surface, r, color);
  return D3D_OK;
}

Result Device::GetRenderTargetData(Surface* target, Surface* destination) {
  const char* call = "GetRenderTargetData";
  if (!onDeviceThread(call)) return D3DERR_INVALIDCALL;
  if (!target || !destination) return refuseCall(call, "two surfaces needed");
  if (!(target->usage() & D3DUSAGE_RENDERTARGET) || target->multiSample() != D3DMULTISAMPLE_NONE) {
    return refuseCall(call, "the source must be a render target without multisampling");
  }
  if (destination->pool() != D3DPOOL_SYSTEMMEM) {
    return refuseCall(call, destination->describe() + " is not in SYSTEMMEM");
  }
  // The read-back neither scales nor converts, so both surfaces must agree in size and format.
  if (destination->width() != target->width() || destination->height() != target->height() ||
      destination->format() != target->format()) {
    return refuseCall(call, "size or format differs");
  }
  if (destination->locked()) return refuseCall(call, "the destination is locked");
  // Tested last, so wrong arguments give INVALIDCALL even on a lost device. A lost device is
  // reported by its own code, without a refusal message.
  if (lost()) return D3DERR_DEVICELOST;
  raster_->readBack(*target, *destination);
  return D3D_OK;
}

}  // namespace host::gfx
