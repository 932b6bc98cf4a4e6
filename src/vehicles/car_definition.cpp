/*
 * Fills a car type from the lines of its definition, one handler per keyword. kCarKeywords pairs
 * the keywords with handlers; rows shared with plain parts come from kPartKeywords through
 * partRow. A handler gets the line and the type as a void pointer, and open turns the line away
 * once the type's loadCount is set. Lines build on earlier ones: a type line starts a wheel and
 * the wheel lines after it fill the last one, while seat, pedal and shifter lines replace defaults
 * taken from the first camera, so the order of the lines matters.
 */
#include "vehicles/car_definition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "vehicles/car_type.h"
#include "vehicles/cockpit_items.h"
#include "vehicles/part_definition.h"

namespace {

// The void pointer has to come from a part*. Casting it straight to car* could give a wrong
// address if part is not at the start of the car.
car& definedCar(void* type) { return *static_cast<car*>(static_cast<part*>(type)); }

// The car when it still takes lines.
car* open(void* type) {
  car& c = definedCar(type);
  return c.loadCount ? nullptr : &c;
}

// Wheel lines carry no index, so they go to the wheel of the latest type line; null without one
// makes the callers ignore the line.
WheelDef* lastWheel(void* type) {
  car* c = open(type);
  return c && c->wheelCount > 0 ? &c->wheels[c->wheelCount - 1] : nullptr;
}

CarParams* params(void* type) {
  car* c = open(type);
  return c ? c->params.get() : nullptr;
}

void noEffect(char*, void*) {}

// The part row of that keyword.
CfgHandler partRow(const char* keyword) {
  // The table ends at its eof row. This runs while kCarKeywords is being initialised, so
  // kPartKeywords has to be ready before that, and a keyword missing there silently becomes
  // noEffect.
  for (const CfgKeyword* row = kPartKeywords; std::strcmp(row->keyword, "eof"); ++row)
    if (!std::strcmp(row->keyword, keyword)) return row->handler;
  return noEffect;
}

PhysicsType* sphere(float mass, float radius) {
  PhysicsType* type = PhysicsWorld::instance().CreateType(mass, kShapeSphere, radius, 0, 0, nullptr);
  // Cleared so that the physics type outlasts the last node using it; the wheel definition still
  // refers to it.
  if (type) type->flags &= ~kTypeReleaseWithLastNode;
  return type;
}

void parseCamera(char* line, void* type) {
  car* c = open(type);
  CarParams* p = params(type);
  if (!c || !p || p->cameraCount >= kMaxCameras) return;
  CameraDef camera;
  float fov = 100;
  RLScan(CfgArguments(line), "%f %f %f %f %f %f %f %f %f %f %d", &camera.position.x, &camera.position.y,
         &camera.position.z, &camera.ypr[0], &camera.ypr[1], &camera.ypr[2], &fov, &camera.clipPlane,
         &camera.viewRange, &camera.factor, &camera.option);
  // The line's number, or 100 when it gives none, is multiplied by the car's cameraFov as it
  // stands now.
  camera.fov = c->cameraFov * fov;
  // The first camera places the seat, pedals and shifter by default: at (0, 1, 0) it gives the
  // seat (0, 0.45, -0.2) and the first pedal (-0.1, 0.35, -0.8). It overwrites what was there, so
  // seat, pedal and shifter lines have to follow it.
  if (p->cameraCount == 0) {
    p->seat = {camera.position - Vec3{0, 0.55f, 0.2f}, {0, 0.3f, 0}};
    p->pedals[0] = {p->seat.position - Vec3{0.1f, 0.1f, 0.6f}, {}};
    p->pedals[1] = {p->seat.position + Vec3{0.1f, -0.1f, -0.6f}, {}};
    p->shifter = {{0, -0.1f, -0.1f}, {}};
  }
  p->cameras[p->cameraCount++] = camera;
}

void parseType(char* line, void* type) {
  car* c = open(type);
  if (!c || c->wheelCount >= kMaxWheels) return;
  float mass = 0, radius = 0, unused[2] = {};
  char word[64] = {};
  RLScan(CfgArguments(line), "%f %63s %f %f %f", &mass, word, &radius, &unused[0], &unused[1]);
  // The physics sphere is 0.01 in radius whatever the line says; the radius from the line is kept
  // in wheel.radius.
  PhysicsType* shape = sphere(mass, 0.01f);
  if (!shape) return;
  WheelDef& wheel = c->wheels[c->wheelCount++];
  // A wheel of an earlier load keeps nothing of it.
  std::fill(wheel.suspension, wheel.suspension + 3, 0.0f);
  wheel.armAxis = wheel.armPivot = {};
  std::fill(wheel.hubPoints, wheel.hubPoints + 3, Vec3{});
  wheel.shape.assign(shape);
  wheel.friction[0] = wheel.friction[1] = 1;
  wheel.radius = radius;
}

void parseWheelFriction(char* line, void* type) {
  if (WheelDef* w = lastWheel(type)) RLScan(CfgArguments(line), "%f %f", &w->friction[0], &w->friction[1]);
}

void parseSpring(char* line, void* type) {
  WheelDef* w = lastWheel(type);
  if (!w) return;
  RLScan(CfgArguments(line), "%f %f %f", &w->suspension[0], &w->suspension[1], &w->suspension[2]);
  // Held at 0.01 or more even when the line gives 0, a negative number or nothing.
  w->suspension[1] = std::max(w->suspension[1], 0.01f);
}

void parseWheel(char* line, void* type) {
  car* c = open(type);
  WheelDef* w = lastWheel(type);
  if (!w) return;
  float brake = -1, handbrake = -1, deformation = 1;
  w->steer = 0;
  w->drive = 0;
  w->constant = 1;
  w->option = 0;
  RLScan(CfgArguments(line), "%f %f %f %f %f %f %f %f %f %f %f %f %d", &w->position.x, &w->position.y,
         &w->position.z, &w->ypr[0], &w->ypr[1], &w->ypr[2], &w->steer, &w->drive, &brake, &handbrake,
         &w->constant, &deformation, &w->option);
  w->brake = brake < 0 ? 1 : brake;
  // Without a number the handbrake acts on wheels that do not steer: steer 0 gives 1, another
  // value gives 0.
  w->handbrake = handbrake < 0 ? (w->steer == 0 ? 1.0f : 0.0f) : handbrake;
  w->bearing = 5.0f;
  // The global setting is multiplied in while loading, so a later change of it does not reach this
  // definition.
  w->deformation = vehicleSettings().wheelDeformation * deformation;
  // Arm, hub, bone position and centres go back to defaults here, so arm, hub, bonepos and
  // instant_center lines have to come after the wheel line; all but bonepos also need its
  // position.
  w->armLength = -1;
  w->hubDistance = -1;
  w->oppositeWheel = -1;
  w->bonePosition = {0, 0.4f, 0};
  w->instantCentres[0] = {0, 0, 10000};
  w->instantCentres[1] = {10000, 0, 0};
  w->torqueFactors[0] = 1;
  w->torqueFactors[1] = 1;
  w->torqueFactors[2] = 0;
  c->currentTarget = (c->wheelCount - 1) | 0x10000000;
}

void parseWheelBones(char*, void* type) {
  WheelDef* w = lastWheel(type);
  if (!w) return;
  if (PhysicsType* bone = sphere(1, 0.1f)) {
    bone->flags |= kTypeNoCollision;
    w->boneShape.assign(bone);
  }
}

void parseBonePos(char* line, void* type) {
  if (WheelDef* w = lastWheel(type))
    RLScan(CfgArguments(line), "%f %f %f", &w->bonePosition.x, &w->bonePosition.y, &w->bonePosition.z);
}

// Sets the car's default tyre, not the last wheel's. The nine numbers go to entries 0, 2, 4 and 11
// to 16; the other entries keep their values.
void parseWheelPars(char* line, void* type) {
  car* c = open(type);
  if (!c) return;
  TyreTable& t = c->defaultTyre;
  RLScan(CfgArguments(line), "%f %f %f %f %f %f %f %f %f", &t[0], &t[2], &t[4], &t[11], &t[12], &t[13], &t[14],
         &t[15], &t[16]);
}

// Replaces the value of the wheel line, including the factor from the settings, so it has to come
// after that line.
void parseWheelDeform(char* line, void* type) {
  if (WheelDef* w = lastWheel(type)) RLScan(CfgArguments(line), "%f", &w->deformation);
}

void parseArm(char* line, void* type) {
  WheelDef* w = lastWheel(type);
  if (!w) return;
  Vec3 pivot{};
  RLScan(CfgArguments(line), "%f %f %f %f %f %f %f", &w->armLength, &pivot.x, &pivot.y, &pivot.z, &w->armAxis.x,
         &w->armAxis.y, &w->armAxis.z);
  // The pivot is written relative to the wheel: a wheel at (0.8, 0, -1.3) and a pivot of (-0.3,
  // 0.1, 0) give (0.5, 0.1, -1.3). The axis is a direction and stays as read.
  w->armPivot = w->position + pivot;
}

void parseHub(char* line, void* type) {
  WheelDef* w = lastWheel(type);
  if (!w) return;
  Vec3 third{};
  Vec3* h = w->hubPoints;
  RLScan(CfgArguments(line), "%f %f %f %f %f %f %f %f %f %f", &w->hubDistance, &h[0].x, &h[0].y, &h[0].z, &h[1].x,
         &h[1].y, &h[1].z, &third.x, &third.y, &third.z);
  // Only the third point is an offset from the wheel; the first two are stored as written.
  h[2] = w->position + third;
}

// Both centres are offsets from the wheel. Numbers left out count as 0, so an empty line moves
// them to the wheel itself, not to the far defaults.
void parseInstantCenter(char* line, void* type) {
  WheelDef* w = lastWheel(type);
  if (!w) return;
  Vec3 a{}, b{};
  RLScan(CfgArguments(line), "%f %f %f %f %f %f", &a.x, &a.y, &a.z, &b.x, &b.y, &b.z);
  w->instantCentres[0] = w->position + a;
  w->instantCentres[1] = w->position + b;
}

void parseSteering(char* line, void* type) {
  car* c = open(type);
  if (!c) return;
  // The part handler reports nothing back, so the count tells whether it added a body; without
  // this test an older body would be taken for the steering body.
  int32_t before = c->bodyCount;
  partRow("body")(line, type);
  if (c->bodyCount == before) return;
  c->steerBodyIndex = c->bodyCount - 1;
  c->steeringYpr.yprFromMat34(c->bodies[c->steerBodyIndex].rotation);
}

void parseMaxSteer(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  RLScan(CfgArguments(line), "%f %f %f", &p->maxSteer, &p->ackermann, &p->steeringWheelTurn);
  // A negative third number is a ratio to maxSteer: -10 with a maxSteer of 0.6 gives 6, while a
  // positive one is the turn itself.
  if (p->steeringWheelTurn < 0) p->steeringWheelTurn = -p->steeringWheelTurn * p->maxSteer;
}

void parseRpmIdle(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  float rpm = 800;
  RLScan(CfgArguments(line), "%f", &rpm);
  // Revolutions per minute to radians per second, 2 * pi / 60: the default 800 gives about 83.8.
  p->idleSpeed = rpm * 0.10471976f;
}

void parseCarWing(char* line, void* type) {
  car* c = open(type);
  if (!c || c->carWingCount >= kMaxCarWings) return;
  int32_t kind = 0;
  float v[13] = {};  // point, normal, area, c1, c2, and four numbers no one reads
  v[8] = 2;
  const char* arguments = CfgArguments(line);
  // The kind is read alone first because it decides the default of v[7]; the second scan then
  // reads the whole line and overwrites that default if the number is given.
  RLScan(arguments, "%d", &kind);
  if (kind == kWingFlatPlate) v[7] = kFlatPlateCoefficient;
  RLScan(arguments, "%d %f %f %f %f %f %f %f %f %f %f %f %f %f", &kind, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
         &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12]);
  setWing(*c, c->carWings[c->carWingCount++], kind, v);
}

