/*
 * Turns a line of text into an action on one car. The first word is looked up in the command name
 * table, and the index found picks the operation from a table of the same order; that operation
 * gets the whole text and scans its own arguments past the word. Operations change the car state
 * c_ and its params, read the definition in type_, and call car_hooks for figures, wheels and
 * paint. Seat commands meet in seatEnter, seatExit and seatMove, which recount the seats, while
 * views are built by showView and taken down by dropView. Paired add and rem commands keep the
 * car's lists of lights, wings, rollbars, linked elements and moving slots.
 */
#include "vehicles/car_commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>

#include "game/body_state.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/camera_kind.h"
#include "game/player_kind.h"
#include "input/controller.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/math.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/sorted_string_table.h"
#include "platform/strings.h"
#include "render/scene/gfx_engine.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"
#include "vehicles/aerodynamics.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_control.h"
#include "vehicles/car_hooks.h"
#include "vehicles/car_type.h"
#include "vehicles/gearbox.h"
#include "vehicles/part_slots.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_helpers.h"
#include "vehicles/vehicle_instances.h"

namespace {

// Room for 63 characters and the terminator, so it has to change together with the "%63s" in run.
constexpr size_t kCommandWordSize = 64;
// Goes with the "%32s" in pickup: 32 characters and the terminator.
constexpr size_t kPickupKindSize = 33;
// In commands that take a seat, a number above this is the id of the occupant to look for, and a
// number up to it is a seat index.
constexpr uint32_t kFirstOccupantId = 0x10000;
constexpr int32_t kDefaultPriority = 6;
// A cockpit camera whose view switches the driver figure.
constexpr uint32_t kCameraFigureView = 0x4;
constexpr uint32_t kLightRandom = 0x8, kLightIndicators = 0x30, kLightShown = 0x40;
constexpr uint32_t kLinkedAxisX = 0x10, kLinkedAxisY = 0x20, kLinkedAxisZ = 0x40, kLinkedNegated = 0x80;
constexpr uint32_t kBrakeDiscColour = 0xff000000u;
// hibernate and dehibernate both walk this one array, so the car is registered again on the same
// lists it was taken from.
constexpr int32_t kCallbackLists[] = {8, 9, 28};
constexpr float kAnchorStiffness = 3000, kAnchorDamping = 500;
constexpr Vec3 kAnchorPoint{0, 0.1f, 0};

void setNodeById(res::ResRef& handle, int32_t id, uint32_t type = 0) { handle.setNode(nodeById(id, type)); }

void setHidden(const res::ResRef& handle, bool hidden) {
  res::ResourceNode* node = handle.target();
  if (!node) return;
  if (hidden) {
    node->setFlags(res::RIF_INVISIBLE);
  } else {
    node->clearFlags(res::RIF_INVISIBLE);
  }
}

res::RenderInstancePart* renderPart(const res::ResRef& handle) {
  return res::partOf<res::RenderInstancePart>(handle, res::LOCK_DEFAULT);
}

// The length of the text's first word; the word is read only when it fits.
size_t firstWordLength(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  size_t n = 0;
  while (text[n] && !std::isspace(static_cast<unsigned char>(text[n]))) ++n;
  return n;
}

// The drive accumulator and the contact values of the wheel's link.
void clearAccumulators(WheelState& w) {
  w.spinSpeed = 0;
  if (WheelPhysics* link = w.suspension.get()) {
    link->tyreLoad = link->tyreDeflection = link->axialForce = link->impact = 0;
    link->stopForce = link->antiRollForce = link->previousAxialVelocity = 0;
  }
}

// The spring is fetched and detached while the link to it still stands; only then are the link and
// the pointer dropped. start calls this whether or not an anchor was set.
void releaseStopAnchor(CarInstance& c) {
  if (Spring* spring = c.stopAnchor()) spring->detach();
  RefLink::detach(&c.stopAnchorLink);
  c.stopAnchorSpring = nullptr;
}

// A seat's attachments are destroyed as game objects, not merely let go, and each handle ends up
// empty so the seat can take new ones.
void destroyAttachments(SeatState& seat) {
  for (res::ResRef& a : seat.attachments) {
    if (a) GameRef::destroy(a);
    a.release();
  }
}

// Walks the list from the front and returns the first match, or null, so of several equal records
// the oldest appended one is found. Callers that delete the result do no unlinking themselves;
// they depend on the record's destructor to take it off the list.
template <typename Record, typename Match>
Record* findRecord(IntrusiveList& list, Match match) {
  for (IntrusiveListNode* at = list.first(); at; at = list.next(at))
    if (match(*static_cast<Record*>(at))) return static_cast<Record*>(at);
  return nullptr;
}

// Queues a detach for each of the two bones that exists, so an instance with one or neither of
// them is accepted.
void detachBones(const res::ResRef& handle) {
  res::RenderInstancePart* instance = renderPart(handle);
  if (!instance) return;
  for (const char* name : {"bone00", "bone01"})
    if (res::BoneRecord* bone = instance->findBone(name)) instance->queueBoneAttach(bone, nullptr);
}

}  // namespace

// Ties the body to the world at the place where it stands now: one end of the spring is a point
// fixed on the body, the other the same point in world space, held by the physics world's root.
// The old anchor is let go first, so there is one at a time. Without a top body nothing changes,
// and an existing anchor stays.
void renewStopAnchor(CarInstance& c) {
  PhysicsNode* top = topBody(c);
  if (!top) return;
  const Vec3 at = top->localToWorld(&kAnchorPoint);
  releaseStopAnchor(c);
  auto* spring = new Spring(top, kAnchorPoint, PhysicsWorld::instance().root, at, kAnchorStiffness, kAnchorDamping, 0);
  c.stopAnchorSpring = spring;
  RefLink::attach(&c.stopAnchorLink, &spring->backLinks);
}

