/*
 * Names the plain numbers that pass between the engine and its graphics device, and the table
 * sizes that go with them. Some are choices of which one holds at a time, some are bits to be
 * combined, and some are packed fields that must be masked before comparing. The small constexpr
 * functions build or test such values, and nothing here has state.
 */
#pragma once
#include <cstdint>

// The numbers the engine passes to and reads from its graphics device. Only the
// values the engine uses are here; each keeps the device interface's numeric value,
// because the engine stores, compares and combines them as plain numbers.
namespace host::gfx {

using Result = int32_t;

constexpr Result D3D_OK = 0;
// Success answers other than D3D_OK: some callers take any success.
constexpr Result S_FALSE = 1;
// Positive, so succeeded() accepts it, while a comparison with D3D_OK does not.
constexpr Result D3DOK_NOAUTOGEN = 0x0876086F;
// The top bit marks a failure. 0x8876021C is beyond int32_t's positive range, and the cast makes
// it the negative number that failed() looks for.
constexpr Result D3DERR_WASSTILLDRAWING = static_cast<Result>(0x8876021Cu);
constexpr Result D3DERR_OUTOFVIDEOMEMORY = static_cast<Result>(0x8876017Cu);
constexpr Result D3DERR_NOTFOUND = static_cast<Result>(0x88760866u);
constexpr Result D3DERR_DEVICELOST = static_cast<Result>(0x88760868u);
constexpr Result D3DERR_DEVICENOTRESET = static_cast<Result>(0x88760869u);
constexpr Result D3DERR_NOTAVAILABLE = static_cast<Result>(0x8876086Au);
constexpr Result D3DERR_INVALIDCALL = static_cast<Result>(0x8876086Cu);
constexpr Result D3DERR_TOOMANYOPERATIONS = static_cast<Result>(0x8876081Du);
// A general system code, distinct from D3DERR_OUTOFVIDEOMEMORY: a check for one does not catch the
// other.
constexpr Result E_OUTOFMEMORY = static_cast<Result>(0x8007000Eu);

constexpr bool succeeded(Result r) { return r >= 0; }
constexpr bool failed(Result r) { return r < 0; }

// The first character lands in the lowest byte, so the code reads in order in little-endian
// memory: DXT1 is 0x31545844. The uint8_t casts keep a negative char from filling the higher
// bytes.
constexpr uint32_t makeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Mixes small numbers with four-character codes above 0x30000000, so a format cannot serve as a
// table index. Channels are named from the highest bits down: A8R8G8B8 lies in little-endian
// memory as B, G, R, A.
enum Format : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_X4R4G4B4 = 30,
  D3DFMT_A8P8 = 40,
  D3DFMT_P8 = 41,
  // Two signed offsets for bump mapping, not colour channels.
  D3DFMT_V8U8 = 60,
  D3DFMT_D32 = 71,
  D3DFMT_D15S1 = 73,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D24X4S4 = 79,
  D3DFMT_D16 = 80,
  // Not a pixel format: VertexBuffer::GetDesc reports it for its untyped bytes.
  D3DFMT_VERTEXDATA = 100,
  D3DFMT_INDEX16 = 101,
  D3DFMT_R16F = 111,
  D3DFMT_G16R16F = 112,
  D3DFMT_A16B16G16R16F = 113,
  D3DFMT_R32F = 114,
  D3DFMT_A32B32G32R32F = 116,
  // The DXT formats store blocks of 4x4 pixels, 8 bytes each for DXT1 and 16 for the others, so
  // sizes round up to whole blocks: a 5x5 DXT1 level takes 2x2 blocks, 32 bytes.
  D3DFMT_DXT1 = makeFourCC('D', 'X', 'T', '1'),
  D3DFMT_DXT2 = makeFourCC('D', 'X', 'T', '2'),
  D3DFMT_DXT3 = makeFourCC('D', 'X', 'T', '3'),
  D3DFMT_DXT4 = makeFourCC('D', 'X', 'T', '4'),
  D3DFMT_DXT5 = makeFourCC('D', 'X', 'T', '5'),
  // This and UYVY pack two pixels into four bytes with shared chroma; they differ in byte order
  // only.
  D3DFMT_YUY2 = makeFourCC('Y', 'U', 'Y', '2'),
  D3DFMT_UYVY = makeFourCC('U', 'Y', 'V', 'Y'),
};

// Usage bits.
constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
constexpr uint32_t D3DUSAGE_SOFTWAREPROCESSING = 0x10;
// Buffer::Lock refuses DISCARD and NOOVERWRITE on buffers without this bit.
constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
constexpr uint32_t D3DUSAGE_AUTOGENMIPMAP = 0x400;

