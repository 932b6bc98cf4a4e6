// The convex collision bridge: the collider of class 8 through Bullet's convex
// algorithms. Each geom pair keeps a persistent contact manifold between steps, in a
// ring of pair records found by a hash of the two geoms' slots. This is the only file
// that includes Bullet.
#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "physics/ode_ext_local.h"
#include "platform/int_hash_map.h"

namespace ode_ext {

using namespace detail;

namespace {

static_assert(sizeof(btScalar) == sizeof(dReal), "Bullet's scalar must be ODE's");

constexpr int kRing = 1000;
// Bullet's own default, given explicitly: the default manifold leaves it unset.
constexpr btScalar kBreakingThreshold = 0.02;
// How far beyond the convex shape's box the triangles of a mesh are looked at.
constexpr btScalar kConcaveMargin = 0.02;

btVector3 bt(const Vector& v) { return {v[0], v[1], v[2]}; }

btTransform transformOf(dGeomID g) {
  const dReal* r = dGeomGetRotation(g);
  const dReal* p = dGeomGetPosition(g);
  return btTransform(btMatrix3x3(r[0], r[1], r[2], r[4], r[5], r[6], r[8], r[9], r[10]), btVector3(p[0], p[1], p[2]));
}

bool isBridge(dGeomID g) { return dGeomGetClass(g) == layer().bridgeClass; }

// One Bullet triangle-mesh shape per mesh record, over the record's own arrays.
struct MeshShape {
  btTriangleIndexVertexArray arrays;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
};

btBvhTriangleMeshShape* meshShape(MeshData& m) {
  if (!m.convexBridgeShape) {
    auto s = std::make_shared<MeshShape>();
    btIndexedMesh part;
    part.m_numTriangles = int(m.indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m.indices.data());
    part.m_triangleIndexStride = 3 * sizeof(dTriIndex);
    part.m_numVertices = int(m.vertices.size() / 3);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(m.vertices.data());
    part.m_vertexStride = 3 * sizeof(double);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_DOUBLE;
    s->arrays.addIndexedMesh(part, PHY_INTEGER);
    s->shape = std::make_unique<btBvhTriangleMeshShape>(&s->arrays, true);
    m.convexBridgeShape = s;
  }
  return static_cast<MeshShape*>(m.convexBridgeShape.get())->shape.get();
}

// A record's shape of one geom; the record frees only the ones it owns (the mesh
// shapes belong to their mesh records, hulls to their geoms).
struct PairShape {
  btCollisionShape* shape = nullptr;
  bool owned = false;
};

PairShape shapeOf(dGeomID g) {
  dReal radius, length;
  switch (dGeomGetClass(g)) {
    case dSphereClass: return {new btSphereShape(dGeomSphereGetRadius(g)), true};
    case dBoxClass: {
      dVector3 l;
      dGeomBoxGetLengths(g, l);
      return {new btBoxShape(btVector3(l[0] / 2, l[1] / 2, l[2] / 2)), true};
    }
    case dCapsuleClass: {
      dGeomCapsuleGetParams(g, &radius, &length);
      const btVector3 centres[2] = {{0, 0, length / 2}, {0, 0, -length / 2}};
      const btScalar radii[2] = {radius, radius};
      return {new btMultiSphereShape(centres, radii, 2), true};
    }
    case dCylinderClass:
      dGeomCylinderGetParams(g, &radius, &length);
      return {new btCylinderShapeZ(btVector3(radius, radius, length / 2)), true};
    case dTriMeshClass: {
      GeomRec* r = geom(geomOf(g));
      return {r && r->mesh ? meshShape(*r->mesh) : nullptr, false};
    }
    default:
      if (isBridge(g)) return {static_cast<btConvexHullShape*>(userData(g).hull), false};
      return {};
  }
}

struct PairRecord {
  bool live = false;
  uint32_t key = 0;
  GeomRef a, b;
  PairShape shapeA, shapeB;
  std::unique_ptr<btPersistentManifold> manifold;

  void release() {
    for (PairShape* s : {&shapeA, &shapeB}) {
      if (s->owned) delete s->shape;
      *s = {};
    }
    manifold->clearManifold();
    live = false;
  }
};

uint32_t hashSlots(uint32_t low, uint32_t high) {
  uint64_t x = (uint64_t(high) << 32) | low;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return uint32_t(x);
}

constinit bool cacheGone = false;

// The pair records in a ring: new pairs go in at the head, the oldest leave at the
// tail; a pair found again moves one place towards the head.
class ConvexPairCache {
public:
  ConvexPairCache() : map_(2048, 4096) {
    for (PairRecord& r : ring_) {
      r.manifold = std::make_unique<btPersistentManifold>(nullptr, nullptr, 0, kBreakingThreshold, kBreakingThreshold);
    }
  }
  ~ConvexPairCache() {
    clear();
    cacheGone = true;
  }

