/*
 * Turns one step of a driver's input into steering, pedals, gear and assists for a car, and places
 * its steered wheels. car::control builds a ControlStep for a single step and runs it: inputs are
 * read through the seat's occupant, then come gearbox, shift, pedal limits, assists and at last
 * the wheels. What must last between steps, such as the stick position, the held button or the
 * smoothed steering ratio, lives in the CarInstance; the ControlStep keeps values that one stage
 * computes for a later one. A car without an occupant still passes through the same stages, with
 * no player or controller set.
 */
#include "vehicles/car_control.h"

#include <algorithm>
#include <cmath>

#include "game/game_world.h"
#include "game/ground_materials.h"
#include "game/player_kind.h"
#include "input/controller.h"
#include "input/force_feedback.h"
#include "physics/physics_node.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/driver_assists.h"
#include "vehicles/engine_state.h"
#include "vehicles/gearbox.h"
#include "vehicles/tyre_contact.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"

namespace {

constexpr float kPedalRate = 20;  // per second
constexpr float kButton = 0.1f;
constexpr float kGravity = 9.81f;
// The smallest steering change for which the wheels of an awake car are placed again.
constexpr float kPlaceSteer = 0.0002f;
constexpr float kYawBiasLimit = 0.02f;
constexpr float kHelpAngleNoGrip = 0.3f;
constexpr float kStickRow = 0.7f, kStickLane = 0.3f, kStickSnap = 0.2f, kReverseStop = -0.33f;
constexpr int32_t kNoGear = -1;
// The first row is the one at y < 0. The columns are centred at x = -1, -1/3, 1/3 and 1, so
// reverse sits alone at the far left and the place behind it is blocked.
constexpr int32_t kStickRows[2][4] = {{kReverseGear, 1, 3, 5}, {kNoGear, 2, 4, 6}};
// Indexed by the gear count: with three or four gears the stick stops at 0.33, the column of gears
// 3 and 4, and cannot reach the column of 5 and 6.
constexpr float kStickRightLimit[7] = {1, -0.33f, -0.33f, 0.33f, 0.33f, 1, 1};
constexpr float kStickRest[7] = {1, -0.33f, -0.33f, 0.33f, 0.33f, 0.33f, 0.33f};
constexpr Vec3 kNeck{0, -0.05f, 0.05f};
constexpr float kViewChange = 0.001f;

// Does not overshoot: from 0.9 towards 1 with a step of 0.2 the result is 1.
float moveTowards(float value, float target, float step) { return value + std::clamp(target - value, -step, step); }
float clampUnit(float x) { return std::clamp(x, -1.0f, 1.0f); }

// The six stick columns' index and centre.
int32_t stickColumn(float x) { return std::clamp(int32_t((x + 1.5f) * 1.5f), 0, 3); }
// Columns 0 to 3 give -1, -1/3, 1/3 and 1. stickColumn changes from one to the next at about
// -0.83, -0.17 and 0.5.
float columnCentre(int32_t column) { return -1 + float(column) * (2.0f / 3.0f); }

// A wheel counts as grounded when the ground is nearer than the suspension can reach and the tyre
// carries load.
bool onGround(const WheelState& w) {
  return w.suspension && w.suspension->maxLength > w.suspension->groundDistance && w.suspension->tyreLoad > 0;
}

const GroundMaterial* materialOf(const WheelState& w) {
  return groundMaterial(w.suspension->latched.node.get(), w.suspension->latched.material);
}

// The x where 2 B x - atan(B x) reaches tan(pi / (2 C)) in [0, 1]: the tyre's slip of
// peak force.
float peakSlip(float b, float c) {
  // c has to be above 1, since at 1 the argument reaches pi/2. The caller passes at least 1.2,
  // where the goal is tan(75 degrees), about 3.73.
  const float goal = std::tan(kPi / (2 * c));
  float x = 0.5f, step = 0.25f;
  // A bisection: the left side grows with x, so x moves up while it is below the goal and down
  // otherwise. The moves are 0.25, 0.125 and so on down to about 0.0005. If the goal is not
  // reached by 1, as with b = 0, x ends just under 1.
  for (int i = 0; i < 10; ++i) {
    x += 2 * b * x - std::atan(b * x) < goal ? step : -step;
    step *= 0.5f;
  }
  return x;
}

// One side's road effect for the force feedback.
struct RoadEffect {
  int32_t number = -1;
  float strength = 0, frequency = 0;
};

// The controller values of one step, read through the seat's player.
struct PlayerInputs {
  float steering = 0, throttle = 0, brake = 0, handbrake = 0, clutch = 0, nitro = 0, horn = 0, shift = 0, direct = 0;
  float stickX = 0, stickY = 0;
  float view[6] = {};
  float lean[2] = {};
};

// Holds references to the car and its parameters, so it must not outlive the call that made it.
// player_ and controller_ stay null unless the driver's seat is occupied, and the later stages
// test them for that reason.
class ControlStep {
public:
  ControlStep(const car& type, CarInstance& c, float dt)
      : type_(type), c_(c), p_(*c.params), s_(vehicleSettings()), dt_(dt), body_(chassisOf(c)) {}

