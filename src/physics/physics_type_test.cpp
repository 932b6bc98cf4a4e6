/*
 * Checks types through a real world: the mass and extents of primitives and meshes, the ball
 * fallback, shapes shared with resources, and the counting of holders. The fixture writes two cube
 * meshes for the file kinds, and its make() forwards to CreateType with unused sizes at zero.
 * Expected numbers are worked out from the formulas by hand, so a change to a margin or an inertia
 * formula shows up here as a changed literal.
 */
#include "physics/physics_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "physics/physics_node.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "tools/meshwriter/collision_mesh_writer.h"

namespace {

using physics::test::WorldTest;

class TypeTest : public WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    put("cube.msh", meshwriter::unitCubeV1());
    put("offset.msh", meshwriter::offsetCubeV1());
  }
  void put(const std::string& name, const meshwriter::Bytes& bytes) {
    // Built from the iterator range, so zero bytes inside the binary mesh are kept.
    writeFile(name, std::string(bytes.begin(), bytes.end()));
  }
  PhysicsType* make(float mass, int kind, float a = 0, float b = 0, float c = 0, const char* file = nullptr) {
    return world().CreateType(mass, kind, a, b, c, file);
  }
};

// Compares the 3x3 part only, requiring zeros off the diagonal; the fourth column is not looked
// at.
void expectDiagonal(const Mat34& m, float x, float y, float z, float tol = 1e-5f) {
  const float want[3] = {x, y, z};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], r == c ? want[r] : 0.0f, tol) << r << "," << c;
  }
}
void expectVec(const Vec3& v, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

TEST_F(TypeTest, PrimitivesGetExtentsWithTheMarginAndTheirMassProperties) {
  PhysicsType* box = make(2, kShapeBox, 1, 2, 3);
  // With mass 2 and half sizes 1, 2, 3 the values are 3 / (2 * 13), 3 / (2 * 10) and 3 / (2 * 5).
  expectDiagonal(box->inverseInertia, 0.1153846f, 0.15f, 0.3f);
  EXPECT_FLOAT_EQ(box->shape()->volume, 48);
  expectVec(box->shape()->halfExtents, 1.05f, 2.05f, 3.05f);
  // The root of 1 + 4 + 9 is 3.7417, and the margin of 0.05 is added once at the end.
  EXPECT_NEAR(box->shape()->boundingRadius, 3.7916575f, 1e-5);
  EXPECT_EQ(box->flags, kTypeReleaseWithLastNode | kTypeOwnsShape);

  PhysicsType* ball = make(0, kShapeSphere, 0.5f);
  // Mass 0 means static: the inverse mass and both inertia matrices stay zero, while the extents
  // are filled as for a moving ball.
  EXPECT_EQ(ball->inverseMass, 0);
  EXPECT_EQ(ball->flags, kTypeReleaseWithLastNode | kTypeStatic | kTypeOwnsShape);
  expectDiagonal(ball->inverseInertia, 0, 0, 0);
  expectDiagonal(ball->inertia, 0, 0, 0);
  expectVec(ball->shape()->halfExtents, 0.55f, 0.55f, 0.55f);
  EXPECT_FLOAT_EQ(ball->shape()->boundingRadius, 0.55f);

  PhysicsType* solid = make(2, kShapeSphere, 0.5f);
  expectDiagonal(solid->inverseInertia, 5, 5, 5);
  // The forward value is 2/5 * 2 * 0.25 = 0.2, the reciprocal of the 5 above.
  expectDiagonal(solid->inertia, 0.2f, 0.2f, 0.2f);
  EXPECT_NEAR(solid->shape()->volume, 0.5235988f, 1e-6);

  PhysicsType* capsule = make(1, kShapeCapsule, 1, 0.5f);
  // The long axis is z, so the larger axial value 2 / 0.25 = 8 stands third. The two rods below
  // have the same numbers with the 8 moved to their own axis.
  expectDiagonal(capsule->inverseInertia, 2.526316f, 2.526316f, 8);
  expectVec(capsule->shape()->halfExtents, 0.55f, 0.55f, 1.55f);
  EXPECT_EQ(capsule->shape()->skin, 0.5f);
  expectDiagonal(make(1, kShapeRodY, 1, 0.5f)->inverseInertia, 2.526316f, 8, 2.526316f);
  expectDiagonal(make(1, kShapeRodX, 1, 0.5f)->inverseInertia, 8, 2.526316f, 2.526316f);

  PhysicsType* extents = make(1, kShapeExtents, 1, 2, 3);
  // Extent kinds never go through a mass function, so their inverse inertia stays zero even with a
  // mass of 1.
  expectDiagonal(extents->inverseInertia, 0, 0, 0);
  EXPECT_NEAR(extents->shape()->boundingRadius, std::sqrt(1.05f * 1.05f + 2.05f * 2.05f + 3.05f * 3.05f), 1e-5);
}

TEST_F(TypeTest, MeshFilesGiveTheirIntegratedMassAndCentre) {
  PhysicsType* cube = make(2, kShapeMeshFile, 1, 1, 1, "cube.msh");
  EXPECT_NEAR(cube->shape()->volume, 1, 1e-5);
  expectVec(cube->shape()->centre, 0, 0, 0);
  // A cube of side 1 has inertia m / 6, which for mass 2 inverts to 3.
  expectDiagonal(cube->inverseInertia, 3, 3, 3, 1e-4f);
  // The corners lie at the root of 0.75, or 0.8660, from the centre, plus the margin of 0.05.
  EXPECT_NEAR(cube->shape()->boundingRadius, 0.9160254f, 1e-5);

  PhysicsType* offset = make(2, kShapeMeshFile, 1, 1, 1, "offset.msh");
  expectVec(offset->shape()->centre, 0.5f, 0.5f, 0.5f);
  const std::vector<float>& v = offset->shape()->mesh.vertices;
  EXPECT_FLOAT_EQ(v[0], -0.5f);  // the corner at the origin, moved by -c
  // Index 21 is the x of the eighth vertex, a corner on the far side at 1 before the move.
  EXPECT_FLOAT_EQ(v[21], 0.5f);
  // The same values as for the centred cube: the inertia is taken about the centre of mass, not
  // about the file's origin.
  expectDiagonal(offset->inverseInertia, 3, 3, 3, 1e-4f);

  PhysicsType* fixed = make(0, kShapeMeshFile, 1, 1, 1, "offset.msh");
  expectDiagonal(fixed->inertia, 0, 0, 0);
  // A static mesh skips the integration, so its centre is reported as zero although the file's
  // cube is off the origin.
  expectVec(fixed->shape()->centre, 0, 0, 0);

  PhysicsType* mesh = make(2, kShapeMesh, 1, 1, 1, "cube.msh");
  const float r = mesh->shape()->boundingRadius;
  // This kind is weighed as a ball of its bounding radius: 2.5 / (2 r²) is 1.25 / r². Its volume
  // is nevertheless reported as 0.
  expectDiagonal(mesh->inverseInertia, 1.25f / (r * r), 1.25f / (r * r), 1.25f / (r * r));
  EXPECT_EQ(mesh->shape()->volume, 0);

  PhysicsType* noFile = make(1, kShapeMeshFile, 1, 1, 1);
  // Without a file the type falls back to a ball of radius 1, here with mass 1.
  expectDiagonal(noFile->inverseInertia, 2.5f, 2.5f, 2.5f);
}

TEST_F(TypeTest, DegenerateMassPropertiesWarnAndFallBackToABall) {
  // The capture has to exist before the first type is made, or the point's warning would be
  // missing from the count at the end.
  crvn::test::MessageCapture capture;
  PhysicsType* point = make(1, kShapeSphere, 0);
  EXPECT_TRUE(point->massValid());
  // The bounding radius of a zero ball is just the margin, 0.05, whose square is the 0.0025 here.
  // The tolerance is wider because the result is near 1000.
  expectDiagonal(point->inverseInertia, 2.5f / 0.0025f, 2.5f / 0.0025f, 2.5f / 0.0025f, 1e-1f);

  // A flat mesh has no volume; an inverted one a negative one.
  meshwriter::Mesh flat = meshwriter::grid(2);
  put("flat.msh", meshwriter::write(meshwriter::blocks(1, {flat})));
  meshwriter::Mesh inverted = meshwriter::unitCube();
  // Swapping two corners reverses each triangle's winding, which turns the signed volume negative.
  for (auto& t : inverted.triangles) std::swap(t[1], t[2]);
  put("inverted.msh", meshwriter::write(meshwriter::blocks(1, {inverted})));
  for (const char* file : {"flat.msh", "inverted.msh"}) {
    PhysicsType* t = make(1, kShapeMeshFile, 1, 1, 1, file);
    EXPECT_TRUE(t->massValid()) << file;
    // Guards against a centre obtained by dividing by a vanishing volume, which would spread
    // infinities or NaN over the vertices.
    for (float x : t->shape()->mesh.vertices) EXPECT_TRUE(std::isfinite(x)) << file;
  }
  int warnings = 0;
  for (const auto& m : capture.messages) warnings += m.text.find("degenerate mass") != std::string::npos;
  // One warning for each degenerate type: the point, the flat mesh and the inverted mesh.
  EXPECT_EQ(warnings, 3);
}

TEST_F(TypeTest, UnknownKindsAreFatal) {
  // These cover the gap between the known kinds, the value just past the last one and a negative
  // one.
  for (int kind : {10, 13, -1}) {
    EXPECT_EQ(crvn::test::fatalText([&] { make(1, kind, 1); }), "CreateType: Unsupported shape!") << kind;
  }
}

// The stand-in of the physics-body resource node: a node holding a shape record.
class BodyNode : public res::ResourceNode {
public:
  explicit BodyNode(const res::NodeInfo& info) : ResourceNode(info), part(this) {}
  res::TypePart* typePart() override { return &part; }
  ShapeRecordPart part;
};

TEST_F(TypeTest, TypesFromResourcesShareTheirShapeRecord) {
  engine.setNodeFactory(res::RESTYPE_PHYSICS_BODY,
                        [](const res::NodeInfo& info, const BoundingVolume*, res::ResourceNode*) -> res::ResourceNode* {
                          return new BodyNode(info);
                        });
  auto* node = static_cast<BodyNode*>(addNode(res::RESTYPE_PHYSICS_BODY));
  res::ResRef handle;
  handle.setNode(node);
  PhysicsType* type = world().CreateTypeFromResource(2, handle);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->shape(), &node->part.shape);
  EXPECT_EQ(type->flags, kTypeReleaseWithLastNode);
  // Types from resources start as a ball of radius 1 whatever the record holds: 2.5 / 2 = 1.25.
  expectDiagonal(type->inverseInertia, 1.25f, 1.25f, 1.25f);
  EXPECT_EQ(node->part.shape.userCount, 1);
  PhysicsWorld::ReleaseType(type);
  EXPECT_EQ(node->part.shape.userCount, 0);

  // A record released by its resource leaves its types without a shape.
  PhysicsType* orphan = world().CreateTypeFromResource(0, handle);
  EXPECT_EQ(orphan->flags, kTypeReleaseWithLastNode | kTypeStatic);
  node->part.shape.clearLinks();
  EXPECT_EQ(orphan->shape(), nullptr);
  // Must return without touching the missing record; only the inertia is zeroed.
  orphan->setSolidMass(kShapeSphere);
  PhysicsWorld::ReleaseType(orphan);

  res::ResourceNode* unloadable = addNode(res::RESTYPE_PHYSICS_BODY);
  unloadable->setLoaded(0);
  // Unloaded and barred from loading, the node cannot be locked, so creation has to yield null.
  unloadable->state() |= res::NODE_NEVER_LOAD;
  handle.setNode(unloadable);
  EXPECT_EQ(world().CreateTypeFromResource(1, handle), nullptr);
}

