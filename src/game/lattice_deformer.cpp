/*
 * Dents points, frames and meshes around an impact. setup makes a box around the impact and then
 * either a lattice of 4 x 4 x 4 control points (mode 0) or one offset (mode 1); affected picks the
 * points inside the box's inscribed sphere and weighs them, and moved maps them. setup has to run
 * before the other steps, so deformPoint, deformMesh and countAffected each set up a lattice of
 * their own. The last part keeps the world's queue, where near impacts on one instance are merged
 * and each run carries out one job.
 */
#include "game/lattice_deformer.h"

#include <algorithm>
#include <cmath>

#include "game/game_world.h"
#include "render/scene/mesh_resource.h"
#include "render/scene/vertex_data.h"
#include "resources/mesh_node.h"
#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "script/natives/config.h"

namespace {

constexpr float kFrameStep = 0.01f;
// Four points leave three gaps, and 3 * 5/3 = 5, so the lattice spans the box of 5e exactly.
constexpr float kSpacing = 1.6666666f;  // 5 / 3: the control points' spacing per e
constexpr float kInnerPush = -12.0f;
// A helper axis this close to the normal's line is not taken: its cross product is
// too short to give a direction.
constexpr float kParallel = 1e-6f;

Vec3 normalizedOrZero(const Vec3& v) {
  float l = length(v);
  // A zero vector comes back unchanged instead of being divided by its length.
  return l > 0 ? v * (1.0f / l) : v;
}

// The cubic Bernstein weights sum to 1 for any t, so evenly spaced control points that have not
// been pushed reproduce the point itself.
void bernstein(float t, float b[4]) {
  float s = 1 - t;
  b[0] = s * s * s;
  b[1] = 3 * t * s * s;
  b[2] = 3 * t * t * s;
  b[3] = t * t * t;
}

uint32_t scaledByte(uint32_t colour, int shift, float factor) {
  float value = float((colour >> shift) & 0xFF) * factor;
  // The cast drops the fraction. The factor must lie in 0..1, or the product could spill into the
  // next byte.
  return uint32_t(value) << shift;
}

// The colour factor of a vertex, limited to 0..1 before the bytes are multiplied.
float limitedFactor(float factor) { return std::isnan(factor) ? 0.0f : std::clamp(factor, 0.0f, 1.0f); }

uint32_t tintAlpha(uint32_t colour, float weight) {
  // Alpha falls towards the centre of the dent: with the option at 1 and a weight of 0.5 the
  // factor is 0.5, squared 0.25, and an alpha of 200 becomes 50.
  float a = limitedFactor((1 - weight) * engineOptions().deformationTexture);
  return (colour & 0x00FFFFFF) | scaledByte(colour, 24, a * a);
}

uint32_t tintAll(uint32_t colour, float weight) {
  float keep = (1 - weight) * (1 - weight);
  // With the option at 0 the factor is 1 and the colour stays; at 1 it is keep itself, so a weight
  // of 0.5 leaves a quarter of each byte.
  float c = limitedFactor(1 - (1 - keep) * engineOptions().deformationTexture);
  return scaledByte(colour, 24, c) | scaledByte(colour, 16, c) | scaledByte(colour, 8, c) | scaledByte(colour, 0, c);
}

// The mesh of a render instance's render type, or null.
MeshResource* meshOf(const res::ResRef& target) {
  auto* instance = res::partOf<res::RenderInstancePart>(target, res::LOCK_DEFAULT);
  auto* type = instance ? res::partOf<res::RenderTypePart>(instance->renderType) : nullptr;
  auto* mesh = type ? res::partOf<res::MeshPart>(type->mesh) : nullptr;
  return mesh ? mesh->mesh() : nullptr;
}

}  // namespace

void LatticeDeformer::setup(const Vec3& impact, float radius, const Vec3& direction, int32_t deformMode, float scale) {
  mode = deformMode;
  // The impact is scaled along with the radius. With radius 2 and scale 1, e is 2 and the box
  // reaches 5 to each side of the impact.
  float e = radius * scale;
  boxMin = impact * scale - Vec3{2.5f * e, 2.5f * e, 2.5f * e};
  boxMax = boxMin + Vec3{5 * e, 5 * e, 5 * e};
  float inverse = 1.0f / (5 * e);
  invSize = {inverse, inverse, inverse};
  // A radius of zero, below zero or NaN, or one whose inverse overflows, leaves the lattice
  // unusable, and affected then refuses every point.
  usable_ = e > 0 && std::isfinite(inverse);
  if (mode == 1) {
    offset = -scale * direction;
    return;
  }
  if (mode != 0) return;
  float spacing = e * kSpacing;
  Vec3 push = (kInnerPush * scale) * direction;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        Vec3 p = boxMin + Vec3{float(i) * spacing, float(j) * spacing, float(k) * spacing};
        // Indices 1 and 2 are the inner ones, so 8 of the 64 points are pushed. The outer layer
        // stays, which keeps the faces of the box in place and joins the dent to its surroundings.
        bool inner = i % 3 != 0 && j % 3 != 0 && k % 3 != 0;
        // k runs fastest; evaluate reads the points in this same order.
        controlPoints[(i * 4 + j) * 4 + k] = inner ? p + push : p;
      }
}

