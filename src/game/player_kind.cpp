/*
 * Implements the player object: it links a person's controller to the objects under control, a
 * camera and an on-screen text target, and mirrors a player over the network. Most of the work
 * arrives as text commands, which handleEvent passes to command(). The list of controlled objects
 * grows when a control command is handled and shrinks on a lost command or when control() finds a
 * dead entry; activate and deactivate merely send the messages. The animate step draws the
 * debugging lines. For a remote player, netPack fills the axis values that getInfo otherwise takes
 * from the local controller.
 */
#include "game/player_kind.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/debug_statistics.h"
#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/ground_kind.h"
#include "game/object_creation.h"
#include "game/render_text.h"
#include "game/script_calls.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "physics/physics_world.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "platform/utf.h"
#include "resources/resource_engine.h"
#include "resources/resource_types.h"
#include "script/java_machine.h"
#include "script/natives/config.h"

namespace {

constexpr int32_t kInfoControl = 8;
constexpr uint32_t kRemoteTypeNode = 50;
constexpr int32_t kPlayerNetNodeKind = 51;
constexpr uint32_t kBoundByCreateInfo = 0x2;
// One height for each drawn line, so this list and kDrawnLines have to change together.
constexpr float kLineHeights[PlayerInstance::kDrawnLines] = {-0.9f, -0.8f, -0.7f, -0.6f};
constexpr float kLineLeft = -1.0f;
constexpr uint32_t kTextColour = 0xFFFFFFFF;
constexpr int32_t kTextMode = 2;
constexpr float kTextSize = 1.25f;
// The camera's look when the player has nothing left to follow.
constexpr float kLookMoveTime = 15.0f;
// Packing and unpacking share this scale, which maps an axis from -1 to 1 onto -127 to 127.
constexpr float kAxisScale = 127.0f;
// These two axes travel in network fields 0 and 1, in this order.
constexpr int kAxisNetA = 7, kAxisNetB = 8;
constexpr float kKmhPerMs = 3.6f;
constexpr float kMphPerMs = 2.2360249f;

// The cast is unchecked: callers must pass an instance that createInstance made.
PlayerInstance& asPlayer(GameTypeInstance* instance) { return *static_cast<PlayerInstance*>(instance); }

// A float outside the byte's range (NaN among them) has no defined conversion.
int8_t axisByte(float value) {
  const float scaled = value * kAxisScale;
  // The fraction is cut off after clamping: 0.5 scales to 63.5 and gives 63, while 2 scales to 254
  // and gives 127. NaN needs its own test because clamp would let it through.
  return std::isnan(scaled) ? 0 : int8_t(std::clamp(scaled, -kAxisScale, kAxisScale));
}

int32_t optionInt(const char* name, int32_t fallback) {
  // The field is checked for its type as well as its name, so an option declared with another type
  // yields the fallback.
  return Config::boundClass() && Config::hasField(name, "I") ? Config::getInt(name) : fallback;
}

float optionFloat(const char* name, float fallback) {
  return Config::boundClass() && Config::hasField(name, "F") ? Config::getFloat(name) : fallback;
}

// An event 0x10 with a formatted text; the sender is the player's object.
template <typename... Args>
void sendCommand(const PlayerInstance& p, const res::ResRef& target, const char* format, Args... args) {
  // The event carries a pointer to this stack buffer, which is gone once the function returns. A
  // receiver that needs the text later has to copy it.
  char text[128];
  RLFormatN(text, int(sizeof text), format, args...);
  GameWorld::instance().sendEvent(target, &p.object, kCommandEvent, reinterpret_cast<intptr_t>(text));
}

int findControlled(const PlayerInstance& p, res::ResourceId id) {
  for (int i = 0; i < p.controlledCount; ++i)
    if (idOf(p.controlled[i]) == id) return i;
  return -1;
}

// Null when nothing is under control, because current stays at 0 for an empty list and 0 is then
// out of range.
const res::ResRef* currentObject(const PlayerInstance& p) {
  return p.current >= 0 && p.current < p.controlledCount ? &p.controlled[p.current] : nullptr;
}

// The last entry moves into the freed place.
void removeControlled(PlayerInstance& p, int index) {
  const int last = p.controlledCount - 1;
  // The last entry is copied before it is released, so its node stays referenced throughout. The
  // order of the list is not kept.
  p.controlled[index].setNode(p.controlled[last].target());
  p.controlled[last].release();
  p.controlledCount = last;
  // The current index follows its object. With three entries and current at 2, removing entry 0
  // moves the last one there and current becomes 0. When the current object itself goes, the first
  // entry takes over.
  if (p.current == index)
    p.current = 0;
  else if (p.current == last)
    p.current = index;
}

// The object gets the player's and the camera's ids and then the two corpse ids. The player's own
// object is told last, and the list itself is not touched here.
void activate(PlayerInstance& p, const res::ResRef& object) {
  const uint32_t own = idOf(p.object);
  sendCommand(p, object, "activate 0x%x 0x%x", own, idOf(p.camera));
  sendCommand(p, object, "corpse 0x%x 0x%x 0x%x", own, idOf(p.corpseA), idOf(p.corpseB));
  sendCommand(p, p.object, "control 0x%x", idOf(object));
}

void deactivate(PlayerInstance& p, const res::ResRef& object) {
  // The id is read before the first event goes out, so the second one still names the object if
  // handling the first empties the handle.
  const uint32_t id = idOf(object);
  sendCommand(p, object, "deactivate 0x%x", idOf(p.object));
  sendCommand(p, p.object, "lost 0x%x", id);
}

void destroyLine(res::ResRef& line) {
  if (!line) return;
  GameRef::destroy(line);
  // Releasing the handle makes it test as empty, which is how drawLine knows that it has to make a
  // new text.
  line.release();
}

void destroyLines(PlayerInstance& p) {
  for (res::ResRef& line : p.osdLines) destroyLine(line);
}

void enterControl(PlayerInstance& p, res::ResourceId id) {
  // An id of 0 and an object that is already listed are ignored, so an object appears in the list
  // once however often the command comes.
  if (!id || findControlled(p, id) >= 0) return;
  if (p.controlledCount == PlayerInstance::kMaxControlled) {
    RLWarning("player %s: %d objects under control already, 0x%x ignored", p.name, PlayerInstance::kMaxControlled,
              id);
    return;
  }
  res::ResRef& entry = p.controlled[p.controlledCount];
  // The slot just past the end is filled before the count goes up, so an id of the wrong type
  // leaves the list as long as it was.
  if (!entry.setTyped(id, res::INSTANCE_GAME)) return;
  if (int32_t(GameWorld::instance().getInfo(entry, kInfoCategory, nullptr)) == kCategoryVehicle)
    p.current = p.controlledCount;
  ++p.controlledCount;
  p.noCamera = p.camera ? 0 : 1;
}

void bindCamera(PlayerInstance& p, res::ResourceId id) {
  // Binding the same camera again sends nothing, so repeated commands do not reach the camera or
  // the controlled object.
  if (id == idOf(p.camera)) return;
  p.camera.setTyped(id, res::INSTANCE_GAME);
  if (p.camera) sendCommand(p, p.camera, "control %d", int(idOf(p.object)));
  // The current object is told about the change even when the new camera handle came out empty.
  if (const res::ResRef* current = currentObject(p))
    sendCommand(p, *current, "camera %d %d", int(idOf(p.camera)), int(idOf(p.object)));
}

void bindOsd(PlayerInstance& p, res::ResourceId id) {
  if (id == idOf(p.osdTarget)) return;
  p.osdTarget.setTyped(id, res::INSTANCE_GAME);
  if (const res::ResRef* current = currentObject(p))
    sendCommand(p, *current, "osd 0x%x 0x%x", idOf(p.osdTarget), idOf(p.object));
  // The texts were created under the old target. Destroying them lets animate() make new ones
  // under the new target.
  destroyLines(p);
}

// A frame time of 0.02 gives 50 frames per second; a time of zero, as before the first measured
// frame, gives 0 instead of a division by zero.
float rate(float frameTime) { return frameTime > 0 ? 1.0f / frameTime : 0.0f; }

// Page text of one debugging line; false for a page that destroys its line.
bool drawPage(PlayerInstance& p, const res::ResRef& line, uint8_t page) {
  // The page number picks the text, and a true result keeps the line object for the next frame.
  DebugStatistics& stats = DebugStatistics::current();
  GameWorld& world = GameWorld::instance();
  switch (page) {
    // These pages write nothing and keep the line, so a text that is already there stays as it
    // was.
    case 0: case 11: case 13: case 15: case 17: case 22:
      return true;
    case 1: {
      const FrameStats& f = world.stats();
      // The lowest rate comes from the longest frame: a maximum of 0.05 seconds shows as 20.
      RenderRef::printf(line, "%.1f(%.1f) FPS min: %.1f(%.1f)", rate(f.frameTime), rate(f.avgFrameTime),
                        rate(f.frames.max), rate(f.renders.max));
      return true;
    }
    case 2:
      // Without a current object the last known position stays in the field and is shown again.
      // The camera commands in control() use the same field.
      if (const res::ResRef* current = currentObject(p)) GameRef::getPos(*current, p.lastPos);
      RenderRef::printf(line, "pos %.2f %.2f %.2f", p.lastPos.x, p.lastPos.y, p.lastPos.z);
      return true;
    case 3: {
      // The velocity starts at zero, so the line reads 0 when nothing is under control. A speed of
      // 10 m/s shows as 36 km/h and 22 mph.
      Vec3 v{0, 0, 0};
      if (const res::ResRef* current = currentObject(p)) GameRef::getVelocity(*current, v);
      const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      RenderRef::printf(line, "%.0f km/h %.0f mph %.1f m/s", speed * kKmhPerMs, speed * kMphPerMs, speed);
      return true;
    }
    case 4: {
      const Controller& c = p.controller;
      RenderRef::printf(line, " %.2f %.2f %.2f %.2f", c.getAxisValue(1), c.getAxisValue(28), c.getAxisValue(29),
                        c.getAxisValue(7));
      return true;
    }
    case 5: {
      const DebugStatistics::PhysicsTiming t = stats.physicsTiming();
      const auto& m = t.milliseconds;
      RenderRef::printf(line, "Phys. %3.1f (%3.1f : (%3.1f %3.1f) %3.1f %3.1f %3.1f) %3.2f %d", m[0], m[1], m[2], m[3],
                        m[4], m[5], m[6], m[7], t.pairs);
      return true;
    }
    case 6:
      RenderRef::printf(line, "time %.3f", PhysicsWorld::instance().simulationTime());
      return true;
    case 7: {
      const auto c = stats.textures();
      RenderRef::printf(line, "tex %d, %d", c[0], c[1]);
      return true;
    }
    case 8: {
      const auto c = stats.textureTargets();
      RenderRef::printf(line, "ttex %d, %d", c[0], c[1]);
      return true;
    }
    case 9: {
      const auto c = stats.vertexBuffers();
      RenderRef::printf(line, "VB %d, %d, %d", c[0], c[1], c[2]);
      return true;
    }
    case 12: {
      const auto c = stats.resources();
      RenderRef::printf(line, "Res: %d,%d  Gi:%d Ri:%d Pi:%d  ", c[0], c[1], c[2], c[3], c[4]);
      return true;
    }
    case 14:
      RenderRef::printf(line, "InstantLoad: %d", stats.instantLoads());
      return true;
    case 16: {
      const auto c = stats.takeBotCounters();
      RenderRef::printf(line, "BOT: %d, %d, %d", c[0], c[1], c[2]);
      return true;
    }
    case 18:
      RenderRef::printf(line, "Lists: %d, %d, %d, %d, %d, %d", world.controlCount, world.driveCount,
                        world.animateCount, world.deleteCount, world.deleteDynamicCount, world.timerCount);
      return true;
    case 20: {
      const auto c = stats.memory();
      RenderRef::printf(line, "Mem: %dK/%dK, %d/%d, %dK, %d", c[0], c[1], c[2], c[3], c[4], c[5]);
      return true;
    }
    case 21: {
      DebugStatistics::CollisionCounts k = stats.takeCollisionCounts();
      // The totals become averages per pass in whole numbers: 30 over 3 passes shows as 10. With
      // no passes the counts stay undivided, which avoids dividing by zero.
      if (k.passes > 0)
        for (int32_t& count : k.counts) count /= k.passes;
      const auto& c = k.counts;
      RenderRef::printf(line, "Coll. = %d %d,%d %d,%d,%d %d,%d %d,%d", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                        c[8], c[9]);
      return true;
    }
    case 23:
      RenderRef::printf(line, "time: %.4f %.4f", p.animateStep, PhysicsWorld::instance().lastStep);
      return true;
    case 24:
      // Just the last digit of the frame counter is shown, enough to see that frames advance.
      RenderRef::printf(line, "frame: %d", int(FrameCounter % 10));
      return true;
    case 32:
      RenderRef::printf(line, "Render %d, %d, %d, %d, %d", 0, 0, 0, 0, 0);
      return true;
    default:
      // Numbers without a page, such as 10 and 19, end here, and the caller destroys the line.
      return false;
  }
}

void drawLine(PlayerInstance& p, int index) {
  res::ResRef& line = p.osdLines[index];
  const uint8_t page = p.display[index];
  // The text object is made when first needed and then reused, with its text rewritten on each
  // call. The caller must have a text target, since the line is created under it.
  if (!line)
    RenderRef::createText(line, p.osdTarget, 0, Vec3{kLineLeft, kLineHeights[index], 0}, p.textType, kTextColour,
                          kTextMode, kTextSize);
  if (!drawPage(p, line, page)) destroyLine(line);
}

}  // namespace

