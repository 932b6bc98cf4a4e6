/*
 * Runs the mouse pointer kind: it creates and destroys cursor instances, turns command texts into
 * changes of their state and answers queries on position and hover. A command text goes from
 * handleEvent to command, where its first word picks the branch and a second scan reads the
 * numbers. Frame work goes from control and animate to update. State bits belong to the instance,
 * but the last pick and the two sensitivities are static and so common to all cursors. The mouse
 * is reached through the host installed at that moment.
 */
#include "game/cursor_kind.h"

#include <algorithm>
#include <cmath>

#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/render_text.h"
#include "net/net_qe_data.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"
#include "resources/resource_types.h"
#include "script/natives/config.h"

namespace {

constexpr int32_t kInfoCursorPosition = 2;
constexpr int32_t kInfoHovered = 44;
constexpr int32_t kInfoHitPoint = 59;
// An option value of 0.001 gives a sensitivity of 1, one axis unit per second.
constexpr float kSensitivityScale = 1000.0f;

// The cast is unchecked: the instance must be one that createInstance of this kind made.
CursorInstance& asCursor(GameTypeInstance* instance) { return *static_cast<CursorInstance*>(instance); }

// Without the option the sensitivities keep what they have.
void readSensitivity() {
  if (!Config::boundClass() || !Config::hasField("mouseSensitivity", "F")) return;
  const float sensitivity = Config::getFloat("mouseSensitivity") * kSensitivityScale;
  cursor::horizontalSensitivity = cursor::verticalSensitivity = sensitivity;
}

// Clears the hover state silently; no event tells the object that the cursor has left it.
void forgetHovered(CursorInstance& c) {
  c.hovered.release();
  c.hoveredPart.release();
  c.hoveredBody.release();
  c.hitPoint = {0, 0, 0};
}

// "disable" and "standby".
void switchOff(CursorInstance& c, int32_t keep) {
  MouseHost& mouse = MouseHost::current();
  // This must test the enabled bit before the next line clears it. A second "disable" then finds
  // the bit off and does not hide the cursor again.
  if (mouse.useSystemCursor() && (c.state & CursorInstance::kEnabled)) mouse.hideMouseCursor();
  // The created bit survives: state 3 becomes 2 on "disable" and 6 on "standby".
  c.state = (c.state & ~(CursorInstance::kEnabled | CursorInstance::kStandby)) | keep;
  forgetHovered(c);
}

// A text without both values, or with a value that is not finite, moves nothing: the
// cursor never takes a NaN position.
void moveBy(CursorInstance& c, const char* text, bool relative) {
  float a = 0, b = 0;
  // The skipped word counts among the conversions.
  if (RLScan(text, "%*s %f,%f", &a, &b) != 3 || !std::isfinite(a) || !std::isfinite(b)) return;
  // A relative move adds to the current position before the clamp: from x 0.5, a step of 0.75
  // gives 1.25, which place cuts to 1.
  cursor::place(c, relative ? c.x + a : a, relative ? c.y + b : b);
}

}  // namespace

CursorPick cursor::pick;
float cursor::horizontalSensitivity = 1.0f;
float cursor::verticalSensitivity = 1.0f;

GameTypeInstance* cursor::createInstance(const res::ResRef& object, const char*) {
  // The first cursor of the type loads it; later ones find the count above 0.
  if (loadCount == 0) loadType();
  auto* c = new CursorInstance;
  c->object.setNode(object.target());
  ++instanceCount;
  if (res::ResourceEngine* engine = res::ResourceEngine::current())
    c->font.setTyped(engine->findByName("frontend.rpk", kFontNode), res::RESTYPE_RENDER_OBJECT);
  readSensitivity();
  // The bit is added, so event kinds the object already takes stay on.
  if (GameObjectPart* part = gameObjectPart(object.target())) part->eventMask |= kCommandEvent;
  if (Config::boundClass() && Config::hasField("SysCursor", "I"))
    MouseHost::current().setUseSystemCursor(Config::getInt("SysCursor") != 0);
  return c;
}

int32_t cursor::destroyInstance(GameTypeInstance* instance, uint32_t) {
  CursorInstance& c = asCursor(instance);
  // The help text was made on another object: it goes with the cursor.
  GameRef::destroy(c.helpText);
  delete &c;
  --instanceCount;
  return 1;
}

void cursor::control(GameTypeInstance* instance, float dt) {
  CursorInstance& c = asCursor(instance);
  if (c.instanceFlags & CursorInstance::kActive) update(c, dt);
}

void cursor::animate(GameTypeInstance* instance, float dt) {
  CursorInstance& c = asCursor(instance);
  update(c, dt);
  const uint32_t colour = engineOptions().mouseHelp;
  // A colour of 0 turns the help text off, and the check on helpText keeps this from making a new
  // one every frame. It runs after update, so a new text is first there for update in the next
  // frame.
  if (colour && !c.helpText && idOf(c.textParent))
    RenderRef::createText(c.helpText, c.textParent, 0, Vec3{-0.95f, 0.95f, 0}, c.font, colour, 0, 1.0f);
}

