#pragma once
#include <cstdint>

struct ComplexKey;

// What a pass's fragments depend on besides the key: the transform (0..7), the
// shadow kind (0..2), the reflection kind (0..2) and, for shadow kind 2, whether the
// shadow map is a depth texture sampled with comparison (else a float target).
struct ComplexPassKinds {
  int32_t transform = 0;
  int32_t shadow = 0;
  int32_t reflection = 0;
  bool depthTexture = false;
};

// The names of one link, in order, without allocating.
struct FragmentNameList {
  static constexpr int kMost = 8;
  static constexpr int kLength = 64;
  char names[kMost][kLength] = {};
  int count = 0;

  void add(const char* text);
  void addFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// The fragments of "Complex.fx" a pass links, by key and kinds.
void SelectVertexFragments(const ComplexKey& key, const ComplexPassKinds& kinds, FragmentNameList& out);
void SelectPixelFragments(const ComplexKey& key, const ComplexPassKinds& kinds, FragmentNameList& out);