void parseCenter(char* line, void* type) {
  car* c = open(type);
  if (!c) return;
  // Cleared first, so a coordinate left out is 0 and not the earlier centre's.
  c->centre = {};
  RLScan(CfgArguments(line), "%f %f %f", &c->centre.x, &c->centre.y, &c->centre.z);
}

void parseCarRollbar(char* line, void* type) {
  CarParams* p = params(type);
  if (!p || p->rollbarCount >= kMaxCarRollbars) return;
  RollbarDef& bar = p->rollbars[p->rollbarCount++];
  bar = RollbarDef{};
  RLScan(CfgArguments(line), "%d %d %f %f", &bar.wheels[0], &bar.wheels[1], &bar.stiffness, &bar.secondConstant);
}

void addEngineSound(char* line, SfxTable& table) {
  if (table.count >= kMaxSfxEntries) return;
  int32_t id = 0;
  float a = 1000, b = 1, c = 1000000, d = 1, e = 1;
  RLScan(CfgArguments(line), "%d %f %f %f %f %f", &id, &a, &b, &c, &d, &e);
  EngineSoundEntry& entry = table.entries[table.count++];
  entry.sound.setTyped(res::ResourceId(id), res::RESOURCE_SOUND);
  // The first number after the id is the speed at which the sample plays at its own pitch: 3000
  // with a range of 1500 to 6000 gives pitches 0.5 and 2.
  entry.pitchLow = b / a;
  entry.pitchHigh = c / a;
  entry.low = b;
  entry.high = c;
  entry.volumeLow = d;
  entry.volumeHigh = e;
}

