#pragma once
#include <array>

#include "physics/physics_type.h"

// The mass properties of a closed triangle mesh of density 1 / volume (so of mass 1),
// by the polyhedral integration of volume, first and second moments over its faces, in
// double precision. A flat, open or inverted mesh gives a volume near 0 or below; the
// centre and inertia are then meaningless.
struct MeshMass {
  double volume = 0;
  std::array<double, 3> centre{};
  // About the centre, row-major 3x3.
  std::array<double, 9> inertia{};
};
MeshMass meshMass(const MeshArrays& mesh);
