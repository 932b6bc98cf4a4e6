/*
 * Turns a loaded vehicle type into text, so that two types can be compared line by line. One Dump
 * object is handed through the functions, which append to it in a fixed order: the data that parts
 * and cars share, then the car's own fields, then its parameter record. Resources appear as node
 * ids rather than addresses.
 */
#include "vehicles/type_dump.h"

#include <cstdarg>
#include <cstdio>

#include "vehicles/car_type.h"

namespace {

// Collects the output. The order of the line calls is the order of the text, so moving a call
// changes the dump and any text stored for comparison.
class Dump {
public:
  // The attribute counts the implicit object as argument 1, so the format is 2 and the values
  // start at 3.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // vsnprintf stops at 511 characters, so a longer list belongs on several lines.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    text += buffer;
    text += '\n';
  }
  std::string text;
};

// 0 stands for a reference without a node.
unsigned idOf(const res::ResRef& h) { return h.target() ? h.target()->id() : 0; }

// Returns a string so that several vectors fit on one line. Callers pass c_str() of the temporary,
// which lives until the end of the full line call.
std::string vec(const Vec3& v) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "(%.4f %.4f %.4f)", v.x, v.y, v.z);
  return buffer;
}

// The first three elements of each matrix row, one bracketed group after the other.
std::string rows(const Mat34& m) {
  std::string out;
  for (const auto& r : m.m) out += vec({r[0], r[1], r[2]});
  return out;
}

// A reference without a type and a type without a shape both give a "none" line, so callers need
// no check of their own.
void dumpShape(Dump& d, const char* what, const PhysicsTypeRef& ref) {
  const PhysicsType* t = ref.type;
  const ShapeRecord* s = t ? t->shape() : nullptr;
  if (!s) return d.line("  %s none", what);
  // The type stores the inverse mass: 0.5 prints as 2.0000, and an inverse that is not positive
  // prints as 0.
  d.line("  %s kind %d dims %.4f %.4f %.4f mass %.4f flags %08X friction %.4f bounce %.4f softness %.6f", what,
         s->kind, s->dims[0], s->dims[1], s->dims[2], t->inverseMass > 0 ? 1 / t->inverseMass : 0.0f, t->flags,
         s->friction, s->bounce, s->softness);
}

// Also runs for a car, which is a part too; its wheels, seats and own wings follow in dumpCar.
void dumpPart(Dump& d, const part& p) {
  d.line("bodies %d root %d multi %d steer %d target %08X", p.bodyCount, p.rootBody, p.multiBody, p.steerBodyIndex,
         uint32_t(p.currentTarget));
  for (int32_t i = 0; i < p.bodyCount; ++i) {
    const BodyDef& b = p.bodies[i];
    d.line("body %d kind %d flags %08X at %s rot %s colours %d linked %d", i, b.kind, b.flags, vec(b.position).c_str(),
           rows(b.rotation).c_str(), b.colourCount, b.linkedCount);
    dumpShape(d, "shape", b.shape);
  }
  d.line("click kind %d at %s", p.clickBody.kind, vec(p.clickBody.position).c_str());
  dumpShape(d, "click shape", p.clickBody.shape);
  d.line("lods %d", p.lodCount);
  // Includes the entry at index lodCount, with kMaxLods as the bound: for two lods it prints
  // entries 0, 1 and 2 if the table has room for them.
  for (int32_t i = 0; i <= p.lodCount && i < kMaxLods; ++i)
    d.line("  lod %d %.4f %08X", i, p.lodDistances[i], p.lodMasks[i]);
  d.line("category %d deform %.4f damage %.4f intdamage %.4f wear %.4f skinned %d", p.category, p.deformation,
         p.damageFactor, p.internalDamageLimit, p.wearFactor, p.skinned);
  d.line("material %u %u %u %.4f", idOf(p.material.renderType), idOf(p.material.firstSound),
         idOf(p.material.secondSound), p.material.constant);
  d.line("slots %d", p.slotCount);
  // The slots are nodes of an intrusive list, so they come out in list order, not sorted by id.
  for (IntrusiveListNode* n = p.slots.first(); n; n = p.slots.next(n)) {
    auto* s = static_cast<const SlotDef*>(n);
    // The attachment and compatibility lists are reduced to their counts and the flap to 0 or 1,
    // so a change inside them does not show in the dump.
    d.line("slot %d type %08X joint %d damage %d deform %.4f at %s rot %s attach %zu compatible %zu flap %d", s->id,
           s->typeAndFlags, s->jointMode, s->damageMode, s->deformation, vec(s->position).c_str(),
           rows(s->rotation).c_str(), s->attach.count(), s->compatible.count(), s->flap ? 1 : 0);
  }
  for (int32_t i = 0; i < p.wingCount; ++i)
    d.line("wing %d kind %d at %s normal %s area %.4f c %.4f %.4f", i, p.wings[i].kind, vec(p.wings[i].point).c_str(),
           vec(p.wings[i].normal).c_str(), p.wings[i].area, p.wings[i].coefficients[0], p.wings[i].coefficients[1]);
  d.line("stock parts %zu loop sound %u", p.stockParts.count(), idOf(p.loopSound));
}