void parseEngineUp(char* line, void* type) {
  if (CarParams* p = params(type)) addEngineSound(line, p->engineUp);
}
void parseEngineDown(char* line, void* type) {
  if (CarParams* p = params(type)) addEngineSound(line, p->engineDown);
}
void parseExhaust(char* line, void* type) {
  if (CarParams* p = params(type)) addEngineSound(line, p->exhaust);
}

void parseWreck(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  int32_t id = 0;
  RLScan(CfgArguments(line), "%d", &id);
  p->wreckSound.setTyped(res::ResourceId(id), res::RESOURCE_SOUND);
}

void parseHorn(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  int32_t id = 0, horn = 1;
  float pitch = 1;
  RLScan(CfgArguments(line), "%d %f %d", &id, &pitch, &horn);
  // The % of a negative number can be negative in C++, so 4 is added before the second one: -1
  // gives 3 and 5 gives 1, always an index from 0 to 3.
  horn = ((horn % 4) + 4) % 4;
  p->horns[horn].setTyped(res::ResourceId(id), res::RESOURCE_SOUND);
  p->hornPitch[horn] = pitch;
}

void parseGearChange(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  int32_t ids[2] = {};
  RLScan(CfgArguments(line), "%d %d", &ids[0], &ids[1]);
  for (int i = 0; i < 2; ++i) p->gearChange[i].setTyped(res::ResourceId(ids[i]), res::RESOURCE_SOUND);
}

