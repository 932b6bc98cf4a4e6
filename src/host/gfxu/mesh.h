#pragma once
#include <cstdint>

#include "host/gfx/buffer.h"
#include "host/gfx/unknown.h"
#include "host/gfxu/shader_calls.h"

namespace host::gfx {
class Device;
}

namespace host::gfxu {

// Mesh creation options: vertex and index buffers in the managed pool (0x220 both);
// 32-bit indices are not made.
constexpr uint32_t D3DXMESH_32BIT = 0x1;
constexpr uint32_t D3DXMESH_VB_MANAGED = 0x20;
constexpr uint32_t D3DXMESH_IB_MANAGED = 0x200;
constexpr uint32_t D3DXMESH_MANAGED = D3DXMESH_VB_MANAGED | D3DXMESH_IB_MANAGED;

// A triangle list in one vertex buffer of an FVF and a 16-bit index buffer, every
// face in subset 0. It holds a reference to its device.
class Mesh final : public gfx::Unknown {
public:
  uint32_t GetNumFaces() const { return faces_; }
  uint32_t GetNumVertices() const { return vertexCount_; }
  uint32_t GetFVF() const { return fvf_; }
  uint32_t GetNumBytesPerVertex() const { return stride_; }
  gfx::Result LockVertexBuffer(uint32_t flags, void** data);
  gfx::Result UnlockVertexBuffer();
  gfx::Result LockIndexBuffer(uint32_t flags, void** data);
  gfx::Result UnlockIndexBuffer();
  // Binds the buffers and the FVF and draws the faces of the subset (subset 0 holds
  // them all, any other none).
  gfx::Result DrawSubset(uint32_t subset);

private:
  friend gfx::Result CreateMeshFVF(uint32_t, uint32_t, uint32_t, uint32_t, gfx::Device*, Mesh**);
  Mesh(gfx::Device& device, uint32_t faces, uint32_t vertices, uint32_t fvf, uint32_t stride);
  ~Mesh() override;

  gfx::Device& device_;
  uint32_t faces_, vertexCount_, fvf_, stride_;
  gfx::VertexBuffer* vertices_ = nullptr;
  gfx::IndexBuffer* indices_ = nullptr;
};

gfx::Result CreateMeshFVF(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf,
                          gfx::Device* device, Mesh** out);

// Shapes as position and unit normal (FVF XYZ | NORMAL), faces turned outwards
// (clockwise seen from outside). No adjacency is made: `adjacency` must be null.
//
// Torus about the z axis, the tube `inner` thick at `outer` from the axis:
// sides x rings vertices (the seams share theirs), 2 x sides x rings faces; sides
// and rings at least 3.
gfx::Result CreateTorus(gfx::Device* device, float inner, float outer, uint32_t sides,
                        uint32_t rings, Mesh** out, Buffer** adjacency);
// Sphere about the z axis: a vertex at each pole and slices x (stacks - 1) between,
// 2 x slices x (stacks - 1) faces; slices at least 3, stacks at least 2.
gfx::Result CreateSphere(gfx::Device* device, float radius, uint32_t slices, uint32_t stacks,
                         Mesh** out, Buffer** adjacency);
// The "teapot": a pot turned about the y axis, about 2.8 wide and 1.6 high, centred
// on the origin: base, belly, shoulder, lid and knob in 12 profile points between
// two poles, 24 slices: kTeapotVertices vertices, kTeapotFaces faces.
constexpr uint32_t kTeapotVertices = 2 + 12 * 24;
constexpr uint32_t kTeapotFaces = 2 * 24 * 12;
gfx::Result CreateTeapot(gfx::Device* device, Mesh** out, Buffer** adjacency);

}  // namespace host::gfxu
