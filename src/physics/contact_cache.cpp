#include "physics/contact_cache.h"

#include <algorithm>
#include <cmath>

namespace {

using ode_ext::ContactRecord;
using ode_ext::Vector;

double dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool isSet(const ContactRecord& r) { return bool(r.geom1) && bool(r.geom2); }

void drop(ContactRecord& r) { r.geom1 = r.geom2 = {}; }

// The filters look only at contacts on a triangle of a mesh.
bool onTriangle(const ContactRecord& r) {
  return isSet(r) && r.triangle >= 0 &&
         (ode_ext::geomClass(r.geom1) == ode_ext::kTriMeshClass ||
          ode_ext::geomClass(r.geom2) == ode_ext::kTriMeshClass);
}

}  // namespace

ContactCache& ContactCache::instance() {
  static ContactCache cache;
  return cache;
}

void ContactCache::commit(int count) {
  if (count <= 0 || count > freeCount()) return;
  groups_[groupCount_++] = {inUse_, count};
  inUse_ += count;
}

void ContactCache::flush(void* user, Deliver deliver) {
  if (inUse_ == 0) return;
  if (filtersOn) {
    dropBehind();
    dropDuplicates();
  }
  for (int i = 0; i < inUse_; ++i) {
    ContactRecord& r = records_[i];
    if (isSet(r)) deliver(user, &r, 1);
    r.triangle = r.edgeA = r.edgeB = -1;
  }
  for (int i = 0; i < inUse_; ++i) records_[i].merged = 0;
  groupCount_ = 0;
  inUse_ = 0;
}

// A face contact whose surface point lies beyond the other geom's centre along the
// normal pushes that geom through the face.
void ContactCache::dropBehind() {
  for (int i = 0; i < inUse_; ++i) {
    ContactRecord& r = records_[i];
    if (!onTriangle(r) || r.edgeA >= 0 || r.edgeB >= 0) continue;
    const ode_ext::GeomRef other = ode_ext::geomClass(r.geom1) == ode_ext::kTriMeshClass ? r.geom2 : r.geom1;
    const Vector g = ode_ext::geomPose(other).position;
    Vector q;
    for (int k = 0; k < 3; ++k) q[k] = r.position[k] + r.depth * r.normal[k] - g[k];
    if (dot(q, r.normal) > 0) drop(r);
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
        Vector d;
        for (int c = 0; c < 3; ++c) d[c] = a.position[c] - b.position[c];
        if (dot(d, d) < 0.0009 && dot(a.normal, b.normal) > 0.985) drop(b);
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
