/*
 * Checks how bounding volumes grow, how they classify against spheres, boxes and planes, and how a
 * region probe stores its shape. Small helpers build the volumes, and the larger tests walk a
 * table of cases whose text identifies a failing row. Expected bits are from the volume's point of
 * view: kBoundsInside means the volume lies in the shape passed to the test, kBoundsContains that
 * it holds that shape.
 */
#include "platform/bounds.h"

#include <gtest/gtest.h>

namespace {

BoundingVolume sphere(Vec3 c, float r) {
  BoundingVolume v;
  v.setCentreExtent(c, r);
  return v;
}

BoundingVolume box(Vec3 c, Vec3 h) {
  BoundingVolume v;
  v.setBox(c, h);
  return v;
}

// No setter produces this kind, so it is assigned directly; centre and extent keep their zero
// defaults.
BoundingVolume everything() {
  BoundingVolume v;
  v.kind = BoundingVolume::Everything;
  return v;
}

// Compares per axis with a tolerance of a few units in the last place, because grown centres and
// extents come out of rounded arithmetic.
void expectVec(const Vec3& a, const Vec3& b) {
  EXPECT_FLOAT_EQ(a.x, b.x);
  EXPECT_FLOAT_EQ(a.y, b.y);
  EXPECT_FLOAT_EQ(a.z, b.z);
}

TEST(BoundsTest, SphereGrowsBySpheres) {
  struct Case {
    Vec3 c;
    float r;
    Vec3 p;
    float s;
    Vec3 centre;
    float radius;
  };
  // In the overlapping row the radius is (2 + 2 + 3) / 2 = 3.5 and the centre moves halfway, to y
  // = 1.5. In the last row the distance 1 equals the difference of the radii, so the larger sphere
  // simply replaces the smaller.
  const Case cases[] = {
      {{0, 0, 0}, 2, {0.5f, 0, 0}, 1, {0, 0, 0}, 2},   // inside: unchanged
      {{1, 1, 1}, 1, {1, 1, 1}, 3, {1, 1, 1}, 3},      // larger concentric: replaced
      {{0, 0, 0}, 1, {4, 0, 0}, 1, {2, 0, 0}, 3},      // two unit spheres 4 apart
      {{0, 0, 0}, 2, {0, 3, 0}, 2, {0, 1.5f, 0}, 3.5f},  // overlapping
      {{0, 0, 0}, 1, {0, 0, -2}, 4, {0, 0, -2}, 4},    // the new one holds the old
      {{0, 0, 0}, 1, {0, 0, 1}, 2, {0, 0, 1}, 2},      // touching from inside
  };
  for (const Case& c : cases) {
    // Names the case, since a failure inside expectVec is otherwise reported at the helper's own
    // line.
    SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z << " r " << c.s);
    BoundingVolume v = sphere(c.c, c.r);
    v.addSphere(c.p, c.s);
    EXPECT_EQ(v.kind, BoundingVolume::Sphere);
    expectVec(v.centre, c.centre);
    EXPECT_FLOAT_EQ(v.radius(), c.radius);
    // radius() reads only extent.x, so the other two axes need their own check.
    expectVec(v.extent, {c.radius, c.radius, c.radius});
  }
}

TEST(BoundsTest, BoxesGrowToSpanBothAndSpheresTakeBoxesAsSpheres) {
  BoundingVolume b = box({0, 0, 0}, {1, 2, 3});
  b.addSphere({5, 0, 0}, 1);
  EXPECT_EQ(b.kind, BoundingVolume::Box);
  expectVec(b.centre, {2.5f, 0, 0});
  expectVec(b.extent, {3.5f, 2, 3});  // x from -1 to 6

  // In y the spans -2 to 2 and -11 to -9 join to -11 to 2, which gives centre -4.5 and half extent
  // 6.5. In x the new box already fits.
  b.addBox({0, -10, 0}, {0.5f, 1, 0.5f});
  expectVec(b.centre, {2.5f, -4.5f, 0});
  expectVec(b.extent, {3.5f, 6.5f, 3});

  // A box already enclosed must leave the bounds as they were, although spanBoxes recomputes both
  // vectors.
  BoundingVolume inner = b;
  inner.addBox({1, -3, 0}, {0.1f, 0.1f, 0.1f});
  expectVec(inner.centre, b.centre);
  expectVec(inner.extent, b.extent);

  BoundingVolume s = sphere({0, 0, 0}, 1);
  s.addBox({10, 0, 0}, {0, 3, 4});  // a sphere of radius 5 at (10, 0, 0)
  // The radii 1 and 5 at distance 10 give (1 + 5 + 10) / 2 = 8, spanning x from -1 to 15, hence
  // the centre at 7.
  expectVec(s.centre, {7, 0, 0});
  EXPECT_FLOAT_EQ(s.radius(), 8.0f);

  BoundingVolume all = everything();
  all.addSphere({1, 2, 3}, 4);
  all.addBox({1, 2, 3}, {4, 4, 4});
  EXPECT_EQ(all.kind, BoundingVolume::Everything);
}