GameTypeInstance* player::createInstance(const res::ResRef& object, const char* creationData) {
  int32_t startValue = 0, homeId = 0, number = 0;
  // Numbers missing from the creation data keep their zeros, and a null pointer reads as an empty
  // text.
  RLScan(creationData ? creationData : "", "%d %d %d", &startValue, &homeId, &number);
  // The type's shared data is loaded when no load is counted yet, so later players find it ready.
  if (loadCount == 0) loadType();
  auto* p = new PlayerInstance;
  p->object.setNode(object.target());
  ++instanceCount;
  p->controller.init();
  const uint32_t display = uint32_t(optionInt("player_display", 0));
  // The option packs one page number per byte, lowest byte first: 513 is 0x0201, which puts page 1
  // on the first line, page 2 on the second and nothing on the rest.
  for (int i = 0; i < PlayerInstance::kDrawnLines; ++i) p->display[i] = uint8_t(display >> (8 * i));
  p->startValue = startValue;
  p->number = number;
  RLFormatN(p->name, PlayerInstance::kNameSize, "Player%d", number);
  p->damageMultiplier = optionFloat("player_damage_multiplier", 1.0f);
  p->changeDistance = optionFloat("player_change_distance", 0.0f);
  p->changeVelocity = optionFloat("player_change_velocity", 0.0f);
  if (res::ResourceEngine* engine = res::ResourceEngine::current())
    p->textType.setTyped(engine->findByName("frontend.rpk", kFontNode), res::RESTYPE_RENDER_OBJECT);
  p->instanceFlags |= PlayerInstance::kCreated;
  if (homeId) p->home.set(res::ResourceId(homeId));
  if (res::ResourceNode* node = object.target()) node->setFlags(res::RIF_NOCOLLISION);
  // The mask gains the bit of the command events that handleEvent passes on.
  if (GameObjectPart* part = gameObjectPart(object.target())) part->eventMask |= kCommandEvent;
  return p;
}