// Searches the seats in a circle from start, in the direction of step, and returns the first one
// held by id, or -1 after a full round. An id of 0 asks for an empty seat instead, so callers that
// mean a real occupant must turn 0 away first. A start outside the range wraps to the other end.
int32_t findSeat(const car& type, const CarInstance& c, uint32_t id, int32_t start, int32_t step) {
  const int32_t count = type.seatCount;
  if (count <= 0) return -1;
  if (start >= count) start = 0;
  if (start < 0) start = count - 1;
  int32_t seat = start;
  do {
    const res::ResourceNode* occupant = c.seats[seat].occupant.target();
    if (id == 0 ? !occupant : occupant && occupant->id() == id) return seat;
    // Adding count keeps the sum from going negative when stepping back: with 4 seats, seat 0 and
    // step -1 give (0 - 1 + 4) % 4 = 3.
    seat = (seat + step + count) % count;
  } while (seat != start);
  return -1;
}

#define CRVN_CAR_COMMAND_HANDLER(name, operation) &CarCommands::operation,
// Built from the same macro list as the commands, so a handler's position is its command index.
// The assertion in run checks the number of entries, not their order; the name table must follow
// the same order.
const CarCommands::Handler CarCommands::kHandlers[] = {CRVN_CAR_COMMANDS(CRVN_CAR_COMMAND_HANDLER)};
#undef CRVN_CAR_COMMAND_HANDLER

// Returns 1 when the word named a command and its operation was called, and 0 otherwise. The 1
// says nothing about the outcome: an operation that finds its arguments unusable just returns.
int32_t CarCommands::run(const char* text) {
  static_assert(std::size(kHandlers) == kCarCommandCount, "every command has its operation");
  // An over-long word names no command; it is never cut to one that does.
  if (firstWordLength(text) >= kCommandWordSize) return 0;
  char word[kCommandWordSize] = {};
  RLScan(text, "%63s", word);
  const int32_t id = carCommandNames().find(word, false);
  if (id < 0 || id >= kCarCommandCount) return 0;
  (this->*kHandlers[id])(text);
  return 1;
}

// Accepts a seat index or an occupant id and returns a valid seat index, or -1. The comparison is
// unsigned, so a negative number counts as a large id and goes through the search rather than the
// index check.
int32_t CarCommands::seatOf(int32_t value) const {
  if (uint32_t(value) > kFirstOccupantId) return findSeat(type_, c_, uint32_t(value));
  return value >= 0 && value < type_.seatCount ? value : -1;
}

// Seats.

void CarCommands::recountSeats() {
  // A mismatch means that at least one seat has a camera and the number of seats with an occupant
  // differs from the number with a camera. With two occupants and one camera it is set; with two
  // occupants and no camera it is not. lastFull ends as the highest seat that has both.
  int32_t occupied = 0, withCamera = 0, lastFull = -1;
  for (int32_t i = 0; i < type_.seatCount; ++i) {
    const SeatState& s = c_.seats[i];
    occupied += bool(s.occupant);
    withCamera += bool(s.camera);
    if (s.occupant && s.camera) lastFull = i;
  }
  c_.seatMismatch = withCamera > 0 && occupied != withCamera;
  // Without a mismatch, lastFullSeat and pendingSeat keep their earlier values, so read them only
  // while seatMismatch is set.
  if (!c_.seatMismatch) return;
  c_.lastFullSeat = lastFull;
  c_.pendingSeat = -1;
}

// Expects the seat's occupant and camera handles to be filled in already, as activate does,
// because the recount reads them.
void CarCommands::seatEnter(int32_t seat) {
  car_hooks::seatFigureSetup(type_, c_, seat);
  recountSeats();
  type_.updateSeatOwner(c_);
}

// Empties a seat. What needs the old handles comes first: the controller is asked for through the
// occupant, and the figure is removed by its hook before its handle goes. Only then can the
// recount see the seat as empty.
void CarCommands::seatExit(int32_t seat) {
  SeatState& s = c_.seats[seat];
  // The leaving player's wheel is let go: free and without force.
  Controller* controller = nullptr;
  if (s.occupant && GameWorld::instance().getInfo(s.occupant, kInfoController, &controller) && controller) {
    controller->setAxisSpeed(car_axis::kSteering, 1.0f);
    controller->setAxisForce(car_axis::kSteering, 0, 0, 0.05f, 0);
  }
  if (s.camera) GameWorld::instance().getInfo(s.camera, kInfoCameraRender, nullptr);
  s.occupant.release();
  s.camera.release();
  if (s.figure) car_hooks::figureRemove(type_, c_, seat);
  s.figure.release();
  s.osd.release();
  destroyAttachments(s);
  recountSeats();
  // If the departure leaves occupants and cameras unequal, the figure of the last seat that still
  // has both is set up again.
  if (c_.seatMismatch && c_.lastFullSeat >= 0) car_hooks::seatFigureSetup(type_, c_, c_.lastFullSeat);
  type_.updateSeatOwner(c_);
}

void CarCommands::seatMove(int32_t from, int32_t to) {
  // Moving a seat onto itself would release what it just moved.
  if (from == to) return;
  SeatState& a = c_.seats[from];
  SeatState& b = c_.seats[to];
  // Each handle is copied to the new seat and then released on the old one, so whatever the new
  // seat held in these handles is replaced. moveOccupant passes a seat without an occupant as the
  // target.
  for (auto handle : {&SeatState::occupant, &SeatState::camera, &SeatState::figure, &SeatState::viewCamera,
                      &SeatState::viewport, &SeatState::osd}) {
    (b.*handle).setNode((a.*handle).target());
    (a.*handle).release();
  }
  b.viewCameraIndex = a.viewCameraIndex;
  a.viewCameraIndex = -1;
  for (int i = 0; i < kFigureTargets; ++i) {
    b.targets[i].figure.setNode(a.targets[i].figure.target());
    b.targets[i].record = a.targets[i].record;
    a.targets[i].figure.release();
    a.targets[i].record = nullptr;
  }
  // Attachments do not travel with the occupant; those of the old seat are destroyed here.
  destroyAttachments(a);
  // The view is rebuilt because the camera that came along belongs to the old seat. dropView needs
  // the moved camera and viewport to take them out of the engine, but it also releases the
  // viewport handle, so the viewport is held in a local handle and put back. The new view opens
  // with the first camera of the new seat.
  if (b.viewport) {
    res::ResRef viewport;
    viewport.setNode(b.viewport.target());
    dropView(to);
    b.viewport.setNode(viewport.target());
    showView(to, 0, kDefaultPriority);
  }
  recountSeats();
  car_hooks::seatFigureSetup(type_, c_, to);
  type_.updateSeatOwner(c_);
}

