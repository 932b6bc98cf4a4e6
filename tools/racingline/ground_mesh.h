#pragma once
// The ground under a racing line, as a static collision mesh: the road across the
// line's side widths and a verge beyond each, banked as the line is banked (the
// surface is the line's own getPos (d, lateral)), then a run-off falling to flat land
// below the lowest verge, which a floor at that height continues.
#include "ai/spline.h"
#include "physics/collision_mesh_decoder.h"

namespace racingline {

struct GroundShape {
  float verge = 2;    // metres of banked road beyond each side width
  float runOff = 15;  // metres over which the ground falls to the land beyond the verge
  float drop = 0.5f;  // how far the land lies below the lowest verge point
  float step = 1;     // metres of line between rows of points, at most
};

struct GroundMesh {
  MeshArrays mesh;  // metres; every triangle faces up
  float land = 0;   // the height of the flat land
};

// Rows of points across the line every `step` metres (a closed line's last row joins
// its first); an empty line, or one too long for a speed plan, gives an empty mesh.
GroundMesh groundMesh(const cSpline& line, const GroundShape& shape = {});

}  // namespace racingline