int32_t player::destroyInstance(GameTypeInstance* instance, uint32_t unloadArg) {
  PlayerInstance& p = asPlayer(instance);
  res::ResourceNode* node = p.object.target();
  GameObjectPart* part = gameObjectPart(node);
  if (NetGame::instance().state() != NetGame::kIdle && part && node->lock(res::kPartLock) >= 0) {
    // A result of 0 means that the player was not destroyed. With an argument of 0, a player that
    // is still linked to a network node stays; any other argument cuts the link and goes on.
    if (unloadArg == 0 && part->netLink.node) return 0;
    DelNet(p.object, part);
  }
  if (p.rootedScript)
    if (script::JavaMachine* machine = script::JavaMachine::current()) machine->removeRoot(p.rootedScript);
  p.controller.shutdown();
  GameRef::destroy(p.camera);
  destroyLines(p);
  // The instance is gone from here on, so the handles and lines it holds have to be dealt with
  // above.
  delete &p;
  --instanceCount;
  return 1;
}

void player::control(GameTypeInstance* instance, float) {
  PlayerInstance& p = asPlayer(instance);
  const bool hadObjects = p.controlledCount > 0;
  // The walk runs downwards because removeControlled moves the last entry into the gap. That entry
  // has been checked already, so none is skipped.
  for (int i = p.controlledCount - 1; i >= 0; --i)
    if (!idOf(p.controlled[i])) removeControlled(p, i);
  // The camera is addressed in the one call in which the list goes from filled to empty. On the
  // next call hadObjects is false, so the commands are not repeated.
  if (!hadObjects || p.controlledCount > 0 || !idOf(p.camera)) return;
  GameRef::sendCameraCommands(p.camera, res::ResRef(), &p.lastPos, &p.lastPos, kLookMoveTime, nullptr, -1.0f, -1.0f);
  sendCommand(p, p.camera, "%s", "circle 1.0");
}

