/*
 * Defines the structures passed to and from the graphics layer, with the names and value
 * conventions of Direct 3D 9. Nearly all fields have default values, so a record declared without
 * an initializer can be read at once; GammaRamp is the exception. The records used as device state
 * also compare by value, field by field.
 */
#pragma once
#include <cstdint>

#include "host/gfx/constants.h"

// The plain records the engine exchanges with its graphics device. Field names are
// those the engine's code reads.
namespace host::gfx {

struct Caps {
  // The type is written with gfx:: because the member has the same name and would otherwise hide
  // it inside the struct; the records below do the same.
  gfx::DeviceType DeviceType = D3DDEVTYPE_HAL;
  uint32_t AdapterOrdinal = 0;
  uint32_t Caps2 = 0;
  uint32_t DevCaps2 = 0;
  uint32_t PrimitiveMiscCaps = 0;
  uint32_t RasterCaps = 0;
  uint32_t TextureCaps = 0;
  uint32_t TextureFilterCaps = 0;
  uint32_t CubeTextureFilterCaps = 0;
  uint32_t TextureAddressCaps = 0;
  uint32_t StretchRectFilterCaps = 0;
  uint32_t TextureOpCaps = 0;
  uint32_t MaxTextureWidth = 0;
  uint32_t MaxTextureHeight = 0;
  uint32_t MaxAnisotropy = 0;
  uint32_t MaxTextureBlendStages = 0;
  uint32_t MaxSimultaneousTextures = 0;
  uint32_t MaxVertexBlendMatrices = 0;
  float MaxPointSize = 0;
  uint32_t MaxPrimitiveCount = 0;
  uint32_t MaxVertexIndex = 0;
  uint32_t MaxStreams = 0;
  uint32_t VertexShaderVersion = 0;
  uint32_t MaxVertexShaderConst = 0;
  uint32_t PixelShaderVersion = 0;
  float PixelShader1xMaxValue = 0;  // ps_1_x registers are clamped to +-this
};

struct AdapterIdentifier {
  // Includes the terminating zero, so a text has at most 511 characters.
  static constexpr int kTextSize = 512;
  char Driver[kTextSize] = {};
  char Description[kTextSize] = {};
  uint64_t DriverVersion = 0;  // product, version, sub-version, build: 16 bits each
  uint32_t VendorId = 0;
  uint32_t DeviceId = 0;
};

struct DisplayMode {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t RefreshRate = 0;
  gfx::Format Format = D3DFMT_UNKNOWN;
};

struct SurfaceDesc {
  gfx::Format Format = D3DFMT_UNKNOWN;
  ResourceType Type = D3DRTYPE_SURFACE;
  uint32_t Usage = 0;
  gfx::Pool Pool = D3DPOOL_DEFAULT;
  gfx::MultiSampleType MultiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t MultiSampleQuality = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
};

struct VertexBufferDesc {
  // A vertex buffer has no pixel format; this value marks its contents as vertex data.
  gfx::Format Format = D3DFMT_VERTEXDATA;
  ResourceType Type = D3DRTYPE_VERTEXBUFFER;
  uint32_t Usage = 0;
  gfx::Pool Pool = D3DPOOL_DEFAULT;
  uint32_t Size = 0;
  uint32_t FVF = 0;
};

struct IndexBufferDesc {
  gfx::Format Format = D3DFMT_INDEX16;
  ResourceType Type = D3DRTYPE_INDEXBUFFER;
  uint32_t Usage = 0;
  gfx::Pool Pool = D3DPOOL_DEFAULT;
  uint32_t Size = 0;
};

// The sides are signed, so negative and inverted rectangles can be expressed and have to be
// checked by whoever takes one.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct LockedRect {
  // Bytes from one row to the next, or from one row of blocks in block formats. Step by this and
  // not by width times pixel size, as rows may be padded.
  int32_t Pitch = 0;
  void* pBits = nullptr;
};