  // The record of the pair in either order; sign -1 when it was made as (o2, o1).
  PairRecord* find(GeomRef o1, GeomRef o2, double& sign) {
    const int found = locate(o1, o2);
    if (found < 0) return nullptr;
    sign = ring_[found].a == o1 ? 1 : -1;
    return &ring_[promote(found)];
  }

  // Where the pair's record is (either order), -1 for none: only a record of exactly
  // these two geoms, whatever else shares the key.
  int locate(GeomRef o1, GeomRef o2) const {
    if (head_ == tail_) return -1;
    int found = -1;
    map_.visit(keyOf(o1, o2), [&](int32_t i) {
      const PairRecord& r = ring_[i];
      if ((r.a == o1 && r.b == o2) || (r.a == o2 && r.b == o1)) found = i;
      return found < 0;
    });
    return found;
  }

  PairRecord* insert(GeomRef o1, GeomRef o2, dGeomID g1, dGeomID g2) {
    const int at = head_;
    PairRecord& r = ring_[at];
    r.manifold->clearManifold();
    r.live = true;
    r.a = o1;
    r.b = o2;
    r.key = keyOf(o1, o2);
    map_.insert(r.key, at);
    head_ = next(head_);
    if (head_ == tail_) {
      drop(tail_);
      tail_ = next(tail_);
    }
    r.shapeA = shapeOf(g1);
    r.shapeB = shapeOf(g2);
    return &r;
  }

  void forget(uint32_t slot) {
    for (int i = tail_; i != head_; i = next(i)) {
      if (ring_[i].live && (ring_[i].a.slot == slot || ring_[i].b.slot == slot)) drop(i);
    }
  }

  void clear() {
    for (int i = tail_; i != head_; i = next(i)) drop(i);
    head_ = tail_ = 0;
    seconds = 0;
  }

  ConvexPairCounts counts() const {
    ConvexPairCounts c;
    c.seconds = seconds;
    for (int i = tail_; i != head_; i = next(i)) {
      if (!ring_[i].live) continue;
      ++c.pairs;
      c.ownedShapes += int(ring_[i].shapeA.owned) + int(ring_[i].shapeB.owned);
    }
    return c;
  }

  ConvexPairKey key = hashSlots;
  double seconds = 0;

private:
  static int next(int i) { return i + 1 == kRing ? 0 : i + 1; }
  uint32_t keyOf(GeomRef a, GeomRef b) const { return key(std::min(a.slot, b.slot), std::max(a.slot, b.slot)); }

  void drop(int i) {
    PairRecord& r = ring_[i];
    if (!r.live) return;
    map_.remove(r.key, i);
    r.release();
  }

  // Exchanges the record with the next one unless that is the head; answers where it
  // is now.
  int promote(int i) {
    const int n = next(i);
    if (n == head_) return i;
    for (int k : {i, n}) {
      if (ring_[k].live) map_.remove(ring_[k].key, k);
    }
    std::swap(ring_[i], ring_[n]);
    for (int k : {i, n}) {
      if (ring_[k].live) map_.insert(ring_[k].key, k);
    }
    return n;
  }

