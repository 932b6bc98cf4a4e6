/*
 * Moves a player's on-screen cursor, picks the object under it and turns two buttons into press,
 * drag, drop, click and release messages, sent as formatted text to the picked object and to the
 * cursor's own object. An update runs in a fixed order: move, pick, help text, then buttons,
 * because a press copies the hovered nodes and hit point that the pick has just stored. What must
 * last between frames lives in the CursorInstance and its two CursorButtons, while one
 * cursor::pick result is shared and overwritten by each pick.
 */
#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "game/camera_targets.h"
#include "game/cursor_kind.h"
#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/player_kind.h"
#include "game/render_text.h"
#include "physics/physics_node.h"
#include "platform/format.h"
#include "resources/render_instance_node.h"
#include "resources/resource_types.h"
#include "script/natives/config.h"

namespace {

constexpr uint32_t kMouseEvent = 0x10000;
constexpr int32_t kAxisX = 42, kAxisY = 43, kAxisLeft = 45, kAxisRight = 46;
constexpr float kButtonThreshold = 0.2f;
// Compared with a squared distance, so the smallest movement that counts is about 0.001.
constexpr float kCursorMoveEpsilon = 0.0000010000001f;

// The text is stored in the object itself, and send passes on a pointer into it. A temporary
// EventText therefore keeps that pointer good only until the sending statement ends.
struct EventText {
  char text[kRLFormatSize];
  explicit EventText(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    RLOutput(text, format, args, int(sizeof text));
    va_end(args);
  }
};

// Nothing for a receiver without an id.
void send(const res::ResRef& to, const res::ResRef& from, const EventText& e) {
  if (!idOf(to)) return;
  const Held target(to), sender(from);
  GameWorld::instance().sendEvent(target, &sender, kMouseEvent, reinterpret_cast<intptr_t>(e.text));
}

// To the object and the cursor, in that order or the other.
void sendBoth(const CursorInstance& c, const res::ResRef& object, bool objectFirst, const EventText& e) {
  // Callers pass fields of c here, such as c.hovered. The local reference keeps both sends on the
  // same object even if that field changes during the first one.
  const Held held(object);
  send(objectFirst ? held : c.object, c.object, e);
  send(objectFirst ? c.object : held, c.object, e);
}

// Reads as 0, an axis at rest, when the owner does not answer the query or gives no address.
float ownerAxis(const CursorInstance& c, int32_t axis) {
  AxisValueAddress query;
  query.axis = axis;
  if (!GameWorld::instance().getInfo(c.owner, kInfoAxisAddress, &query) || !query.value) return 0;
  return *query.value;
}

// The cursor's new point; false (nothing moves) for a movement that is not finite.
bool movement(const CursorInstance& c, float dt, float& x, float& y) {
  MouseHost& mouse = MouseHost::current();
  x = c.x, y = c.y;
  if (mouse.useSystemCursor()) {
    mouse.mousePosition(x, y);
  } else {
    // The axes give a speed, so the step is scaled by dt: an axis of 0.5, a sensitivity of 2 and a
    // dt of 0.1 add 0.1 to x. The system cursor gives a position instead and ignores dt.
    x += ownerAxis(c, kAxisX) * cursor::horizontalSensitivity * dt;
    y += ownerAxis(c, kAxisY) * cursor::verticalSensitivity * dt;
  }
  // The clamp in place would not remove a NaN, and since each axis step starts from the stored
  // point, one NaN would stay there.
  return std::isfinite(x) && std::isfinite(y);
}

// Answers whether the cursor moved.
bool move(CursorInstance& c, float dt) {
  float x, y;
  if (!movement(c, dt, x, y)) return false;
  // Measured before place clamps the point, so pushing against the edge still counts as moving:
  // from x = 1, a step of 0.01 gives 0.0001, which is over the limit, though x stays 1.
  const float dx = x - c.x, dy = y - c.y;
  const bool moved = dx * dx + dy * dy > kCursorMoveEpsilon;
  // A cursor on standby starts picking at its first real movement; the standby bit itself stays
  // set.
  if (moved && (c.state & CursorInstance::kStandby)) c.state |= CursorInstance::kEnabled;
  cursor::place(c, x, y);
  return moved;
}

// The ids are read from c when the text is built, so c.hovered and c.hoveredPart must still name
// the pair that the message is about.
void hover(CursorInstance& c, int32_t code, bool moved) {
  sendBoth(c, c.hovered, true,
           EventText("%d %d %d %d %d", code, int(idOf(c.object)), int(idOf(c.hovered)), int(idOf(c.hoveredPart)),
                     moved ? 1 : 0));
}

void pickAndHover(CursorInstance& c, bool moved) {
  CursorPick& p = cursor::pick;
  if (!ScenePickHost::current().pickScreenPoint(c.x, c.y, p)) {
    // A failed pick must not leave the previous object in the shared result, or the cursor would
    // go on hovering over it.
    p.object.release();
    p.part.release();
    p.body.release();
  }
  // t is the fraction of the way from origin to farEnd: with z running from 0 to 100 and t = 0.25,
  // the hit is at z = 25. hitDistance keeps this fraction, not a length.
  c.hitPoint = p.origin + (p.farEnd - p.origin) * p.t;
  c.hitDistance = p.t;
  // Stored before the early return, so moving to another body of the same object and part updates
  // it without any hover message.
  c.hoveredBody.setNode(p.body.target());
  if (p.object.target() == c.hovered.target() && p.part.target() == c.hoveredPart.target()) return;
  // Copied before the leave message goes out, so the new pair is still known if cursor::pick is
  // overwritten meanwhile. Code 16 is sent while c still names the old pair, and code 15 once it
  // names the new one.
  const Held object(p.object), part(p.part);
  if (idOf(c.hovered)) hover(c, 16, moved);
  c.hovered.setNode(object.target());
  c.hoveredPart.setNode(part.target());
  if (idOf(c.hovered)) hover(c, 15, moved);
}

const res::BoundedNode* bounded(const res::ResourceNode* node) {
  return node && res::typeBounded(node->type()) ? static_cast<const res::BoundedNode*>(node) : nullptr;
}

float radiusOf(const res::ResourceNode* node) {
  Vec3 centre;
  const res::BoundedNode* b = bounded(node);
  return b ? b->bounds.centerRadius(centre) : 0.0f;
}

// The twelve edges of the node's bounding box.
void drawOutline(const res::ResourceNode* node, uint32_t colour) {
  const res::BoundedNode* b = bounded(node);
  if (!b || b->bounds.kind == BoundingVolume::Everything) return;
  Vec3 centre, extent;
  b->bounds.get(centre, extent);
  // Bits 1, 2 and 4 of i choose the positive side in x, y and z, so corner 5 is +x, -y, +z.
  auto corner = [&](int i) {
    return Vec3{centre.x + (i & 1 ? extent.x : -extent.x), centre.y + (i & 2 ? extent.y : -extent.y),
                centre.z + (i & 4 ? extent.z : -extent.z)};
  };
  // An edge is drawn only from the corner whose axis bit is clear, so none is drawn twice: corner
  // 0 starts three edges, corner 7 none.
  for (int i = 0; i < 8; ++i)
    for (int axis = 1; axis < 8; axis <<= 1)
      if (!(i & axis)) ScenePickHost::current().addDebugLine3D(corner(i), corner(i | axis), colour);
}

// Names are kept to 31 characters, so that the text always fits.
void describeObject(const CursorInstance& c, res::ResourceNode* node, GameObjectPart& object) {
  EventText prefix("%s", "");
  if (const res::ResourceNode* part = c.hoveredPart.target())
    prefix = EventText("%.31s (%08X) / ", part->name(), part->id());
  const float amp = bounded(node)->detailScale;
  if (const res::ResourceNode* type = object.typeRef.target())
    RenderRef::printf(c.helpText, "%s%.31s (%08X) (type:%.31s (%08X) detail:%.3f (amp:%.3f) (R=%.3f))", prefix.text,
                      node->name(), node->id(), type->name(), type->id(), double(node->detail), double(amp),
                      double(radiusOf(node)));
  else
    RenderRef::printf(c.helpText, "%s%.31s (%08X) (type:%s (?) detail:%.3f (amp:%.3f) (R=%.3f))", prefix.text,
                      node->name(), node->id(), "", double(node->detail), double(amp), double(radiusOf(node)));
}

void describeHovered(const CursorInstance& c, uint32_t colour) {
  res::ResourceNode* node = c.hovered.target();
  // Also called for no node, which bounded turns into no outline; the text is then emptied so that
  // the last description does not linger.
  drawOutline(node, colour);
  if (!node)
    RenderRef::printf(c.helpText, "%s", "");
  else if (!node->id())
    RenderRef::printf(c.helpText, "%s", "?");
  else if (GameObjectPart* object = gameObjectPart(node))
    describeObject(c, node, *object);
  else
    RenderRef::printf(c.helpText, "%.31s (%08X) (detail:%.3f (R=%.3f) mat:%d)", node->name(), node->id(),
                      double(node->detail), double(radiusOf(node)), int(cursor::pick.material));
}

// The codes of one button.
struct ButtonCodes {
  bool left;
  int32_t press, dragBegin, release, dragEnd, drop, click;
};
// The values fill the fields in declaration order: the left button sends 1 for press, 9 for
// dragBegin and 5 for click. Reordering the struct would silently reassign the codes.
constexpr ButtonCodes kLeftCodes{true, 1, 9, 2, 10, 11, 5};
constexpr ButtonCodes kRightCodes{false, 3, 12, 4, 13, 14, 6};

bool pressed(const CursorInstance& c, const ButtonCodes& k) {
  MouseHost& mouse = MouseHost::current();
  const uint32_t button = k.left ? MouseHost::kLeftButton : MouseHost::kRightButton;
  if (mouse.useSystemCursor()) return mouse.mouseButtons() & button;
  // Without the system cursor a button is an axis of the owner, and exactly 0.2 does not yet count
  // as pressed.
  return ownerAxis(c, k.left ? kAxisLeft : kAxisRight) > kButtonThreshold;
}

// Records what was under the cursor at this moment. The later drag, release and click messages use
// this target rather than c.hovered, so they reach the pressed object even after the cursor has
// left it.
void press(CursorInstance& c, CursorButton& b, const ButtonCodes& k) {
  b.pressAt = {c.x, c.y, c.hitDistance};
  b.dragging = false;
  b.held = true;
  b.target.setNode(c.hovered.target());
  b.targetPart.setNode(c.hoveredPart.target());
  b.targetBody.setNode(c.hoveredBody.target());
  b.point = c.hitPoint;
  const int cursorId = int(idOf(c.object)), targetId = int(idOf(b.target)), part = int(idOf(b.targetPart));
  if (k.left) {
    sendBoth(c, b.target, true,
             EventText("%d %d %d %d %.3f %.3f %.3f", k.press, cursorId, targetId, part, double(b.point.x),
                       double(b.point.y), double(b.point.z)));
  } else {
    // Set before the messages, so the field already belongs to this press while they are handled.
    c.rightCategory = int32_t(GameWorld::instance().getInfo(b.target, kInfoCategory, nullptr));
    sendBoth(c, b.target, true, EventText("%d %d %d %d", k.press, cursorId, targetId, part));
  }
}

// A right click's point goes from the pressed part's body into the target's main body.
Vec3 clickPoint(const CursorButton& b, const ButtonCodes& k) {
  // The point comes back unchanged for a left click, when either body is missing, or when both are
  // the same body. Only two different bodies need the trip through world space.
  PhysicsNode* from = k.left ? nullptr : physicsNodeOf(b.targetBody);
  PhysicsNode* to = from ? mainBody(b.target) : nullptr;
  return to && to != from ? to->worldToLocal(from->localToWorld(&b.point)) : b.point;
}

void drop(const CursorInstance& c, const CursorButton& b, const ButtonCodes& k) {
  const int cursorId = int(idOf(c.object)), targetId = int(idOf(b.target)), part = int(idOf(b.targetPart));
  // The second message is built after the first was sent, so this reference keeps its sender and
  // id on the object that received the first.
  const Held under(c.hovered);
  send(under, c.object,
       EventText("%d %d %d %d %d", k.drop, cursorId, int(idOf(c.hoveredPart)), targetId, part));
  send(c.object, under,
       EventText("%d %d %d %d %.3f %.3f %.3f %d", k.drop, cursorId, int(idOf(under)), targetId, double(c.hitPoint.x),
                 double(c.hitPoint.y), double(c.hitPoint.z), part));
}

void click(const CursorInstance& c, const CursorButton& b, const ButtonCodes& k) {
  const int cursorId = int(idOf(c.object)), targetId = int(idOf(b.target));
  const Vec3 p = clickPoint(b, k), h = c.hitPoint;
  const Held target(b.target);
  send(target, c.object,
       EventText("%d %d %d %.3f %.3f %.3f", k.click, cursorId, int(idOf(b.targetPart)), double(p.x), double(p.y),
                 double(p.z)));
  // The cursor's copy carries two points: the pressed one, then the one now under the cursor.
  send(c.object, target,
       EventText("%d %d %d %.3f %.3f %.3f %.3f %.3f %.3f", k.click, cursorId, targetId, double(p.x), double(p.y),
                 double(p.z), double(h.x), double(h.y), double(h.z)));
  // Replaces the description that update wrote earlier in the same frame.
  if (engineOptions().mouseHelp) RenderRef::printf(c.helpText, "%.3f %.3f", double(c.x), double(c.y));
}

// The release message comes first, then either the drag's end or a click, never both. A plain left
// click gives 1, 2, 5; a left drag onto an object gives 1, 9, 2, 10, 11.
void release(CursorInstance& c, CursorButton& b, const ButtonCodes& k) {
  b.held = false;
  const int cursorId = int(idOf(c.object)), targetId = int(idOf(b.target)), part = int(idOf(b.targetPart));
  sendBoth(c, b.target, !k.left, EventText("%d %d %d %d", k.release, cursorId, targetId, part));
  if (b.dragging) {
    sendBoth(c, b.target, false, EventText("%d %d %d", k.dragEnd, cursorId, part));
    if (b.target && c.hovered) drop(c, b, k);
  } else if (b.target) {
    click(c, b, k);
  }
  // Cleared last, because the messages above still read them.
  b.target.release();
  b.targetPart.release();
  b.targetBody.release();
}

}  // namespace

