#include "physics/contact_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/vector_helpers.h"

namespace {

using ode_ext::ContactRecord;
using ode_ext::GeomRef;
using ode_ext::Vector;

Vector normalised(const Vector& v) {
  const double l = std::sqrt(dot(v, v));
  return l > 0 ? Vector{v[0] / l, v[1] / l, v[2] / l} : v;
}
double componentSum(const Vector& v) { return v[0] + v[1] + v[2]; }

bool isSet(const ContactRecord& r) { return bool(r.geom1) && bool(r.geom2); }

void drop(ContactRecord& r) { r.geom1 = r.geom2 = {}; }

bool isMesh(GeomRef g) { return ode_ext::geomClass(g) == ode_ext::kTriMeshClass; }

// The filters look only at contacts on a triangle of a mesh.
bool onTriangle(const ContactRecord& r) { return isSet(r) && r.triangle >= 0 && (isMesh(r.geom1) || isMesh(r.geom2)); }

bool faceLike(const ContactRecord& r) { return r.edgeA < 0 && r.edgeB < 0; }
bool onEdge(const ContactRecord& r) { return r.edgeA >= 0 && r.edgeB >= 0; }

// The touched triangle of a contact in world space; the layer fills the triangle of
// the second geom when both are meshes.
struct Triangle {
  GeomRef mesh;
  int index;
  std::array<Vector, 3> v;

  explicit Triangle(const ContactRecord& r)
      : mesh(isMesh(r.geom2) ? r.geom2 : r.geom1), index(r.triangle), v(ode_ext::triangleVertices(mesh, index)) {}
  Vector faceNormal() const { return normalised(cross(minus(v[1], v[0]), minus(v[2], v[0]))); }
};

bool sameBits(const Vector& a, const Vector& b) { return std::memcmp(a.data(), b.data(), sizeof(Vector)) == 0; }

// Vertex i of the first is vertex j of the second and vertex i+1 of the first vertex
// j-1 of the second: the edge runs the other way round in the neighbour, as in a
// consistently wound mesh.
bool shareEdge(const Triangle& a, const Triangle& b) {
  if (a.index == b.index && a.mesh == b.mesh) return false;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (sameBits(a.v[i], b.v[j]) && sameBits(a.v[(i + 1) % 3], b.v[(j + 2) % 3])) return true;
    }
  }
  return false;
}

void markMerged(ContactRecord& r) {
  r.merged = 1;
  r.edgeA = r.edgeB = ode_ext::kMergedContact;
}

uint64_t pairKey(const ContactRecord& r) {
  const uint64_t a = ode_ext::geomBody(r.geom1).slot, b = ode_ext::geomBody(r.geom2).slot;
  return a < b ? (a << 32) | b : (b << 32) | a;
}

}  // namespace

ContactCache& ContactCache::instance() {
  static ContactCache cache;
  return cache;
}

void ContactCache::commit(int count) {
  if (count <= 0 || count > freeCount()) return;
  const uint64_t bodies = pairKey(records_[inUse_]);
  Key* key = std::find_if(keys_.begin(), keys_.begin() + keyCount_, [&](const Key& k) { return k.bodies == bodies; });
  if (key == keys_.begin() + keyCount_) {
    *key = {bodies, -1};
    ++keyCount_;
  }
  groups_[groupCount_] = {inUse_, count, key->firstGroup};
  key->firstGroup = groupCount_++;
  inUse_ += count;
}

void ContactCache::flush(void* user, Deliver callback) {
  if (inUse_ == 0) return;
  if (filtersOn) {
    filterEdges();
    filterEdgesAcrossGroups();
    dropBehind();
    dropDuplicates();
  }
  deliver(user, callback);
  for (int i = 0; i < inUse_; ++i) records_[i].merged = 0;
  groupCount_ = keyCount_ = inUse_ = 0;
}

// Edge contacts that no filter merged would push the body up at the seams between
// triangles: only face-like contacts become joints.
void ContactCache::deliver(void* user, Deliver callback) {
  for (int i = 0; i < inUse_; ++i) {
    ContactRecord& r = records_[i];
    if (isSet(r) && (r.edgeA < 0 || !filtersOn)) callback(user, &r, 1);
    r.triangle = r.edgeA = r.edgeB = -1;
  }
}

void ContactCache::filterEdges() {
  for (int gi = 0; gi < groupCount_; ++gi) {
    ContactRecord* first = &records_[groups_[gi].first];
    ContactRecord* end = first + groups_[gi].count;
    for (ContactRecord* j = first; j != end; ++j) {
      if (!onTriangle(*j) || j->edgeA == ode_ext::kFaceContact || j->edgeB == ode_ext::kFaceContact) continue;
      for (ContactRecord* k = first; k != end; ++k) {
        if (k != j && applyEdgeRule(*j, *k, false)) break;
      }
    }
  }
}