int32_t cursor::handleEvent(GameTypeInstance* instance, const res::ResRef*, uint32_t kind, intptr_t argument) {
  if (kind == kCommandEvent && argument) command(asCursor(instance), reinterpret_cast<const char*>(argument));
  if (kind == kNetEvent && argument) {
    auto* message = reinterpret_cast<Net_QEData*>(argument);
    uint8_t byte;
    // Drains the message, and stops at a failed read as well, so a message that can't be read does
    // not loop forever.
    while (message->remaining() && message->read(&byte, 1)) {
    }
  }
  return 1;
}

void cursor::command(CursorInstance& c, const char* text) {
  constexpr int kWordSize = 32;
  char word[kWordSize] = {};
  // 31 characters and the terminator fill the 32 bytes exactly. An empty text leaves the word
  // empty, and no command matches.
  RLScan(text, "%31s", word);
  // The last argument makes the comparison ignore case, so "RELMOVE" works like "relmove".
  auto is = [&](const char* name) { return !RLStrCmp(word, name, true); };
  MouseHost& mouse = MouseHost::current();
  // Numbers that the text lacks stay 0 in the branches below.
  int32_t a = 0, b = 0, d = 0;
  if (is("cursor")) {
    RLScan(text, "%*s %d %d %d", &a, &b, &d);
    // Typed references stay empty when the id names a node of another type; refA takes a node of
    // any type.
    c.viewport.setTyped(res::ResourceId(a), kViewportType);
    c.refA.set(res::ResourceId(b));
    c.textParent.setTyped(res::ResourceId(d), res::INSTANCE_GAME);
  } else if (is("mode")) {
    RLScan(text, "%*s %d", &a);
    mouse.setMouseCursor(a >= 0 && a < MouseHost::kShapeCount ? a : 0);
  } else if (is("color")) {
    // The scan writes straight into the field, so a text without a number keeps the old colour and
    // applies it again.
    RLScan(text, "%*s %d", &c.color);
    if (auto* render = dynamic_cast<res::RenderInstanceNode*>(renderOf(c))) render->part().colour = uint32_t(c.color);
  } else if (is("activate")) {
    RLScan(text, "%*s %d %d", &a, &b);
    c.owner.setTyped(res::ResourceId(a), res::INSTANCE_GAME);
    c.second.setTyped(res::ResourceId(b), res::INSTANCE_GAME);
    c.instanceFlags |= CursorInstance::kActive;
  } else if (is("deactivate")) {
    c.owner.release();
    c.instanceFlags &= ~CursorInstance::kActive;
  } else if (is("enable")) {
    // Shows the system cursor only on the change from off to on, the counterpart of switchOff, so
    // the test must come before the bit is set.
    if (mouse.useSystemCursor() && !(c.state & CursorInstance::kEnabled)) mouse.showMouseCursor();
    c.state |= CursorInstance::kEnabled;
  } else if (is("disable")) {
    switchOff(c, 0);
  } else if (is("standby")) {
    switchOff(c, CursorInstance::kStandby);
  } else if (is("lock")) {
    if (mouse.useSystemCursor()) mouse.lockMouseCursor();
  } else if (is("unlock")) {
    if (mouse.useSystemCursor()) mouse.unlockMouseCursor();
  } else if (is("sens")) {
    readSensitivity();
  } else if (is("relmove") || is("move")) {
    moveBy(c, text, is("relmove"));
  } else if (is("addnet")) {
    AddNet(c.object, gameObjectPart(c.object.target()), nullptr);
  } else if (is("delnet")) {
    DelNet(c.object, gameObjectPart(c.object.target()));
  }
}

uint32_t cursor::getInfo(GameTypeInstance* instance, int32_t kind, void* out) {
  CursorInstance& c = asCursor(instance);
  switch (kind) {
    case kInfoCursorPosition:
      // The third component is the pick's parameter along the ray, not a world coordinate.
      if (out) *static_cast<Vec3*>(out) = {c.x, c.y, c.hitDistance};
      return 1;
    case kInfoAnimate:
      return 1;
    case kInfoHovered:
      if (out) static_cast<res::ResRef*>(out)->setNode(c.hovered.target());
      // The answer is the hovered object's id, so a hovered node whose id is 0 reads as none even
      // though out receives it.
      return idOf(c.hovered);
    case kInfoHitPoint:
      if (out) *static_cast<Vec3*>(out) = c.hitPoint;
      return idOf(c.hovered);
    default:
      return 0;
  }
}

GameType* CreateCursorType(const char*, res::ResourceNode* owner) {
  auto* type = new cursor;
  type->owner.setNode(owner);
  res::ResourceEngine* engine = res::ResourceEngine::current();
  // The pack stays null when there is no owner or no engine.
  if (owner && engine) type->pack = engine->packOf(owner->id());
  return type;
}

CursorInstance* cursorInstance(res::ResourceNode* object) {
  GameObjectPart* part = gameObjectPart(object);
  // The dynamic cast gives null for another kind's instance and for a missing one, so unlike
  // asCursor this takes any game object.
  return part ? dynamic_cast<CursorInstance*>(part->instance) : nullptr;
}