TEST(BoundsTest, AddTakesTheOthersKind) {
  BoundingVolume v = sphere({0, 0, 0}, 1);
  v.add(sphere({4, 0, 0}, 1));
  expectVec(v.centre, {2, 0, 0});
  EXPECT_FLOAT_EQ(v.radius(), 3.0f);

  BoundingVolume b = box({0, 0, 0}, {1, 1, 1});
  b.add(box({3, 0, 0}, {1, 1, 1}));
  // The x spans -1 to 1 and 2 to 4 join to -1 to 4.
  expectVec(b.centre, {1.5f, 0, 0});
  expectVec(b.extent, {2.5f, 1, 1});

  // Adding an unbounded volume makes the receiver unbounded, and no later add brings it back to a
  // finite shape.
  b.add(everything());
  EXPECT_EQ(b.kind, BoundingVolume::Everything);
  b.add(sphere({0, 0, 0}, 100));
  EXPECT_EQ(b.kind, BoundingVolume::Everything);
}

TEST(BoundsTest, TestSphere) {
  // Comparisons in testSphere are strict, so touching spheres (distance 2 against 1 + 1) and
  // identical ones both answer kBoundsIntersects. For the box in a big sphere, the far corner is
  // (2, 3, 4) away: 29 is below 36, so it is inside. With radius 2.7 the far corner's 11 exceeds
  // 7.29, so the box only intersects.
  const struct {
    const char* what;
    BoundingVolume volume;
    Vec3 p;
    float s;
    int expected;
  } cases[] = {
      {"sphere: far away", sphere({0, 0, 0}, 1), {3, 0, 0}, 1, kBoundsOutside},
      {"sphere: in a radius 5 sphere", sphere({0, 0, 0}, 1), {0, 0, 0}, 5, kBoundsInside},
      {"sphere: holds a radius 0.5 sphere", sphere({0, 0, 0}, 1), {0, 0, 0}, 0.5f, kBoundsContains},
      {"sphere: same sphere", sphere({0, 0, 0}, 1), {0, 0, 0}, 1, kBoundsIntersects},
      {"sphere: overlapping", sphere({0, 0, 0}, 1), {1.5f, 0, 0}, 1, kBoundsIntersects},
      {"sphere: touching", sphere({0, 0, 0}, 1), {0, 2, 0}, 1, kBoundsIntersects},
      {"box: beyond one face", box({0, 0, 0}, {1, 2, 3}), {0, 0, 4.5f}, 1, kBoundsOutside},
      {"box: holds the sphere", box({0, 0, 0}, {1, 2, 3}), {0.2f, 0.5f, -1}, 0.5f, kBoundsContains},
      {"box: in a big sphere", box({0, 0, 0}, {1, 2, 3}), {1, 1, 1}, 6, kBoundsInside},
      {"box: crossing a face", box({0, 0, 0}, {1, 2, 3}), {1.2f, 0, 0}, 0.5f, kBoundsIntersects},
      {"box: sphere holds all but a corner", box({2, 0, 0}, {1, 1, 1}), {0, 0, 0}, 2.7f, kBoundsIntersects},
      {"everything", everything(), {0, 0, 0}, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.volume.testSphere(c.p, c.s), c.expected) << c.what;
}

TEST(BoundsTest, TestBox) {
  // Being apart on a single axis is enough for kBoundsOutside: 2.5 exceeds 1 + 0.4 in y. The same
  // box has no margin on either side, so neither strict containment test passes. The sphere of
  // radius 5 holds the small box because its far corner's squared distance, 12, is below 25.
  const struct {
    const char* what;
    BoundingVolume volume;
    Vec3 p;
    Vec3 e;
    int expected;
  } cases[] = {
      {"box: apart on one axis", box({0, 0, 0}, {1, 1, 1}), {0, 2.5f, 0}, {1, 0.4f, 1}, kBoundsOutside},
      {"box: in a bigger box", box({0, 0, 0}, {1, 1, 1}), {0.5f, 0, 0}, {2, 2, 2}, kBoundsInside},
      {"box: holds a smaller box", box({0, 0, 0}, {1, 1, 1}), {0.2f, 0.2f, -0.2f}, {0.5f, 0.5f, 0.5f},
       kBoundsContains},
      {"box: overlapping", box({0, 0, 0}, {1, 1, 1}), {1.5f, 0, 0}, {1, 1, 1}, kBoundsIntersects},
      {"box: same box", box({0, 0, 0}, {1, 1, 1}), {0, 0, 0}, {1, 1, 1}, kBoundsIntersects},
      {"sphere: apart on one axis", sphere({0, 0, 0}, 1), {0, 0, 3}, {1, 1, 1}, kBoundsOutside},
      {"sphere: in a big box", sphere({0, 0, 0}, 1), {0.5f, 0, 0}, {2, 2, 2}, kBoundsInside},
      {"sphere: holds a small box", sphere({0, 0, 0}, 5), {1, 1, 1}, {1, 1, 1}, kBoundsContains},
      {"sphere: holds all but a corner", sphere({0, 0, 0}, 2.7f), {2, 0, 0}, {1, 1, 1}, kBoundsIntersects},
      {"sphere: crossing", sphere({0, 0, 0}, 1), {1, 0, 0}, {0.5f, 0.5f, 0.5f}, kBoundsIntersects},
      {"everything", everything(), {0, 0, 0}, {1, 1, 1}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.volume.testBox(c.p, c.e), c.expected) << c.what;
}

TEST(BoundsTest, TestPlane) {
  const Plane up = {0, 1, 0, 0};  // y > 0 is in front
  // The normal has unit length and two negative components, so testPlane must flip the box's x and
  // z half extents to find the right corners.
  const Plane slanted = {-0.6f, 0, -0.8f, 1};
  // For the slanted plane, the box at (-3, 0, -3) has its rearmost corner at x = z = -2, where the
  // value is 1.2 + 1.6 - 1 = 1.8, so all of it is in front. The box in the corner across row runs
  // from -1.4 to 1.4 and intersects. The y extent of 5 has no effect, as b is 0.
  const struct {
    const char* what;
    BoundingVolume volume;
    Plane plane;
    int expected;
  } cases[] = {
      {"sphere: in front", sphere({0, 3, 0}, 1), up, kBoundsOutside},
      {"sphere: behind", sphere({0, -3, 0}, 1), up, kBoundsInside},
      {"sphere: crossing", sphere({0, 0.5f, 0}, 1), up, kBoundsIntersects},
      {"box: through its centre", box({0, 0, 0}, {1, 1, 1}), up, kBoundsIntersects},
      {"box: 10 off in front", box({0, 10, 0}, {1, 1, 1}), up, kBoundsOutside},
      {"box: 10 off behind", box({0, -10, 0}, {1, 1, 1}), up, kBoundsInside},
      {"box: negative normal, in front", box({-3, 0, -3}, {1, 5, 1}), slanted, kBoundsOutside},
      {"box: negative normal, behind", box({3, 0, 3}, {1, 5, 1}), slanted, kBoundsInside},
      {"box: negative normal, corner across", box({-1, 0, -0.5f}, {1, 5, 1}), slanted, kBoundsIntersects},
      {"everything", everything(), up, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.volume.testPlane(c.plane), c.expected) << c.what;
}

TEST(BoundsTest, ClassifyDispatchesOnTheOthersKind) {
  BoundingVolume unit = sphere({0, 0, 0}, 1);
  EXPECT_EQ(unit.classify(sphere({0, 0, 0}, 5)), kBoundsInside);
  EXPECT_EQ(unit.classify(box({0, 0, 0}, {0.1f, 0.1f, 0.1f})), kBoundsContains);
  EXPECT_EQ(unit.classify(box({9, 0, 0}, {1, 1, 1})), kBoundsOutside);
  // The literal is 2 + 4 + 8 and pins the value of kBoundsUnbounded. It applies whichever side is
  // unbounded, whereas calling testSphere, testBox or testPlane directly answers 0.
  EXPECT_EQ(unit.classify(everything()), 14);
  EXPECT_EQ(everything().classify(unit), 14);
}

TEST(BoundsTest, CentreAndRadius) {
  Vec3 c;
  EXPECT_FLOAT_EQ(sphere({1, 2, 3}, 4).centerRadius(c), 4.0f);
  expectVec(c, {1, 2, 3});
  // The half extents 3 and 4 give a length of 5, the distance from the centre to a corner.
  EXPECT_FLOAT_EQ(box({-1, 0, 0}, {0, 3, 4}).centerRadius(c), 5.0f);
  expectVec(c, {-1, 0, 0});
  EXPECT_EQ(everything().centerRadius(c), 0.0f);

  Vec3 centre, extent;
  box({1, 1, 1}, {2, 3, 4}).get(centre, extent);
  expectVec(centre, {1, 1, 1});
  expectVec(extent, {2, 3, 4});
}

TEST(BoundsTest, RegionProbe) {
  Plane planes[8];
  // Each plane carries its index in a, which shows below which source planes were copied.
  for (int i = 0; i < 8; i++) planes[i] = {float(i), 0, 0, 1};
  RegionProbe probe;
  probe.setPlanes(8, planes);
  EXPECT_EQ(probe.kind, RegionProbe::Planes);
  // Counts above six are cut, so the last plane kept is the one with a = 5.
  EXPECT_EQ(probe.planeCount, 6);
  EXPECT_EQ(probe.planes[5].a, 5.0f);
  probe.setPlanes(2, planes + 3);
  // Only the first two entries are overwritten; planeCount is what marks the older ones behind
  // them as unused.
  EXPECT_EQ(probe.planeCount, 2);
  EXPECT_EQ(probe.planes[1].a, 4.0f);
  probe.setPlanes(-1, planes);
  EXPECT_EQ(probe.planeCount, 0);

  // setSphere leaves the planes and their count alone, so kind decides which fields apply.
  probe.setSphere({1, 2, 3}, 7);
  EXPECT_EQ(probe.kind, RegionProbe::Sphere);
  expectVec(probe.centre, {1, 2, 3});
  EXPECT_EQ(probe.radius, 7.0f);
}

}  // namespace