bool LatticeDeformer::affected(const Vec3& q, Vec3& uvw, float& weight) const {
  if (!usable_) return false;
  uvw = {(q.x - boxMin.x) * invSize.x, (q.y - boxMin.y) * invSize.y, (q.z - boxMin.z) * invSize.z};
  // Written as a negated test so that a NaN coordinate fails it too.
  if (!(uvw.x >= 0 && uvw.x <= 1 && uvw.y >= 0 && uvw.y <= 1 && uvw.z >= 0 && uvw.z <= 1)) return false;
  // The squared distance from the centre in half box sides: 1 on the inscribed sphere, whose
  // radius is 2.5e.
  float d = (2 * uvw.x - 1) * (2 * uvw.x - 1) + (2 * uvw.y - 1) * (2 * uvw.y - 1) + (2 * uvw.z - 1) * (2 * uvw.z - 1);
  if (!(d <= 1)) return false;
  float s = 1 - std::sqrt(d);
  // 1 at the centre and 0 on the sphere; halfway out d is 0.25, s is 0.5 and the weight 0.25.
  weight = s * s;
  return true;
}

Vec3 LatticeDeformer::evaluate(const Vec3& uvw) const {
  float bu[4], bv[4], bw[4];
  bernstein(uvw.x, bu);
  bernstein(uvw.y, bv);
  bernstein(uvw.z, bw);
  // Contracted one axis at a time: w over each row of four, then v, then u.
  Vec3 sum{0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    Vec3 plane{0, 0, 0};
    for (int j = 0; j < 4; ++j) {
      const Vec3* row = &controlPoints[(i * 4 + j) * 4];
      Vec3 line = row[0] * bw[0] + row[1] * bw[1] + row[2] * bw[2] + row[3] * bw[3];
      plane = plane + line * bv[j];
    }
    sum = sum + plane * bu[i];
  }
  return sum;
}

Vec3 LatticeDeformer::moved(const Vec3& q, float weight) const {
  if (mode == 1) return q + offset * weight;
  // Worked out afresh, since callers also pass points a step away from the one that affected
  // tested. Such a point may lie slightly outside 0..1, where the polynomials still have values.
  // The weight plays no part in mode 0.
  Vec3 uvw{(q.x - boxMin.x) * invSize.x, (q.y - boxMin.y) * invSize.y, (q.z - boxMin.z) * invSize.z};
  return evaluate(uvw);
}

float LatticeDeformer::deformPoint(Vec3& point, Mat34* frame, const Vec3& impact, float radius,
                                   const Vec3& direction, int32_t deformMode) {
  LatticeDeformer lattice;
  lattice.setup(impact, radius, direction, deformMode, kPointScale);
  Vec3 uvw;
  float weight = 0;
  // A mode other than 0 and 1, or a point out of reach, answers 0 and leaves point and frame
  // untouched.
  if ((deformMode != 0 && deformMode != 1) || !lattice.affected(point, uvw, weight)) return 0;
  Vec3 moved = lattice.moved(point, weight);
  if (frame) {
    // In mode 0 the columns are the mapped directions, not the mapped points.
    Vec3 a = lattice.moved(point + column(*frame, 0) * kFrameStep, weight);
    Vec3 b = lattice.moved(point + column(*frame, 1) * kFrameStep, weight);
    if (deformMode == 0) {
      // The difference of two mapped points is the direction into which the lattice turns the
      // axis.
      a = a - moved;
      b = b - moved;
    } else {
      // In mode 1 the axes are tilted by the weighted offset itself, and the stepped points from
      // above are not used.
      a = column(*frame, 0) + lattice.offset * weight;
      b = column(*frame, 1) + lattice.offset * weight;
    }
    setColumn(*frame, 0, a);
    setColumn(*frame, 1, b);
    // The new columns are neither of unit length nor at right angles, in mode 0 being only about a
    // hundredth long, so the frame has to be rebuilt from them.
    frame->orthonormalize(*frame);
  }
  // Written last, because the steps along the axes start from the old point.
  point = moved;
  return deformMode == 1 ? weight : 1.0f;
}