void player::animate(GameTypeInstance* instance, float dt) {
  PlayerInstance& p = asPlayer(instance);
  p.animateStep = dt;
  // Without a target there is nothing to hang the texts on, so any leftover lines are removed.
  if (!p.osdTarget) {
    destroyLines(p);
  } else {
    for (int i = 0; i < PlayerInstance::kDrawnLines; ++i)
      if (p.display[i]) drawLine(p, i);
  }
  // The passes are cleared after the lines are drawn, because page 21 reads them.
  DebugStatistics::current().clearCollisionPasses();
}

int32_t player::handleEvent(GameTypeInstance* instance, const res::ResRef*, uint32_t kind, intptr_t argument) {
  // For a command event the argument is a pointer to the text; a null one is ignored.
  if (kind == kCommandEvent && argument) command(asPlayer(instance), reinterpret_cast<const char*>(argument));
  return kind == kNetEvent ? 0 : 1;
}

void player::command(PlayerInstance& p, const char* text) {
  constexpr int kWordSize = 32;
  char word[kWordSize] = {};
  // The width of 31 leaves room for the terminating zero in the 32-byte word.
  RLScan(text, "%31s", word);
  int32_t a = 0, b = 0;
  const int scanned = RLScan(text, "%*s %d %d", &a, &b);
  const res::ResourceId id = res::ResourceId(a);
  auto is = [&](const char* name) { return !RLStrCmp(word, name, true); };
  if (scanned < 2) return;
  if (is("viewport")) {
    p.viewport.setTyped(id, kViewportType);
  } else if (is("osd")) {
    bindOsd(p, id);
  } else if (is("renderinstance")) {
    // The new ids are stored first, then the current object is activated again so that it receives
    // them. It is passed as a held copy, since handling the events may change the list that the
    // pointer leads into.
    p.corpseA.set(id);
    p.corpseB.set(res::ResourceId(b));
    if (const res::ResRef* current = currentObject(p)) activate(p, Held(*current));
  } else if (is("camera")) {
    bindCamera(p, id);
  } else if (is("controllable")) {
    res::ResRef object;
    // An object already under control is not activated a second time, and the id must name a game
    // instance.
    if (findControlled(p, id) < 0 && object.setTyped(id, res::INSTANCE_GAME)) activate(p, object);
  } else if (is("leave")) {
    for (int i = p.controlledCount - 1; i >= 0; --i)
      if (i < p.controlledCount && idOf(p.controlled[i]) == id) deactivate(p, Held(p.controlled[i]));
  } else if (is("control")) {
    enterControl(p, id);
  } else if (is("lost")) {
    if (const int index = findControlled(p, id); index >= 0) removeControlled(p, index);
  } else if (is("team")) {
    p.team = a;
  }
}