// DEFAULT is 0, so a zero-filled description asks for it without saying so.
enum Pool : uint32_t {
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_MANAGED = 1,
  D3DPOOL_SYSTEMMEM = 2,
  D3DPOOL_SCRATCH = 3,
};

enum ResourceType : uint32_t {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VOLUMETEXTURE = 4,
  D3DRTYPE_CUBETEXTURE = 5,
  D3DRTYPE_VERTEXBUFFER = 6,
  D3DRTYPE_INDEXBUFFER = 7,
};

// Lock flags.
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;
constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
// Makes Buffer::Unlock skip the backend's storageChanged, so anything written under such a lock
// may not reach the backend.
constexpr uint32_t D3DLOCK_READONLY = 0x10;

enum DeviceType : uint32_t { D3DDEVTYPE_HAL = 1 };

// Device creation flags.
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

// Sample counts 2..16 are their own numbers.
enum MultiSampleType : uint32_t {
  D3DMULTISAMPLE_NONE = 0,
  // Not a count of one sample: the values 0 and 1 must not be used as sample numbers.
  D3DMULTISAMPLE_NONMASKABLE = 1,
  D3DMULTISAMPLE_2_SAMPLES = 2,
  D3DMULTISAMPLE_3_SAMPLES = 3,
  D3DMULTISAMPLE_4_SAMPLES = 4,
};
// Inclusive; the counts from 5 to 16 are valid values although they have no enumerator.
constexpr uint32_t kMaxMultiSampleType = 16;

// Faces come in pairs by axis: face / 2 is the axis and the low bit the negative side, so face ^ 1
// is the opposite one, as 4 and 5 for Z.
enum CubeMapFace : uint32_t {
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};
constexpr uint32_t kCubeFaces = 6;

// Capability bits the engine tests.
constexpr uint32_t D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr uint32_t D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES = 0x10;
// The same number as D3DPMISCCAPS_COLORWRITEENABLE: a bit has meaning only in the capability word
// its prefix names.
constexpr uint32_t D3DPRASTERCAPS_FOGVERTEX = 0x80;
constexpr uint32_t D3DPRASTERCAPS_SCISSORTEST = 0x1000000;
constexpr uint32_t D3DPMISCCAPS_COLORWRITEENABLE = 0x80;
constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x2;
constexpr uint32_t D3DPTEXTURECAPS_SQUAREONLY = 0x20;
// Read together with POW2: with both set, sizes that are not powers of two are allowed under
// restrictions.
constexpr uint32_t D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr uint32_t D3DPTEXTURECAPS_PROJECTED = 0x400;
constexpr uint32_t D3DPTEXTURECAPS_CUBEMAP = 0x800;
constexpr uint32_t D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;
constexpr uint32_t D3DPTADDRESSCAPS_WRAP = 0x1;
constexpr uint32_t D3DPTADDRESSCAPS_CLAMP = 0x4;
constexpr uint32_t D3DPTADDRESSCAPS_INDEPENDENTUV = 0x10;
// Minification, mip and magnification bits start at bits 8, 16 and 24, in the order of
// TextureFilterType from POINT on: linear (2) for magnification is 1 << (24 + 2 - 1), or
// 0x2000000.
constexpr uint32_t D3DPTFILTERCAPS_MINFPOINT = 0x100;
constexpr uint32_t D3DPTFILTERCAPS_MINFLINEAR = 0x200;
constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr uint32_t D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
constexpr uint32_t D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;
constexpr uint32_t D3DTEXOPCAPS_DOTPRODUCT3 = 0x800000;

// Version 2.0 is 0xFFFE0200. Versions of one shader kind compare in order as plain numbers; minor
// must stay below 256 or it spills into major.
constexpr uint32_t vertexShaderVersion(uint32_t major, uint32_t minor) {
  return 0xFFFE0000u | major << 8 | minor;
}
// The high word differs from the vertex one, so each pixel version is greater than each vertex
// version and the two kinds must not be compared.
constexpr uint32_t pixelShaderVersion(uint32_t major, uint32_t minor) {
  return 0xFFFF0000u | major << 8 | minor;
}

// Vertex declaration element types, methods and usages.
enum DeclType : uint8_t {
  // For the four float types the number of floats is the value plus one.
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UNUSED = 17,
};
enum DeclMethod : uint8_t { D3DDECLMETHOD_DEFAULT = 0 };
enum DeclUsage : uint8_t {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_BLENDWEIGHT = 1,
  D3DDECLUSAGE_BLENDINDICES = 2,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_TANGENT = 6,
  D3DDECLUSAGE_BINORMAL = 7,
  D3DDECLUSAGE_POSITIONT = 9,
  D3DDECLUSAGE_COLOR = 10,
};
// The stream number of the element that ends a declaration.
constexpr uint16_t kDeclEndStream = 0xFF;

