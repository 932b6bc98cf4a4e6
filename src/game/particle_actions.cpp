/*
 * Fills in source shapes and keeps the named actions of a particle system. A shape's setter writes
 * the fields of its own kind and leaves the others as they were, so readers have to go by kind.
 * The list owns its actions, and the lookups hand out plain pointers that last until the action is
 * removed or the list goes.
 */
#include "game/particle_actions.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

void SourceShape::setPoint(const Vec3& p, float length) {
  kind = kShapePoint;
  a = b = p;
  range = length;
}

void SourceShape::setSegment(const Vec3& from, const Vec3& to, float lengthA, float lengthB) {
  kind = kShapeSegment;
  a = from;
  b = to;
  range = std::max(lengthA, lengthB);
}

void SourceShape::setShell(const Vec3& centre, float innerRadius, float outerRadius) {
  kind = kShapeShell;
  a = b = centre;
  inner = std::min(innerRadius, outerRadius);
  outer = std::max(innerRadius, outerRadius);
  // The squares are derived here only, so a later direct change of inner or outer would leave them
  // stale.
  innerSq = inner * inner;
  outerSq = outer * outer;
}

ParticleAction::ParticleAction(int32_t actionKind, const char* actionName) : kind(actionKind) {
  // Copies at most two characters. The third byte stays zero from the member's initializer and
  // ends the name; a null name leaves it empty.
  if (actionName) std::strncpy(name, actionName, sizeof name - 1);
}

SourceAction::SourceAction(const char* actionName, const SourceShape& from, const SourceShape& speed)
    : ParticleAction(kSourceActionKind, actionName), position(from), velocity(speed) {}

void ParticleActionList::add(std::unique_ptr<ParticleAction> action) {
  // Null is dropped here because find() dereferences each entry without a check.
  if (action) actions_.push_back(std::move(action));
}

ParticleAction* ParticleActionList::find(const char* name) const {
  if (!name) return nullptr;
  for (const auto& action : actions_)
    if (strncasecmp(action->name, name, sizeof action->name) == 0) return action.get();
  return nullptr;
}

SourceAction* ParticleActionList::findSource(const char* name) const {
  ParticleAction* action = find(name);
  return action && action->kind == kSourceActionKind ? static_cast<SourceAction*>(action) : nullptr;
}

bool ParticleActionList::remove(const char* name) {
  ParticleAction* action = find(name);
  if (!action) return false;
  // Compares addresses and not names, so a second action of the same name stays in the list.
  std::erase_if(actions_, [action](const auto& a) { return a.get() == action; });
  return true;
}