  // The throttle and clutch are saved before seat() overwrites them. The limits come after the
  // gearbox and the shift, because those may also write the pedals and the bound has to hold for
  // the sum of all changes. The wheels are placed last, when steering and gear are settled.
  void run() {
    const float throttleAtStart = c_.throttle, clutchAtStart = c_.clutchPedal;
    seat();
    gearboxAndPedals(throttleAtStart);
    updateShift(c_, dt_, clutchAtStart);
    c_.clutchPedal = limitChange(c_.clutchPedal, clutchAtStart);
    c_.throttle = limitChange(c_.throttle, throttleAtStart);
    assists();
    wakeAndPlace();
  }

private:
  bool parked() const { return (c_.status & kStatusParked) != 0; }
  // Without this flag no shift is requested and neither the automatic gearboxes nor the automatic
  // clutch run.
  bool drivable() const { return (c_.status & kStatusHasDriverSeat) != 0; }
  // With a step of 0.01 s a pedal may move by 0.2, so full travel takes five steps.
  float limitChange(float value, float from) const {
    return std::clamp(value, from - kPedalRate * dt_, from + kPedalRate * dt_);
  }

  void request(uint32_t flags, int32_t gear) {
    if (drivable()) requestShift(p_, c_, flags, gear);
  }

  // Asks for the address of the axis value and reads through it; 0 when the player gives no
  // address. player_ must be set.
  float floatAxis(int32_t axis) const {
    AxisValueAddress query{axis, nullptr};
    return GameWorld::instance().getInfo(*player_, kInfoAxisAddress, &query) && query.value ? *query.value : 0.0f;
  }
  // The axis number goes in and the value comes back as the result. The cast to a signed number
  // keeps negative deflections: -127 becomes -1 and 127 becomes 1.
  float intAxis(int32_t axis) const {
    int32_t in = axis;
    return float(int32_t(GameWorld::instance().getInfo(*player_, kInfoAxisValue, &in))) / 127;
  }

  void readInputs(PlayerInputs& in) const {
    using namespace car_axis;
    in.steering = floatAxis(kSteering);
    in.throttle = floatAxis(kThrottle);
    in.brake = floatAxis(kBrake);
    in.handbrake = floatAxis(kHandbrake);
    in.clutch = intAxis(kClutch);
    in.nitro = intAxis(kNitro);
    in.horn = intAxis(kHorn);
    in.shift = intAxis(kSequential);
    in.direct = intAxis(kDirectGear);
    in.stickX = floatAxis(kStickX);
    in.stickY = floatAxis(kStickY);
    const int32_t viewAxes[6] = {kHeadYaw, kHeadPitch, kHeadRoll, kHeadX, kHeadY, kHeadZ};
    for (int i = 0; i < 6; ++i) in.view[i] = floatAxis(viewAxes[i]);
    in.lean[0] = intAxis(kLeanA);
    in.lean[1] = intAxis(kLeanB);
  }

  void park() {
    c_.throttle = 0;
    c_.brakePedal = 1;
    c_.handbrake = 1;
    c_.nitroControl = 0;
  }

  void clearLean() { c_.lean[0] = c_.lean[1] = c_.lean[2] = 0; }

  // There are three cases: no driver's seat, an occupied one and an empty one. An empty seat
  // releases throttle, brake and clutch but leaves handbrake and steering as they were. Parking
  // comes afterwards so that it wins over all three.
  void seat() {
    const bool hasSeat = type_.driverSeat >= 0 && type_.driverSeat < type_.seatCount;
    if (!hasSeat) {
      c_.throttle = c_.brakePedal = 0;
      c_.hornState = 0;
      clearLean();
    } else if (SeatState& seat = c_.seats[type_.driverSeat]; seat.occupant.target()) {
      player_ = &seat.occupant;
      GameWorld::instance().getInfo(seat.occupant, kInfoController, &controller_);
      readPlayer(seat);
    } else {
      c_.throttle = c_.brakePedal = c_.clutchPedal = 0;
      c_.hornState = 0;
      clearLean();
    }
    if (parked()) park();
    // A car with no integrity left rolls free: its brakes are let go unless it is parked.
    if (c_.integrity <= 0) {
      if (!parked()) c_.brakePedal = c_.handbrake = 0;
      clearLean();
    }
  }

