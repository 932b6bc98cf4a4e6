/*
 * Integrates volume, first moments and second moments of a solid from its surface alone. The
 * divergence theorem turns each volume integral into a sum over faces, and Green's theorem turns
 * each face integral into a sum over three edges. For each triangle makeFace builds the plane,
 * project integrates the flattened triangle and addFace lifts the result back onto the plane and
 * adds it to the sums. meshMass finally applies the constant divisors and moves the inertia to the
 * centre.
 */
#include "physics/mesh_mass.h"

#include <cmath>

namespace {

using V3 = std::array<double, 3>;

// The face's plane is n . x + w = 0 with a unit normal n that follows the winding of the corners
// v.
struct Face {
  V3 n;
  double w;
  V3 v[3];
};

// Integrals over one face projected onto the plane of axes a and b.
struct Projection {
  double p1 = 0, pa = 0, pb = 0, paa = 0, pab = 0, pbb = 0, paaa = 0, paab = 0, pabb = 0, pbbb = 0;
};

Projection project(const Face& f, int a, int b) {
  Projection p;
  // The result is signed by the winding in the a-b plane. For (0,0), (1,0), (0,1) only the second
  // edge adds to p1, giving 1 / 2, the area.
  for (int e = 0; e < 3; ++e) {
    const double a0 = f.v[e][a], b0 = f.v[e][b];
    const double a1 = f.v[(e + 1) % 3][a], b1 = f.v[(e + 1) % 3][b];
    const double da = a1 - a0, db = b1 - b0;
    const double a02 = a0 * a0, a03 = a02 * a0, a04 = a03 * a0;
    const double b02 = b0 * b0, b03 = b02 * b0, b04 = b03 * b0;
    const double a12 = a1 * a1, a13 = a12 * a1;
    const double b12 = b1 * b1, b13 = b12 * b1;
    const double c1 = a1 + a0;
    const double ca = a1 * c1 + a02, caa = a1 * ca + a03, caaa = a1 * caa + a04;
    const double cb = b1 * (b1 + b0) + b02, cbb = b1 * cb + b03, cbbb = b1 * cbb + b04;
    const double cab = 3 * a12 + 2 * a1 * a0 + a02, kab = a12 + 2 * a1 * a0 + 3 * a02;
    const double caab = a0 * cab + 4 * a13, kaab = a1 * kab + 4 * a03;
    const double cabb = 4 * b13 + 3 * b12 * b0 + 2 * b1 * b02 + b03;
    const double kabb = b13 + 2 * b12 * b0 + 3 * b1 * b02 + 4 * b03;
    p.p1 += db * c1;
    p.pa += db * ca;
    p.paa += db * caa;
    p.paaa += db * caaa;
    p.pb += da * cb;
    p.pbb += da * cbb;
    p.pbbb += da * cbbb;
    p.pab += db * (b1 * cab + b0 * kab);
    p.paab += db * (b1 * caab + b0 * kaab);
    p.pabb += da * (a1 * cabb + a0 * kabb);
  }
  p.p1 /= 2;
  p.pa /= 6;
  p.paa /= 12;
  p.paaa /= 20;
  // The sums taken over da run against the direction of those over db, hence the negative
  // divisors.
  p.pb /= -6;
  p.pbb /= -12;
  p.pbbb /= -20;
  p.pab /= 24;
  p.paab /= 60;
  p.pabb /= -60;
  return p;
}

struct Sums {
  double t0 = 0;
  V3 t1{}, t2{}, tp{};
};

void addFace(const Face& f, Sums& s) {
  const V3& n = f.n;
  const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  // The axis with the largest normal component is projected away. In a unit normal it is at least
  // 0.577, which keeps the divisions by its powers well conditioned.
  const int c = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
  // The cyclic order ties the sign of the projected area to the sign of n[c]; swapping a and b
  // would flip the integrals.
  const int a = (c + 1) % 3, b = (a + 1) % 3;
  if (n[c] == 0) return;  // a degenerate face adds nothing
  const Projection p = project(f, a, b);
  const double w = f.w;
  const double k1 = 1 / n[c], k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
  const double na = n[a], nb = n[b];
  const double fa = k1 * p.pa, fb = k1 * p.pb;
  // On the plane c = -(na * a + nb * b + w) / n[c]; the integrals with c are this expression
  // multiplied out.
  const double fc = -k2 * (na * p.pa + nb * p.pb + w * p.p1);
  const double faa = k1 * p.paa, fbb = k1 * p.pbb;
  const double fcc = k3 * (na * na * p.paa + 2 * na * nb * p.pab + nb * nb * p.pbb +
                           w * (2 * (na * p.pa + nb * p.pb) + w * p.p1));
  const double faaa = k1 * p.paaa, fbbb = k1 * p.pbbb;
  const double fccc =
      -k4 * (na * na * na * p.paaa + 3 * na * na * nb * p.paab + 3 * na * nb * nb * p.pabb + nb * nb * nb * p.pbbb +
             3 * w * (na * na * p.paa + 2 * na * nb * p.pab + nb * nb * p.pbb) +
             w * w * (3 * (na * p.pa + nb * p.pb) + w * p.p1));
  const double faab = k1 * p.paab;
  const double fbbc = -k2 * (na * p.pabb + nb * p.pbbb + w * p.pbb);
  const double fcca = k3 * (na * na * p.paaa + 2 * na * nb * p.paab + nb * nb * p.pabb +
                            w * (2 * (na * p.paa + nb * p.pab) + w * p.pa));
  // The volume is the surface integral of x times the normal's x, so the integral of whichever
  // axis is x is taken.
  s.t0 += n[0] * (a == 0 ? fa : (b == 0 ? fb : fc));
  s.t1[a] += na * faa;
  s.t1[b] += nb * fbb;
  s.t1[c] += n[c] * fcc;
  s.t2[a] += na * faaa;
  s.t2[b] += nb * fbbb;
  s.t2[c] += n[c] * fccc;
  // tp[i] pairs axis i with the next one: xy, yz, zx.
  s.tp[a] += na * faab;
  s.tp[b] += nb * fbbc;
  s.tp[c] += n[c] * fcca;
}

Face makeFace(const MeshArrays& mesh, int t) {
  Face f;
  for (int k = 0; k < 3; ++k) {
    const float* v = &mesh.vertices[size_t(mesh.triangles[size_t(t) * 3 + k]) * 3];
    f.v[k] = {v[0], v[1], v[2]};
  }
  const V3 e1{f.v[1][0] - f.v[0][0], f.v[1][1] - f.v[0][1], f.v[1][2] - f.v[0][2]};
  const V3 e2{f.v[2][0] - f.v[1][0], f.v[2][1] - f.v[1][1], f.v[2][2] - f.v[1][2]};
  f.n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double len = std::sqrt(f.n[0] * f.n[0] + f.n[1] * f.n[1] + f.n[2] * f.n[2]);
  // A face without area keeps a zero normal, which addFace then skips.
  if (len > 0) {
    for (double& x : f.n) x /= len;
  }
  f.w = -(f.n[0] * f.v[0][0] + f.n[1] * f.v[0][1] + f.n[2] * f.v[0][2]);
  return f;
}

}  // namespace

