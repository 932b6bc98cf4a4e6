/*
 * Checks the lattice deformation on single points, on vertices with normals and on a small mesh,
 * then the queue of deformation jobs in the game world. Point tests work in script units, while
 * the vertex and mesh tests multiply positions by 10, the value of kMeshScale. The mesh fixture
 * links an instance to a render type and that to a mesh, so a test hands over just the instance
 * and reads the outcome from the vertex data. The queue tests share the GameWorld singleton and
 * drain its queue before they end, because a leftover job would upset the next count.
 */
#include "game/lattice_deformer.h"

#include <cmath>

#include "game/game_test_fixture.h"
#include "render/scene/mesh_resource.h"
#include "render/scene/vertex_data.h"
#include "resources/mesh_node.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "script/natives/config.h"

namespace game::test {
namespace {

// The coordinates differ from each other, so a mixed-up axis shows in the results.
constexpr Vec3 kImpact{1, 2, 3};
constexpr float kRadius = 0.5f;

void expectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(LatticeDeformer, APointAtTheImpactHasWeightOneAndShiftsByTheDirectionInModeOne) {
  Vec3 p = kImpact;
  EXPECT_EQ(LatticeDeformer::deformPoint(p, nullptr, kImpact, kRadius, {0, 0.2f, 0}, 1), 1.0f);
  // Mode 1 subtracts weight x direction: 2 - 1 x 0.2 = 1.8.
  expectNear(p, {1, 1.8f, 3});
  // In mode 0 the centre takes (3/4)^3 of the inner points' push of -12 x direction.
  p = kImpact;
  EXPECT_EQ(LatticeDeformer::deformPoint(p, nullptr, kImpact, kRadius, {0, 0.1f, 0}, 0), 1.0f);
  expectNear(p, {1, 2 - 1.2f * 0.421875f, 3});
}

TEST(LatticeDeformer, CornersRadiusZeroOrNegativeAndOtherModesChangeNothing) {
  // This is 2.5 x 0.5 = 1.25. The two corners lie about 2.17 from the impact, the third point just
  // 1.25 along x, and even that one must stay untouched.
  float e = 2.5f * kRadius;
  for (Vec3 corner : {kImpact + Vec3{e, e, e}, kImpact - Vec3{e, e, e}, kImpact + Vec3{e, 0, 0}}) {
    Vec3 p = corner;
    EXPECT_EQ(LatticeDeformer::deformPoint(p, nullptr, kImpact, kRadius, {0, 1, 0}, 1), 0.0f);
    EXPECT_EQ(p.x, corner.x);
  }
  struct Case {
    int mode;
    float radius;
  };
  // The point sits on the impact, where a usable lattice gives weight 1, so an answer of 0 can
  // come only from the radius or the mode.
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{0, -kRadius}, Case{1, -kRadius}, Case{2, kRadius}}) {
    Vec3 p = kImpact;
    EXPECT_EQ(LatticeDeformer::deformPoint(p, nullptr, kImpact, c.radius, {0, 1, 0}, c.mode), 0.0f)
        << c.mode << " " << c.radius;
    EXPECT_EQ(p.y, kImpact.y) << c.mode << " " << c.radius;
  }
}

TEST(LatticeDeformer, AZeroDirectionMapsPointsAndNormalsToThemselves) {
  LatticeDeformer lattice;
  lattice.setup(kImpact, kRadius, {0, 0, 0}, 0, LatticeDeformer::kMeshScale);
  // The offsets are in renderer units; the longest, about 4.5, is 0.45 in script units. Mode 0
  // answers 1 for each of them, however far from the impact it lies.
  for (Vec3 offset : {Vec3{0, 0, 0}, Vec3{3, -2, 1}, Vec3{-4, 0, 2}}) {
    Vec3 q = kImpact * 10 + offset;
    Vec3 n = Vec3{0.3f, -0.8f, 0.5f} * (1 / length(Vec3{0.3f, -0.8f, 0.5f}));
    Vec3 n0 = n;
    EXPECT_EQ(lattice.deformVertex(n, q), 1.0f);
    expectNear(q, kImpact * 10 + offset, 1e-3f);
    expectNear(n, n0);
  }
}

TEST(LatticeDeformer, ADownwardNormalStaysUnitAndAZeroNormalStaysZero) {
  LatticeDeformer lattice;
  lattice.setup(kImpact, kRadius, {0.05f, 0.1f, 0}, 0, LatticeDeformer::kMeshScale);
  for (Vec3 normal : {Vec3{0, -1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, -1}, Vec3{0, 1, 0}}) {
    Vec3 n = normal;
    Vec3 q = kImpact * 10 + Vec3{1, 1, 0};
    lattice.deformVertex(n, q);
    EXPECT_NEAR(length(n), 1.0f, 1e-4f);
    // The length alone would accept a flipped normal; a dot product above 0.5 keeps it within 60
    // degrees of its start.
    EXPECT_GT(dot(n, normal), 0.5f);
  }
  Vec3 zero{0, 0, 0};
  Vec3 q = kImpact * 10;
  lattice.deformVertex(zero, q);
  EXPECT_EQ(lengthSq(zero), 0.0f);
}