void cursor::place(CursorInstance& c, float x, float y) {
  c.x = std::clamp(x, -1.0f, 1.0f);
  c.y = std::clamp(y, -1.0f, 1.0f);
  auto* render = dynamic_cast<res::RenderInstanceNode*>(renderOf(c));
  res::BoneRecord* bone = render ? render->part().findBone("bone00") : nullptr;
  // Without a bone to move, the clamped point is still stored, so picking and buttons keep
  // working.
  if (!bone) return;
  Mat44 local;
  local.fromRotPos(Mat34::identity(), {c.x, c.y, 0});
  render->part().queueBoneMatrix(bone, &local.m[0][0]);
}

res::ResourceNode* cursor::renderOf(CursorInstance& c) {
  // The child found is remembered; while there is none, each call searches again. The help text is
  // skipped because it can be a render instance too.
  if (c.render) return c.render.target();
  res::ResourceNode* object = c.object.target();
  for (res::ResourceNode* child = object ? object->firstChild() : nullptr; child; child = child->nextSibling())
    if (child->type() == res::INSTANCE_RENDER && child != c.helpText.target()) {
      c.render.setNode(child);
      break;
    }
  return c.render.target();
}

void cursor::update(CursorInstance& c, float dt) {
  if (!idOf(c.owner)) return;
  const bool moved = move(c, dt);
  // While not enabled, the hovered nodes keep their last values and the buttons below still run.
  if (c.state & CursorInstance::kEnabled) pickAndHover(c, moved);
  // The option is both the switch and the outline's colour, so 0 turns the help off.
  if (const uint32_t colour = engineOptions().mouseHelp) describeHovered(c, colour);
  for (const ButtonCodes* k : {&kLeftCodes, &kRightCodes}) {
    CursorButton& b = k->left ? c.left : c.right;
    const bool down = pressed(c, *k);
    // held makes this fire once per press; later frames fall through to the drag test until the
    // button is up.
    if (down && !b.held) {
      press(c, b, *k);
    } else if (down && !b.dragging) {
      // Measured from the press point, not the last frame, so slow movement adds up. With a
      // dragDistance of 0.09, offsets of 0.06 and 0.08 give 0.01 against 0.0081 and start the
      // drag.
      const float dx = c.x - b.pressAt.x, dy = c.y - b.pressAt.y;
      if (dx * dx + dy * dy < dragDistance * dragDistance) continue;
      b.dragging = true;
      // If the left button is held too, it now sends no dragBegin of its own and ends with dragEnd
      // instead of a click. If it is up, its next press clears the flag.
      if (!k->left) c.left.dragging = true;
      sendBoth(c, b.target, false, EventText("%d %d %d", k->dragBegin, int(idOf(c.object)), int(idOf(b.targetPart))));
    } else if (!down && b.held) {
      release(c, b, *k);
    }
  }
}
