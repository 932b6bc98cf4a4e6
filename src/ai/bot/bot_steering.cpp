/*
 * Steers the driven car towards an aim point while keeping clear of the recorded obstacles.
 * steerTowards starts the shared avoidance map, makes sure the trigger sphere exists, puts the
 * obstacle outlines into the map and turns the direction it chooses into a steering angle for
 * applyDrive. The trigger's enter and leave events fill the list that addObstacles reads, so
 * without the sphere no new obstacles would be noticed.
 */
#include <algorithm>
#include <cmath>

#include "ai/bot/avoidance_map.h"
#include "ai/bot/bot.h"
#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_helpers.h"
#include "ai/bot/bot_type.h"
#include "ai/bot/obstacle_record.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/object_creation.h"
#include "physics/physics_node.h"
#include "platform/format.h"
#include "platform/plane_math.h"

namespace {

// 32 + 64, the enter and leave events of the trigger sphere.
constexpr uint32_t kObstacleEvents = 96;
constexpr float kTriggerRadius = 100.0f;
// A cosine of 0.99 is an angle of about 8 degrees.
constexpr float kHeightAllowance = 1.5f, kSameDirection = 0.99f, kRaceTargetReduction = 0.2f;

Vec3 flatUnit(float x, float z) {
  Vec3 u;
  normalized({x, 0, z}, u);
  return u;
}

}  // namespace

void Bot::ensureTrigger(const BotCarState& car) {
  // The handle empties when the trigger is destroyed, and the next steering call then makes a new
  // one.
  if (triggerObject.target() && triggerObject.target()->id()) return;
  const res::ResRef* car0 = driven();
  if (!car0) return;
  res::ResRef parent;
  car0->getParent(parent);
  char text[160];
  RLFormatN(text, sizeof text, "%.2f,%.2f,%.2f,0,0,0,sphere,%.2f", double(car.position.x), double(car.position.y),
            double(car.position.z), double(kTriggerRadius));
  GameInstanceNode* made = createGameInstance(parent, botTriggerType(), text, "bot_trigger", 0);
  if (!made) return;
  triggerObject.setNode(made);
  // The bot is the listener and the trigger the source, so contacts of the sphere reach
  // BotType::handleEvent.
  GameRef::addNotification(object, triggerObject, kObstacleEvents, 0, nullptr, nullptr);
  GameRef::setEventMask(object, kObstacleEvents);
  triggerMoveDelay = 0;
}

float Bot::obstacleScale(const res::ResourceNode* thing) const {
  // The weight scales the radius of an opponent's outline: 0.5 halves it, and 0 or less makes the
  // bot ignore that car. Things that are no opponents keep 1.
  for (const auto& o : opponents)
    if (o->car.target() == thing) return o->avoidWeight;
  return 1;
}

void Bot::addObstacles(AvoidanceMap& map, const BotCarState& car, float ox, float oz) {
  IntrusiveListNode* at = obstacles.first();
  while (at) {
    // Taken first, because the record may be deleted below.
    IntrusiveListNode* next = obstacles.next(at);
    auto* obstacle = static_cast<ObstacleRecord*>(at);
    at = next;
    PhysicsNode* node = obstacle->node.get();
    if (!node) {
      delete obstacle;
      continue;
    }
    if (obstacle->kind == ObstacleRecord::kLight) continue;
    const PhysicsNode* top = firstUnflaggedNode(node);
    const res::ResourceNode* thing = top ? top->owner.target() : nullptr;
    // A bot that follows something must be able to come close to it.
    if (state == kBotFollow && thing && thing == followTarget.target()) continue;
    const bool heavy = obstacle->kind == ObstacleRecord::kHeavy;
    // Heavy outlines are stored in the body's own frame and move with it; the others are already
    // in world coordinates and keep the default frame.
    const WorldFrame frame = heavy ? node->worldFrame() : WorldFrame{};
    const float reduction = heavy && thing && thing == raceTarget.target() ? kRaceTargetReduction : 0;
    const float scale = heavy ? obstacleScale(thing) : 1;
    // Written as a negation so that a NaN weight is skipped too.
    if (!(scale > 0)) continue;
    for (const ObstaclePart* p = obstacle->parts.get(); p; p = p->next.get()) {
      const Vec3 a = frame.toWorld(p->a);
      // Things well above or below the car, such as a bridge, do not block it: a part of height 1
      // counts up to 2.5 of height difference.
      if (!(std::fabs(a.y - car.position.y) < p->height + kHeightAllowance)) continue;
      if (p->isEdge()) {
        const Vec3 b = frame.toWorld(p->b), c = frame.toWorld(p->c);
        const Vec3 direction = frame.rotation.rotate(p->direction);
        const Vec3 toB = flatUnit(b.x - ox, b.z - oz), toC = flatUnit(c.x - ox, c.z - oz);
        // Rounding can push the product of two unit vectors just past 1, where acos would give
        // NaN.
        const float between = std::acos(std::clamp(direction.x * toB.x + direction.z * toB.z, -1.0f, 1.0f));
        // An edge seen end-on, or whose two ends lie in one direction, hides nothing.
        if (between < p->angle || between > kPi - p->angle) continue;
        if (toC.x * toB.x + toC.z * toB.z > kSameDirection) continue;
      }
      // The reduction comes before the scale: radius 1 of the race target with weight 0.5 gives (1
      // - 0.2) * 0.5 = 0.4.
      const float r = (p->radius - reduction) * scale;
      if (r > 0) map.addObstacle(a.x, a.z, r);
    }
  }
}

void Bot::steerTowards(BotCarState& car, float aimX, float aimZ, float targetSpeed) {
  const float ox = car.position.x + car.forward.x, oz = car.position.z + car.forward.z;
  AvoidanceMap& map = AvoidanceMap::instance();
  // The map is one instance for all bots, so it has to be started afresh here before obstacles go
  // in. Directions are measured from a point one forward vector ahead of the car.
  map.begin(ox, oz, aimX - ox, aimZ - oz, sideMargin, 0);
  ensureTrigger(car);
  addObstacles(map, car, ox, oz);
  avoidedObstacles = map.entryCount();
  avoidedClusters = map.clusterCount();
  aiCounters().obstacles += avoidedObstacles;
  aiCounters().clusters += avoidedClusters;
  const Vec3 w = map.chooseDirection();
  goToTarget[2] = w.x;
  goToTarget[3] = w.z;
  const float l = std::sqrt(w.x * w.x + w.z * w.z);
  // A direction of almost no length becomes zero instead of being divided by nearly nothing.
  const float ux = l < 0.00001f ? 0 : w.x / l, uz = l < 0.00001f ? 0 : w.z / l;
  const float steer = -signedAngle2D(ux, uz, car.forward.x, car.forward.z);
  applyDrive(car, steer, std::max(targetSpeed, 0.0f), map.turned());
}