// Undoes showView: the camera is deactivated and then removed from its viewport, using ids read
// before the handles are released. A seat without a view camera skips the engine calls but still
// loses its viewport handle and its attachments.
void CarCommands::dropView(int32_t seat) {
  SeatState& s = c_.seats[seat];
  if (s.viewCamera) {
    GfxEngine& gfx = GfxEngine::instance();
    const int32_t viewport = s.viewport ? int32_t(s.viewport.target()->id()) : 0;
    const uint32_t camera = s.viewCamera.target()->id();
    gfx.deactivateViewportCamera(viewport, camera);
    gfx.removeViewportCamera(viewport, camera);
  }
  s.viewCamera.release();
  s.viewCameraIndex = -1;
  s.viewport.release();
  destroyAttachments(s);
}

// Needs the seat's viewport handle to be set beforehand. The camera number counts within the
// seat's own list and is clamped to it, and the list entry gives the index into the car's cameras:
// with 3 cameras, number 7 picks the last one and -2 the first.
void CarCommands::showView(int32_t seat, int32_t cameraNumber, int32_t priority) {
  SeatState& s = c_.seats[seat];
  const SeatDef& def = type_.seats[seat];
  int32_t index = -1;
  if (def.cameraCount > 0) index = def.cameras[std::clamp(cameraNumber, 0, def.cameraCount - 1)];
  if (index >= 0 && index < kMaxCameras && c_.cameraObjects[index]) {
    s.viewCamera.setNode(c_.cameraObjects[index].target());
    s.viewCameraIndex = index;
  }
  // If no camera object was found above, a view camera already in the seat is still used; without
  // any camera, or without a viewport, nothing is shown.
  if (!s.viewCamera || !s.viewport) return;
  GfxEngine& gfx = GfxEngine::instance();
  const int32_t viewport = int32_t(s.viewport.target()->id());
  const uint32_t camera = s.viewCamera.target()->id();
  gfx.addViewportCamera(viewport, camera, gfx.settings().dynamicEnvmap, gfx.settings().postFX);
  gfx.activateViewportCamera(viewport, camera, priority, 0);
  if (!(c_.status & kStatusGhost) && seat != 1 && index >= 0 && (c_.params->cameras[index].option & kCameraFigureView))
    car_hooks::figureViewSwitch(type_, c_, 2.0f);
}

void CarCommands::render(const char* text) {
  int32_t viewport = 0, seatValue = 0, cameraNumber = 0, priority = kDefaultPriority;
  RLScan(text, "%*s %d %d %d %d", &viewport, &seatValue, &cameraNumber, &priority);
  const int32_t seat = seatOf(seatValue);
  if (seat < 0 || viewport == 0) return;
  // The old view must go before the viewport handle is overwritten, since dropView reads the old
  // viewport's id from it.
  if (c_.seats[seat].viewCamera) dropView(seat);
  setNodeById(c_.seats[seat].viewport, viewport, res::RESTYPE_MAX);
  showView(seat, cameraNumber, priority);
}

// A seat value other than 0 drops that seat's view and ignores the viewport. With 0 the viewport
// decides: each seat showing on it is dropped, and viewport 0 drops every seat. Seat index 0
// therefore can't be named on its own here; its occupant's id can.
void CarCommands::hide(const char* text) {
  int32_t viewport = 0, seatValue = 0;
  RLScan(text, "%*s %d %d", &viewport, &seatValue);
  int32_t resolved = seatValue;
  if (seatValue != 0) {
    resolved = seatOf(seatValue);
    if (resolved >= 0) dropView(resolved);
  } else {
    for (int32_t i = 0; i < type_.seatCount; ++i) {
      const res::ResourceNode* own = c_.seats[i].viewport.target();
      if (viewport == 0 || (own && own->id() == res::ResourceId(viewport))) dropView(i);
    }
  }
  // The blur of the view that went must not carry into the next one.
  GfxEngine::MotionBlur& blur = GfxEngine::instance().motionBlur;
  blur.strengthA = blur.strengthB = 0;
  // Seat 1 is left out here just as in showView, so the figure is restored only where a view could
  // have switched it. A seat value of 0 or an unresolved seat also restores it.
  if (!(c_.status & kStatusGhost) && resolved != 1) car_hooks::figureRestore(type_, c_);
}

void CarCommands::activate(const char* text) {
  int32_t occupant = 0, cameraObject = 0, ignored = 0;
  RLScan(text, "%*s %d %d %d", &occupant, &cameraObject, &ignored);
  // An occupant already in the car keeps its seat and gets its handles refreshed; a new one takes
  // the first empty seat. With the car full the command does nothing.
  int32_t seat = findSeat(type_, c_, uint32_t(occupant));
  if (seat < 0) seat = findSeat(type_, c_, 0);
  if (seat < 0) return;
  SeatState& s = c_.seats[seat];
  setNodeById(s.occupant, occupant, res::INSTANCE_GAME);
  setNodeById(s.camera, cameraObject, res::INSTANCE_GAME);
  GameWorld::instance().getInfo(s.occupant, kInfoOsdTarget, &s.osd);
  seatEnter(seat);
}

void CarCommands::deactivate(const char* text) {
  int32_t occupant = 0;
  RLScan(text, "%*s %d", &occupant);
  // In findSeat, 0 stands for an empty seat, so without this check the command would run seatExit
  // on a seat nobody sits in.
  if (occupant == 0) return;
  const int32_t seat = findSeat(type_, c_, uint32_t(occupant));
  if (seat >= 0) seatExit(seat);
}

void CarCommands::next(const char* text) { moveOccupant(text, 1); }
void CarCommands::prev(const char* text) { moveOccupant(text, -1); }