TEST_F(TypeTest, TheLastNodeOfAReleasableTypeReleasesItUnlessAKindHoldsIt) {
  PhysicsType* type = make(1, kShapeBox, 1, 1, 1);
  PhysicsType* held = make(1, kShapeBox, 1, 1, 1);
  PhysicsTypeRef kept;
  // A plain reference plays the part of a kind here: it counts as a holder just as a node's does.
  kept.assign(held);
  PhysicsNode* a = PhysicsNode::createLoose(world(), type, Vec3{}, nullptr);
  PhysicsNode* b = PhysicsNode::createLoose(world(), type, Vec3{}, nullptr);
  PhysicsNode* c = PhysicsNode::createLoose(world(), held, Vec3{}, nullptr);
  EXPECT_EQ(type->userCount, 2);
  EXPECT_EQ(a->contactWeight, 0.1f);
  const int32_t types = world().typeCount;
  world().DestroyNode(a);
  // One node still holds the type, so it must survive; destroying b removes the last holder and
  // the type with it, after which the pointer may not be used.
  EXPECT_EQ(world().typeCount, types);
  world().DestroyNode(b);
  EXPECT_EQ(world().typeCount, types - 1);
  world().DestroyNode(c);
  EXPECT_EQ(world().typeCount, types - 1);
  EXPECT_EQ(kept.type, held);
}