// The same rules against the contacts of the pair's other groups that touch j's first
// geom: one body on two neighbouring meshes.
void ContactCache::filterEdgesAcrossGroups() {
  for (int ki = 0; ki < keyCount_; ++ki) {
    for (int gi = keys_[ki].firstGroup; gi >= 0; gi = groups_[gi].nextOfKey) {
      const Group& g = groups_[gi];
      for (int j = g.first; j < g.first + g.count; ++j) {
        ContactRecord& rj = records_[j];
        if (!onTriangle(rj) || rj.edgeA == ode_ext::kFaceContact || rj.edgeA == ode_ext::kMergedContact ||
            rj.edgeB == ode_ext::kFaceContact) {
          continue;
        }
        bool ended = false;
        for (int hi = keys_[ki].firstGroup; hi >= 0 && !ended; hi = groups_[hi].nextOfKey) {
          if (hi == gi) continue;
          for (int k = groups_[hi].first; k < groups_[hi].first + groups_[hi].count && !ended; ++k) {
            ContactRecord& rk = records_[k];
            if (rk.geom1 != rj.geom1 && rk.geom2 != rj.geom1) continue;
            ended = applyEdgeRule(rj, rk, true);
          }
        }
      }
    }
  }
}

bool ContactCache::applyEdgeRule(ContactRecord& j, ContactRecord& k, bool ownNormal) {
  if (!isSet(j) || !onTriangle(k)) return false;
  const Triangle tj(j), tk(k);
  if (!shareEdge(tj, tk)) return false;
  if (faceLike(k)) {
    if (j.edgeA == ode_ext::kNoFeature) {
      merge(j, k);
      return true;
    }
    const Vector nj = tj.faceNormal();
    if (componentSum(nj) + componentSum(tk.faceNormal()) < 0.0001) return false;
    if (!onEdge(j)) return true;
    // d lies in j's face, across the edge: the neighbour's contact pointing against it
    // means the edge is a ridge the body is sliding off, not a seam it crosses.
    const Vector d = normalised(cross(nj, minus(tj.v[j.edgeA], tj.v[j.edgeB])));
    if (dot(ownNormal ? j.normal : k.normal, d) < 0) {
      drop(j);
      markMerged(j);
      ++drops.edges;
    }
    return true;
  }
  if (!onEdge(k)) return false;
  merge(j, k);
  return true;
}

void ContactCache::merge(ContactRecord& j, ContactRecord& k) {
  if (!j.geom1 || !k.geom1) return;
  const Vector fj = Triangle(j).faceNormal(), fk = Triangle(k).faceNormal();
  drop(k);
  ++drops.edges;
  if (componentSum(fj) + componentSum(fk) < 0.001) {
    if (componentSum(j.normal) + componentSum(k.normal) < 0.0001) return;
    for (int c = 0; c < 3; ++c) j.normal[c] = (j.normal[c] + k.normal[c]) / 2;
  } else {
    j.normal = normalised(Vector{fj[0] + fk[0], fj[1] + fk[1], fj[2] + fk[2]});
    for (int c = 0; c < 3; ++c) j.position[c] = (j.position[c] + k.position[c]) / 2;
    j.depth = std::max(j.depth, k.depth);
  }
  markMerged(j);
}

// A face contact whose surface point lies beyond the other geom's centre along the
// normal pushes that geom through the face.
void ContactCache::dropBehind() {
  for (int i = 0; i < inUse_; ++i) {
    ContactRecord& r = records_[i];
    if (!onTriangle(r) || !faceLike(r)) continue;
    const GeomRef other = isMesh(r.geom1) ? r.geom2 : r.geom1;
    const Vector g = ode_ext::geomPose(other).position;
    Vector q;
    for (int k = 0; k < 3; ++k) q[k] = r.position[k] + r.depth * r.normal[k] - g[k];
    if (dot(q, r.normal) > 0) {
      drop(r);
      ++drops.behind;
    }
  }
}

void ContactCache::dropDuplicates() {
  for (int gi = 0; gi < groupCount_; ++gi) {
    const Group& g = groups_[gi];
    for (int j = g.first; j < g.first + g.count; ++j) {
      const ContactRecord& a = records_[j];
      if (!onTriangle(a)) continue;
      for (int k = j + 1; k < g.first + g.count; ++k) {
        ContactRecord& b = records_[k];
        if (!onTriangle(b)) continue;
        const Vector d = minus(a.position, b.position);
        if (dot(d, d) < 0.0009 && dot(a.normal, b.normal) > 0.985) {
          drop(b);
          ++drops.duplicates;
        }
      }
    }
  }
}

ContactSurface mixSurfaces(const ShapeValues* a, const ShapeValues* b, int classA, int classB) {
  ContactSurface s;
  if (!a || !b) return s;
  s.mu = 2.0 / (1.0 / (double(a->friction) + 0.001) + 1.0 / (double(b->friction) + 0.001));
  const double h = double(a->bounce) * b->bounce + 0.00001;
  s.bounce = h;
  const double soft = double(a->softness) + b->softness;
  s.softCfm = soft;
  s.softErp = soft > 0.0001 ? std::min(1.0, (1 / soft) / (1 / soft + (1 - h) / h)) : 0.1;
  if (classA != ode_ext::kTriMeshClass && classB != ode_ext::kTriMeshClass) {
    const float la = a->forceLimit, lb = b->forceLimit;
    if (la > 0 && lb > 0) {
      s.forceLimit = std::min(la, lb);
    } else {
      s.forceLimit = std::max(0.0f, std::max(la, lb));
    }
  }
  return s;
}