  // The order matters: the pedals are stored before the stick, which looks at the clutch, and the
  // net values are taken after parking and steering help have had their say.
  void readPlayer(SeatState& seat) {
    PlayerInputs in;
    readInputs(in);
    // rawSteering keeps the driver's own input, since steer() goes on to change c_.steering.
    c_.rawSteering = c_.steering = in.steering;
    c_.throttle = in.throttle;
    c_.brakePedal = in.brake;
    c_.handbrake = in.handbrake;
    c_.clutchPedal = in.clutch;
    c_.nitroControl = in.nitro;
    if (c_.status & kStatusHandbrakeClutch && drivenWheelWith(&WheelState::effectiveHandbrake))
      c_.clutchPedal = std::max(c_.clutchPedal, c_.handbrake);
    stick(in.stickX, in.stickY);
    nitro();
    // Parks before netThrottle is formed, which then comes out as -1, and drops the shift input so
    // that the buttons do not change gear.
    if (parked()) {
      park();
      in.shift = 0;
    }
    horn(in.horn);
    headView(seat, in.view);
    steer();
    gearButtons(in.shift, in.direct);
    // One signed value for both pedals: throttle 0.8 with brake 0.3 gives 0.5.
    c_.netThrottle = c_.throttle - c_.brakePedal;
    c_.netSteering = c_.steering;
    c_.lean[0] = in.lean[0];
    c_.lean[1] = in.lean[1];
  }

  // Whether a driven wheel has that brake on.
  bool drivenWheelWith(float WheelState::*brake) const {
    for (int32_t i = 0; i < c_.wheelCount; ++i)
      if (c_.wheels[i].*brake > 0.01f && c_.wheels[i].driveFactor > 0.01f) return true;
    return false;
  }

  // Gear 0 is neutral. Reverse is tested apart because gearCount covers the forward gears.
  bool gearExists(int32_t gear) const { return (gear >= 0 && gear <= p_.gearCount) || gear == kReverseGear; }

  // The virtual H-shifter: y < 0 is the forward row, the lane between the rows runs
  // across the columns.
  void stick(float moveX, float moveY) {
    // Keeps the count inside the stick tables, which have entries for 0 to 6 gears.
    const int32_t count = std::clamp(p_.gearCount, 0, 6);
    const float u = std::min(1.0f, 0.5f / dt_) * s_.vstickSpring;
    float& x = c_.stickX;
    float& y = c_.stickY;
    // The stick's own spring, which acts without any input. Near a row end it pulls the stick
    // fully into gear, in the lane it pulls sideways to the resting column, and in between it
    // falls back to the lane.
    if (std::abs(y) > kStickRow) {
      y = moveTowards(y, y < 0 ? -1.0f : 1.0f, u);
    } else if (std::abs(y) < kStickLane) {
      x = moveTowards(x, kStickRest[count], u);
    } else {
      y = moveTowards(y, 0, u);
    }
    // Without a movement by the driver the spring alone must not select a gear.
    if (moveX == 0 && moveY == 0) return;
    // The region is judged by where the stick stood before this move. A push out of the lane
    // therefore selects nothing yet; the gear is requested on a later move that starts inside the
    // row.
    const float startY = y;
    y = clampUnit(y + s_.vstickSensitivity2 * moveY);
    int32_t selected = c_.gear;
    if (std::abs(startY) > kStickRow) {
      const int32_t column = stickColumn(x);
      x = columnCentre(column);
      selected = kStickRows[y < 0 ? 0 : 1][column];
    } else if (std::abs(startY) < kStickLane) {
      x += s_.vstickSensitivity * moveX;
      // With the clutch less than half pressed the stick stops at -0.33, which bars the reverse
      // column at -1.
      if (c_.clutchPedal < 0.5f) x = std::max(x, kReverseStop);
      x = std::clamp(x, -1.0f, kStickRightLimit[count]);
      // The stick can leave the lane just within 0.2 of a column's centre. At x = 0 the nearest
      // column used is the one at 0.33, 0.33 away, so y is held at 0.
      if (std::abs(x - columnCentre(stickColumn(x))) >= kStickSnap) y = 0;
      selected = 0;
    } else {
      const int32_t column = stickColumn(x);
      if (std::abs(x - columnCentre(column)) < kStickSnap) {
        x = columnCentre(column);
      } else {
        y = 0;
      }
      // Closes the places without a gear: the one behind reverse, and those above the gear count,
      // such as sixth in a five-speed box.
      const int32_t slot = kStickRows[y < 0 ? 0 : 1][column];
      if (slot == kNoGear || (slot != kReverseGear && slot > count)) y = 0;
    }
    if (selected != c_.gear && selected != kNoGear && gearExists(selected))
      request(kShiftDirect | kShiftRequestKeepLever | kShiftRequestPlayer, selected);
  }