void parseMass(char* line, void* type) {
  if (car* c = open(type)) RLScan(CfgArguments(line), "%f", &c->mass);
}

void parseEnginePower(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  RLScan(CfgArguments(line), "%f %f %f %f %f %f", &p->torqueFactors[0], &p->engineInertia, &p->lossA[0], &p->lossB[0],
         &p->drivetrainInertia, &p->wheelInertia);
  p->torqueFactors[1] = p->torqueFactors[0];
}

void parseRatios(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  // The present gearCount stays when the line gives none. The ratios fill r[1] to r[7] whatever
  // the count says, and r[0] is not touched here.
  int32_t count = p->gearCount;
  float* r = p->gearRatios;
  RLScan(CfgArguments(line), "%d %f %f %f %f %f %f %f", &count, &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7]);
  // Seven or more gears would make reverse an upshift target.
  if (count < 0 || count > 6) {
    ignoredCfgLine(line);
    count = std::clamp(count, 0, 6);
  }
  p->gearCount = count;
}

// What a 255-character line can hold of "a:b" pairs.
constexpr int32_t kMaxTorquePoints = 64;

void parseTorque(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  const char* at = CfgArguments(line);
  int32_t count = 0;
  // With %# in front, RLScan returns the characters used, which moves at to the first pair;
  // without it the result is the number of fields read.
  at += RLScan(at, "%#%d", &count);
  if (count <= 0) return;
  if (count > kMaxTorquePoints) {
    ignoredCfgLine(line);
    count = kMaxTorquePoints;
  }
  std::vector<CurvePoint> points;
  for (int32_t i = 0; i < count; ++i) {
    CurvePoint point;
    // Read twice: once to see that both halves are there, once to get the length. The first bad
    // pair ends the list, so 3 1000:200 4000:350 yields two points.
    if (RLScan(at, "%f:%f", &point.x, &point.y) != 2) break;
    at += RLScan(at, "%#%f:%f", &point.x, &point.y);
    points.push_back(point);
  }
  // A line without a readable pair leaves the earlier curve in place.
  if (!points.empty()) p->torque.points = std::move(points);
}

void parseRearEnd(char* line, void* type) {
  if (CarParams* p = params(type)) RLScan(CfgArguments(line), "%f", &p->finalDrive);
}

void parseBrakePower(char* line, void* type) {
  if (CarParams* p = params(type)) RLScan(CfgArguments(line), "%f %f", &p->brakePower, &p->handbrakePower);
}

void parseClutch(char* line, void* type) {
  if (CarParams* p = params(type)) RLScan(CfgArguments(line), "%f", &p->clutchForce);
}

// Adds a seat from its camera numbers; false when the line is ignored.
bool addSeat(char* line, car& c) {
  if (c.seatCount >= kMaxSeats) return false;
  SeatDef seat;
  const char* at = CfgArguments(line);
  for (int32_t i = 0; i < kMaxSeatCameras; ++i) {
    int32_t camera = -1;
    int used = RLScan(at, "%#%d", &camera);
    if (used == 0 || camera < 0) break;
    // Checked against the array size, not against cameraCount, so a seat may name a camera whose
    // line comes later. The seat is still local, so nothing has to be undone.
    if (camera >= kMaxCameras) {
      ignoredCfgLine(line);
      return false;
    }
    at += used;
    seat.cameras[seat.cameraCount++] = camera;
  }
  // Adding the first seat selects it as the driver's. For a controller line this choice stands, so
  // a nodriver line has to come after it to have effect.
  if (c.seatCount == 0) c.driverSeat = 0;
  c.seats[c.seatCount++] = seat;
  return true;
}

void parseDriver(char* line, void* type) {
  car* c = open(type);
  if (c && addSeat(line, *c)) c->driverSeat = c->seatCount - 2;
}

void parseController(char* line, void* type) {
  if (car* c = open(type)) addSeat(line, *c);
}

void parseNoDriver(char*, void* type) {
  if (car* c = open(type)) c->driverSeat = -1;
}

void readPoint(char* line, CockpitPoint& point) {
  point = {};
  RLScan(CfgArguments(line), "%f %f %f %f %f %f", &point.position.x, &point.position.y, &point.position.z,
         &point.ypr[0], &point.ypr[1], &point.ypr[2]);
}

void parseSeat(char* line, void* type) {
  if (CarParams* p = params(type)) readPoint(line, p->seat);
}

void parsePedals(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  CockpitPoint point;
  readPoint(line, point);
  // The line gives the middle between the pedals: an x of 0.2 puts them at 0.1 and 0.3, with the
  // same angles.
  p->pedals[0] = {point.position - Vec3{0.1f, 0, 0}, {point.ypr[0], point.ypr[1], point.ypr[2]}};
  p->pedals[1] = {point.position + Vec3{0.1f, 0, 0}, {point.ypr[0], point.ypr[1], point.ypr[2]}};
}