// One entry of a vertex declaration, 8 bytes in size. Offset counts bytes from the start of the
// vertex within its stream.
struct VertexElement {
  uint16_t Stream = 0;
  uint16_t Offset = 0;
  uint8_t Type = D3DDECLTYPE_FLOAT3;
  uint8_t Method = D3DDECLMETHOD_DEFAULT;
  uint8_t Usage = D3DDECLUSAGE_POSITION;
  uint8_t UsageIndex = 0;
};
// Closes a declaration array. The array carries no length, so a reader finds its end only by this
// entry.
constexpr VertexElement kDeclEnd{kDeclEndStream, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

enum SwapEffect : uint32_t { D3DSWAPEFFECT_DISCARD = 1 };
constexpr uint32_t D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

struct PresentParameters {
  uint32_t BackBufferWidth = 0;
  uint32_t BackBufferHeight = 0;
  Format BackBufferFormat = D3DFMT_UNKNOWN;
  uint32_t BackBufferCount = 0;
  gfx::MultiSampleType MultiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t MultiSampleQuality = 0;
  gfx::SwapEffect SwapEffect = D3DSWAPEFFECT_DISCARD;
  void* hDeviceWindow = nullptr;
  int32_t Windowed = 0;
  // A flag, with 0 for false; AutoDepthStencilFormat matters only when it is set.
  int32_t EnableAutoDepthStencil = 0;
  Format AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  uint32_t Flags = 0;
  uint32_t FullScreen_RefreshRateInHz = 0;
  uint32_t PresentationInterval = 0;
};

// Starts as the identity. Indexed row first; with row vectors a translation sits in m[3][0] to
// m[3][2]. Comparison is exact, so matrices that differ by rounding are unequal.
struct Matrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  bool operator==(const Matrix&) const = default;
};

// a x b for row vectors: transforming by the result is transforming by a, then b.
inline Matrix operator*(const Matrix& a, const Matrix& b) {
  // A move by 1 in x times a scale by 2 gives m[3][0] = 1 * 2 = 2, so the origin lands at 2; with
  // the operands swapped it is 1.
  Matrix out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a.m[r][k] * b.m[k][c];
      out.m[r][c] = v;
    }
  }
  return out;
}

struct ColorValue {
  // Channels are floats and are not limited to 0 to 1 here.
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const ColorValue&) const = default;
};

struct Vector {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vector&) const = default;
};

enum LightType : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// A light never set is the device's default: a white directional light along +z.
struct Light {
  LightType Type = D3DLIGHT_DIRECTIONAL;
  ColorValue Diffuse{1, 1, 1, 0};
  ColorValue Specular;
  ColorValue Ambient;
  Vector Position;
  Vector Direction{0, 0, 1};
  // The distance terms apply to point and spot lights; a directional light has no position to
  // measure from. Attenuation0 to 2 are the constant, linear and quadratic factors.
  float Range = 0, Falloff = 0, Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0;
  // Inner and outer cone angles of a spot light, in radians.
  float Theta = 0, Phi = 0;
  bool operator==(const Light&) const = default;
};

// All zero by default, so a material never set reflects and emits nothing. Power is the exponent
// of the specular highlight.
struct Material {
  ColorValue Diffuse, Ambient, Specular, Emissive;
  float Power = 0;
  bool operator==(const Material&) const = default;
};

struct Viewport {
  // The default size is 0 by 0, so a usable viewport needs its width and height filled in.
  uint32_t X = 0, Y = 0, Width = 0, Height = 0;
  float MinZ = 0, MaxZ = 1;
  bool operator==(const Viewport&) const = default;
};

// Maps each 8-bit channel value to 16 bits; an unchanged picture has i * 257 at entry i, which
// takes 255 to 65535. The arrays have no defaults, so fill them or initialize with {} before
// reading.
struct GammaRamp {
  uint16_t red[256], green[256], blue[256];
};

}  // namespace host::gfx