  void nitro() {
    // Uses up nitro in proportion to time and control: a consumption of 2 at half control takes
    // 0.01 in 0.01 s. The last step may go slightly below 0, after which the level test stops it.
    if (c_.nitroControl > 0.1f && c_.nitroLevel > 0 && p_.nitroConsumption > 0 &&
        p_.nitroMinRpm < c_.engineSpeed * kRadPerSecToRpm)
      c_.nitroLevel -= p_.nitroConsumption * dt_ * c_.nitroControl;
  }

  // A counter of four states in which the odd ones mean pressed: 0, 1 on the press, 2 on the
  // release, 3 on the next press, then 0 again. An input of exactly the threshold changes nothing.
  void horn(float input) {
    const bool pressed = (c_.hornState & 1) != 0;
    if ((!pressed && input > kButton) || (pressed && input < kButton)) c_.hornState = (c_.hornState + 1) & 3;
  }

  void headView(SeatState& seat, const float* in) {
    const Vec3 angles{in[0], in[1], in[2]};
    Vec3 offset{in[3], in[4], in[5]};
    if (std::abs(angles.z) + std::abs(offset.x) + std::abs(offset.y) + std::abs(offset.z) > kViewChange) {
      Mat34 head;
      head.fromYpr(angles);
      // Turns the head about the neck instead of its own centre; without a rotation the two neck
      // terms cancel.
      offset = offset + head.rotate(kNeck) - kNeck;
      Mat34 tilt;
      tilt.fromYprValues(0, -0.4f, 0);
      offset = tilt.rotate(offset);
    }
    const float next[6] = {angles.x, angles.y, angles.z, offset.x, offset.y, offset.z};
    float change = 0;
    for (int i = 0; i < 6; ++i) change += std::abs(next[i] - seat.view[i]);
    // The comparison is with the last stored view, not the last input, so a slow drift adds up
    // until it passes the limit and is stored. Smaller changes do not mark the state as changed.
    if (change <= kViewChange) return;
    std::copy(next, next + 6, seat.view);
    c_.status |= kStatusStateChanged;
  }

  void steer() {
    const bool analog = controller_ && controller_->isAxisAnalog(car_axis::kSteering);
    const float strength = analog ? p_.steerHelpB : p_.steerHelpA;
    if (body_) {
      v_ = toBodyFrame(*body_, chassisVelocity(c_));
      omega_ = toBodyFrame(*body_, chassisAngularVelocity(c_));
    }
    // The angle between the car's heading and its motion. The added 1 keeps it calm near
    // standstill: 1 sideways at 10 forwards gives atan(1/11), about 0.09.
    beta_ = std::atan2(v_.x, std::abs(v_.z) + 1);
    // Comes before the help, which corrects the steering that the ratio has already scaled.
    if (s_.tuneSteeringRatio && controller_) steeringRatio();
    const float s2 = type_.steerHelp[1];
    // A controller alone is reason enough to go in, since the force feedback is worked out there
    // too; steerHelp() tests the strength again before it corrects anything.
    if ((!(c_.status & kStatusNoSteerHelp) && strength > 0 && s2 > 0) || controller_) {
      steerHelp(strength);
    } else {
      c_.steerHelpTarget = c_.steering;
      c_.meanSteerAngle = c_.steerHelpCorrection = 0;
    }
  }