TEST(LatticeDeformer, AFrameStaysOrthonormal) {
  Mat34 frame = Mat34::identity();
  Vec3 p = kImpact + Vec3{0.2f, 0, 0};
  EXPECT_GT(LatticeDeformer::deformPoint(p, &frame, kImpact, kRadius, {0.3f, 0.2f, 0}, 0), 0.0f);
  // Columns are read as m[row][column]. The push is oblique and the point off centre, yet both
  // axes must come back unit long and at right angles.
  Vec3 x{frame.m[0][0], frame.m[1][0], frame.m[2][0]};
  Vec3 y{frame.m[0][1], frame.m[1][1], frame.m[2][1]};
  EXPECT_NEAR(length(x), 1, 1e-5f);
  EXPECT_NEAR(length(y), 1, 1e-5f);
  EXPECT_NEAR(dot(x, y), 0, 1e-5f);
}

// A render instance whose render type's mesh has one part of test vertices.
class MeshDeformation : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    res::ResourceNode* mesh = res::registerDynamic(nullptr, res::RESOURCE_MESH, 0);
    res::setLoadedFull(mesh);
    auto* meshResource = new MeshResource(5);
    static_cast<res::MeshNode*>(mesh)->part().resource.reset(meshResource);
    meshResource->parts.push_back(std::make_unique<VertexData>(3));
    // The part is owned by the mesh resource; this raw pointer is good only as long as that
    // resource lives.
    data = meshResource->parts.back().get();
    res::ResourceNode* type = res::registerDynamic(nullptr, res::RESTYPE_RENDER_OBJECT, 0);
    res::setLoadedFull(type);
    static_cast<res::RenderTypeNode*>(type)->part().mesh.setNode(mesh);
    res::ResRef parent, typeRef;
    typeRef.setNode(type);
    target.setNode(res::createRenderInstance(parent, typeRef, nullptr, 0, nullptr));
    ASSERT_NE(target.target(), nullptr);
    // At the impact, at weight 0.25 (a quarter of the cube's half size along x) and outside.
    const Vec3 at[3] = {kImpact * 10, kImpact * 10 + Vec3{1.25f * kRadius * 10, 0, 0}, kImpact * 10 + Vec3{40, 0, 0}};
    // In renderer units the second vertex is 6.25 from the impact and the third 40. All start
    // white, so any darkening shows.
    data->lock();
    for (int i = 0; i < 3; ++i) data->writeVertex(i, GenericVertex{at[i], {0, 0, 1}, 0xFFFFFFFF});
    data->unlock();
  }
  void TearDown() override {
    // The options are global and one test sets this factor to NaN, so it is put back to 1 for the
    // tests that follow.
    engineOptions().deformationTexture = 1;
    target.release();
    GameTest::TearDown();
  }
  GenericVertex vertex(int i) {
    GenericVertex v;
    data->lock();
    data->readVertex(i, v);
    data->unlock();
    return v;
  }

  VertexData* data = nullptr;
  res::ResRef target;
};

TEST_F(MeshDeformation, BothColourRulesGiveTheSquaredRestOfTheWeightOnAlphaOrAllBytes) {
  EXPECT_EQ(LatticeDeformer::countAffected(target, kImpact, kRadius, {0, 0.1f, 0}, 1), 2);
  EXPECT_EQ(LatticeDeformer::deformMesh(target, kImpact, kRadius, {0, 0.1f, 0}, 1, 1), 2);
  // 255 x (1 - 0.25)^2 = 143.4
  EXPECT_EQ(vertex(1).diffuse, 0x8F8F8F8Fu);
  EXPECT_EQ(vertex(0).diffuse, 0u);  // weight 1
  EXPECT_EQ(vertex(2).diffuse, 0xFFFFFFFFu);
  // The direction 0.1 is 1 renderer unit, and weight 0.25 of it moves y from 20 to 19.75.
  EXPECT_FLOAT_EQ(vertex(1).position.y, kImpact.y * 10 - 0.25f);

  data->lock();
  // The first run moved and darkened this vertex, so it is put back before the second rule is
  // tried.
  data->writeVertex(1, GenericVertex{kImpact * 10 + Vec3{1.25f * kRadius * 10, 0, 0}, {0, 0, 1}, 0xFFFFFFFF});
  data->unlock();
  // With a grid built, the same call darkens the alpha byte alone and leaves the other three at
  // FF.
  data->buildGrid();
  EXPECT_EQ(LatticeDeformer::deformMesh(target, kImpact, kRadius, {0, 0.1f, 0}, 1, 1), 2);
  EXPECT_EQ(vertex(1).diffuse, 0x8FFFFFFFu);
}

