/*
 * Creates indexed triangle meshes on a device and generates the torus, sphere and teapot. Each
 * shape describes a profile of points with normals, which revolve() turns about an axis into
 * vertices and 16-bit indices, then copies into a mesh from CreateMeshFVF. The shape functions
 * check their sizes first, because revolve() narrows vertex numbers to 16 bits without checking. A
 * mesh keeps a reference to its device and owns its two buffers until it is destroyed.
 */
#include "host/gfxu/mesh.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "host/gfx/device.h"

namespace host::gfxu {

using gfx::D3D_OK;
using gfx::D3DERR_INVALIDCALL;
using gfx::Result;

Mesh::Mesh(gfx::Device& device, uint32_t faces, uint32_t vertices, uint32_t fvf, uint32_t stride)
    : device_(device), faces_(faces), vertexCount_(vertices), fvf_(fvf), stride_(stride) {
  // Keeps the device alive for as long as the mesh; the destructor gives the reference back. The
  // buffers are still null here and are filled in by CreateMeshFVF.
  device_.AddRef();
}

Mesh::~Mesh() {
  // Either buffer may be null when creation stopped part way. The device reference goes last,
  // after the buffers made from it.
  if (vertices_) vertices_->Release();
  if (indices_) indices_->Release();
  device_.Release();
}

// Offset 0 and size 0 lock the whole buffer in Direct3D.
Result Mesh::LockVertexBuffer(uint32_t flags, void** data) { return vertices_->Lock(0, 0, data, flags); }
Result Mesh::UnlockVertexBuffer() { return vertices_->Unlock(); }
Result Mesh::LockIndexBuffer(uint32_t flags, void** data) { return indices_->Lock(0, 0, data, flags); }
Result Mesh::UnlockIndexBuffer() { return indices_->Unlock(); }

Result Mesh::DrawSubset(uint32_t subset) {
  // A subset without faces is a success that draws nothing and leaves the device's state alone.
  if (subset != 0) return D3D_OK;
  // These bindings stay on the device after the draw; the previous ones are not restored.
  device_.SetFVF(fvf_);
  device_.SetStreamSource(0, vertices_, 0, stride_);
  device_.SetIndices(indices_);
  return device_.DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 0, 0, vertexCount_, 0, faces_);
}

Result CreateMeshFVF(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf,
                     gfx::Device* device, Mesh** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // *out is already null by now, so a refused call leaves no stale pointer behind.
  uint32_t stride = gfx::fvfStride(fvf);
  // 16-bit indices reach vertex 65535, hence at most 0x10000 vertices. The face limit keeps the
  // index buffer's size, faces x 6 bytes, within 32 bits: 715827882 faces give 4294967292. The
  // product is taken in 64 bits so that it cannot wrap before the comparison.
  if (!device || faces == 0 || vertices == 0 || vertices > 0x10000 || stride == 0 ||
      (options & D3DXMESH_32BIT) || uint64_t(faces) * 3 > 0xFFFFFFFFull / 2) {
    return D3DERR_INVALIDCALL;
  }
  // Each buffer has its own flag; without it the buffer goes into system memory.
  auto pool = [&](uint32_t flag) { return options & flag ? gfx::D3DPOOL_MANAGED : gfx::D3DPOOL_SYSTEMMEM; };
  Mesh* mesh = new Mesh(*device, faces, vertices, fvf, stride);
  Result r = device->CreateVertexBuffer(vertices * stride, gfx::D3DUSAGE_WRITEONLY, fvf,
                                        pool(D3DXMESH_VB_MANAGED), &mesh->vertices_);
  if (gfx::succeeded(r)) {
    r = device->CreateIndexBuffer(faces * 3 * 2, gfx::D3DUSAGE_WRITEONLY, gfx::D3DFMT_INDEX16,
                                  pool(D3DXMESH_IB_MANAGED), &mesh->indices_);
  }
  if (gfx::failed(r)) {
    // Gives up the half-made mesh together with a vertex buffer that was already created.
    mesh->Release();
    return r;
  }
  *out = mesh;
  return D3D_OK;
}