  void steeringRatio() {
    const float m = p_.maxSteer, k = p_.steeringWheelTurn;
    const float he = s_.steerControllerRange / 2 * controller_->getAxisExponent(car_axis::kSteering);
    // Falls from 1 to 0 as the slip angle grows to the full lock, so a sliding car gets back the
    // ratio it has at low speed.
    const float slip = m > kNoSteerAngle ? std::max(0.0f, 1 - std::abs(beta_) / m) : 0;
    const float moving = std::max(0.0f, (-v_.z - s_.steerControllerMinSpeed) / s_.steerControllerRefSpeed);
    const float x = std::min(1.0f, slip * moving);
    // Eases in and out between 0 and 1: x = 0.5 gives 0.5, with no slope at either end.
    const float s = (3 - 2 * x) * x * x;
    // With s at 0 the target is steeringLock itself; with s at 1 it is steeringLock * he / k.
    const float target = s_.steeringLock * he / (he + s * (k - he));
    // The share of the gap closed in this step, held at 1 so that a step longer than the smoothing
    // time does not overshoot.
    const float f = std::min(1.0f, dt_ / s_.steeringRatioSmoothing);
    c_.steeringRatio += (target - c_.steeringRatio) * f;
    c_.steeringOffset +=
        ((1 - c_.steeringRatio) * c_.feedback.aligningAngle * s_.steeringRangeCentering - c_.steeringOffset) * f;
    c_.steering = clampUnit(c_.steering * c_.steeringRatio + c_.steeringOffset);
  }

  void steerHelp(float a) {
    const float m = p_.maxSteer, s1 = type_.steerHelp[0], s2 = type_.steerHelp[1];
    const float yawRate = omega_.y;
    // The strength scales the speed, so half the help starts at twice the speed. Squares are
    // compared, and the root is taken further down where it is needed.
    const float t = a * a * v_.z * v_.z;
    if (!((t > s1 * s1 && v_.z < 0) || controller_)) return;
    // Worked out even where no correction follows, because the force feedback measures its own
    // angles against it.
    helpAngle_ = peakSteerAngle();
    meanSteerAngle();
    if (t > s1 * s1 && a > 0 && v_.z <= 0 && m > kNoSteerAngle) {
      // Fades the help in between the two speeds: with s1 = 5 and s2 = 15 a scaled speed of 10
      // gives 0.5.
      const float x = t >= s2 * s2 ? 1 : (std::sqrt(t) - s1) / (s2 - s1);
      const float w = std::min(1.0f, std::abs(c_.meanSteerAngle + beta_) / 0.05f);
      const float raw = c_.rawSteering;
      // With the wheel centred the target is the self-steering part alone. At full input that part
      // is halved and the whole peak angle is added. Dividing by the lock turns the angle into a
      // steering value.
      const float target = ((1 - 0.5f * std::abs(raw)) *
                                (0.5f * c_.feedback.aligningAngle - yawRate * s_.steerhelpTurnScale) +
                            raw * helpAngle_) /
                           m;
      const float correction = (target - c_.steering) * w * x;
      c_.steering = clampUnit(c_.steering + correction);
      c_.steerHelpTarget = target;
      c_.steerHelpCorrection = correction;
    }
    // A small steer against the yaw: a yaw rate of 0.1 with a lock of 0.5 gives -0.05, which is
    // cut to -0.02.
    c_.yawSteerBias = m > kNoSteerAngle ? std::clamp(-0.5f * yawRate * 0.5f / m, -kYawBiasLimit, kYawBiasLimit) : 0;
    // Comes last, since it reads the correction and the yaw bias set above.
    if (controller_) forceFeedback();
  }

  // The load-weighted slip angle of peak force of the steered tyres, with the oversteer
  // allowance, within the lock.
  float peakSteerAngle() const {
    float weighted = 0, loads = 0;
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      const WheelState& w = c_.wheels[i];
      if (w.steerFactor <= 0 || !onGround(w)) continue;
      const GroundMaterial* material = materialOf(w);
      if (!material) continue;
      TyreTable table;
      selectTyreTable(material, w, table);
      const float g = softClamp(w.suspension->tyreLoad, table[11], table[14]);
      const float shape = std::max(1.2f, table[0]);
      const float scale = table[2] * shape;
      const float b = scale != 0 ? w.slip.corneringStiffness / scale : 0;
      weighted += g * peakSlip(b, shape);
      loads += g;
    }
    // With next to no load on the steered wheels there is no usable mean, and a fixed angle takes
    // its place.
    const float j = loads >= 1 ? weighted / loads * s_.steerhelpOversteer : kHelpAngleNoGrip;
    return std::min(j, p_.maxSteer);
  }