// Render states by number, with those the layer itself reads named.
constexpr uint32_t kRenderStateCount = 256;
// The numbers have gaps but stay below kRenderStateCount, so they can index a table of that size
// directly.
enum RenderStateType : uint32_t {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_FOGCOLOR = 34,
  // States are 32-bit integers, and this one carries a float's bits: 1.0 is passed as 0x3F800000,
  // not as 1. FOGEND, FOGDENSITY, POINTSIZE and DEPTHBIAS work the same way.
  D3DRS_FOGSTART = 36,
  D3DRS_FOGEND = 37,
  D3DRS_FOGDENSITY = 38,
  D3DRS_STENCILENABLE = 52,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_FOGVERTEXMODE = 140,
  D3DRS_COLORVERTEX = 141,
  D3DRS_LOCALVIEWER = 142,
  D3DRS_NORMALIZENORMALS = 143,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_SPECULARMATERIALSOURCE = 146,
  D3DRS_AMBIENTMATERIALSOURCE = 147,
  D3DRS_EMISSIVEMATERIALSOURCE = 148,
  D3DRS_VERTEXBLEND = 151,
  D3DRS_POINTSIZE = 154,
  // A mask with one bit per channel, 1 red, 2 green, 4 blue and 8 alpha; 15 writes all four.
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_BLENDOP = 171,
  D3DRS_SCISSORTESTENABLE = 174,
  D3DRS_BLENDFACTOR = 193,
  D3DRS_DEPTHBIAS = 195,
};
// Starts at 1, like the comparison and cull values below, so a zero-filled state table does not
// hold valid settings.
enum Blend : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
  D3DBLEND_BOTHSRCALPHA = 12,
  D3DBLEND_BOTHINVSRCALPHA = 13,
  D3DBLEND_BLENDFACTOR = 14,
  D3DBLEND_INVBLENDFACTOR = 15,
};
enum BlendOp : uint32_t {
  D3DBLENDOP_ADD = 1,
  // Source minus destination; REVSUBTRACT swaps the two.
  D3DBLENDOP_SUBTRACT = 2,
  D3DBLENDOP_REVSUBTRACT = 3,
  D3DBLENDOP_MIN = 4,
  D3DBLENDOP_MAX = 5,
};
// The value minus one is a set of bits, 1 less, 2 equal and 4 greater: LESSEQUAL is 4 - 1 = 3,
// less or equal, and NOTEQUAL is 6 - 1 = 5, less or greater.
enum CmpFunc : uint32_t {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
// Names the winding that is thrown away, not the one that is drawn.
enum Cull : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum FillMode : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };

// Texture-stage states by number (1..32), with the operations tests name.
constexpr uint32_t kStageCount = 8;
// One more than the highest state, D3DTSS_CONSTANT at 32, so that states index a table directly
// and slot 0 stays unused.
constexpr uint32_t kStageStateCount = 33;
enum TextureStageStateType : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
  D3DTSS_COLORARG0 = 26,
  D3DTSS_ALPHAARG0 = 27,
  D3DTSS_RESULTARG = 28,
  D3DTSS_CONSTANT = 32,
};
enum TextureOp : uint32_t {
  // As a colour operation it switches off its own stage and those after it.
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
  // Adds and takes away a half, so that 0.5 in an argument means no change.
  D3DTOP_ADDSIGNED = 8,
  D3DTOP_ADDSIGNED2X = 9,
  D3DTOP_SUBTRACT = 10,
  D3DTOP_ADDSMOOTH = 11,
  D3DTOP_BLENDDIFFUSEALPHA = 12,
  D3DTOP_BLENDTEXTUREALPHA = 13,
  D3DTOP_BLENDFACTORALPHA = 14,
  D3DTOP_BLENDCURRENTALPHA = 16,
  D3DTOP_DOTPRODUCT3 = 24,
  // This and LERP take a third argument, from COLORARG0 or ALPHAARG0.
  D3DTOP_MULTIPLYADD = 25,
  D3DTOP_LERP = 26,
};
constexpr uint32_t D3DTA_DIFFUSE = 0;
constexpr uint32_t D3DTA_CURRENT = 1;
constexpr uint32_t D3DTA_TEXTURE = 2;
constexpr uint32_t D3DTA_TFACTOR = 3;
constexpr uint32_t D3DTA_SPECULAR = 4;
constexpr uint32_t D3DTA_TEMP = 5;
// Parts the source from its modifier bits: 0x12 & 0xF is 2, the texture, and the 0x10 left over
// inverts it.
constexpr uint32_t D3DTA_SELECTMASK = 0xF;
constexpr uint32_t D3DTA_COMPLEMENT = 0x10;
constexpr uint32_t D3DTA_ALPHAREPLICATE = 0x20;
// Texture-coordinate generation (TEXCOORDINDEX's high word) and transform flags.
constexpr uint32_t D3DTSS_TCI_PASSTHRU = 0;
constexpr uint32_t D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
constexpr uint32_t D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
constexpr uint32_t D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
constexpr uint32_t D3DTSS_TCI_SPHEREMAP = 0x40000;
constexpr uint32_t D3DTTFF_DISABLE = 0;
constexpr uint32_t D3DTTFF_COUNT2 = 2;
constexpr uint32_t D3DTTFF_COUNT3 = 3;
constexpr uint32_t D3DTTFF_COUNT4 = 4;
// Combined with a count: 3 | 256 divides the first two coordinates by the third.
constexpr uint32_t D3DTTFF_PROJECTED = 256;
enum FogMode : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum MaterialColorSource : uint32_t { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
constexpr uint32_t D3DVBF_1WEIGHTS = 1;

// Sampler states by number (1..13).
constexpr uint32_t kSamplerCount = 16;
// States run to 13, so slot 0 is spare here as well.
constexpr uint32_t kSamplerStateCount = 14;
enum SamplerStateType : uint32_t {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,
  // The most detailed level that may be used: 0 allows the full size, 2 skips the two largest
  // levels.
  D3DSAMP_MAXMIPLEVEL = 9,
  D3DSAMP_MAXANISOTROPY = 10,
};

enum TransformStateType : uint32_t {
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  // Stage n uses 16 + n, so the eight stages take 16 to 23.
  D3DTS_TEXTURE0 = 16,
  D3DTS_WORLD = 256,
};
// worldMatrix(1) is 257. The index is not checked.
constexpr uint32_t worldMatrix(uint32_t index) { return D3DTS_WORLD + index; }
constexpr uint32_t kLightCount = 8;
constexpr uint32_t kStreamCount = 2;
constexpr uint32_t kVertexShaderConstants = 256;
constexpr uint32_t kPixelShaderConstants = 32;

// The type sets how many vertices n primitives need: 3n for a triangle list, n + 2 for a strip or
// fan, 2n for a line list, n + 1 for a line strip.
enum PrimitiveType : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

// Flexible vertex format bits.
constexpr uint32_t D3DFVF_XYZ = 0x2;
constexpr uint32_t D3DFVF_XYZRHW = 0x4;
constexpr uint32_t D3DFVF_XYZW = 0x4002;
// Positions are values in a field, not separate flags: XYZB1 (0x6) contains the bits of both XYZ
// and XYZRHW. Mask first, then compare for equality.
constexpr uint32_t D3DFVF_POSITION_MASK = 0x400E;
constexpr uint32_t D3DFVF_XYZB1 = 0x6;
constexpr uint32_t D3DFVF_XYZB4 = 0xC;
constexpr uint32_t D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
constexpr uint32_t D3DFVF_NORMAL = 0x10;
constexpr uint32_t D3DFVF_PSIZE = 0x20;
constexpr uint32_t D3DFVF_DIFFUSE = 0x40;
constexpr uint32_t D3DFVF_SPECULAR = 0x80;
constexpr uint32_t D3DFVF_TEXCOUNT_MASK = 0xF00;
// The texture count is a number too: 0x300 >> 8 is 3, although TEX3 equals TEX1 | TEX2.
constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t D3DFVF_TEX1 = 0x100;
constexpr uint32_t D3DFVF_TEX2 = 0x200;
constexpr uint32_t D3DFVF_TEX3 = 0x300;
constexpr uint32_t D3DFVF_TEX4 = 0x400;

// Clear flags.
constexpr uint32_t D3DCLEAR_TARGET = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

// Present flags and the gamma ramp's calibration flag.
constexpr uint32_t D3DPRESENT_DONOTWAIT = 0x1;
constexpr uint32_t D3DSGR_NO_CALIBRATION = 0x0;

enum TextureFilterType : uint32_t {
  // As a mip filter this turns mipmapping off.
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3,
};
enum TextureAddress : uint32_t {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
};

enum QueryType : uint32_t {
  D3DQUERYTYPE_EVENT = 8,
  D3DQUERYTYPE_OCCLUSION = 9,
};
// Event queries use END alone; occlusion queries count what is drawn between BEGIN and END.
constexpr uint32_t D3DISSUE_END = 0x1;
constexpr uint32_t D3DISSUE_BEGIN = 0x2;
// Pushes queued commands to the device, so that a loop waiting for the answer does not wait on
// work never sent.
constexpr uint32_t D3DGETDATA_FLUSH = 0x1;

}  // namespace host::gfx