void CarCommands::moveOccupant(const char* text, int32_t step) {
  int32_t occupant = 0;
  RLScan(text, "%*s %d", &occupant);
  if (occupant == 0) return;
  const int32_t from = findSeat(type_, c_, uint32_t(occupant));
  if (from < 0) return;
  // The search starts at the occupant's own seat, which is taken, and so moves on in the direction
  // of step. From seat 3 of 4, next tries 0, 1 and 2; when all are taken, the occupant stays.
  const int32_t to = findSeat(type_, c_, 0, from, step);
  if (to >= 0) seatMove(from, to);
}

void CarCommands::corpse(const char* text) {
  int32_t seatValue = 0, first = 0, second = -1;
  float distance = 0.56f;
  RLScan(text, "%*s %d %d %d %f", &seatValue, &first, &second, &distance);
  const int32_t seat = seatOf(seatValue);
  if (seat < 0) return;
  SeatState& s = c_.seats[seat];
  setNodeById(s.figureFirst, first);
  // A second id of -1, also the default, means the same figure serves for both. A second figure
  // that differs from the first starts out hidden.
  setNodeById(s.figureSecond, second == -1 ? first : second);
  if (second != -1 && second != first && s.figureSecond) setHidden(s.figureSecond, true);
  // A different figure already in the seat is taken out by its hook before the handle is
  // overwritten, as the hook works on the seat's current figure. The same figure is kept and only
  // set up again.
  if (s.figure && s.figure.target()->id() != res::ResourceId(first)) {
    car_hooks::figureRemove(type_, c_, seat);
    s.figure.release();
  }
  s.figure.setNode(s.figureFirst.target());
  s.figureDistance = distance;
  car_hooks::seatFigureSetup(type_, c_, seat);
  setHidden(s.figure, false);
}

void CarCommands::camera(const char* text) {
  int32_t id = 0, seatValue = 0;
  RLScan(text, "%*s %d %d", &id, &seatValue);
  const int32_t seat = seatOf(seatValue);
  if (seat >= 0) setNodeById(c_.seats[seat].camera, id, res::INSTANCE_GAME);
}

void CarCommands::osd(const char* text) {
  int32_t id = 0, seatValue = 0;
  RLScan(text, "%*s %d %d", &id, &seatValue);
  const int32_t seat = seatOf(seatValue);
  if (seat < 0) return;
  SeatState& s = c_.seats[seat];
  const res::ResourceNode* own = s.osd.target();
  // Repeating the current id returns early and so keeps the attachments; a change of id destroys
  // them.
  if (own && own->id() == res::ResourceId(id)) return;
  setNodeById(s.osd, id, res::INSTANCE_GAME);
  destroyAttachments(s);
}

// Driver assists and gearbox.

void CarCommands::transmission(const char* text) {
  // Each bit of the mask sets one status flag, except that bit 1 works the other way round: clear
  // means automatic clutch. Mask 5 has bits 0 and 2 set and bit 1 clear, giving both gearbox flags
  // and the automatic clutch; mask 2 gives none of the five.
  int32_t mask = 0;
  RLScan(text, "%*s %d", &mask);
  const auto bit = [mask](int n) { return (mask >> n) & 1; };
  uint32_t& status = c_.status;
  status &= ~(kStatusGearboxA | kStatusGearboxB | kStatusAutoClutch | kStatusHandbrakeClutch | kStatusBrakeClutch);
  if (bit(0)) status |= kStatusGearboxA;
  if (bit(2)) status |= kStatusGearboxB;
  if (!bit(1)) status |= kStatusAutoClutch;
  if (bit(3)) status |= kStatusHandbrakeClutch;
  if (bit(4)) status |= kStatusBrakeClutch;
  c_.transmissionReference = c_.clutchPedal;
}

// An assist's value: above 0 it is on, with the reciprocal as its rate.
void CarCommands::setAssistRate(const char* text, uint32_t bit, float CarParams::*rate) {
  // An example: 0.25 turns the assist on with a rate of 4. Turning it off clears only the status
  // bit and leaves the last rate in the params.
  float v = 0;
  RLScan(text, "%*s %f", &v);
  if (v > 0) {
    c_.status |= bit;
    (*c_.params).*rate = 1 / v;
  } else {
    c_.status &= ~bit;
  }
}

void CarCommands::abs(const char* text) { setAssistRate(text, kStatusAbs, &CarParams::absRate); }
void CarCommands::asr(const char* text) { setAssistRate(text, kStatusAsr, &CarParams::asrRate); }

void CarCommands::esp(const char* text) {
  float v = 0;
  RLScan(text, "%*s %f", &v);
  if (v > 0) {
    c_.status |= kStatusEsp;
    c_.params->espLevel = v;
    return;
  }
  c_.status &= ~kStatusEsp;
  // With the assist off, any modulation it left on the wheels is cleared, so no wheel keeps a
  // stale value.
  for (int32_t i = 0; i < c_.wheelCount; ++i) c_.wheels[i].brakeModulation = 0;
}

void CarCommands::difflock(const char* text) {
  float v = 0;
  RLScan(text, "%*s %f", &v);
  // Zero and below become 0.1, so the stored value is always above zero; a small positive value
  // such as 0.05 is kept as it is.
  c_.params->diffLock = v > 0 ? v : 0.1f;
}

void CarCommands::steerhelp(const char* text) {
  float a = 0, b = 0;
  RLScan(text, "%*s %f %f", &a, &b);
  // Help is switched off only when neither value is above zero. With -1 and 0.5 it stays on, and
  // the negative value is raised to 0.
  if (a <= 0 && b <= 0) {
    c_.status |= kStatusNoSteerHelp;
    c_.params->steerHelpA = c_.params->steerHelpB = 0;
  } else {
    c_.status &= ~kStatusNoSteerHelp;
    c_.params->steerHelpA = std::max(a, 0.0f);
    c_.params->steerHelpB = std::max(b, 0.0f);
  }
}

// Has no effect on the car, but its entry in the table makes run return 1, so the command counts
// as known.
void CarCommands::accepted(const char*) {}

void CarCommands::damageMultiplier(const char* text) {
  float v = 1.0f;
  RLScan(text, "%*s %f", &v);
  c_.damageMultiplier = v;
}