  void meanSteerAngle() {
    float sum = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      if (c_.wheels[i].steerFactor <= 0) continue;
      sum += c_.wheels[i].steerAngle;
      ++n;
    }
    // Averages with the value of the step before: a steady 0.2 starting from 0 gives 0.1, then
    // 0.15. Without a steered wheel the old value stays.
    if (n > 0) c_.meanSteerAngle = (sum / float(n) + c_.meanSteerAngle) * 0.5f;
  }

  void forceFeedback() {
    const float m = p_.maxSteer;
    const float mass = body_ ? float(ode_ext::mass(body_->anyBody()).mass) : 0;
    float loadSum = 0, weightSum = 0, gripSum = 0;
    int32_t count = 0;
    RoadEffect road[2];
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      const WheelState& w = c_.wheels[i];
      if (w.steerFactor == 0 || !onGround(w)) continue;
      const GroundMaterial* material = materialOf(w);
      if (!material) continue;
      TyreTable table;
      selectTyreTable(material, w, table);
      const float load = w.suspension->tyreLoad;
      const float q = table[11] > 0 ? std::min(1.0f, load / table[11]) : 1;
      const float slide = std::abs(w.slip.contactSpeed);
      // Falls from 1 for a tyre that does not slide to 0.5 at a contact speed of 1.
      const float weight = 1 / (slide + 1);
      loadSum += q * load;
      weightSum += weight;
      ++count;
      gripSum += table[2] * weight * load;
      if (material->ffEffect >= 0) {
        const float f1 = material->ffParams[1], f2 = material->ffParams[2], f3 = material->ffParams[0];
        // One effect a side, so a later wheel on the same side replaces an earlier one. The
        // strength is 0 without sliding and reaches half of f2 * q when the slide equals f3.
        road[w.mount.x < 0 ? 0 : 1] = {material->ffEffect, (1 - f3 / (slide + f3)) * f2 * q, f1 * slide};
      }
    }
    // The forces below are divided by the mass; without one the controller keeps what it was last
    // given.
    if (mass <= 0) return;
    const float grip = gripSum / kGravity * (1 / mass);
    // 0 while the tyres hardly slide, with a mean weight of 0.9 or more, and rising towards 1 as
    // the weight falls to 0. With no wheel on the ground it is 0 as well.
    const float speedFactor = std::max(0.0f, 0.9f - (count > 0 ? weightSum / float(count) : 1)) * 1.1111112f;
    const SteeringFeedback& fb = c_.feedback;
    const float a0 = fb.aligningAngle + c_.yawSteerBias * 0.2f * m;
    const float centre = c_.steering * m - a0;
    float peak = helpAngle_;
    const float d = std::abs(fb.aligningWeight) / std::max(0.01f, std::abs(centre) / (0.5f * peak));
    peak = std::max(peak, 0.1f);
    const bool steers = m > kNoSteerAngle;
    c_.centreAngle = steers ? (0.5f * centre + a0) / m : 0;
    const float r = std::abs(centre) / peak;
    // Rises to 1 at r = 0.8 and falls back to 0 at 1.8; both 0.4 and 1.3 give 0.5.
    const float tent = r > 1.8f ? 0 : (r < 0.8f ? r / 0.8f : (1.8f - r) / (1.8f - 0.8f));
    c_.aligningForce = speedFactor * loadSum * tent;
    if (loadSum / mass > 0.001f && d > 0.0001f) {
      c_.ffCentre = steers ? a0 / m : 0;
      c_.ffStrength = d * speedFactor / mass;
      c_.ffOffset = (fb.rackForce * 5 - fb.suspensionRackForce * 10) / mass;
    } else {
      c_.ffCentre = c_.ffStrength = c_.ffOffset = 0;
    }
    c_.ffCentre = clampUnit(c_.ffCentre);
    // Undoes the steering ratio, offset and correction, so that the centre is given in the
    // controller's own travel and not in that of the road wheels.
    const float position = clampUnit((c_.ffCentre - c_.steerHelpCorrection - c_.steeringOffset) / c_.steeringRatio);
    const float speed = length(v_);
    const float* ss = type_.steerSpeed;
    // The axis is fastest at standstill, ss[2], and falls to (1 - ss[1]) * ss[2] at the speed
    // ss[0] and above.
    controller_->setAxisSpeed(car_axis::kSteering, (1 - ss[1] * std::min(1.0f, speed / ss[0])) * ss[2]);
    controller_->setAxisForce(car_axis::kSteering, position, c_.ffStrength, 2 * grip + 0.05f, c_.ffOffset);
    const int32_t device = controller_->forceDevice(car_axis::kSteering);
    if (device >= 0) effects(device, road);
  }

  void effects(int32_t device, const RoadEffect* road) const {
    ForceFeedback& ff = ForceFeedback::instance();
    const float scale = GameWorld::instance().timeScale();
    const float rpm = c_.engineSpeed * kRadPerSecToRpm * scale;
    float y = (std::abs(c_.throttle) + 1) * 0.5f;
    if (rpm > 7000) {
      y = 0;
    } else if (rpm > 2000) {
      // Fades the engine's shake out between 2000 and 7000 rpm: 4500 leaves half of it.
      y *= 1 - (rpm - 2000) * 0.0002f;
    }
    y *= 0.3f;
    // Two pulses a revolution: 3000 rpm gives a frequency of 100.
    if (y > 0 && rpm > 0) ff.setEffect(device, kEngineEffect, 0, 0, y, rpm / 60 * 2);
    // With different grounds left and right, either side plays its own effect with opposite signs.
    // On the same ground one centred effect carries the sum.
    if (road[0].number != road[1].number) {
      for (int side = 0; side < 2; ++side) {
        const RoadEffect& e = road[side];
        if (e.number < 0 || e.strength <= 0.001f || e.frequency <= 0.001f) continue;
        ff.setEffect(device, e.number, side == 0 ? e.strength : -e.strength, 0, e.strength, e.frequency * scale);
      }
    } else if (road[0].number >= 0) {
      const float sum = road[0].strength + road[1].strength;
      // The frequency is weighted by strength: 0.2 at 10 and 0.6 at 30 give 25. The test also
      // keeps the division off a sum of 0.
      if (sum > 0)
        ff.setEffect(device, road[0].number, 0, 0, sum,
                     (road[0].strength * road[0].frequency + road[1].strength * road[1].frequency) / sum);
    }
  }

  void gearButtons(float shift, float direct) {
    // During a shift the next request counts from the gear being engaged, so a second press up
    // while going from 2 to 3 asks for 4.
    const int32_t g = c_.shiftEndTime >= 0 ? c_.targetGear : c_.gear;
    // Allows one request a press; the flag is cleared when the input is back within the threshold.
    const bool held = (c_.status & kStatusShiftButtonHeld) != 0;
    if (shift > kButton && !held) {
      c_.status |= kStatusShiftButtonHeld;
      if (p_.gearCount > 0) {
        // Neutral lies between reverse and first: up from reverse goes to neutral, and down from
        // neutral goes to reverse.
        if (g == kReverseGear) {
          request(kShiftRequestPlayer | kShiftToNeutral, 0);
        } else if (g < p_.gearCount) {
          request(kShiftRequestPlayer | kShiftUp, g + 1);
        }
      }
    } else if (shift < -kButton && !held) {
      c_.status |= kStatusShiftButtonHeld;
      if (p_.gearCount > 0) {
        if (g == 0) {
          request(kShiftRequestPlayer | kShiftDown, kReverseGear);
        } else if (g == 1) {
          request(kShiftRequestPlayer | kShiftToNeutral, 0);
        } else if (g != kReverseGear) {
          request(kShiftRequestPlayer | kShiftDown, g - 1);
        }
      }
    } else if (std::abs(shift) <= kButton) {
      c_.status &= ~kStatusShiftButtonHeld;
    }
    // Acts on a change of the input alone, so a selector left in place does not fight a gear
    // chosen by other means.
    if (direct == c_.directGearInput) return;
    c_.directGearInput = direct;
    // Spreads the input over seven places and rounds: 0.43 gives 3.01 + 0.5 and so gear 3.
    const int32_t wanted = std::min(kReverseGear, int32_t(direct * 7 + 0.5f));
    if (wanted == c_.gear || !gearExists(wanted)) return;
    request(kShiftRequestPlayer | (wanted == 0 ? kShiftToNeutral : 0) | (c_.gear < wanted ? kShiftUp : 0), wanted);
  }

  void gearboxAndPedals(float throttleAtStart) {
    if (drivable()) {
      // All mode bits together are a third automatic mode. With none of them set the driver shifts
      // himself and gets the shift light.
      switch (c_.status & kStatusGearboxModes) {
        case kStatusGearboxA:
          autoGearboxA(type_, c_, dt_, throttleAtStart);
          break;
        case kStatusGearboxB:
          autoGearboxB(type_, c_, dt_, throttleAtStart);
          break;
        case kStatusGearboxModes:
          autoGearboxC(type_, c_, dt_, throttleAtStart);
          break;
        default:
          shiftLight();
          break;
      }
    }
    // Opens the clutch over the second half of the brake's travel: a pedal at 0.75 gives a clutch
    // of 0.5. A clutch already pressed further stays.
    if (c_.status & kStatusBrakeClutch && c_.brakePedal > 0.5f && drivenWheelWith(&WheelState::effectiveBrake))
      c_.clutchPedal = std::max(c_.clutchPedal, (c_.brakePedal - 0.5f) * 2);
    if (c_.status & kStatusAutoClutch && drivable()) autoClutch(type_, c_, dt_);
    if (c_.status & kStatusAutoHandbrake && player_ && length(chassisVelocity(c_)) < 1 && c_.throttle < 0.1f &&
        c_.brakePedal < 0.1f)
      c_.handbrake = 1;
  }


  void shiftLight() {
    // Taken from the driveshaft and not from the engine, so a slipping clutch does not upset the
    // advice. At the limiter and above the torque counts as 0.
    const float rpm = c_.driveshaftSpin * c_.gearRatio * p_.finalDrive * kRadPerSecToRpm;
    const float torque = rpm < p_.revLimit ? engineTorque(rpm, c_, 1, dt_) : 0;
    if (shiftAdvice(c_, rpm, torque, dt_)) {
      c_.status |= kStatusShiftLight;
    } else {
      c_.status &= ~kStatusShiftLight;
    }
  }

  void assists() {
    // Cleared first, so that the two flags tell about this step and not an earlier one.
    c_.status &= ~(kStatusAntiLockActed | kStatusTractionActed);
    if (c_.status & kStatusAbs) {
      antiLockBrakes(c_);
    } else {
      brakeDistribution(c_);
    }
    if (c_.status & kStatusAsr) tractionControl(c_);
    if (c_.status & kStatusEsp) stabilityControl(c_);
  }

  void wakeAndPlace() {
    // A resting car stays so while its body sleeps and neither steering nor gear has changed.
    // Otherwise it is woken and its wheels are placed, even for a steering change below the limit
    // used for an awake car.
    if (c_.status & kStatusAtRest) {
      const bool asleep = !body_ || PhysicsNode::isDisabled(body_);
      if (asleep && std::abs(c_.steering - c_.steeringTarget) <= kWakeSteer && c_.gear == c_.gearAtRest) return;
      c_.status = (c_.status & ~kStatusAtRest) | kStatusWoken;
      if (body_) PhysicsNode::markTree(body_);
    } else if (std::abs(c_.steeringTarget - c_.steering) <= kPlaceSteer) {
      return;
    }
    type_.applySteering(c_);
    // Remembers the steering that the wheels now stand at; the next step measures its change from
    // here.
    c_.steeringTarget = c_.steering;
  }

  const car& type_;
  CarInstance& c_;
  const CarParams& p_;
  const VehicleSettings& s_;
  const float dt_;
  PhysicsNode* body_;
  const res::ResRef* player_ = nullptr;
  Controller* controller_ = nullptr;
  Vec3 v_{}, omega_{};
  float beta_ = 0;
  // Stands until steerHelp() works out the angle for this step.
  float helpAngle_ = kPi;
};

}  // namespace

