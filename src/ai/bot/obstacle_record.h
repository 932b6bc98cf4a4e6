#pragma once
#include <cstdint>
#include <memory>

#include "physics/physics_link.h"
#include "platform/intrusive_list.h"
#include "platform/math.h"

class PhysicsNode;

// One piece of an obstacle's flat outline: a circle round `a`, or an edge from `a`.
struct ObstaclePart {
  static constexpr float kCircle = -1;

  std::unique_ptr<ObstaclePart> next;
  Vec3 a{}, b{}, c{}, direction{};
  // kCircle, else the half-angle of the edge.
  float angle = kCircle;
  float radius = 0, height = 0;

  bool isEdge() const { return angle > -0.5f; }
};

// The outline of an object in a bot's trigger sphere, made of circles and edges on the
// ground plane from the collision shapes of the object's physics nodes.
class ObstacleRecord : public IntrusiveListNode {
public:
  enum Kind : int32_t { kLight = 0, kImmovable = 1, kHeavy = 2 };
  // The most middle circles a long shape gets: huge sizes would give millions.
  static constexpr int32_t kMaxMiddleCircles = 30;

  ~ObstacleRecord() override;

  // Links the node and takes its kind from its mass and its game object.
  void setNode(PhysicsNode* other);
  // The parts of the node's children, or of the node itself when it has none.
  void buildParts(float sideMargin);
  void addCircle(const Vec3& centre, float radius, float height);
  void addEdge(const Vec3& from, float inset, float height, const Vec3& to, float halfWidth, float margin);
  // The parts of one node's collision shape, in the world or, for kHeavy, in the frame
  // of `node`.
  void addShapeParts(const PhysicsNode& shapeNode, float sideMargin);
  int32_t partCount() const;

  NodeLink node;
  int32_t kind = kLight;
  // Newest first.
  std::unique_ptr<ObstaclePart> parts;
  uint8_t spare = 0;

private:
  ObstaclePart& newPart();
};