void CarCommands::team(const char* text) { RLScan(text, "%*s %d", &c_.team); }

void CarCommands::pickup(const char* text) {
  // The text is scanned twice: first as two numbers, where a first number other than 0 ends the
  // command, then as a kind and an amount. An amount of 250 adds 2 before the cap at 1, and 99
  // adds nothing.
  int32_t first = 0, second = 0;
  RLScan(text, "%*s %d %d", &first, &second);
  if (first != 0) return;
  char kind[kPickupKindSize] = {};
  int32_t amount = 1;
  RLScan(text, "%*s %32s %d", kind, &amount);
  if (RLStrCmp(kind, "health", true) == 0) {
    // Whole hundreds only: the integer part of amount x 0.01.
    c_.integrity = std::min(c_.integrity + std::trunc(float(amount) * 0.01f), 1.0f);
  } else if (RLStrCmp(kind, "all", true) == 0) {
    c_.integrity = 1.0f;
  }
}

// Stop, start and the body tree.

void CarCommands::settleWheels() {
  // Brings the wheels to rest: the accumulated values are cleared before poses and visuals are
  // refreshed from them, and the body tree is disabled last. stop, reset and hibernate all end up
  // with disabled bodies through this.
  for (int32_t i = 0; i < c_.wheelCount; ++i) clearAccumulators(c_.wheels[i]);
  c_.status |= kStatusSuspensionMoved | kStatusWheelSpinChanged;
  type_.updateWheelPoses(c_);
  car_hooks::refreshWheelVisuals(type_, c_, 1.0f);
  if (PhysicsNode* top = topBody(c_)) top->disableSubtree();
}

void CarCommands::stop(const char*) {
  c_.status |= kStatusStopped;
  renewStopAnchor(c_);
  settleWheels();
}

void CarCommands::brake(const char*) { c_.status |= kStatusParked; }

void CarCommands::start(const char*) {
  // Clears the flags of both stop and brake and lets the anchor go. It doesn't enable the body
  // tree that stop disabled; wakeup is the command that does.
  c_.status &= ~(kStatusStopped | kStatusParked);
  releaseStopAnchor(c_);
}

void CarCommands::suspend(const char*) {
  if (PhysicsNode* top = topBody(c_)) top->disableSubtree();
}

void CarCommands::wakeup(const char*) {
  if (PhysicsNode* top = topBody(c_)) top->enableSubtree();
}

// Puts the car in neutral rest where it stands: velocities, pedals, steering and engine speed go
// to zero, while the position is left alone. The body tree ends up disabled, by way of
// settleWheels.
void CarCommands::reset(const char*) {
  PhysicsNode* top = topBody(c_);
  if (top) {
    top->setLinearVel({});
    top->setAngularVel({});
  }
  c_.gear = c_.targetGear = 0;
  // The ratio is stored apart from the gear, so it has to be set along with it.
  c_.gearRatio = c_.params->gearRatios[0];
  c_.steering = c_.steeringTarget = c_.throttle = c_.brakePedal = c_.handbrake = 0;
  c_.engineSpeed = c_.smoothedEngineSpeed = 0;
  const float share = PhysicsWorld::instance().gravityLength / type_.mass / float(c_.wheelCount);
  for (int32_t i = 0; i < c_.wheelCount; ++i) {
    WheelState& w = c_.wheels[i];
    if (WheelPhysics* link = w.suspension.get()) {
      link->length = link->lengthRate = 0;
      link->groundDistance = w.radius + w.restLength - share / w.springStiffness;
    }
    car_hooks::releaseWheelEffects(type_, c_, i);
  }
  // Comes after the loop so that the poses are worked out from the new suspension lengths, not the
  // old ones.
  settleWheels();
  car_hooks::applySteering(type_, c_);
  if (top) top->updateRenderLinks();
}

// Driving values.

void CarCommands::reload(const char* text) {
  float a = 1, b = 1;
  RLScan(text, "%*s %f %f", &a, &b);
  // The first number is a share of the tank: 0.5 fills it to half, and the default of 1 fills it
  // up.
  c_.nitroLevel = c_.params->tank_nitro * a;
}

void CarCommands::idle(const char*) { c_.engineSpeed = c_.params->idleSpeed; }

void CarCommands::setsteer(const char* text) {
  float v = 0;
  RLScan(text, "%*s %f", &v);
  if (c_.steering == v) return;
  // Value and target are set together, so no older target is left for the steering to move
  // towards.
  c_.steering = c_.steeringTarget = v;
  car_hooks::applySteering(type_, c_);
  c_.status |= kStatusSuspensionMoved;
  type_.updateWheelPoses(c_);
  car_hooks::refreshWheelVisuals(type_, c_, 1.0f);
}

void CarCommands::setpitch(const char* text) {
  float angle = 0;
  RLScan(text, "%*s %f", &angle);
  // The angle is in radians. At 0.1, s is about 0.2, so a wheel mounted at z = 1.5 gets a rest
  // length about 0.3 shorter and one at z = -1.5 about 0.3 longer. Each call starts from
  // restPlusRadius, so calls don't add up and an angle of 0 takes the tilt out.
  const float s = 2 * std::sin(angle);
  for (int32_t i = 0; i < c_.wheelCount; ++i) {
    WheelState& w = c_.wheels[i];
    // The rest length tips with the body: the wheel's distance along the car is its lever.
    if (w.suspension) w.suspension->restLength = w.restPlusRadius - w.mount.z * s;
  }
  c_.status |= kStatusSuspensionMoved;
}

void CarCommands::addroll(const char* text) {
  float distance = 0;
  RLScan(text, "%*s %f", &distance);
  for (int32_t i = 0; i < c_.wheelCount; ++i) {
    WheelState& w = c_.wheels[i];
    // Distance over radius is the angle in radians: 1.2 on a radius of 0.3 adds 4. From 0 that
    // passes pi, so one full turn is taken off, leaving about -2.28. One turn at most is corrected
    // per call, so the angle stays within plus or minus pi as long as the step is below a full
    // turn. A zero radius is skipped to avoid the division.
    if (w.radius != 0) w.spinAngle += distance / w.radius;
    if (w.spinAngle > kPi) {
      w.spinAngle -= kTwoPi;
    } else if (w.spinAngle < -kPi) {
      w.spinAngle += kTwoPi;
    }
  }
  c_.status |= kStatusWheelSpinChanged;
}

