/*
 * Builds each mesh on a test device, reads its buffers back through the locks and checks counts,
 * normals, winding and position on the surface. Further tests cover refused arguments and drawing
 * a mesh filled by the caller, which is judged by the device's draw log. The two helpers in the
 * fixture do the reading and the general checks. Each test releases the meshes it creates.
 */
#include "host/gfxu/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/gfx/device_fixture.h"

namespace host::gfxu {
namespace {

// Overlaid on the locked vertex data, so it must match the shapes' layout of position and then
// normal.
struct Vertex {
  float p[3], n[3];
};

class MeshTest : public gfx::test::DeviceFixture {
protected:
  // The mesh's vertices and triangles, read back through its locks.
  void read(Mesh* mesh, std::vector<Vertex>& vertices, std::vector<uint16_t>& indices) {
    // Guards the cast below: another stride would misread each vertex after the first. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(mesh->GetNumBytesPerVertex(), sizeof(Vertex));
    void* data = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(gfx::D3DLOCK_READONLY, &data), gfx::D3D_OK);
    auto* v = static_cast<const Vertex*>(data);
    // Copied out before the unlock, since the locked pointer is not valid afterwards.
    vertices.assign(v, v + mesh->GetNumVertices());
    mesh->UnlockVertexBuffer();
    ASSERT_EQ(mesh->LockIndexBuffer(gfx::D3DLOCK_READONLY, &data), gfx::D3D_OK);
    auto* i = static_cast<const uint16_t*>(data);
    indices.assign(i, i + mesh->GetNumFaces() * 3);
    mesh->UnlockIndexBuffer();
  }
  // Unit normals, every index in range, no degenerate triangle, and each face turned
  // towards the side its normals show (clockwise from outside).
  void expectWellFormed(Mesh* mesh, const std::string& name) {
    std::vector<Vertex> v;
    std::vector<uint16_t> idx;
    read(mesh, v, idx);
    for (const Vertex& x : v) {
      ASSERT_NEAR(std::sqrt(x.n[0] * x.n[0] + x.n[1] * x.n[1] + x.n[2] * x.n[2]), 1, 1e-5) << name;
    }
    for (size_t t = 0; t < idx.size(); t += 3) {
      // Checked before the indices are used to reach into v.
      ASSERT_LT(std::max({idx[t], idx[t + 1], idx[t + 2]}), v.size()) << name;
      const float* a = v[idx[t]].p;
      const float* b = v[idx[t + 1]].p;
      const float* c = v[idx[t + 2]].p;
      float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                    e1[0] * e2[1] - e1[1] * e2[0]};
      // The cross product's length is twice the triangle's area; a value near 0 means repeated or
      // collinear corners.
      float area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      ASSERT_GT(area, 1e-7f) << name << " triangle " << t / 3;
      float facing = 0;
      // Positive when the winding's normal agrees with the sum of the corner normals, the same
      // rule the generator uses to order the corners.
      for (int k = 0; k < 3; ++k) facing += n[k] * (v[idx[t]].n[k] + v[idx[t + 1]].n[k] + v[idx[t + 2]].n[k]);
      ASSERT_GT(facing, 0) << name << " triangle " << t / 3;
    }
  }
};

TEST_F(MeshTest, ShapesHaveTheirDocumentedCountsAndAreWellFormed) {
  struct Case {
    std::string name;
    std::function<gfx::Result(Mesh**)> make;
    uint32_t vertices, faces;
  };
  // A local copy lets the lambdas capture the pointer by value instead of the fixture.
  gfx::Device* d = device_;
  // The expected numbers follow from the grid. Sphere 8 x 8 has 2 + 8 x 7 = 58 vertices and 2 x 8
  // x 7 = 112 faces. Sphere 3 x 2 is the smallest allowed: one ring of 3 between two poles, with 6
  // faces and no bands. A torus has sides x rings vertices and twice as many faces.
  const Case cases[] = {
      {"torus 8 x 8", [d](Mesh** m) { return CreateTorus(d, 1, 10, 8, 8, m, nullptr); }, 64, 128},
      {"torus 128 x 128", [d](Mesh** m) { return CreateTorus(d, 1, 5, 128, 128, m, nullptr); }, 16384, 32768},
      {"torus 3 x 5", [d](Mesh** m) { return CreateTorus(d, 0.5f, 2, 3, 5, m, nullptr); }, 15, 30},
      {"sphere 8 x 8", [d](Mesh** m) { return CreateSphere(d, 1, 8, 8, m, nullptr); }, 58, 112},
      {"sphere 3 x 2", [d](Mesh** m) { return CreateSphere(d, 2, 3, 2, m, nullptr); }, 5, 6},
      {"teapot", [d](Mesh** m) { return CreateTeapot(d, m, nullptr); }, kTeapotVertices, kTeapotFaces},
  };
  for (const Case& c : cases) {
    Mesh* mesh = nullptr;
    ASSERT_EQ(c.make(&mesh), gfx::D3D_OK) << c.name;
    EXPECT_EQ(mesh->GetNumVertices(), c.vertices) << c.name;
    EXPECT_EQ(mesh->GetNumFaces(), c.faces) << c.name;
    EXPECT_EQ(mesh->GetFVF(), gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL) << c.name;
    expectWellFormed(mesh, c.name);
    mesh->Release();
  }
}