float LatticeDeformer::deformVertex(Vec3& normal, Vec3& position, float* weightOut) const {
  Vec3 uvw;
  float weight = 0;
  if ((mode != 0 && mode != 1) || !affected(position, uvw, weight)) return 0;
  static constexpr Vec3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Picks a helper axis to cross with the normal. For (0, 0, 1) it is y; for (0, 0, -1) it is z,
  // which is parallel, so the loop below moves on to x.
  int axis = normal.z > std::min(normal.x, normal.y) ? (normal.y <= normal.x ? 1 : 0) : 2;
  Vec3 t1 = cross(kAxes[axis], normal);
  // The limit scales with the normal's squared length, so the test does not depend on the normal
  // being a unit vector.
  for (int tries = 1; tries < 3 && !(lengthSq(t1) > kParallel * lengthSq(normal)); ++tries)
    t1 = cross(kAxes[(axis + tries) % 3], normal);
  Vec3 t2 = cross(t1, normal);
  Vec3 q = moved(position, weight);
  // Both tangents are mapped from the old position, so it is replaced only afterwards. Since t2 is
  // t1 x normal, the cross product b x a points along the old normal when nothing is bent; the
  // other order would flip it.
  Vec3 a = normalizedOrZero(moved(position + t1, weight) - q);
  Vec3 b = normalizedOrZero(moved(position + t2, weight) - q);
  position = q;
  // The two mapped tangents are no longer at right angles: their cross product is
  // normalised, so that a unit normal stays unit.
  normal = normalizedOrZero(cross(b, a));
  if (weightOut) *weightOut = weight;
  return mode == 1 ? weight : 1.0f;
}

bool LatticeDeformer::inBox(const Vec3& q) const {
  return q.x >= boxMin.x && q.x <= boxMax.x && q.y >= boxMin.y && q.y <= boxMax.y && q.z >= boxMin.z &&
         q.z <= boxMax.z;
}

bool LatticeDeformer::deformStored(VertexData& data, int32_t index, GenericVertex& v, bool grid,
                                   bool tintColours) const {
  float weight = 0;
  // The vertex was changed in the caller's copy only; below the threshold it is not written back.
  // In mode 0 deformVertex answers 1 for each vertex it moves, so the threshold sorts them by
  // weight in mode 1 alone.
  if (!(deformVertex(v.normal, v.position, &weight) > kWrittenWeight)) return false;
  // Parts with a grid fade in alpha alone, others in all four bytes.
  if (tintColours) v.diffuse = grid ? tintAlpha(v.diffuse, weight) : tintAll(v.diffuse, weight);
  data.writeVertex(index, v);
  return true;
}

int32_t LatticeDeformer::deformPart(VertexData& data, bool tintColours) const {
  int32_t changed = 0;
  GenericVertex v;
  // Held over the whole pass; both branches must reach the unlock at the end.
  data.lock();
  if (PointGrid* grid = data.grid()) {
    for (grid->build(data.positionArray(), boxMin, boxMax); grid->current() >= 0; grid->next()) {
      int32_t index = grid->current();
      data.readVertex(index, v);
      // The continue still runs the loop's grid->next(), so an unchanged point is stepped over.
      if (!deformStored(data, index, v, true, tintColours)) continue;
      ++changed;
      grid->findPoint(index);
    }
  } else if (usable_) {
    // Most vertices of a mesh lie outside the box: an inline test passes them by.
    for (int32_t i = 0; i < data.count(); ++i) {
      data.readVertex(i, v);
      // The box test lets through corners beyond the sphere; affected turns those down afterwards.
      if (inBox(v.position) && deformStored(data, i, v, false, tintColours)) ++changed;
    }
  }
  data.unlock();
  return changed;
}

// Answers the number of vertices written over all parts, or 0 when the target leads to no mesh.
// The lattice is set up once with kMeshScale, where deformPoint uses kPointScale.
int32_t LatticeDeformer::deformMesh(const res::ResRef& target, const Vec3& impact, float radius,
                                    const Vec3& direction, int32_t deformMode, int32_t tintColours) {
  MeshResource* mesh = meshOf(target);
  if (!mesh) return 0;
  LatticeDeformer lattice;
  lattice.setup(impact, radius, direction, deformMode, kMeshScale);
  int32_t changed = 0;
  for (const auto& part : mesh->parts)
    if (part) changed += lattice.deformPart(*part, tintColours != 0);
  return changed;
}