TEST_F(TypeTest, AssignMovesAReferenceBetweenTypesAndReleaseLeavesAStrangerAlone) {
  PhysicsType* a = make(1, kShapeSphere, 1);
  PhysicsType* b = make(1, kShapeSphere, 1);
  PhysicsTypeRef other, ref;
  other.assign(b);
  ref.assign(a);
  // Assigning without an explicit release must take the reference off a's list first, or a would
  // keep a holder that points elsewhere.
  ref.assign(b);
  EXPECT_EQ(a->userCount, 0);
  EXPECT_EQ(a->users, nullptr);
  EXPECT_EQ(b->userCount, 2);
  EXPECT_EQ(b->users, &ref) << "the new holder stands first";
  EXPECT_EQ(ref.next, &other);

  ref.assign(nullptr);
  EXPECT_EQ(ref.type, nullptr);
  EXPECT_EQ(ref.next, nullptr);
  EXPECT_EQ(b->userCount, 1);
  EXPECT_EQ(b->users, &other);

  PhysicsTypeRef stranger;
  stranger.type = a;  // claims a type whose list does not hold it
  stranger.release();
  EXPECT_EQ(stranger.type, a);
  EXPECT_EQ(a->userCount, 0);
  // Cleared by hand because release() left it set: the destructor would otherwise walk the list of
  // a, which is freed on the next line.
  stranger.type = nullptr;
  PhysicsWorld::ReleaseType(a);
  // The reference named other still holds b; the type's destructor empties it, so its own
  // destructor finds nothing to do.
  PhysicsWorld::ReleaseType(b);
}

}  // namespace