  std::array<PairRecord, kRing> ring_;
  int head_ = 0, tail_ = 0;
  IntHashMap map_;
};

ConvexPairCache& cache() {
  static ConvexPairCache c;
  return c;
}

// Adds each closest-point result to the manifold (or refreshes the point it matches).
class ManifoldAdder final : public btDiscreteCollisionDetectorInterface::Result {
public:
  ManifoldAdder(btPersistentManifold& m, const btTransform& a, const btTransform& b) : m_(m), a_(a), b_(b) {}
  void setShapeIdentifiersA(int, int) override {}
  void setShapeIdentifiersB(int, int) override {}
  void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar distance) override {
    if (distance > m_.getContactBreakingThreshold()) return;
    const btVector3 pointOnA = pointOnB + normalOnB * distance;
    btManifoldPoint p(a_.invXform(pointOnA), b_.invXform(pointOnB), normalOnB, distance);
    p.m_positionWorldOnA = pointOnA;
    p.m_positionWorldOnB = pointOnB;
    const int i = m_.getCacheEntry(p);
    if (i >= 0) {
      m_.replaceContactPoint(p, i);
    } else {
      m_.addManifoldPoint(p);
    }
  }

private:
  btPersistentManifold& m_;
  const btTransform& a_;
  const btTransform& b_;
};

void closestPoints(const btConvexShape* a, const btTransform& ta, const btConvexShape* b, const btTransform& tb,
                   ManifoldAdder& out) {
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver depth;
  btGjkPairDetector detector(a, b, &simplex, &depth);
  btDiscreteCollisionDetectorInterface::ClosestPointInput in;
  in.m_transformA = ta;
  in.m_transformB = tb;
  in.m_maximumDistanceSquared = 1e30;
  detector.getClosestPoints(in, out, nullptr);
}

// The mesh's triangles near the convex shape, each collided with it; the mesh keeps
// its place (A or B) in the pair.
class TriangleCollider final : public btTriangleCallback {
public:
  TriangleCollider(const btConvexShape* convex, const btTransform& tc, const btTransform& tm, bool meshIsA,
                   ManifoldAdder& out)
      : convex_(convex), tc_(tc), tm_(tm), meshIsA_(meshIsA), out_(out) {}
  void processTriangle(btVector3* t, int, int) override {
    btTriangleShape triangle(t[0], t[1], t[2]);
    triangle.setMargin(0);
    if (meshIsA_) {
      closestPoints(&triangle, tm_, convex_, tc_, out_);
    } else {
      closestPoints(convex_, tc_, &triangle, tm_, out_);
    }
  }

private:
  const btConvexShape* convex_;
  const btTransform& tc_;
  const btTransform& tm_;
  bool meshIsA_;
  ManifoldAdder& out_;
};

void concavePass(const btConcaveShape* mesh, const btTransform& tm, const btConvexShape* convex,
                 const btTransform& tc, bool meshIsA, ManifoldAdder& out) {
  btVector3 lo, hi;
  convex->getAabb(tm.inverse() * tc, lo, hi);
  const btVector3 margin(kConcaveMargin, kConcaveMargin, kConcaveMargin);
  TriangleCollider collider(convex, tc, tm, meshIsA, out);
  mesh->processAllTriangles(&collider, lo - margin, hi + margin);
}

// Updates the record's manifold: the closest points of the two shapes (of each
// triangle near the convex one, for a mesh), then the manifold's refresh.
void convexPairCollide(PairRecord& r) {
  const btCollisionShape* a = r.shapeA.shape;
  const btCollisionShape* b = r.shapeB.shape;
  GeomRec* ra = geom(r.a);
  GeomRec* rb = geom(r.b);
  if (!a || !b || !ra || !rb) return;
  const btTransform ta = transformOf(ra->id), tb = transformOf(rb->id);
  ManifoldAdder out(*r.manifold, ta, tb);
  if (a->isConvex() && b->isConvex()) {
    closestPoints(static_cast<const btConvexShape*>(a), ta, static_cast<const btConvexShape*>(b), tb, out);
  } else if (a->isConcave() && b->isConvex()) {
    concavePass(static_cast<const btConcaveShape*>(a), ta, static_cast<const btConvexShape*>(b), tb, true, out);
  } else if (a->isConvex() && b->isConcave()) {
    concavePass(static_cast<const btConcaveShape*>(b), tb, static_cast<const btConvexShape*>(a), ta, false, out);
  } else {
    return;
  }
  r.manifold->refreshContactPoints(ta, tb);
}

// Whether the points span no volume (fewer than four, or all in one plane).
bool flat(std::span<const Vector> points) {
  if (points.size() < 4) return true;
  std::vector<btVector3> p;
  for (const Vector& v : points) p.push_back(bt(v));
  auto farthest = [&](auto measure) {
    return *std::max_element(p.begin(), p.end(), [&](const btVector3& x, const btVector3& y) {
      return measure(x) < measure(y);
    });
  };
  const btVector3 a = p[0];
  const btVector3 ab = farthest([&](const btVector3& x) { return (x - a).length2(); }) - a;
  const btScalar scale = ab.length2();
  if (!(scale > 0)) return true;
  const btVector3 n = ab.cross(farthest([&](const btVector3& x) { return ab.cross(x - a).length2(); }) - a);
  const btScalar area2 = n.length2();
  if (!(area2 > 1e-18 * scale * scale)) return true;
  const btScalar height = std::fabs(n.dot(farthest([&](const btVector3& x) { return std::fabs(n.dot(x - a)); }) - a));
  return !(height * height > 1e-18 * area2 * scale);  // height is |n| x the distance
}

}  // namespace