// One layout serves the four sound tables of the parameter record, told apart by the title in
// `what`.
void dumpSounds(Dump& d, const char* what, const SfxTable& t) {
  d.line("%s %d scale %.4f", what, t.count, t.scale);
  for (int32_t i = 0; i < t.count; ++i) {
    const EngineSoundEntry& e = t.entries[i];
    // The values are printed as pitch, bounds, volume, which is not the order in which the script
    // natives take them.
    d.line("  sound %u pitch %.6f %.4f bounds %.4f %.4f volume %.4f %.4f", idOf(e.sound), e.pitchLow, e.pitchHigh,
           e.low, e.high, e.volumeLow, e.volumeHigh);
  }
}

void dumpParams(Dump& d, const CarParams& p) {
  d.line("torque %d", p.torque.count());
  for (const CurvePoint& pt : p.torque.points) d.line("  %.4f:%.4f", pt.x, pt.y);
  // Eight ratios are printed whatever gearCount says, so values beyond the used gears show up as
  // well.
  d.line("gears %d ratios %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f final %.4f", p.gearCount, p.gearRatios[0],
         p.gearRatios[1], p.gearRatios[2], p.gearRatios[3], p.gearRatios[4], p.gearRatios[5], p.gearRatios[6],
         p.gearRatios[7], p.finalDrive);
  d.line("idle %.5f clutch %.4f brake %.4f %.4f torque factors %.4f %.4f inertia %.4f %.4f %.4f", p.idleSpeed,
         p.clutchForce, p.brakePower, p.handbrakePower, p.torqueFactors[0], p.torqueFactors[1], p.engineInertia,
         p.drivetrainInertia, p.wheelInertia);
  d.line("steer %.4f ackermann %.4f turn %.4f", p.maxSteer, p.ackermann, p.steeringWheelTurn);
  for (int32_t i = 0; i < p.rollbarCount; ++i)
    d.line("rollbar %d %d %.4f %.4f", p.rollbars[i].wheels[0], p.rollbars[i].wheels[1], p.rollbars[i].stiffness,
           p.rollbars[i].secondConstant);
  dumpSounds(d, "engine up", p.engineUp);
  dumpSounds(d, "engine down", p.engineDown);
  dumpSounds(d, "exhaust", p.exhaust);
  dumpSounds(d, "impacts", p.impacts);
  d.line("horns %u %u %u %u pitch %.4f %.4f %.4f %.4f wreck %u gear change %u %u whine %u %u road %u ignition %u",
         idOf(p.horns[0]), idOf(p.horns[1]), idOf(p.horns[2]), idOf(p.horns[3]), p.hornPitch[0], p.hornPitch[1],
         p.hornPitch[2], p.hornPitch[3], idOf(p.wreckSound), idOf(p.gearChange[0]), idOf(p.gearChange[1]),
         idOf(p.gearWhine[0]), idOf(p.gearWhine[1]), idOf(p.roadSound), idOf(p.ignitionSound));
  d.line("seat %s pedals %s %s shifter %s flag %u", vec(p.seat.position).c_str(), vec(p.pedals[0].position).c_str(),
         vec(p.pedals[1].position).c_str(), vec(p.shifter.position).c_str(), p.shifterFlag);
  d.line("cameras %d", p.cameraCount);
  for (int32_t i = 0; i < p.cameraCount; ++i) {
    const CameraDef& c = p.cameras[i];
    d.line("  camera %d at %s fov %.4f clip %.4f range %.4f option %u", i, vec(c.position).c_str(), c.fov, c.clipPlane,
           c.viewRange, c.option);
  }
}

