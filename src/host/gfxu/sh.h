#pragma once
#include "host/gfx/types.h"
#include "platform/math.h"

// Order-3 real spherical harmonics (9 coefficients per channel): index 0 the constant
// band, 1..3 band 1 (-y, z, -x), 4..8 band 2 (xy, -yz, 3z^2 - 1, -xz, x^2 - y^2),
// each with its normalisation.
namespace host::gfxu {

constexpr int kSHCount = 9;

// The 9 basis values at the unit direction d.
void SHEvalDirection(float out[kSHCount], const Vec3& d);

// The light that goes from `bottom` (facing away from dir) to `top` (facing dir)
// linearly in the cosine to dir, projected per channel. Order 3; alpha is not used.
void SHEvalHemisphereLight(const Vec3& dir, const gfx::ColorValue& top,
                           const gfx::ColorValue& bottom, float red[kSHCount],
                           float green[kSHCount], float blue[kSHCount]);

// out is the function of `in` turned by the rotation part of m: out(d m) = in(d) for
// row vectors d. out may be in.
void SHRotate(float out[kSHCount], const Mat44& m, const float in[kSHCount]);

}  // namespace host::gfxu
