// The racing-line natives of java.util.resource.GroundRef: 32 process-wide line slots
// that scripts load and query. The receiver is never read.
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "ai/spline_text.h"
#include "game/driving_lines.h"
#include "game/game_ref_rows.h"
#include "game/ground_ref.h"
#include "platform/file.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"

namespace racing_line_natives {
namespace {

using script::CallInfo;
using script::NativeRow;
using script::Ref;

// The answer of getSplinePerp for an unused slot or a null position. Perps are signed offsets, so
// 0 would read as a point exactly on the line.
constexpr float kNotInUsePerp = 100000000.0f;

bool inUse(const cSpline& line) { return line.segmentCount() >= 1; }

// The slot's line when it is in use; null outside 0..31 or for an unused slot, with
// `outside` telling which.
cSpline* usedLine(int32_t index, bool& outside) {
  // drivingLine gives null outside the table, so `outside` is settled before the segment test;
  // null with `outside` false means an empty slot.
  cSpline* line = drivingLine(index);
  outside = !line;
  return line && inUse(*line) ? line : nullptr;
}

// The float answer of a slot query: -1 outside the table, `unused` for an unused slot.
template <class Query>
float floatQuery(int32_t index, float unused, Query query) {
  // The query runs only on a line with segments, so the lambdas need no check of their own. For
  // getSplinePerp, slot 32 answers -1 and an empty slot 3 answers 100000000.
  bool outside = false;
  cSpline* line = usedLine(index, outside);
  if (!line) return outside ? -1.0f : unused;
  return query(*line);
}

Vec3 vectorOf(const float v[3]) { return {v[0], v[1], v[2]}; }

// Any negative index empties the whole table; 32 or more matches no slot and changes nothing. The
// receiver is fetched because it comes first in the arguments.
uint32_t clearSpline(CallInfo* call) {
  Ref self = 0;
  int32_t index = 0;
  call->getArgs(&self, &index);
  if (index < 0) {
    for (int32_t i = 0; i < kDrivingLineCount; ++i) drivingLine(i)->clear();
  } else if (cSpline* line = drivingLine(index)) {
    line->clear();
  }
  return 0;
}

int32_t firstFreeSlot() {
  for (int32_t i = 0; i < kDrivingLineCount; ++i)
    if (drivingLine(i)->segmentCount() <= 0) return i;
  return -1;
}

// The file is read before a slot is chosen, so a missing or empty file leaves the slots alone and
// gives the index back. The answer is no sign of success: 5 with a missing file answers 5, and 40
// answers 40 although no such slot exists.
uint32_t loadSpline(CallInfo* call) {
  Ref self = 0, name = 0;
  int32_t index = 0;
  call->getArgs(&self, &index, &name);
  script::TextArg path(*call->machine, name);
  void* buffer = nullptr;
  const int size = path.get() ? RLLoadFile(path.get(), &buffer) : 0;
  if (size <= 0) {
    std::free(buffer);
    return uint32_t(index);
  }
  if (index < 0) {
    // With a full table the index stays negative, drivingLine finds no slot, and the script gets
    // its negative index back.
    const int32_t free = firstFreeSlot();
    if (free >= 0) index = free;
  }
  if (cSpline* line = drivingLine(index)) {
    line->clear();
    loadAISplineText(static_cast<const char*>(buffer), size, *line, path.get());
  }
  std::free(buffer);
  return uint32_t(index);
}

// Reads the slot without floatQuery, so an empty slot answers its stored length and only an index
// outside the table gives -1.
uint32_t getSplineLength(CallInfo* call) {
  Ref self = 0;
  int32_t index = 0;
  call->getArgs(&self, &index);
  cSpline* line = drivingLine(index);
  return script::vmFloatBits(line ? line->getLength(false) : -1.0f);
}

uint32_t getNearestSpline(CallInfo* call) {
  Ref self = 0, position = 0;
  call->getArgs(&self, &position);
  float p[3];
  if (!script::readVector3(position, p)) return uint32_t(-1);
  return uint32_t(findNearestSpline(vectorOf(p), 0, kDrivingLineCount - 1));
}

uint32_t getNearestSplineIn(CallInfo* call) {
  Ref self = 0, position = 0;
  int32_t first = 0, last = 0;
  call->getArgs(&self, &position, &first, &last);
  float p[3];
  if (!script::readVector3(position, p)) return uint32_t(-1);
  return uint32_t(findNearestSpline(vectorOf(p), first, last));
}

// The projection of the position on the slot's line; `unused` for a null position.
uint32_t projection(CallInfo* call, float unused, bool lateral) {
  // The slot is judged before the position: with a null position an index outside the table still
  // answers -1. The lambda must test `given` before it touches p, which a failed read leaves
  // without a usable value.
  Ref self = 0, position = 0;
  int32_t index = 0;
  call->getArgs(&self, &index, &position);
  float p[3];
  const bool given = script::readVector3(position, p);
  return script::vmFloatBits(floatQuery(index, unused, [&](cSpline& line) {
    if (!given) return unused;
    float along = 0, side = 0;
    line.project(vectorOf(p), along, side);
    return lateral ? side : along;
  }));
}
uint32_t getSplineVal(CallInfo* call) { return projection(call, 0.0f, false); }
uint32_t getSplinePerp(CallInfo* call) { return projection(call, kNotInUsePerp, true); }

// Here the position is judged before the slot and a bad one is reported, so it answers -1 even for
// an unused slot, where a good position gives 0.
uint32_t getSplineDist(CallInfo* call) {
  Ref self = 0, position = 0;
  int32_t index = 0;
  float along = 0, lateral = 0;
  call->getArgs(&self, &index, &position, &along, &lateral);
  float p[3];
  if (!script::readVector3(position, p)) {
    reportBadArgument(*call->machine, "getSplineDist", __LINE__);
    return script::vmFloatBits(-1.0f);
  }
  return script::vmFloatBits(floatQuery(index, 0.0f, [&](cSpline& line) { return length(line.getPos(along, lateral) - vectorOf(p)); }));
}

// A new Vector3 of the slot's line; null outside the table or for an unused slot.
template <class Query>
uint32_t vectorQuery(CallInfo* call, int32_t index, Query query) {
  bool outside = false;
  cSpline* line = usedLine(index, outside);
  if (!line) return 0;
  const Vec3 v = query(*line);
  return script::newVector3(*call->machine, v.x, v.y, v.z);
}

uint32_t getSplinePos(CallInfo* call) {
  Ref self = 0;
  int32_t index = 0;
  float along = 0, lateral = 0;
  call->getArgs(&self, &index, &along, &lateral);
  return vectorQuery(call, index, [&](cSpline& line) { return line.getPos(along, lateral); });
}

uint32_t getSplineDir(CallInfo* call) {
  Ref self = 0;
  int32_t index = 0;
  float along = 0;
  call->getArgs(&self, &index, &along);
  return vectorQuery(call, index, [&](cSpline& line) { return line.getDir(along); });
}

uint32_t getSplineWidth(CallInfo* call) {
  Ref self = 0;
  int32_t index = 0;
  float along = 0, side = 0;
  call->getArgs(&self, &index, &along, &side);
  // A side within 0.01 of zero names neither edge and gets the smaller width; otherwise the sign
  // picks the edge. With widths 3 and 4, side -1 gives 3, 1 gives 4 and 0.005 gives 3.
  return script::vmFloatBits(floatQuery(index, 0.0f, [&](cSpline& line) {
    return std::fabs(side) < 0.01f ? line.getMinWidth(along) : getSplineSideWidth(line, along, side);
  }));
}

uint32_t getSplineRake(CallInfo* call) {
  Ref self = 0;
  int32_t index = 0;
  float along = 0;
  call->getArgs(&self, &index, &along);
  return script::vmFloatBits(floatQuery(index, 0.0f, [&](cSpline& line) { return line.getRake(along); }));
}

uint32_t getSplineMaterials(CallInfo* call) {
  Ref self = 0;
  int32_t index = 0;
  call->getArgs(&self, &index);
  bool outside = false;
  const cSpline* line = usedLine(index, outside);
  if (!line) return 0;
  // Indexed by type number: a line wholly of type 2 has 1 at index 2. This 32 is the length of the
  // script's array, not the number of slots.
  float shares[32] = {};
  line->getTypeDistribution(shares, 32);
  return script::newFloatArray(*call->machine, shares);
}

uint32_t transformSpline(CallInfo* call) {
  Ref self = 0, offset = 0, rotation = 0;
  int32_t index = 0;
  float factor = 0;
  call->getArgs(&self, &index, &offset, &rotation, &factor);
  float move[3], angles[3];
  if (!script::readVector3(offset, move) || !script::readYpr(rotation, angles)) {
    reportBadArgument(*call->machine, "transformSpline", __LINE__);
    return 0;
  }
  bool outside = false;
  cSpline* line = usedLine(index, outside);
  if (!line) return 0;
  Mat34 m = Mat34::identity();
  m.fromYprValues(angles[0], angles[1], angles[2]);
  // The offset comes last so that the factor does not scale it. A line from x 0 to 20 with factor
  // 2 and offset 100 ends up running from 100 to 140.
  line->transform(m);
  line->scale(factor);
  line->translate(move[0], move[1], move[2]);
  return 0;
}

// Each descriptor must list its arguments in the order the function hands them to getArgs after
// the receiver. Only the descriptor tells the two getNearestSpline rows apart.
constexpr NativeRow kRacingLineNatives[] = {
    {kGroundRef, "clearSpline", "(I)V", clearSpline},
    {kGroundRef, "loadSpline", "(ILjava.lang.String;)I", loadSpline},
    {kGroundRef, "getSplineLength", "(I)F", getSplineLength},
    {kGroundRef, "getNearestSpline", "(Ljava.lang.Vector3;)I", getNearestSpline},
    {kGroundRef, "getNearestSpline", "(Ljava.lang.Vector3;II)I", getNearestSplineIn},
    {kGroundRef, "getSplineVal", "(ILjava.lang.Vector3;)F", getSplineVal},
    {kGroundRef, "getSplinePerp", "(ILjava.lang.Vector3;)F", getSplinePerp},
    {kGroundRef, "getSplineDist", "(ILjava.lang.Vector3;FF)F", getSplineDist},
    {kGroundRef, "getSplinePos", "(IFF)Ljava.lang.Vector3;", getSplinePos},
    {kGroundRef, "getSplineDir", "(IF)Ljava.lang.Vector3;", getSplineDir},
    {kGroundRef, "getSplineWidth", "(IFF)F", getSplineWidth},
    {kGroundRef, "getSplineRake", "(IF)F", getSplineRake},
    {kGroundRef, "getSplineMaterials", "(I)[F", getSplineMaterials},
    {kGroundRef, "transformSpline", "(ILjava.lang.Vector3;Ljava.lang.Ypr;F)V", transformSpline},
};
static_assert(std::size(kRacingLineNatives) == 14);

}  // namespace
}  // namespace racing_line_natives

void registerRacingLineNatives(script::JavaMachine& machine) {
  script::registerRows(machine, racing_line_natives::kRacingLineNatives);
}