namespace detail {

int collideConvex(dGeomID o1, dGeomID o2, int flags, dContactGeom* contacts, int stride) {
  const int max = flags & 0xffff;  // the contact count part of the flags
  const GeomRef h1 = geomOf(o1), h2 = geomOf(o2);
  if (!h1 || !h2 || max < 1) return 0;
  const auto start = std::chrono::steady_clock::now();
  struct Timer {
    std::chrono::steady_clock::time_point start;
    ~Timer() { cache().seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
  } timer{start};
  double sign = 1;
  PairRecord* r = cache().find(h1, h2, sign);
  if (!r) r = cache().insert(h1, h2, o1, o2);
  convexPairCollide(*r);
  const btPersistentManifold& m = *r->manifold;
  std::array<ConvexPoint, MANIFOLD_CACHE_SIZE> points;
  const int n = m.getNumContacts();
  for (int i = 0; i < n; ++i) {
    const btManifoldPoint& p = m.getContactPoint(i);
    points[i] = {vec(p.getPositionWorldOnA()), vec(p.getPositionWorldOnB()), vec(p.m_normalWorldOnB),
                 p.getDistance()};
  }
  return copyConvexContacts(points.data(), n, sign, o1, o2, max, contacts, stride);
}

int copyConvexContacts(const ConvexPoint* points, int count, double sign, dGeomID o1, dGeomID o2, int max,
                       dContactGeom* out, int stride) {
  double last = -1e30;
  int stored = 0;
  for (int k = 0; k < count; ++k) {
    const ConvexPoint& p = points[k];
    if (!(p.distance < 0)) continue;
    const double depth = -p.distance;
    if (stored >= max && depth <= last) continue;
    auto* c = reinterpret_cast<dContactGeom*>(reinterpret_cast<char*>(out) + (stored < max ? stored : 0) * stride);
    for (int i = 0; i < 3; ++i) {
      c->pos[i] = (p.onA[i] + p.onB[i]) / 2;
      c->normal[i] = sign * p.normalOnB[i];
    }
    c->pos[3] = c->normal[3] = 0;
    c->depth = depth;
    c->g1 = o1;
    c->g2 = o2;
    c->side1 = c->side2 = -1;
    if (stored < max) ++stored;
    last = depth;
  }
  return stored;
}

void* makeConvexHull(std::span<const Vector> points, dReal half[3]) {
  for (int i = 0; i < 3; ++i) half[i] = 0;
  for (const Vector& p : points) {
    for (int i = 0; i < 3; ++i) half[i] = std::max(half[i], std::fabs(p[i]));
  }
  if (flat(points)) return nullptr;
  auto* hull = new btConvexHullShape();
  for (const Vector& p : points) hull->addPoint(bt(p), false);
  hull->recalcLocalAabb();
  // Bullet's default margin would sit 4 cm outside the points.
  hull->setMargin(0);
  return hull;
}

void freeConvexHull(void* hull) { delete static_cast<btConvexHullShape*>(hull); }

void forgetConvexPairs(uint32_t slot) {
  if (!cacheGone) cache().forget(slot);
}

}  // namespace detail

int convexTriangles(GeomRef h, std::vector<float>& vertices, std::vector<int>& indices) {
  vertices.clear();
  indices.clear();
  GeomRec* r = geom(h);
  if (!r || !isBridge(r->id) || !userData(r->id).hull) return 0;
  btShapeHull hull(static_cast<btConvexHullShape*>(userData(r->id).hull));
  if (!hull.buildHull(0)) return 0;
  for (int i = 0; i < hull.numVertices(); ++i) {
    const btVector3& v = hull.getVertexPointer()[i];
    vertices.insert(vertices.end(), {float(v.x()), float(v.y()), float(v.z()), 0.0f});
  }
  indices.assign(hull.getIndexPointer(), hull.getIndexPointer() + hull.numIndices());
  return hull.numTriangles();
}

ConvexPairCounts convexPairCounts() { return cache().counts(); }

bool convexPairHeld(GeomRef a, GeomRef b) { return cache().locate(a, b) >= 0; }

void setConvexPairKey(ConvexPairKey key) {
  cache().clear();
  cache().key = key ? key : hashSlots;
}

void clearConvexPairs() { cache().clear(); }

}  // namespace ode_ext