int32_t LatticeDeformer::countAffected(const res::ResRef& target, const Vec3& impact, float radius,
                                       const Vec3& direction, int32_t deformMode) {
  MeshResource* mesh = meshOf(target);
  if (!mesh) return 0;
  LatticeDeformer lattice;
  lattice.setup(impact, radius, direction, deformMode, kMeshScale);
  int32_t count = 0;
  for (const auto& part : mesh->parts) {
    if (!part) continue;
    part->lock();
    for (int32_t i = 0; i < part->count(); ++i) {
      GenericVertex v;
      part->readVertex(i, v);
      Vec3 uvw;
      float weight;
      // Counts what lies within the sphere and writes nothing. No threshold applies here, so the
      // count can be higher than what deformMesh changes.
      count += lattice.affected(v.position, uvw, weight) ? 1 : 0;
    }
    part->unlock();
  }
  return count;
}

// The world's queue

namespace {

constexpr float kMergeCosine = 0.707f;

// Whether a queued job of the same instance takes the new impact in: the spheres
// overlap and the directions lie within 45 degrees. A direction of zero length never
// matches, nor does a job of no radius, which could not weigh the new direction.
bool absorbs(const DeformationJob& job, const Vec3& impact, float radius, const Vec3& direction) {
  // Compared as a square to spare a root. Radii of 2 and 1 reach 3, and centres exactly 3 apart do
  // not merge.
  const float reach = job.radius + radius;
  // The product of both lengths scales the cosine, so the directions need not be unit vectors.
  const float lengths = length(job.direction) * length(direction);
  return job.radius > 0 && lengths > 0 && reach * reach > lengthSq(impact - job.impactPoint) &&
         dot(job.direction, direction) > kMergeCosine * lengths;
}

// The job grows to the sphere around both and leans towards the new direction.
void merge(DeformationJob& job, const Vec3& impact, float radius, const Vec3& direction) {
  const Vec3 towards = impact - job.impactPoint;
  const float distance = length(towards);
  // Radii 2 and 1 with centres 2.5 apart give (2.5 + 3) / 2 = 2.75, and the centre moves 0.75
  // towards the new impact.
  const float merged = (distance + job.radius + radius) * 0.5f;
  // Equal centres are left alone, as their distance of 0 would be the divisor.
  if (distance > 0) job.impactPoint = job.impactPoint + towards * ((merged - job.radius) / distance);
  // Must come before the radius is replaced: the new direction is weighed against the old radius,
  // 1 / 2 = 0.5 in the same example. absorbs has made sure that it is above 0.
  job.direction = job.direction + direction * (radius / job.radius);
  job.radius = merged;
}

}  // namespace

void GameWorld::queueDeformation(const res::ResRef& instance, const Vec3& impact, float radius,
                                 const Vec3& direction, int32_t mode, int32_t tintColours) {
  for (IntrusiveListNode* n = deformationQueue.first(); n; n = deformationQueue.next(n)) {
    auto* queued = static_cast<DeformationJob*>(n);
    if (queued->target.target() == instance.target() && absorbs(*queued, impact, radius, direction)) {
      // The first match in queue order takes the impact. The job keeps its own mode and
      // tintColours, and those of the new call are not used.
      merge(*queued, impact, radius, direction);
      return;
    }
  }
  auto* job = new DeformationJob;
  job->target.setNode(instance.target());
  job->impactPoint = impact;
  job->radius = radius;
  job->direction = direction;
  job->mode = mode;
  job->tintColours = tintColours;
  // The queue holds the job from here until runPendingDeformation deletes it, and deformationCount
  // moves along with both steps.
  deformationQueue.pushBack(job);
  ++deformationCount;
}

// Does one job for each call, the oldest first, which spreads a burst of impacts over several
// calls.
void GameWorld::runPendingDeformation() {
  auto* job = static_cast<DeformationJob*>(deformationQueue.first());
  if (!job) return;
  LatticeDeformer::deformMesh(job->target, job->impactPoint, job->radius, job->direction, job->mode,
                              job->tintColours);
  // No call here takes the job off the queue, so its destruction has to unlink it; otherwise the
  // next first() would answer a deleted job.
  delete job;
  --deformationCount;
}
