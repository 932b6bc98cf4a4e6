#pragma once
#include <cstddef>
#include <cstdint>

#include "physics/physics_type.h"

// Fills the record's mesh, half extents, centre and bounding radius from the file's
// bytes. A file without vertices or triangles, or one the decoder refuses, is fatal:
// "Fatal! Invalid mesh file:\r\n %s".
void LoadCollisionMeshBytes(const uint8_t* data, size_t size, const char* file, ShapeRecord& record);
// The same from the file; a missing or empty one is fatal: "Fatal! Missing mesh
// file:\r\n %s".
void LoadCollisionMesh(const char* file, ShapeRecord& record);