void parsePedal(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  int32_t pedal = 0;
  CockpitPoint point;
  RLScan(CfgArguments(line), "%d %f %f %f %f %f %f", &pedal, &point.position.x, &point.position.y, &point.position.z,
         &point.ypr[0], &point.ypr[1], &point.ypr[2]);
  if (pedal != 0 && pedal != 1) return ignoredCfgLine(line);
  p->pedals[pedal] = point;
}

void parseShifter(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  readPoint(line, p->shifter);
  // Marks that a shifter line was read; the default shifter from the first camera leaves the bit
  // alone.
  p->shifterFlag |= 1;
}

// The seat that a slot line names (default the last one); null when outside the seats.
SeatDef* slotLineSeat(char* line, car& c, int32_t& slot, int32_t& second) {
  // With no seats yet this is -1, so the line is refused and has to follow a seat.
  int32_t seat = c.seatCount - 1;
  RLScan(CfgArguments(line), "%d %d %d", &slot, &second, &seat);
  if (seat < 0 || seat >= c.seatCount) {
    ignoredCfgLine(line);
    return nullptr;
  }
  return &c.seats[seat];
}

void parseSlotSeat(char* line, void* type) {
  car* c = open(type);
  // The second number is read only to reach the seat number, which comes third.
  int32_t slot = 0, unused = 0;
  if (SeatDef* seat = c ? slotLineSeat(line, *c, slot, unused) : nullptr) seat->seatSlot = slot;
}

// Shared by the pedal and hand lines; the member pointer picks which pair of the seat is written,
// and the second number, 0 or 1, picks the entry.
void slotPair(char* line, void* type, int32_t (SeatDef::*pair)[2]) {
  car* c = open(type);
  int32_t slot = 0, which = 0;
  SeatDef* seat = c ? slotLineSeat(line, *c, slot, which) : nullptr;
  if (!seat) return;
  if (which != 0 && which != 1) return ignoredCfgLine(line);
  (seat->*pair)[which] = slot;
}

void parseSlotPedal(char* line, void* type) { slotPair(line, type, &SeatDef::pedalSlots); }
void parseSlotHand(char* line, void* type) { slotPair(line, type, &SeatDef::handSlots); }

void parseHeadParams(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  // The numbers come in another order than the array's: the first goes to h[4]. seat_params fills
  // h[5] to h[8], so the two lines share the array without overlap.
  float* h = p->headSeat;
  RLScan(CfgArguments(line), "%f %f %f %f %f %f", &h[4], &h[2], &h[3], &h[0], &h[1], &h[9]);
}

void parseSeatParams(char* line, void* type) {
  CarParams* p = params(type);
  if (!p) return;
  float* h = p->headSeat;
  RLScan(CfgArguments(line), "%f %f %f %f", &h[8], &h[5], &h[6], &h[7]);
}

// Cockpit items: which fields a keyword reads after the layer and the render type.
enum class OsdLayout { Pose, PoseRange, Range, Gear, Text, Lamp, Free };
// When the item kind is given: always, when any field was read, when more than one was.
enum class KindRule { Always, AnyField, MoreThanOne };

struct OsdRow {
  OsdLayout layout;
  int32_t itemKind;
  int32_t valueKind;
  int32_t layer;
  KindRule rule;
  float range[4];
};

// Returns the number of fields read. Fields the line leaves out keep what the caller put there, so
// defaults have to be set first; gear needs room for 16 characters, as up to 15 and the ending
// zero are written.
int readOsdFields(const char* a, OsdLayout layout, OsdItem& item, int32_t& layer, int32_t& id, char* gear) {
  Vec3& p = item.position;
  float* y = item.ypr;
  float* r = item.range;
  switch (layout) {
    case OsdLayout::Pose:
      return RLScan(a, "%d %d %f %f %f %f %f %f", &layer, &id, &p.x, &p.y, &p.z, &y[0], &y[1], &y[2]);
    case OsdLayout::PoseRange:
      return RLScan(a, "%d %d %f %f %f %f %f %f %f %f %f %f", &layer, &id, &p.x, &p.y, &p.z, &y[0], &y[1], &y[2],
                    &r[0], &r[1], &r[2], &r[3]);
    case OsdLayout::Range:
      return RLScan(a, "%d %d %f %f %f %f %f %f %f", &layer, &id, &p.x, &p.y, &p.z, &r[0], &r[1], &r[2], &r[3]);
    case OsdLayout::Gear:
      return RLScan(a, "%d %d %f %f %f %d %15s %7s", &layer, &id, &p.x, &p.y, &p.z, &item.option, gear, item.text);
    case OsdLayout::Text:
      return RLScan(a, "%d %d %f %f %f %d %15s %f %f %f %f", &layer, &id, &p.x, &p.y, &p.z, &item.option, item.text,
                    &r[0], &r[1], &r[2], &r[3]);
    case OsdLayout::Lamp:
      return RLScan(a, "%d %d %f %f %f %d", &layer, &id, &p.x, &p.y, &p.z, &item.option);
    case OsdLayout::Free:
      // The only layout that takes the value kind and item kind from the line, both ahead of the
      // render type.
      return RLScan(a, "%d %d %d %d %d %f %f %f %f %f %f %f %f %f %f %15s", &layer, &item.valueKind, &item.itemKind,
                    &id, &item.option, &p.x, &p.y, &p.z, &y[0], &y[1], &y[2], &r[0], &r[1], &r[2], &r[3], item.text);
  }
  return 0;
}