TEST_F(MeshTest, ShapesOnTheirSurfaces) {
  Mesh* sphere = nullptr;
  ASSERT_EQ(CreateSphere(device_, 2.5f, 6, 5, &sphere, nullptr), gfx::D3D_OK);
  std::vector<Vertex> v;
  std::vector<uint16_t> idx;
  read(sphere, v, idx);
  for (const Vertex& x : v) {
    // On a sphere about the origin, each position is the radius times its unit normal.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(x.p[k], 2.5f * x.n[k], 1e-5);
  }
  sphere->Release();
  Mesh* torus = nullptr;
  ASSERT_EQ(CreateTorus(device_, 1, 10, 8, 8, &torus, nullptr), gfx::D3D_OK);
  read(torus, v, idx);
  for (const Vertex& x : v) {
    // The tube's centre lies a unit inside along the normal, 10 from the axis in z = 0.
    float c[3] = {x.p[0] - x.n[0], x.p[1] - x.n[1], x.p[2] - x.n[2]};
    // Distance from the z axis, with the tube's radius of 1 already taken off.
    EXPECT_NEAR(std::hypot(c[0], c[1]), 10, 1e-4);
    EXPECT_NEAR(c[2], 0, 1e-5);
  }
  torus->Release();
}

TEST_F(MeshTest, BadArgumentsAreRefused) {
  // Starts as a non-null value that must not be followed, so the check for null below proves that
  // the refused call cleared it.
  Mesh* m = reinterpret_cast<Mesh*>(1);
  EXPECT_EQ(CreateTorus(device_, 1, 10, 2, 8, &m, nullptr), gfx::D3DERR_INVALIDCALL);
  EXPECT_EQ(m, nullptr);
  // 300 x 300 = 90000 vertices are more than 16-bit indices can reach.
  EXPECT_EQ(CreateTorus(device_, 1, 10, 300, 300, &m, nullptr), gfx::D3DERR_INVALIDCALL);
  EXPECT_EQ(CreateSphere(device_, 0, 8, 8, &m, nullptr), gfx::D3DERR_INVALIDCALL);
  // One stack would leave no ring between the poles.
  EXPECT_EQ(CreateSphere(device_, 1, 8, 1, &m, nullptr), gfx::D3DERR_INVALIDCALL);
  Buffer* adjacency = nullptr;
  // The address alone is refused, even though the pointer it leads to is null.
  EXPECT_EQ(CreateTeapot(device_, &m, &adjacency), gfx::D3DERR_INVALIDCALL);
  EXPECT_EQ(CreateMeshFVF(2, 4, D3DXMESH_MANAGED | D3DXMESH_32BIT, gfx::D3DFVF_XYZ, device_, &m),
            gfx::D3DERR_INVALIDCALL);
  EXPECT_EQ(CreateMeshFVF(0, 4, D3DXMESH_MANAGED, gfx::D3DFVF_XYZ, device_, &m), gfx::D3DERR_INVALIDCALL);
  EXPECT_EQ(CreateMeshFVF(2, 4, D3DXMESH_MANAGED, gfx::D3DFVF_XYZ, nullptr, &m), gfx::D3DERR_INVALIDCALL);
}

TEST_F(MeshTest, AQuadOfTheCallersIsDrawnBySubsetZeroOnly) {
  Mesh* quad = nullptr;
  uint32_t fvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_TEX4;
  ASSERT_EQ(CreateMeshFVF(2, 4, D3DXMESH_MANAGED, fvf, device_, &quad), gfx::D3D_OK);
  // Position takes 12 bytes, and four texture coordinate sets of two floats take 32.
  EXPECT_EQ(quad->GetNumBytesPerVertex(), 12u + 32u);
  void* data = nullptr;
  ASSERT_EQ(quad->LockVertexBuffer(0, &data), gfx::D3D_OK);
  // Zeroed vertices are enough, because the test looks at the logged draw and not at pixels.
  std::memset(data, 0, 4 * 44);
  quad->UnlockVertexBuffer();
  ASSERT_EQ(quad->LockIndexBuffer(0, &data), gfx::D3D_OK);
  // Two triangles that share the edge from 0 to 2.
  const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  std::memcpy(data, indices, sizeof indices);
  quad->UnlockIndexBuffer();
  ASSERT_EQ(device_->BeginScene(), gfx::D3D_OK);
  EXPECT_EQ(quad->DrawSubset(1), gfx::D3D_OK);
  // Subset 1 reports success but must not reach the draw log.
  EXPECT_TRUE(device_->drawLog().draws().empty());
  EXPECT_EQ(quad->DrawSubset(0), gfx::D3D_OK);
  ASSERT_EQ(device_->drawLog().draws().size(), 1u);
  EXPECT_EQ(device_->drawLog().draws()[0].fvf, fvf);
  EXPECT_EQ(device_->drawLog().draws()[0].draw.primitiveCount, 2u);
  device_->EndScene();
  // DrawSubset left the mesh's buffers bound, so they are unbound before the mesh is released.
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  quad->Release();
}

}  // namespace
}  // namespace host::gfxu
