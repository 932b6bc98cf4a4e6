#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/collision_mesh_decoder.h"
#include "physics/ode_ext.h"
#include "physics/ref_link.h"
#include "platform/intrusive_list.h"
#include "platform/math.h"
#include "resources/resource_node.h"

class GroundMaterials;
class PhysicsWorld;

// Shape kinds.
enum ShapeKind : int32_t {
  kShapeNone = 0, kShapeSphere = 1, kShapeRodX = 2, kShapeRodY = 3, kShapeCapsule = 4,
  kShapeBox = 5, kShapeMeshFile = 6, kShapeMesh = 7, kShapeCapsuleZ = 8, kShapeCylinder = 9,
  kShapeExtents = 11, kShapeExtents2 = 12
};

// Type flags.
constexpr uint32_t kTypeReleaseWithLastNode = 0x001;
constexpr uint32_t kTypeNodeFlag2 = 0x002;
constexpr uint32_t kTypeStatic = 0x004;
constexpr uint32_t kTypeNoCollision = 0x008;
constexpr uint32_t kTypeTrigger = 0x020;
constexpr uint32_t kTypeKeepChildBodies = 0x100;
constexpr uint32_t kTypeOwnsShape = 0x400;
constexpr uint32_t kTypeFloats = 0x800;
constexpr uint32_t kTypeNoSideCheck = 0x2000;
struct FlagName {
  uint32_t bit;
  const char* name;
};
constexpr FlagName kTypeFlagNames[] = {
    {kTypeReleaseWithLastNode, "release with last node"}, {kTypeNodeFlag2, "node flag 2"},
    {kTypeStatic, "static"}, {kTypeNoCollision, "starts without collision"}, {kTypeTrigger, "trigger"},
    {kTypeKeepChildBodies, "children keep their bodies"}, {kTypeOwnsShape, "owns its shape"},
    {kTypeFloats, "floats in water"}, {kTypeNoSideCheck, "no contact side check"}};

// Every extent and bounding radius of a made shape carries this margin.
constexpr float kShapeMargin = 0.05f;
// The distance of the mesh's farthest vertex from the origin.
float largestVertexLength(const MeshArrays& mesh);

// The geometry and surface values of a shape.
struct ShapeValues {
  int32_t kind = kShapeNone;
  float boundingRadius = 0;
  float skin = 0;
  Vec3 halfExtents{};
  Vec3 centre{};
  float volume = 0;
  float friction = 0.6f, bounce = 0, softness = 0, forceLimit = 0;
  // Sphere radius; half length of rods, capsules and cylinders; half sizes of a box.
  float dims[3] = {};
  MeshArrays mesh;
};

// The shape of a type, owned by it or shared with a physics-body resource. Its users
// are the types linked to it.
struct ShapeRecord : RefTarget, ShapeValues {};

// What a physics-body resource node keeps: its shared shape record.
class ShapeRecordPart : public res::TypePart {
public:
  using TypePart::TypePart;
  ShapeRecord shape;
};
// The record of a node whose type part holds one, else null.
ShapeRecord* shapeRecordOf(res::ResourceNode* node);

class PhysicsType;

// The link by which a node or a kind holds a type; holders are listed at the type.
struct PhysicsTypeRef {
  PhysicsTypeRef() = default;
  PhysicsTypeRef(const PhysicsTypeRef&) = delete;
  PhysicsTypeRef& operator=(const PhysicsTypeRef&) = delete;
  ~PhysicsTypeRef() { release(); }
  // Holds the type (releasing an earlier one); new holders go to the head.
  void assign(PhysicsType* type);
  void release();

  PhysicsType* type = nullptr;
  PhysicsTypeRef* next = nullptr;
};

// A shared rigid shape with its mass properties. Made by PhysicsWorld::CreateType or
// CreateTypeFromResource into a world's type list; freed by PhysicsWorld::ReleaseType,
// which empties the holders that remain.
class PhysicsType : public IntrusiveListNode {
public:
  explicit PhysicsType(PhysicsWorld& world) : world(&world) {}
  ~PhysicsType() override;

  // The shape, or null when a shared record was released by its resource.
  ShapeRecord* shape() const { return static_cast<ShapeRecord*>(shapeLink.target); }
  // The primitive's mass properties, validated; a degenerate result warns and takes
  // a ball instead (kind 6: the ball of half the file's bounding radius).
  void setSolidMass(int32_t kind);
  void setBlockOrBallMass(int32_t kind, float a, float b, float c);
  // Mass properties from the inverse inertia: the inertia, and whether a body would
  // take them.
  bool massValid() const;
  // Kinds 6 and 7: the mesh of the file (a ball of radius 1 without one) and its mass.
  void loadMesh(int32_t kind, const char* meshFile);
  // A compound's mass (its centre at the origin): inverse mass, inertia and inverse.
  void setCompoundMass(const ode_ext::Mass& m);
  // The same inverse inertia about every axis.
  void setDiagonalInverse(float i) { setDiagonal(i, i, i); }

  PhysicsWorld* world;  // whose type list holds it
  PhysicsTypeRef* users = nullptr;
  int32_t userCount = 0;
  float inverseMass = 0;
  // The two damping terms of a physics-body resource's type (mass x -0.005, x -0.01).
  float dampingTerms[2] = {};
  Mat34 inverseInertia{};
  Mat34 inertia{};
  std::unique_ptr<ode_ext::Mass> savedMass;
  RefLink shapeLink;
  // The record when the type owns it (flag 0x400).
  std::unique_ptr<ShapeRecord> ownShape;
  int32_t nodeCount = 0;
  uint32_t flags = 0;
  // A ground's type: its global friction factor and its material table, which the
  // contacts and the vehicles read by a contact's material index (the game world's
  // groundMaterial); no table on any other type.
  struct GroundSurface {
    float globalFriction = 1;
    const GroundMaterials* materials = nullptr;
  } groundSurface;

private:
  void setDiagonal(float ix, float iy, float iz);
  void setInverseInertia(const double inverse[9]);
  void setBall(float radius);
  void zeroInertia();
  void fallBackToBall(float radius);
  void setMeshMass();
};