// The meaning of the out pointer depends on the kind: an axis number to read, a handle to fill or
// a request structure.
uint32_t player::getInfo(GameTypeInstance* instance, int32_t kind, void* out) {
  PlayerInstance& p = asPlayer(instance);
  switch (kind) {
    case kInfoControl:
    case kInfoAnimate:
      return 1;
    case kInfoTeam:
      return uint32_t(p.team);
    case kInfoAxisValue: {
      // A missing pointer becomes axis -1, which the next check turns into the answer 0.
      const int32_t axis = out ? *static_cast<const int32_t*>(out) : -1;
      if (!Controller::validAxis(axis)) return 0;
      const float value = p.remote() ? p.remoteAxes[axis] : p.controller.getAxisValue(axis);
      // The byte is widened with its sign, so an axis at -1 comes back as -127, or 0xFFFFFF81
      // unsigned. Callers have to read the result as signed.
      return uint32_t(int32_t(axisByte(value)));
    }
    case kInfoOsdTarget:
      if (out) static_cast<res::ResRef*>(out)->setNode(p.osdTarget.target());
      return idOf(p.osdTarget);
    case kInfoController:
      // A remote player has no local controller to hand out.
      if (p.remote() || !out) return 0;
      *static_cast<Controller**>(out) = &p.controller;
      return 1;
    case kInfoAxisAddress: {
      auto* query = static_cast<AxisValueAddress*>(out);
      if (!query || !Controller::validAxis(query->axis)) return 0;
      // The caller gets an address and not a copy. For a remote player it points into this
      // instance and must not be used after the player is destroyed.
      query->value = p.remote() ? &p.remoteAxes[query->axis] : p.controller.axisValueAddress(query->axis);
      return 1;
    }
    case kInfoAxisForce: {
      const auto* request = static_cast<const AxisForceRequest*>(out);
      if (!request || !Controller::validAxis(request->axis)) return 0;
      // For a remote player the request is accepted and has no effect, so callers need not tell
      // the two cases apart.
      if (!p.remote()) {
        p.controller.setAxisForce(request->axis, request->a, request->b, -1, 0);
        p.controller.setAxisSpeed(request->axis, request->speed);
      }
      return 1;
    }
    default:
      return 0;
  }
}