MeshMass meshMass(const MeshArrays& mesh) {
  Sums s;
  for (int t = 0; t < mesh.triangleCount(); ++t) addFace(makeFace(mesh, t), s);
  for (int i = 0; i < 3; ++i) {
    // The divisors undo the derivatives of x^2, x^3 and x^2 * y.
    s.t1[i] /= 2;
    s.t2[i] /= 3;
    s.tp[i] /= 2;
  }
  MeshMass m;
  m.volume = s.t0;
  const double density = 1 / s.t0;
  const V3 c{s.t1[0] / s.t0, s.t1[1] / s.t0, s.t1[2] / s.t0};
  m.centre = c;
  // About the origin, then moved to the centre (mass 1).
  double* j = m.inertia.data();
  // For a unit cube with a corner at the origin t2 is 1/3 per axis and the centre 0.5, so this
  // gives 2/3 - 1/2 = 1/6.
  j[0] = density * (s.t2[1] + s.t2[2]) - (c[1] * c[1] + c[2] * c[2]);
  j[4] = density * (s.t2[2] + s.t2[0]) - (c[2] * c[2] + c[0] * c[0]);
  j[8] = density * (s.t2[0] + s.t2[1]) - (c[0] * c[0] + c[1] * c[1]);
  j[1] = j[3] = -density * s.tp[0] + c[0] * c[1];
  j[5] = j[7] = -density * s.tp[1] + c[1] * c[2];
  j[2] = j[6] = -density * s.tp[2] + c[2] * c[0];
  return m;
}