void CarCommands::setvel(const char* text) {
  Vec3 v{}, w{};
  // The six numbers are separated by commas without spaces before them: linear velocity first,
  // then angular. Both vectors start at zero.
  RLScan(text, "%*s %f,%f,%f,%f,%f,%f", &v.x, &v.y, &v.z, &w.x, &w.y, &w.z);
  if (PhysicsNode* top = topBody(c_)) {
    top->setLinearVel(v);
    top->setAngularVel(w);
  }
}

void CarCommands::sethorn(const char* text) {
  int32_t v = 0;
  RLScan(text, "%*s %d", &v);
  // The remainder keeps the sign of the number: 5 becomes 1, and -1 stays -1.
  c_.hornState = v % 4;
}

// Installation, repair and visuals.

void CarCommands::install(const char* text) {
  int32_t first = 0, parent = 0, third = 0, targetId = 0, slot = 0;
  RLScan(text, "%*s %d %d %d %d %d", &first, &parent, &third, &targetId, &slot);
  // The parent is stored before the slot is looked for and remains stored even if none is found.
  setNodeById(c_.pendingParent, parent, res::INSTANCE_GAME);
  res::ResRef target;
  setNodeById(target, targetId);
  // A result of 0 means that no slot of the car takes the target, and then nothing is installed.
  const int32_t own = type_.findInstallSlot(c_, 0, target, slot, nullptr);
  if (own && target) type_.part_install(c_, own, target, slot);
}

void CarCommands::remove(const char* text) {
  int32_t first = 0, parent = 0;
  RLScan(text, "%*s %d %d", &first, &parent);
  // part_remove receives only the car, so the parent has to be stored in the car state before the
  // call.
  setNodeById(c_.pendingParent, parent, res::INSTANCE_GAME);
  type_.part_remove(c_);
}

void CarCommands::repair(const char* text) {
  int32_t level = 0;
  RLScan(text, "%*s %d", &level);
  type_.repair(c_, level);
  car_hooks::sendRepairEvent(type_, c_);
  car_hooks::recordRepair(type_, c_);
}

// Sends the command to each added part as an event from this car. Only the pointer travels, so the
// text must stay valid until the event has been handled.
void CarCommands::sendToAddedParts(const char* text) {
  GameWorld& world = GameWorld::instance();
  for (IntrusiveListNode* at = c_.addedParts.first(); at; at = c_.addedParts.next(at))
    world.sendEvent(static_cast<AddedPart*>(at)->object, &c_.object, kCommandEvent, reinterpret_cast<intptr_t>(text));
}

void CarCommands::texture(const char* text) {
  int32_t id = 0, forward = 0;
  RLScan(text, "%*s %d %d", &id, &forward);
  res::ResRef texture;
  setNodeById(texture, id, res::RESOURCE_TEXTURE);
  // Replaces a texture the car already has; a car without one stays as it is. Forwarding doesn't
  // depend on this, and passes on the full command text.
  if (c_.texture && texture) type_.setTexture(c_, texture);
  if (forward) sendToAddedParts(text);
}

void CarCommands::mesh(const char* text) {
  int32_t id = 0;
  RLScan(text, "%*s %d", &id);
  res::ResRef mesh;
  setNodeById(mesh, id, res::RESOURCE_MESH);
  if (c_.meshCount > 0 && c_.meshes[0] && mesh) type_.setMesh(c_, mesh, 0);
}

void CarCommands::bigdecal(const char* text) {
  // Skipping three characters turns "bigdecal ..." into "decal ...", which goes to the car itself
  // and to its added parts as an ordinary command. The length check keeps the pointer inside the
  // text.
  const char* decal = std::strlen(text) > 3 ? text + 3 : "";
  GameWorld::instance().sendEvent(c_.object, &c_.object, kCommandEvent, reinterpret_cast<intptr_t>(decal));
  sendToAddedParts(decal);
}

void CarCommands::decal(const char* text) { car_hooks::decal(type_, c_, text); }

void CarCommands::paint(const char* text) {
  if (c_.texture) car_hooks::paint(type_, c_, text);
}

// What parts announce.

void CarCommands::addPart(const char* text) {
  int32_t handle = 0;
  RLScan(text, "%*s %d", &handle);
  // The text carries a part instance handle, while addPart of the type wants the id of the
  // resource node, so the handle is resolved first. An unknown handle, or a part whose object is
  // gone, ends the command.
  const PartInstance* added = partInstanceHandles().find(uint32_t(handle));
  res::ResourceNode* node = added ? added->object.target() : nullptr;
  if (!node) return;
  type_.addPart(c_, int32_t(node->id()));
  node->lock(res::LOCK_DEFAULT);
}

void CarCommands::remPart(const char* text) {
  int32_t handle = 0;
  RLScan(text, "%*s %d", &handle);
  const PartInstance* removed = partInstanceHandles().find(uint32_t(handle));
  res::ResourceNode* node = removed ? removed->object.target() : nullptr;
  if (!node) return;
  type_.remPart(c_, int32_t(node->id()));
  node->lock(res::LOCK_DEFAULT);
}

// Only raises the flag; nothing is recalculated during the command itself.
void CarCommands::updatevariables(const char*) { c_.status |= kStatusUpdateVariables; }

