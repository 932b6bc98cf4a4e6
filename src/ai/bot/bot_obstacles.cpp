/*
 * Keeps the bot's list of obstacle outlines in step with what touches its trigger sphere. An enter
 * event adds one record per physics node at the front of the list; a leave event deletes it again.
 */
#include "ai/bot/bot_type.h"
#include "ai/bot/obstacle_record.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"

namespace {

// The contact's node that is not the trigger sphere's.
PhysicsNode* otherNode(const Bot& bot, const NodePairLink& pair) {
  // Without a trigger object the first node of the pair is taken for the trigger, so nodeB is the
  // answer.
  const bool aIsTrigger = bot.triggerObject && pair.owner(0).target() == bot.triggerObject.target();
  return aIsTrigger || !bot.triggerObject ? pair.nodeB.get() : pair.nodeA.get();
}

bool known(const Bot& bot, const PhysicsNode* node) {
  for (IntrusiveListNode* at = bot.obstacles.first(); at; at = bot.obstacles.next(at))
    if (static_cast<ObstacleRecord*>(at)->node.get() == node) return true;
  return false;
}

}  // namespace

void BotType::obstacleEnters(Bot& bot, intptr_t contact) {
  PhysicsNode* other = otherNode(bot, *reinterpret_cast<const NodePairLink*>(contact));
  // A node that touches again while it is inside keeps its one record.
  if (!other || known(bot, other)) return;
  const res::ResRef* car = bot.driven();
  const PhysicsNode* top = firstUnflaggedNode(other);
  // The driven car is inside its own sphere and must not become an obstacle to itself.
  if (car && top && top->owner.target() == car->target()) return;
  auto* obstacle = new ObstacleRecord;
  // The node comes first, since buildParts gets only the margin and has to find the shape through
  // the record.
  obstacle->setNode(other);
  obstacle->buildParts(bot.sideMargin);
  bot.obstacles.pushFront(obstacle);
}

void BotType::obstacleLeaves(Bot& bot, intptr_t contact) {
  const PhysicsNode* other = otherNode(bot, *reinterpret_cast<const NodePairLink*>(contact));
  IntrusiveListNode* at = bot.obstacles.first();
  while (at) {
    // Read before the delete, which takes the record out of the list.
    IntrusiveListNode* next = bot.obstacles.next(at);
    auto* obstacle = static_cast<ObstacleRecord*>(at);
    if (!obstacle->node.get() || obstacle->node.get() == other) delete obstacle;
    at = next;
  }
}