// Expects dumpPart to have run before it. The "car wing" lines here are separate from the "wing"
// lines there, as a car has both lists.
void dumpCar(Dump& d, const car& c) {
  d.line("mass %.4f centre %s root %s flags %08X", c.mass, vec(c.centre).c_str(), vec(c.rootPosition).c_str(),
         c.carFlags);
  d.line("wheels %d", c.wheelCount);
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const WheelDef& w = c.wheels[i];
    d.line("wheel %d at %s steer %.4f drive %.4f brake %.4f handbrake %.4f radius %.4f spring %.4f %.4f %.4f "
           "friction %.4f %.4f deform %.4f option %d",
           i, vec(w.position).c_str(), w.steer, w.drive, w.brake, w.handbrake, w.radius, w.suspension[0],
           w.suspension[1], w.suspension[2], w.friction[0], w.friction[1], w.deformation, w.option);
    // Each wheel has two shapes, and either may come out as "none".
    dumpShape(d, "wheel shape", w.shape);
    dumpShape(d, "bone shape", w.boneShape);
  }
  d.line("seats %d driver %d", c.seatCount, c.driverSeat);
  for (int32_t i = 0; i < c.seatCount; ++i) {
    // Gathered first, so that a seat stays on one line. Each number brings its own leading space,
    // and a seat without cameras ends after the word "cameras".
    std::string cameras;
    for (int32_t k = 0; k < c.seats[i].cameraCount; ++k) {
      cameras += ' ';
      cameras += std::to_string(c.seats[i].cameras[k]);
    }
    d.line("  seat %d slot %d cameras%s", i, c.seats[i].seatSlot, cameras.c_str());
  }
  for (int32_t i = 0; i < c.carWingCount; ++i)
    d.line("car wing %d kind %d at %s normal %s area %.4f c %.4f %.4f", i, c.carWings[i].kind,
           vec(c.carWings[i].point).c_str(), vec(c.carWings[i].normal).c_str(), c.carWings[i].area,
           c.carWings[i].coefficients[0], c.carWings[i].coefficients[1]);
  // The gear letters and the item texts go through %s, so they must end in a zero byte.
  d.line("osd items %d gear letters %s", c.osdItemCount, c.gearLetters);
  for (int32_t i = 0; i < c.osdItemCount; ++i) {
    const OsdItem& o = c.osdItems[i];
    d.line("  osd %d layer %d kind %d value %d text %s", i, o.layer, o.itemKind, o.valueKind, o.text);
  }
  d.line("materials %d tyre sounds %u %u %u %u", c.materialCount, idOf(c.tyreSounds[0]), idOf(c.tyreSounds[1]),
         idOf(c.tyreSounds[2]), idOf(c.tyreSounds[3]));
  std::string tyre;
  for (float v : c.defaultTyre.c) {
    // Six significant digits with %g suit coefficients of very different size: 0.25 stays 0.25 and
    // 1000000 becomes 1e+06. Even -1.17549e-38 with its space fits the buffer.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, " %g", v);
    tyre += buffer;
  }
  d.line("tyre%s", tyre.c_str());
  d.line("ai info \"%s\"", c.aiInfo.c_str());
  // A car without a parameter record ends with the line above.
  if (c.params) dumpParams(d, *c.params);
}

}  // namespace

std::string dumpVehicleType(const part& type) {
  Dump d;
  // The cast decides both the word on the first line and whether the car's section follows.
  const car* c = dynamic_cast<const car*>(&type);
  d.line("%s type, load count %d", c ? "car" : "part", type.loadCount);
  dumpPart(d, type);
  if (c) dumpCar(d, *c);
  return d.text;
}