void addOsdItem(char* line, void* type, const OsdRow& row) {
  car* c = open(type);
  if (!c || c->osdItemCount >= kMaxOsdItems) return;
  OsdItem& item = c->osdItems[c->osdItemCount++];
  item = OsdItem{};
  // Row defaults go in before the scan so that the line can replace them; after it they would
  // erase what was read.
  std::copy(row.range, row.range + 4, item.range);
  if (row.layout == OsdLayout::Gear) std::strcpy(item.text, "%c");
  int32_t layer = row.layer, id = 0;
  char gear[16] = {};
  int read = readOsdFields(CfgArguments(line), row.layout, item, layer, id, gear);
  item.layer = layer;
  item.renderType.setTyped(res::ResourceId(id), res::RESTYPE_RENDER_OBJECT);
  if (row.layout != OsdLayout::Free) item.valueKind = row.valueKind;
  // An osd_gear line with one number or none keeps OsdItem's own kind, yet the item still counts.
  bool kindGiven = row.rule == KindRule::Always || (row.rule == KindRule::AnyField && read > 0) ||
                   (row.rule == KindRule::MoreThanOne && read > 1);
  if (row.layout != OsdLayout::Free && kindGiven) item.itemKind = row.itemKind;
  // The letters belong to the car, not the item, so the last gear line that gives them wins.
  if (gear[0]) {
    RLStrCopyN(c->gearLetters, gear, sizeof c->gearLetters);
  }
  // The text comes from the definition and serves as a print format, so one that formatConversion
  // refuses is emptied; the item itself stays.
  if (cockpit_items::formatConversion(item.text) < 0) {
    RLWarning("car: a cockpit item format that cannot be printed is dropped: %.15s", item.text);
    item.text[0] = 0;
  }
}

// parseOsd picks a row by its position, so a row inserted or moved here needs new numbers in
// kCarKeywords. The four numbers in braces are the item's starting range.
const OsdRow kOsdRows[] = {
    {OsdLayout::PoseRange, 32, kOsdNeedle, 34, KindRule::Always, {2.2f, -0.0005f, -2.2f, 2.2f}},  // cockpit_rpm
    {OsdLayout::PoseRange, 33, kOsdNeedle, 34, KindRule::Always, {2.2f, -0.02f, -2.2f, 2.2f}},    // cockpit_speed
    {OsdLayout::Pose, 26, 0, 17, KindRule::Always, {0, 1.0f, 0, 999999}},                           // osd_gauge
    {OsdLayout::Range, 28, kOsdNeedle, 17, KindRule::Always, {0, 1.0f, 0, 999999}},                 // osd_rpmpin
    {OsdLayout::Range, 30, kOsdNeedle, 17, KindRule::Always, {0, 1.0f, 0, 999999}},                 // osd_spdpin
    {OsdLayout::Range, 31, kOsdNeedle, 17, KindRule::Always, {0, 1.0f, 0, 999999}},                 // osd_nospin
    {OsdLayout::Gear, 25, kOsdText, 17, KindRule::MoreThanOne, {0, 1.0f, 0, 999999}},               // osd_gear
    {OsdLayout::Text, 29, kOsdText, 17, KindRule::AnyField, {0, 1.0f, 0, 999999}},                  // osd_speed
    {OsdLayout::Text, 27, kOsdText, 17, KindRule::AnyField, {0, 1.0f, 0, 999999}},                  // osd_rpm
    {OsdLayout::Text, 22, kOsdText, 17, KindRule::AnyField, {0, 1.0f, 0, 999999}},                  // osd_nos
    {OsdLayout::Text, 23, kOsdText, 17, KindRule::AnyField, {0, 1.0f, 0, 999999}},                  // osd_turbo
    {OsdLayout::Text, 24, kOsdText, 17, KindRule::AnyField, {0, 1.0f, 0, 999999}},                  // osd_mileage
    {OsdLayout::Lamp, 34, kOsdLamp, 17, KindRule::AnyField, {0, 1.0f, 0, 999999}},                  // osd_abs
    {OsdLayout::Lamp, 35, kOsdLamp, 17, KindRule::AnyField, {0, 1.0f, 0, 999999}},                  // osd_asr
    {OsdLayout::Lamp, 36, kOsdLamp, 17, KindRule::AnyField, {0, 1.0f, 0, 999999}},                  // osd_hbrake
    {OsdLayout::Lamp, 37, kOsdLamp, 17, KindRule::AnyField, {0, 1.0f, 0, 999999}},                  // osd_emergency
    {OsdLayout::Pose, 20, 0, 49, KindRule::Always, {0, 1.0f, 0, 999999}},                           // osd_gearplate
    {OsdLayout::PoseRange, 21, 0, 49, KindRule::Always, {0, 1.0f, 0, 999999}},                      // osd_gearlever
    {OsdLayout::Free, 0, 0, 49, KindRule::Always, {0, 1.0f, 0, 999999}},                            // osd_item
};