void CarCommands::addLight(const char* text) {
  int32_t render = 0, id = 0;
  uint32_t flags = 0;
  RLScan(text, "%*s %d %d %d", &render, &flags, &id);
  res::ResourceNode* node = nodeById(render, res::INSTANCE_RENDER);
  if (!node) return;
  // Lights are told apart by id. A second add with the same id keeps the stored handle, position
  // and flags, and only sets the intensities again if the new flags ask for it.
  CarLight* light = findRecord<CarLight>(c_.lights, [id](const CarLight& l) { return l.id == id; });
  if (light) {
    if (light->flags & kLightBroken) setHidden(light->handle, true);
  } else {
    light = new CarLight;
    light->handle.setNode(node);
    light->flags = flags & 0xFF;
    light->id = id;
    // The position is the translation row of the bone's local matrix, scaled by 0.1. Without the
    // bone the position is left as the new record has it.
    if (res::RenderInstancePart* instance = renderPart(light->handle))
      if (const res::BoneRecord* bone = instance->findBone("bone00"))
        light->position = Vec3{bone->local.m[3][0], bone->local.m[3][1], bone->local.m[3][2]} * 0.1f;
    c_.lights.pushBack(light);
  }
  if (flags & kLightRandom) {
    // The factor is 1/32768, so the random part runs from 0 to just under 1 and the intensity from
    // 0.2 to just under 0.6. The random flag wins over the indicator flags.
    light->intensity = 0.2f + 0.4f * float(RLRand() & 0x7fff) * 3.0517578e-05f;
  } else if (flags & kLightIndicators) {
    const res::ResourceNode* own = c_.object.target();
    // Taken from the low four bits of the car's id, so it is the same each time for one car: 11
    // gives 0.51, and the range is 0.4 to 0.55.
    light->intensity = float((own ? own->id() : 0) & 0xF) * 0.01f + 0.4f;
  }
  if (flags & (kLightRandom | kLightIndicators)) {
    light->intensity2 = 0;
    light->halfIntensity = light->intensity * 0.5f;
  }
  if (!(light->flags & kLightShown)) setHidden(light->handle, true);
}

void CarCommands::remLight(const char* text) {
  int32_t render = 0, id = 0;
  uint32_t mask = 0;
  RLScan(text, "%*s %d %d %d", &render, &mask, &id);
  CarLight* light = findRecord<CarLight>(c_.lights, [id](const CarLight& l) { return l.id == id; });
  if (!light) return;
  // Takes away only the flags in the mask; the light lives on while any are left. With flags 0x48,
  // mask 0x08 leaves 0x40, and a further mask 0x40 empties it and deletes the record. The last
  // mask also decides the model's state: visible if it holds the shown flag, hidden if not.
  light->flags &= ~mask;
  if (light->flags) return;
  setHidden(light->handle, !(mask & kLightShown));
  delete light;
}

void CarCommands::addWing(const char* text) {
  int32_t handle = 0, body = 0;
  RLScan(text, "%*s %d %d", &handle, &body);
  const WingDef* wing = wingDefHandles().find(uint32_t(handle));
  if (!wing) return;
  // The list holds the new record and wingCount is kept in step by hand. Duplicates aren't
  // checked, so the same wing and body can be added twice, and each remWing takes off one.
  c_.wings.pushBack(new WingForce(wing, PhysicsNode::fromId(uint32_t(body))));
  ++c_.wingCount;
}

void CarCommands::remWing(const char* text) {
  int32_t handle = 0, body = 0;
  RLScan(text, "%*s %d %d", &handle, &body);
  const WingDef* wing = wingDefHandles().find(uint32_t(handle));
  const PhysicsNode* node = PhysicsNode::fromId(uint32_t(body));
  // A record has to match in both wing and body. The test on wing keeps an unresolved handle from
  // matching anything.
  WingForce* force = findRecord<WingForce>(
      c_.wings, [wing, node](const WingForce& f) { return wing && f.wing == wing && f.body.get() == node; });
  if (!force) return;
  delete force;
  --c_.wingCount;
}

namespace {

RollbarDef readRollbar(const char* text) {
  RollbarDef r;
  r.wheels[0] = r.wheels[1] = -1;
  RLScan(text, "%*s %d %d %f %f", &r.wheels[0], &r.wheels[1], &r.stiffness, &r.secondConstant);
  return r;
}

// The floats are compared exactly, which works because the same text read twice gives the same
// values; a rem command must repeat the numbers of its add.
bool sameRollbar(const RollbarDef& a, const RollbarDef& b) {
  return a.wheels[0] == b.wheels[0] && a.wheels[1] == b.wheels[1] && a.stiffness == b.stiffness &&
         a.secondConstant == b.secondConstant;
}

}  // namespace

void CarCommands::addRollbar(const char* text) {
  CarParams& p = *c_.params;
  // Once the array is full, a further rollbar is dropped without notice.
  if (p.rollbarCount < kMaxCarRollbars) p.rollbars[p.rollbarCount++] = readRollbar(text);
}

void CarCommands::remRollbar(const char* text) {
  CarParams& p = *c_.params;
  const RollbarDef r = readRollbar(text);
  for (int32_t i = 0; i < p.rollbarCount; ++i) {
    if (!sameRollbar(p.rollbars[i], r)) continue;
    // The last entry fills the gap, so the order isn't kept: taking A from A, B, C leaves C, B.
    // One entry goes per call, even if there are equal ones.
    p.rollbars[i] = p.rollbars[--p.rollbarCount];
    return;
  }
}