TEST_F(MeshDeformation, AColourFactorOutOfRangeIsLimited) {
  // The vertex is not reset between factors, so a colour that has dropped to 0 stays there. The
  // zero direction leaves the colour as the only thing to change.
  for (float factor : {-2.0f, 5.0f, std::nanf("")}) {
    engineOptions().deformationTexture = factor;
    LatticeDeformer::deformMesh(target, kImpact, kRadius, {0, 0, 0}, 1, 1);
    uint32_t c = vertex(1).diffuse;
    EXPECT_TRUE(c == 0xFFFFFFFFu || c == 0u || c == 0x00FFFFFFu) << factor << " " << std::hex << c;
  }
}

TEST_F(MeshDeformation, OneQueuedJobRunsPerFrameAndADeadInstanceDoesNothing) {
  GameWorld& world = GameWorld::instance();
  world.queueDeformation(target, kImpact, kRadius, {0, 0.1f, 0}, 1, 0);
  // Same centre, but at 90 degrees to the first direction, so the two jobs stay apart.
  world.queueDeformation(target, kImpact, kRadius, {0.1f, 0, 0}, 1, 0);
  EXPECT_EQ(world.deformationCount, 2);
  world.runPendingDeformation();
  EXPECT_EQ(world.deformationCount, 1);
  EXPECT_FLOAT_EQ(vertex(0).position.y, kImpact.y * 10 - 1);
  // The second job still names this instance and must find it gone. The vertices can be read
  // afterwards because they belong to the mesh.
  delete target.target();
  world.runPendingDeformation();
  EXPECT_EQ(world.deformationCount, 0);
  EXPECT_FLOAT_EQ(vertex(0).position.y, kImpact.y * 10 - 1);
  world.runPendingDeformation();
  EXPECT_EQ(world.deformationCount, 0);
}

// Overlapping impacts of one instance within 45 degrees of each other make one job.
TEST_F(MeshDeformation, AQueuedJobAbsorbsAnOverlappingImpactOfACloseDirection) {
  GameWorld& world = GameWorld::instance();
  auto degrees = [](float a) { return Vec3{std::cos(a * 3.14159265f / 180), std::sin(a * 3.14159265f / 180), 0}; };
  struct Case {
    Vec3 centre;
    Vec3 direction;
    int jobs;
  };
  // The radii are 1 and 2, so centres 3 apart just touch; 40 and 50 degrees lie on either side of
  // the 45 degree limit.
  const Case cases[] = {
      {{1, 0, 0}, degrees(40), 1},
      {{1, 0, 0}, degrees(50), 2},
      {{3, 0, 0}, degrees(0), 2},  // the spheres only touch
      {{0, 0, 0}, {0, 0, 0}, 2},   // a direction of zero length
  };
  for (const Case& c : cases) {
    world.queueDeformation(target, {0, 0, 0}, 1.0f, {1, 0, 0}, 0, 0);
    // Mode and tint differ from the first request as well, which does not prevent a merge.
    world.queueDeformation(target, c.centre, 2.0f, c.direction, 1, 1);
    EXPECT_EQ(world.deformationCount, c.jobs) << c.direction.x;
    while (world.deformationCount) world.runPendingDeformation();
  }
}

TEST_F(MeshDeformation, AMergedJobCoversBothSpheresAndLeansTowardsTheNewDirection) {
  GameWorld& world = GameWorld::instance();
  res::ResRef other;
  other.setNode(res::registerDynamic(nullptr, res::INSTANCE_RENDER, 0));
  world.queueDeformation(other, {0, 0, 0}, 1.0f, {1, 0, 0}, 0, 0);
  world.queueDeformation(target, {0, 0, 0}, 1.0f, {1, 0, 0}, 0, 0);
  world.queueDeformation(target, {1, 0, 0}, 2.0f, {1, 1, 0}, 1, 1);
  world.queueDeformation(target, {1, 0, 0}, 1.0f, {2, 0, 0}, 0, 0);  // at the merged centre
  ASSERT_EQ(world.deformationCount, 2) << "the other instance's job takes nothing in";
  // The other instance's job was queued first, so the merged one is second.
  auto* job = static_cast<DeformationJob*>(world.deformationQueue.next(world.deformationQueue.first()));
  // R = (1 + 1 + 2) / 2 = 2, the centre moves by R - 1 towards (1, 0, 0); then the
  // impact at that centre leaves it there, R = (0 + 2 + 1) / 2.
  expectNear(job->impactPoint, {1, 0, 0});
  EXPECT_FLOAT_EQ(job->radius, 1.5f);
  // Each factor is the new radius over the job's radius at that moment, 2 / 1 and then 1 / 2,
  // which adds up to (4, 2, 0).
  expectNear(job->direction, Vec3{1, 0, 0} + Vec3{1, 1, 0} * 2.0f + Vec3{2, 0, 0} * 0.5f);
  // The job keeps the mode it was first queued with, although the second impact asked for mode 1.
  EXPECT_EQ(job->mode, 0);
  while (world.deformationCount) world.runPendingDeformation();
  delete other.target();
}

}  // namespace
}  // namespace game::test