namespace {

// The text that the object's script answers; empty without a script object.
void scriptCreateInfo(GameObjectPart& part, Utf8Text& out) {
  // Without a machine, a script object or an answer from the script, the result is an empty text
  // and not an error.
  script::JavaMachine* machine = script::JavaMachine::current();
  const script::Ref answer =
      machine && part.scriptObject
          ? callGameScriptMethod(&part, "netMakeCreateInfo", "()Ljava.lang.String;", kVMWait, kVMArgEnd)
          : 0;
  const script::StringEntry* entry = answer ? machine->stringOf(answer) : nullptr;
  out.WideToUtf8Alloc(entry ? entry->text.data() : u"");
}

}  // namespace

void player::netMakeCreateInfo(const res::ResRef&, GameObjectPart* part) {
  Net_Node* node = part ? part->netLink.node : nullptr;
  if (!node) return;
  Utf8Text answer;
  scriptCreateInfo(*part, answer);
  const char* text = answer.text() ? answer.text() : "";
  // The terminating zero is sent along, so "abc" takes 4 bytes and an empty answer 1. The
  // receiving side refuses a record without it.
  const uint32_t length = uint32_t(std::strlen(text)) + 1;
  // The message goes to the peers that are pending at this moment. The mask is copied before it is
  // cleared, so they are not sent the same info again.
  auto entry = std::make_unique<Net_QEData>(length, std::make_unique<Net_PeerMask>(Net_PeerMask{node->pending}));
  node->pending = 0;
  entry->append(text, length);
  node->postMessage(std::move(entry));
}

int32_t player::netUseCreateInfo(Net_QEData* record, Net_Node* node) {
  if (!record || !node) return 0;
  const char* text = reinterpret_cast<const char*>(record->data());
  // The search for the terminating zero stays within the record's length, so text is not used as a
  // string before its end is known. An empty record has no end and is refused.
  const void* end = record->length() ? std::memchr(text, 0, record->length()) : nullptr;
  if (!end || static_cast<const char*>(end) - text >= int(kMaxCreateInfoText)) {
    RLWarning("player: a create info that does not end within %u bytes is refused", kMaxCreateInfoText);
    return 0;
  }
  res::ResourceEngine* engine = res::ResourceEngine::current();
  res::ResRef type;
  if (engine) type.setTyped(engine->findByName("system.rpk", kRemoteTypeNode), res::RESTYPE_GAME);
  GameInstanceNode* made =
      type ? createGameInstance(GameWorld::instance().worldRoot(), type, nullptr, "remote", 0) : nullptr;
  // The created object may turn out not to hold a player. It is then destroyed again, so a failure
  // leaves no stray instance in the world.
  PlayerInstance* p = made ? instanceOf<PlayerInstance>(made) : nullptr;
  if (!p) {
    RLWarning("player: no remote player can be made for network node %08X", node->id);
    if (made) GameRef::destroy(Held(made));
    return 0;
  }
  GameRef::AddNet(p->object, node);
  // The mark is set before the script is called, so queries that the script makes already read the
  // remote axes.
  p->instanceFlags |= GameTypeInstance::kRemote;
  script::JavaMachine* machine = script::JavaMachine::current();
  const script::Ref own = made->part().scriptObject;
  if (machine && own && !machine->isDying(own)) {
    // The root keeps the script object alive for as long as the player exists; destroyInstance
    // removes it through rootedScript.
    machine->addRoot(own);
    p->rootedScript = own;
    callGameScriptMethod(&made->part(), "netUseCreateInfo", "(Ljava.lang.String;)V", kVMWait, kVMArgObject,
                         machine->newString(text), kVMArgEnd);
  }
  node->flags |= kBoundByCreateInfo;
  return 1;
}