// A table handler has no room for an extra argument, so the row number is part of the function:
// the instance for 6 serves osd_gear.
template <int Row>
void parseOsd(char* line, void* type) {
  addOsdItem(line, type, kOsdRows[Row]);
}

void parseCarMaterial(char* line, void* type) {
  car* c = open(type);
  if (!c || c->materialCount >= kMaxMaterials) return;
  MaterialDef& m = c->materials[c->materialCount++];
  int32_t ids[3] = {};
  RLScan(CfgArguments(line), "%d %d %d %f", &ids[0], &ids[1], &ids[2], &m.constant);
  m.renderType.setTyped(res::ResourceId(ids[0]), res::RESTYPE_RENDER_OBJECT);
  m.firstSound.setTyped(res::ResourceId(ids[1]), res::RESOURCE_SOUND);
  m.secondSound.setTyped(res::ResourceId(ids[2]), res::RESOURCE_SOUND);
}

void parseSteerHelp(char* line, void* type) {
  car* c = open(type);
  if (!c) return;
  float* h = c->steerHelp;
  RLScan(CfgArguments(line), "%f %f %f %f %f %f", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]);
}

void parseSteerSpeed(char* line, void* type) {
  car* c = open(type);
  if (!c) return;
  float* s = c->steerSpeed;
  // The first number goes to s[2], the other two to s[0] and s[1].
  RLScan(CfgArguments(line), "%f %f %f", &s[2], &s[0], &s[1]);
}

void parseVelFactor(char* line, void* type) {
  if (car* c = open(type)) RLScan(CfgArguments(line), "%f %f", &c->velFactor[0], &c->velFactor[1]);
}

void parseTurn(char* line, void* type) {
  car* c = open(type);
  if (!c) return;
  // Stored with the sign turned. It is turned back before the scan so that numbers left out
  // survive: after 1 2 3, a line with only 5 leaves (-5, -2, -3).
  Vec3 t = -c->turn;
  RLScan(CfgArguments(line), "%f %f %f", &t.x, &t.y, &t.z);
  c->turn = -t;
}

void parseRoll(char* line, void* type) {
  car* c = open(type);
  if (c) RLScan(CfgArguments(line), "%f %f %f %f", &c->rollGain, &c->rollBand[0], &c->rollBand[1], &c->rollBand[2]);
}

void parsePitch(char* line, void* type) {
  car* c = open(type);
  if (c) RLScan(CfgArguments(line), "%f %f %f", &c->pitchGain, &c->pitchBand[0], &c->pitchBand[1]);
}

void parseCheatControl(char* line, void* type) {
  if (car* c = open(type)) RLScan(CfgArguments(line), "%f", &c->extraGain);
}

void parseAiInfo(char* line, void* type) {
  car* c = open(type);
  if (!c) return;
  // Only the line end goes, never a letter of a last line without one.
  std::string text = CfgArguments(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  c->aiInfo = text;
}

void parseNotify(char*, void* type) {
  if (car* c = open(type)) c->carFlags |= kCarNotify;
}

void parseDirtTexture(char* line, void* type) {
  car* c = open(type);
  if (!c) return;
  const char* at = CfgArguments(line);
  int32_t id = 0, count = 0;
  at += RLScan(at, "%#%d %d", &id, &count);
  c->dirtTexture.setTyped(res::ResourceId(id), res::RESOURCE_TEXTURE);
  std::vector<int32_t> ids = readIntegers(at, count);
  // The count comes from the ids actually returned, not from the line's number, so it matches the
  // array's size.
  c->dirtTextureCount = int32_t(ids.size());
  c->dirtTextures = std::make_unique<res::ResRef[]>(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) c->dirtTextures[i].setTyped(res::ResourceId(ids[i]), res::RESOURCE_TEXTURE);
}

}  // namespace

res::ResRef* sharedCarSounds() {
  // One array for the whole program, built at the first call; callers share and may change the
  // same entries.
  static res::ResRef sounds[kSharedCarSounds];
  return sounds;
}

const float kDefaultTyre[36] = {1.4f, 0,    1.49f, -0.0005f, 15.2f, 0, 0,    0,   0,    0, 0,   8000,
                                1,    0.0015f, 0.4f, 3000,  1000,  0, 0,    0,   0,    1, 1,   1,
                                0,    0,    10,    0,       0.1f,  0, 0.5f, 0,   0,    1000, 0, 0};