// Links a render node to two part bodies. Both bodies and the node are checked before anything is
// allocated, so a refused command leaves no trace. A wheel below zero means that the element
// belongs to no wheel.
void CarCommands::addLinked(const char* text) {
  int32_t render = 0, wheel = -1, handleA = 0, handleB = 0;
  uint32_t flags = 0;
  RLScan(text, "%*s %d %d %d %d %d", &render, &wheel, &flags, &handleA, &handleB);
  PartSlot* a = partSlotHandles().find(uint32_t(handleA));
  PartSlot* b = partSlotHandles().find(uint32_t(handleB));
  PhysicsNode* bodyA = a ? physicsNodeOf(a->body) : nullptr;
  PhysicsNode* bodyB = b ? physicsNodeOf(b->body) : nullptr;
  res::ResourceNode* node = nodeById(render, res::INSTANCE_RENDER);
  if (!bodyA || !bodyB || !node || wheel >= c_.wheelCount) return;
  auto* linked = new LinkedElement;
  linked->handle.setNode(node);
  detachBones(linked->handle);
  linked->bodyA.set(bodyA->topBodyOwner());
  linked->bodyB.set(bodyB->topBodyOwner());
  linked->partA = a;
  linked->partB = b;
  // If several axis flags are set, X comes before Y and Y before Z. The negation is applied
  // afterwards, so X with the negated flag gives an axis pointing along minus X.
  if (flags & kLinkedAxisX) {
    linked->axis = {1, 0, 0};
  } else if (flags & kLinkedAxisY) {
    linked->axis = {0, 1, 0};
  } else if (flags & kLinkedAxisZ) {
    linked->axis = {0, 0, 1};
  }
  if (flags & kLinkedNegated) linked->axis = linked->axis * -1.0f;
  linked->flags = flags;
  // Any negative wheel is stored as -1, and remLinked does the same to its number, so the two
  // compare equal.
  linked->wheel = std::max(wheel, -1);
  c_.linkedElements.pushBack(linked);
  c_.status |= linked->wheel < 0 ? (kStatusLinkedChanged | kStatusSuspensionMoved) : kStatusSuspensionMoved;
  // Placed at once only if the car already has its physics root.
  if (c_.physicsRoot) car_hooks::placeLinkedElement(type_, c_, linked->wheel);
}

void CarCommands::remLinked(const char* text) {
  int32_t render = 0, wheel = -1;
  RLScan(text, "%*s %d %d", &render, &wheel);
  wheel = std::max(wheel, -1);
  LinkedElement* linked = findRecord<LinkedElement>(c_.linkedElements, [render, wheel](const LinkedElement& l) {
    const res::ResourceNode* node = l.handle.target();
    return l.wheel == wheel && node && node->id() == res::ResourceId(render);
  });
  if (!linked) return;
  // The bones are detached while the record still exists, because its handle is what leads to
  // them.
  detachBones(linked->handle);
  delete linked;
}

void CarCommands::addMslot(const char* text) {
  PartSlot* slot = nullptr;
  SlotDef* def = nullptr;
  if (!resolveMovingSlot(text, slot, def)) return;
  auto* moving = new MovingSlot;
  // Handles are kept rather than pointers, and remMslot compares them directly with the numbers in
  // its text. Position and rotation are copied as they are at this moment.
  moving->slotHandle = slot->handle;
  moving->defHandle = def->handle;
  moving->position = slot->position;
  moving->rotation = slot->rotation;
  c_.movingSlots.pushBack(moving);
}

void CarCommands::remMslot(const char* text) {
  uint32_t slot = 0, def = 0;
  RLScan(text, "%*s %d %d", &slot, &def);
  const auto same = [slot, def](const MovingSlot& m) { return m.slotHandle == slot && m.defHandle == def; };
  // With no match this deletes null, which does nothing.
  delete findRecord<MovingSlot>(c_.movingSlots, same);
}

// Ghost, autopilot, hibernation.

void CarCommands::ghost(const char* text) {
  // The default is 1, so the ghost state is switched off only by an explicit 0.
  int32_t v = 1;
  RLScan(text, "%*s %d", &v);
  if (v == 0) {
    c_.status &= ~kStatusGhost;
    car_hooks::figureRestore(type_, c_);
    return;
  }
  c_.status |= kStatusGhost;
  car_hooks::figureViewSwitch(type_, c_, 3.0f);
  const int32_t seat = type_.driverSeat;
  if (seat < 0 || seat >= type_.seatCount) return;
  SeatState& s = c_.seats[seat];
  // Only a figure in a driver's seat without an occupant is removed; a seated driver keeps theirs.
  if (s.occupant || !s.figure) return;
  car_hooks::figureRemove(type_, c_, seat);
  s.figure.release();
}

void CarCommands::autopilotOn(const char*) {
  for (SeatState& s : c_.seats) s.autopilot = 1;
}

void CarCommands::autopilotOff(const char*) {
  for (SeatState& s : c_.seats) s.autopilot = 0;
}

void CarCommands::aiCheat(const char* text) {
  // The seven numbers are written straight into the car state, so aiAssist must have at least
  // seven elements.
  float* f = c_.aiAssist;
  RLScan(text, "%*s %f %f %f %f %f %f %f", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
}

void CarCommands::addBrake(const char* text) {
  int32_t render = 0, wheel = -1, handleA = 0, handleB = 0;
  RLScan(text, "%*s %d %d %d %d", &render, &wheel, &handleA, &handleB);
  // The wheel number only selects which handle names the owning part; the disc's index comes from
  // that part's slot type.
  const PartInstance* owner = partInstanceHandles().find(uint32_t(wheel < 0 ? handleA : handleB));
  const int32_t t = owner ? owner->mountSlotType : 0;
  // Types 101 to 400 form three blocks of a hundred that share the same numbering: 101, 201 and
  // 301 all give 0, and 203 gives 2. Other types, or a missing owner, give -1 and end the command.
  const int32_t index = t > 100 && t < 401 ? (t - 101) % 100 : -1;
  res::ResourceNode* node = nodeById(render, res::INSTANCE_RENDER);
  if (index < 0 || index >= c_.wheelCount || !node) return;
  c_.brakeDiscs[index].setNode(node);
  if (res::RenderInstancePart* instance = renderPart(c_.brakeDiscs[index])) instance->colour = kBrakeDiscColour;
}

void CarCommands::hibernate(const char*) {
  // The flag makes the pair repeatable: a second hibernate doesn't unregister again, and
  // dehibernate registers only after a hibernate.
  if (c_.status & kStatusHibernated) return;
  settleWheels();
  for (int32_t list : kCallbackLists) GameWorld::instance().unregisterCallback(c_.object, list);
  c_.status |= kStatusHibernated;
}

void CarCommands::dehibernate(const char*) {
  if (!(c_.status & kStatusHibernated)) return;
  // Brings back the callbacks only; the body tree that settleWheels disabled isn't enabled here.
  for (int32_t list : kCallbackLists) GameWorld::instance().registerCallback(c_.object, list);
  c_.status &= ~kStatusHibernated;
}

void CarCommands::resetdamage(const char*) { c_.damageAccumulator = 0; }
