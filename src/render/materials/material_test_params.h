/*
 * Builds loose parameters and complex keys for tests, without a material to hold them.
 */
#pragma once
#include <cstdint>
#include <string_view>

#include "render/materials/complex_material.h"
#include "render/materials/render_material.h"

namespace materials::test {

inline MaterialParam intOf(uint32_t key, int32_t n) {
  MaterialParam p;
  p.key = key;
  // Negative values keep their bit pattern: -1 is stored as 0xFFFFFFFF.
  p.words[0] = static_cast<uint32_t>(n);
  return p;
}
inline MaterialParam floatOf(uint32_t key, float v) {
  MaterialParam p;
  p.key = key;
  p.setWordF(1, v);
  return p;
}
inline MaterialParam vec4Of(uint32_t key, float x, float y, float z, float w) {
  MaterialParam p;
  p.key = key;
  p.setWordF(1, x);
  p.setWordF(2, y);
  p.setWordF(3, z);
  p.setWordF(4, w);
  return p;
}
inline MaterialParam colourOf(uint32_t key, float r, float g, float b, float a) {
  MaterialParam p;
  p.key = key;
  const float v[4] = {r, g, b, a};
  // The key's kind decides the layout. For a colour, the floats go to w2..w5 and w1 gets the
  // packed form, so both agree as they do after AddColor.
  WriteParamComponents(p, v, 0xF);
  return p;
}
// A complex key of this type with the features named by letters: L lightmap,
// M masked, B bump, T tiled, S specular, R reflection.
inline ComplexKey complexKey(int32_t type, std::string_view features, int32_t m2 = 5, int32_t m3 = 5) {
  // "LB" sets hasLightmap and hasBump. Letters outside the list are ignored, and features not
  // named keep the default of ComplexKey.
  ComplexKey k;
  k.type = type;
  k.layer2Mode = m2;
  k.layer3Mode = m3;
  for (char f : features) {
    switch (f) {
      case 'L': k.hasLightmap = 1; break;
      case 'M': k.masked = 1; break;
      case 'B': k.hasBump = 1; break;
      case 'T': k.tiled = 1; break;
      case 'S': k.hasSpecular = 1; break;
      case 'R': k.hasReflection = 1; break;
      default: break;
    }
  }
  return k;
}

}  // namespace materials::test
