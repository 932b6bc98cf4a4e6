// The occlusion and space probes of java.util.resource.GroundRef: a ray or box, made
// for one probe, collided once against the collision space of the receiver's map.
#include <cmath>
#include <iterator>

#include "game/game_ref_rows.h"
#include "game/ground_kind.h"
#include "game/ground_ref.h"
#include "game/native_handles.h"
#include "physics/ode_ext.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"

namespace ground_probes {
namespace {

using res::ResRef;
using script::CallInfo;
using script::NativeRow;
using script::Ref;

constexpr int kProbeGroup = 7;
constexpr uint32_t kNoProbeFlag = 0x40;

// The one probe record: probes run on the main thread only and are not reentrant.
struct Probe {
  Vec3 start{};
  Vec3 direction{};
  float length = 0;
  float best = 1.0f;
  bool wantFraction = false;
  bool hit = false;
  const res::ResourceNode* ignored = nullptr;
  ode_ext::GeomRef geom;
};
Probe gProbe;

// Whether the geom belongs to the ignored object or is never probed.
bool skipped(const Probe& probe, ode_ext::GeomRef geom) {
  uint32_t id = 0;
  if (ode_ext::geomNode(geom, &id)) {
    const PhysicsNode* node = PhysicsNode::fromId(id);
    if (!node) return false;
    const res::ResourceNode* owner = node->owner.target();
    const bool ignored = probe.ignored && owner && (owner == probe.ignored || owner->parent() == probe.ignored);
    return ignored || (node->flags & kNoProbeFlag);
  }
  return probe.ignored && ode_ext::meshOwner(geom, &id) && id == probe.ignored->id();
}

void probeContactFilter(void* user, ode_ext::GeomRef a, ode_ext::GeomRef b) {
  Probe& probe = *static_cast<Probe*>(user);
  if (!probe.wantFraction && probe.hit) return;
  const ode_ext::GeomRef other = a == probe.geom ? b : a;
  if (ode_ext::isSpaceClass(ode_ext::geomClass(other)) || skipped(probe, other)) return;
  ode_ext::ContactRecord contact;
  if (ode_ext::collidePair(probe.geom, other, 1, &contact) < 1) return;
  probe.hit = true;
  if (!probe.wantFraction) {
    probe.best = 0.5f;
    return;
  }
  const Vec3 p{float(contact.position[0]), float(contact.position[1]), float(contact.position[2])};
  const float fraction = dot(p - probe.start, probe.direction) / probe.length;
  if (fraction < probe.best) probe.best = fraction;
}

// The ground's space of the map the handle is in; none outside a map.
ode_ext::SpaceRef spaceOf(const ResRef* handle) {
  GroundInstance* ground = handle ? dynamic_cast<GroundInstance*>(groundObject(*handle)) : nullptr;
  return ground && ode_ext::alive(ground->odeSpace) ? ground->odeSpace : ode_ext::SpaceRef{};
}

// Collides the probe geom, on a body of its own in no world, once against the space.
// A ray is pointed along the segment from the pose's position.
int collideProbe(ode_ext::SpaceRef space, ode_ext::GeomRef geom, const ode_ext::Pose& pose,
                 const Vec3* rayDirection = nullptr) {
  ode_ext::BodyRef body = ode_ext::createBody({});
  ode_ext::setGeomBody(geom, body);
  setCollisionGroup(geom, kProbeGroup);
  ode_ext::setPosition(body, pose.position);
  ode_ext::setQuaternion(body, pose.rotation);
  if (rayDirection) ode_ext::setRay(geom, pose.position, {rayDirection->x, rayDirection->y, rayDirection->z});
  gProbe.geom = geom;
  ode_ext::collide2(geom, ode_ext::asGeom(space), &gProbe, probeContactFilter);
  ode_ext::destroyGeom(geom);
  ode_ext::destroyBody(body);
  gProbe.geom = {};
  return gProbe.hit && gProbe.best < 1.0f;
}

void beginProbe(const ResRef* ignored, bool wantFraction) {
  gProbe.best = 1.0f;
  gProbe.hit = false;
  gProbe.wantFraction = wantFraction;
  gProbe.ignored = ignored ? ignored->target() : nullptr;
}

// 1 when something blocks the segment; the fraction of the nearest hit goes to out.
int probeSegment(const Vec3& start, const Vec3& end, const ResRef* handle, float* out, const ResRef* ignored) {
  const ode_ext::SpaceRef space = spaceOf(handle);
  const float length = ::length(end - start);
  // A segment of no length hits nothing, and ODE refuses a ray of length 0.
  if (!space || !(length > 0) || !std::isfinite(length)) return 0;
  beginProbe(ignored, out != nullptr);
  gProbe.start = start;
  gProbe.length = length;
  gProbe.direction = (end - start) * (1.0f / length);
  ode_ext::GeomRef ray = ode_ext::createRay({}, length);
  ode_ext::Pose pose;
  pose.position = {start.x, start.y, start.z};
  const int hit = collideProbe(space, ray, pose, &gProbe.direction);
  if (hit && out) *out = gProbe.best;
  return hit;
}

int probeBox(const Vec3& centre, const Vec3& half, const Vec3& ypr, const ResRef* handle, const ResRef* ignored) {
  const ode_ext::SpaceRef space = spaceOf(handle);
  if (!space) return 0;
  beginProbe(ignored, false);
  ode_ext::GeomRef box = ode_ext::createBox({}, 2.0 * half.x, 2.0 * half.y, 2.0 * half.z);
  Mat34 m = Mat34::identity();
  m.fromYpr(ypr);
  Quat q;
  q.fromMat34(m);
  ode_ext::Pose pose;
  pose.position = {centre.x, centre.y, centre.z};
  pose.rotation = {q.w, q.x, q.y, q.z};
  return collideProbe(space, box, pose);
}

// The segment of the two Vector3 arguments; false, reported, for a null or not finite one.
bool readSegment(CallInfo* call, Ref a, Ref b, Vec3& start, Vec3& end, const char* native, int line) {
  float p[3], q[3];
  if (!script::readVector3(a, p) || !script::readVector3(b, q) || !finite(p) || !finite(q)) {
    reportBadArgument(*call->machine, native, line);
    return false;
  }
  start = {p[0], p[1], p[2]};
  end = {q[0], q[1], q[2]};
  return true;
}

uint32_t occluded(CallInfo* call, Ref self, Ref a, Ref b, Ref ignore, int line) {
  Vec3 start, end;
  if (!readSegment(call, a, b, start, end, "isOccluded", line)) return 0;
  return uint32_t(probeSegment(start, end, handleOrNull(call, self), nullptr, handleOrNull(call, ignore)));
}
uint32_t isOccluded(CallInfo* call) {
  Ref self = 0, a = 0, b = 0;
  call->getArgs(&self, &a, &b);
  return occluded(call, self, a, b, 0, __LINE__);
}
uint32_t isOccludedIgnoring(CallInfo* call) {
  Ref self = 0, a = 0, b = 0, ignore = 0;
  call->getArgs(&self, &a, &b, &ignore);
  return occluded(call, self, a, b, ignore, __LINE__);
}

uint32_t factor(CallInfo* call, Ref self, Ref a, Ref b, Ref ignore, int line) {
  float out = -1.0f;
  Vec3 start, end;
  if (readSegment(call, a, b, start, end, "occlusionFactor", line))
    probeSegment(start, end, handleOrNull(call, self), &out, handleOrNull(call, ignore));
  return script::vmFloatBits(out);
}
uint32_t occlusionFactor(CallInfo* call) {
  Ref self = 0, a = 0, b = 0;
  call->getArgs(&self, &a, &b);
  return factor(call, self, a, b, 0, __LINE__);
}
uint32_t occlusionFactorIgnoring(CallInfo* call) {
  Ref self = 0, a = 0, b = 0, ignore = 0;
  call->getArgs(&self, &a, &b, &ignore);
  return factor(call, self, a, b, ignore, __LINE__);
}

// What ODE would end the process on: half extents must be positive and finite.
bool usableBox(const float centre[3], const float half[3], const float angles[3]) {
  const bool positive = half[0] > 0 && half[1] > 0 && half[2] > 0;
  return positive && finite(half) && finite(centre) && finite(angles);
}

uint32_t checkSpace(CallInfo* call) {
  Ref self = 0, centreObject = 0, halfObject = 0, yprObject = 0, ignore = 0;
  call->getArgs(&self, &centreObject, &halfObject, &yprObject, &ignore);
  float c[3], h[3], r[3];
  const bool given =
      script::readVector3(centreObject, c) && script::readVector3(halfObject, h) && script::readYpr(yprObject, r);
  if (!given || !usableBox(c, h, r)) {
    reportBadArgument(*call->machine, "checkSpace", __LINE__);
    return 0;
  }
  return uint32_t(probeBox({c[0], c[1], c[2]}, {h[0], h[1], h[2]}, {r[0], r[1], r[2]}, handleOrNull(call, self),
                           handleOrNull(call, ignore)));
}

constexpr NativeRow kProbeNatives[] = {
    {kGroundRef, "isOccluded", "(Ljava.lang.Vector3;Ljava.lang.Vector3;)I", isOccluded},
    {kGroundRef, "isOccluded", "(Ljava.lang.Vector3;Ljava.lang.Vector3;Ljava.util.resource.ResourceRef;)I",
     isOccludedIgnoring},
    {kGroundRef, "occlusionFactor", "(Ljava.lang.Vector3;Ljava.lang.Vector3;)F", occlusionFactor},
    {kGroundRef, "occlusionFactor", "(Ljava.lang.Vector3;Ljava.lang.Vector3;Ljava.util.resource.ResourceRef;)F",
     occlusionFactorIgnoring},
    {kGroundRef, "checkSpace",
     "(Ljava.lang.Vector3;Ljava.lang.Vector3;Ljava.lang.Ypr;Ljava.util.resource.ResourceRef;)I", checkSpace},
};
static_assert(std::size(kProbeNatives) == 5);

}  // namespace
}  // namespace ground_probes

void registerGroundProbeNatives(script::JavaMachine& machine) {
  script::registerRows(machine, ground_probes::kProbeNatives);
}