// The eof row ends the table and has to stay last. A name passed to partRow has to exist in
// kPartKeywords, otherwise the keyword is accepted and does nothing, like the rows with noEffect.
// The numbers of the osd and cockpit rows are positions in kOsdRows.
const CfgKeyword kCarKeywords[] = {
    {"click", partRow("click")},
    {"body", partRow("body")},
    {"bone", partRow("bone")},
    {"noclick", partRow("noclick")},
    {"nocollision", partRow("nocollision")},
    {"buoy", partRow("buoy")},
    {"friction", partRow("friction")},
    {"flexible", partRow("flexible")},
    {"flags", partRow("flags")},
    {"lod", partRow("lod")},
    {"lods", partRow("lods")},
    {"colors", partRow("colors")},
    {"use_mesh", partRow("use_mesh")},
    {"category", partRow("category")},
    {"slot", partRow("slot")},
    {"attach", partRow("attach")},
    {"compatible", partRow("compatible")},
    {"slotdmgmode", partRow("slotdmgmode")},
    {"slotdeform", partRow("slotdeform")},
    {"slottype", partRow("slottype")},
    {"slotflags", partRow("slotflags")},
    {"slotmove", partRow("slotmove")},
    {"deform", partRow("deform")},
    {"flap", parseFlap},
    {"flapsfx", parseFlapSfx},
    {"camera", parseCamera},
    {"type", parseType},
    {"wheel_friction", parseWheelFriction},
    {"spring", parseSpring},
    {"wheel", parseWheel},
    {"wheelbones", parseWheelBones},
    {"bonepos", parseBonePos},
    {"wheelpars", parseWheelPars},
    {"skid", noEffect},
    {"wheeldeform", parseWheelDeform},
    {"arm", parseArm},
    {"hub", parseHub},
    {"instant_center", parseInstantCenter},
    {"steering", parseSteering},
    {"maxsteer", parseMaxSteer},
    {"rpm_idle", parseRpmIdle},
    {"drag", noEffect},
    {"wing", parseCarWing},
    {"center", parseCenter},
    {"rollbar", parseCarRollbar},
    {"linked", partRow("linked")},
    {"sfx_engine_up", parseEngineUp},
    {"sfx_engine_down", parseEngineDown},
    {"sfx_exhaust", parseExhaust},
    {"sfx_wreck", parseWreck},
    {"sfx_horn", parseHorn},
    {"sfx_gearchange", parseGearChange},
    {"mass", parseMass},
    {"enginepower", parseEnginePower},
    {"ratios", parseRatios},
    {"torque", parseTorque},
    {"rearendratio", parseRearEnd},
    {"brakepower", parseBrakePower},
    {"clutch", parseClutch},
    {"driver", parseDriver},
    {"controller", parseController},
    {"ext_camera", noEffect},
    {"nodriver", parseNoDriver},
    {"name", noEffect},
    {"seat", parseSeat},
    {"pedals", parsePedals},
    {"pedal", parsePedal},
    {"shifter", parseShifter},
    {"key", noEffect},
    {"handbrake", noEffect},
    {"slot_seat", parseSlotSeat},
    {"slot_pedal", parseSlotPedal},
    {"slot_hand", parseSlotHand},
    {"head_params", parseHeadParams},
    {"seat_params", parseSeatParams},
    {"cockpit_rpm", parseOsd<0>},
    {"cockpit_speed", parseOsd<1>},
    {"osd_gauge", parseOsd<2>},
    {"osd_rpmpin", parseOsd<3>},
    {"osd_spdpin", parseOsd<4>},
    {"osd_nospin", parseOsd<5>},
    {"osd_gear", parseOsd<6>},
    {"osd_speed", parseOsd<7>},
    {"osd_rpm", parseOsd<8>},
    {"osd_nos", parseOsd<9>},
    {"osd_turbo", parseOsd<10>},
    {"osd_mileage", parseOsd<11>},
    {"osd_abs", parseOsd<12>},
    {"osd_asr", parseOsd<13>},
    {"osd_hbrake", parseOsd<14>},
    {"osd_emergency", parseOsd<15>},
    {"osd_gearplate", parseOsd<16>},
    {"osd_gearlever", parseOsd<17>},
    {"osd_item", parseOsd<18>},
    {"osd_damage_slot", noEffect},
    {"stockpart", partRow("stockpart")},
    {"material", parseCarMaterial},
    {"damage", partRow("damage")},
    {"damagedef", noEffect},
    {"steerhelp", parseSteerHelp},
    {"steerspeed", parseSteerSpeed},
    {"velfactor", parseVelFactor},
    {"turn", parseTurn},
    {"roll", parseRoll},
    {"pitch", parsePitch},
    {"cheat_control", parseCheatControl},
    {"ai_info", parseAiInfo},
    {"notify", parseNotify},
    {"dirt_texture", parseDirtTexture},
    {"eof", nullptr},
};