void car::control(GameTypeInstance* instance, float dt) {
  auto* c = static_cast<CarInstance*>(instance);
  // The negated comparison turns away a step that is not a number as well as 0 and below; the
  // stick and the smoothing rely on a positive one.
  if (c->status & kStatusHibernated || !c->wheels || !c->params || !(dt > 0)) return;
  ControlStep(*this, *c, dt).run();
}

void car::applySteering(CarInstance& c) const {
  const CarParams& p = *c.params;
  const float m = p.maxSteer;
  const float a = (c.steering + c.yawSteerBias) * m;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    WheelState& w = c.wheels[i];
    if (!w.suspension) continue;
    float angle = 0;
    // Near straight ahead the wheels get angle 0, which also keeps a vanishing tangent out of the
    // division below.
    if (std::abs(m * c.steering) > 0.001f) {
      if (p.ackermann == 0) {
        angle = w.steerFactor * a;
      } else {
        // e is the distance to the turning centre. With ackermann 2.5 and a = 0.4 it is about 5.9,
        // so a wheel at x = 0.75 turns by 0.36 and one at -0.75, nearer the centre, by 0.45. For a
        // negative e the signs are mirrored.
        const float e = p.ackermann / std::tan(a), x = w.mount.x;
        angle = e > 0 ? w.steerFactor * std::atan2(p.ackermann, e + x)
                      : -w.steerFactor * std::atan2(p.ackermann, -e - x);
      }
    }
    w.steerAngle = angle;
    // The probe's frame is the hub's: it turns with the wheel.
    if (angle == 0) {
      w.linkOrientation = w.orientation;
    } else {
      Mat34 turn;
      turn.fromYpr({angle, 0, 0});
      w.linkOrientation.mul(w.orientation, turn);
    }
    w.suspension->setMount(nullptr, &w.linkOrientation);
  }
  c.status |= kStatusSuspensionMoved;
}