void player::AddNet(const res::ResRef& object, GameObjectPart* part, Net_Node* node) {
  Net_Node* root = NetGame::instance().getRoot();
  if (!root || !part) return;
  if (Net_Node* held = part->netLink.node) {
    // Asking again with the same node, or with none, changes nothing. A different node for a
    // linked player is fatal, because one object cannot follow two nodes.
    if (node && node != held) RLFatal("player::AddNet mismatch in %08X", idOf(object));
    return;
  }
  Net_DynamicNode* created = nullptr;
  if (!node) {
    created = new Net_DynamicNode(kPlayerNetNodeKind);
    root->addChild(created);
    // The root's reference keeps it; the link takes its own below.
    created->release();
    node = created;
  }
  part->netLink.attach(node);
  // This reference belongs to the link, separate from the one that the root holds for a node
  // created here.
  node->retain();
  if (auto* dynamic = dynamic_cast<Net_DynamicNode*>(node); dynamic && dynamic->fieldCount() == 0) {
    // The fields are laid out once, while the node has none. A node made here gets 8 and one
    // passed in gets 2; netPack uses the first two, so there must be at least that many.
    const int fields = created ? 8 : 2;
    for (int i = 0; i < fields; ++i) dynamic->addField(1);
    dynamic->allocFields(1);
  }
  node->object.setNode(object.target());
  part->eventMask |= kNetEvent;
}

void player::DelNet(const res::ResRef&, GameObjectPart* part) {
  // The event bit is cleared when a link was really cut, which mirrors the end of AddNet.
  if (unbindNetNode(part)) part->eventMask &= ~kNetEvent;
}

void player::netPack(const res::ResRef&, GameObjectPart* part) {
  auto* node = dynamic_cast<Net_DynamicNode*>(part ? part->netLink.node : nullptr);
  PlayerInstance* p = part ? dynamic_cast<PlayerInstance*>(part->instance) : nullptr;
  auto* fieldA = static_cast<int8_t*>(node ? node->fieldPtr(0) : nullptr);
  auto* fieldB = static_cast<int8_t*>(node ? node->fieldPtr(1) : nullptr);
  // A missing link, another kind of node or instance, or a node without its two fields ends the
  // exchange before anything is read or written.
  if (!p || !fieldA || !fieldB) return;
  // The same method works in both directions. With an owner set on the node, the received bytes
  // become axis values, so 63 turns into about 0.496. Otherwise the local axes are written to the
  // fields, and with nothing under control the fields keep their last values.
  if (node->owner) {
    p->remoteAxes[kAxisNetA] = *fieldA / kAxisScale;
    p->remoteAxes[kAxisNetB] = *fieldB / kAxisScale;
  } else if (p->controlledCount > 0) {
    *fieldA = axisByte(p->controller.getAxisValue(kAxisNetA));
    *fieldB = axisByte(p->controller.getAxisValue(kAxisNetB));
  }
}

GameType* CreatePlayerType(const char*, res::ResourceNode* owner) {
  auto* type = new player;
  type->owner.setNode(owner);
  res::ResourceEngine* engine = res::ResourceEngine::current();
  // The pack is found through the owner's id, so a type created without an owner keeps its default
  // pack.
  if (owner && engine) type->pack = engine->packOf(owner->id());
  return type;
}