namespace {

constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

// A point of a profile turned about the axis: distance from the axis and height, with
// the profile's outward normal in those two directions.
struct ProfilePoint {
  float r, h, nr, nh;
};

// Copied as raw bytes into the vertex buffer, so the order and sizes must match XYZ | NORMAL:
// position, then normal, 24 bytes.
struct Vertex {
  float position[3];
  float normal[3];
};

// Which world axis the profile's height runs along.
enum class Axis { Y, Z };

Vertex turned(const ProfilePoint& p, float angle, Axis axis) {
  float c = std::cos(angle), s = std::sin(angle);
  if (axis == Axis::Z) return {{p.r * c, p.r * s, p.h}, {p.nr * c, p.nr * s, p.nh}};
  // Turning about y swaps the roles of y and z, which mirrors the shape and reverses its winding;
  // addTriangle() puts that right.
  return {{p.r * c, p.h, p.r * s}, {p.nr * c, p.nh, p.nr * s}};
}

// The faces turned outwards: a triangle whose winding shows its back to the
// outside (the normals' side) is turned over.
void addTriangle(const std::vector<Vertex>& v, std::vector<uint16_t>& out, uint16_t a, uint16_t b,
                 uint16_t c) {
  const float* pa = v[a].position;
  const float* pb = v[b].position;
  const float* pc = v[c].position;
  float e1[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  float e2[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                e1[0] * e2[1] - e1[1] * e2[0]};
  // The face normal is compared with the sum of the three vertex normals. For (0,0,0), (1,0,0),
  // (0,1,0) with normals (0,0,-1), n is (0,0,1) and outward is -3, so b and c change places.
  float outward = 0;
  for (uint16_t i : {a, b, c}) {
    for (int k = 0; k < 3; ++k) outward += n[k] * v[i].normal[k];
  }
  if (outward < 0) std::swap(b, c);
  out.insert(out.end(), {a, b, c});
}

// The profile turned through `slices` steps. Open: its first and last points lie on
// the axis (one vertex each, joined by fans); closed: the last point joins the first.
Result revolve(gfx::Device* device, const std::vector<ProfilePoint>& profile, bool closed,
               uint32_t slices, Axis axis, Mesh** out) {
  std::vector<Vertex> v;
  // The rings are the profile points off the axis. An open profile of 9 points has 7 rings between
  // its poles, and with 8 slices that makes 1 + 56 + 1 = 58 vertices.
  size_t first = closed ? 0 : 1, last = closed ? profile.size() : profile.size() - 1;
  size_t rings = last - first;
  if (!closed) v.push_back(turned(profile.front(), 0, axis));
  for (size_t i = first; i < last; ++i) {
    for (uint32_t j = 0; j < slices; ++j) v.push_back(turned(profile[i], kTwoPi * float(j) / float(slices), axis));
  }
  if (!closed) v.push_back(turned(profile.back(), 0, axis));
  // Maps ring and slice to a vertex number, skipping the bottom pole of an open shape. The
  // remainders join the last slice to the first, and the last ring of a closed profile to its
  // first, without duplicate vertices.
  auto at = [&](size_t ring, uint32_t slice) {
    return uint16_t((closed ? 0 : 1) + (ring % rings) * slices + slice % slices);
  };
  std::vector<uint16_t> indices;
  // A closed profile has one more band, from the last ring back to the first; an open one ends in
  // the fans below.
  size_t bands = closed ? rings : rings - 1;
  for (size_t i = 0; i < bands; ++i) {
    for (uint32_t j = 0; j < slices; ++j) {
      // Two triangles split each quad along the same diagonal. Their vertex order doesn't matter,
      // as addTriangle() settles the winding.
      addTriangle(v, indices, at(i, j), at(i + 1, j), at(i, j + 1));
      addTriangle(v, indices, at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  if (!closed) {
    // The poles were pushed first and last.
    auto bottom = uint16_t(0), top = uint16_t(v.size() - 1);
    for (uint32_t j = 0; j < slices; ++j) {
      addTriangle(v, indices, bottom, at(0, j), at(0, j + 1));
      addTriangle(v, indices, top, at(rings - 1, j + 1), at(rings - 1, j));
    }
  }
  Mesh* mesh = nullptr;
  Result r = CreateMeshFVF(uint32_t(indices.size() / 3), uint32_t(v.size()), D3DXMESH_MANAGED,
                           gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL, device, &mesh);
  if (gfx::failed(r)) return r;
  void* data = nullptr;
  if (gfx::succeeded(mesh->LockVertexBuffer(0, &data))) {
    std::memcpy(data, v.data(), v.size() * sizeof(Vertex));
    mesh->UnlockVertexBuffer();
  }
  if (gfx::succeeded(mesh->LockIndexBuffer(0, &data))) {
    std::memcpy(data, indices.data(), indices.size() * sizeof(uint16_t));
    mesh->UnlockIndexBuffer();
  }
  *out = mesh;
  return D3D_OK;
}

// Clears *out even when the call is then refused. The shape functions call it first in their
// conditions, so *out is null whichever later check fails.
bool begin(Mesh** out, Buffer** adjacency) {
  if (out) *out = nullptr;
  return out && !adjacency;
}

// The teapot's outline from the bottom pole to the knob's top, distances and heights.
constexpr float kTeapotOutline[14][2] = {
    {0, -0.8f},    {0.9f, -0.8f}, {1.15f, -0.65f}, {1.35f, -0.35f}, {1.42f, 0},
    {1.35f, 0.3f}, {1.12f, 0.5f}, {0.85f, 0.58f},  {0.7f, 0.6f},    {0.5f, 0.66f},
    {0.18f, 0.7f}, {0.1f, 0.75f}, {0.14f, 0.8f},   {0, 0.82f},
};

}  // namespace

Result CreateTorus(gfx::Device* device, float inner, float outer, uint32_t sides, uint32_t rings,
                   Mesh** out, Buffer** adjacency) {
  // Written as !(x > 0), the size checks refuse NaN too. An outer above inner keeps the tube clear
  // of the axis.
  if (!begin(out, adjacency) || sides < 3 || rings < 3 || !(inner > 0) || !(outer > inner) ||
      uint64_t(sides) * rings > 0x10000) {
    return D3DERR_INVALIDCALL;
  }
  std::vector<ProfilePoint> tube;
  for (uint32_t i = 0; i < sides; ++i) {
    float a = kTwoPi * float(i) / float(sides);
    // `inner` is the tube's radius: with inner 1 and outer 10 the distances from the axis run from
    // 9 to 11.
    tube.push_back({outer + inner * std::cos(a), inner * std::sin(a), std::cos(a), std::sin(a)});
  }
  // The caller's `rings` are the steps around the axis, revolve()'s `slices`; the caller's `sides`
  // are the points of the profile.
  return revolve(device, tube, true, rings, Axis::Z, out);
}

Result CreateSphere(gfx::Device* device, float radius, uint32_t slices, uint32_t stacks, Mesh** out,
                    Buffer** adjacency) {
  // stacks is checked before stacks - 1 is used, so the subtraction cannot wrap.
  if (!begin(out, adjacency) || slices < 3 || stacks < 2 || !(radius > 0) ||
      uint64_t(slices) * (stacks - 1) + 2 > 0x10000) {
    return D3DERR_INVALIDCALL;
  }
  std::vector<ProfilePoint> arc;
  for (uint32_t i = 0; i <= stacks; ++i) {
    float a = std::numbers::pi_v<float> * float(i) / float(stacks);
    // Set to exactly 0 at the poles, because the sine of a rounded pi is not quite 0.
    float r = i == 0 || i == stacks ? 0 : std::sin(a);
    arc.push_back({radius * r, -radius * std::cos(a), r, -std::cos(a)});
  }
  return revolve(device, arc, false, slices, Axis::Z, out);
}

Result CreateTeapot(gfx::Device* device, Mesh** out, Buffer** adjacency) {
  if (!begin(out, adjacency)) return D3DERR_INVALIDCALL;
  constexpr size_t n = std::size(kTeapotOutline);
  std::vector<ProfilePoint> outline;
  // The poles have a neighbour on one side only, so their normals are given: straight down here,
  // straight up at the end.
  outline.push_back({0, kTeapotOutline[0][1], 0, -1});
  for (size_t i = 1; i + 1 < n; ++i) {
    // The normal of a point: across the chord between its neighbours.
    const float* before = kTeapotOutline[i - 1];
    const float* after = kTeapotOutline[i + 1];
    // The outline climbs from the bottom, so turning the chord (dr, dh) into (dh, -dr) points away
    // from the pot. At (1.42, 0) the neighbours are both 1.35 from the axis, so dr is 0 and the
    // normal is (1, 0).
    float dr = after[0] - before[0], dh = after[1] - before[1];
    float length = std::hypot(dr, dh);
    outline.push_back({kTeapotOutline[i][0], kTeapotOutline[i][1], dh / length, -dr / length});
  }
  outline.push_back({0, kTeapotOutline[n - 1][1], 0, 1});
  return revolve(device, outline, false, 24, Axis::Y, out);
}

}  // namespace host::gfxu
