#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "host/gfx/gl/gl.h"

namespace host::gfx {
struct DeviceState;
}

namespace host::gfx::gl {

struct VertexLayout;

// What a texture stage samples.
enum class Sampler : uint8_t { None, Flat, Cube, Depth };

// How a vertex's fog factor is made (FOGVERTEXMODE's numbers, then the
// pre-transformed vertex's own factor).
enum class Fog : uint8_t { None, Exp, Exp2, Linear, SpecularAlpha };

// The state that shapes the generated code; the rest are uniforms. Equal keys give
// the same program. Every field is a byte, so the key hashes as its bytes.
struct ProgramKey {
  struct Stage {
    uint8_t colorOp, colorArg0, colorArg1, colorArg2;
    uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    uint8_t resultArg;  // D3DTA_CURRENT or D3DTA_TEMP
    uint8_t texCoord;   // the coordinate set
    uint8_t texGen;     // TEXCOORDINDEX's generation (its bits 16 up)
    uint8_t transform;  // TEXTURETRANSFORMFLAGS' count, kProjected when projected
    Sampler sampler;
    bool operator==(const Stage&) const = default;
  };
  static constexpr uint8_t kProjected = 0x10;

  std::array<uint8_t, 4> vertexShape{};  // VertexLayout::shape
  std::array<uint8_t, 8> texCoordSizes{};
  std::array<Stage, 8> stages{};  // up to the first disabled stage
  uint8_t alphaFunc = 0;          // 0: no alpha test
  bool lighting = false;
  uint8_t lights = 0;  // the enabled directional lights
  bool localViewer = false, normalizeNormals = false, specularAdd = false, blend = false;
  // Where diffuse, ambient, specular and emissive colours come from: D3DMCS numbers,
  // already MATERIAL where the vertex lacks the colour.
  std::array<uint8_t, 4> colorSources{};
  Fog fog = Fog::None;
  // Stages whose coordinates a shader on the other side reads or writes (whole).
  uint8_t shaderCoordinates = 0;
  bool operator==(const ProgramKey&) const = default;

  // A stage whose state the generator does not cover: drawn disabled, with this.
  struct Uncovered {
    int stage = -1;
    std::array<uint32_t, 9> state{};  // the stage's operations and arguments
  };
  // The key of a draw's state over its vertex layout and the samplers of its stages.
  static ProgramKey of(const DeviceState& state, const VertexLayout& layout,
                       const std::array<Sampler, 8>& samplers, Uncovered* uncovered = nullptr,
                       uint8_t shaderCoordinates = 0);
  // The components of a stage's coordinate that pass from the vertex to the fragment
  // code: all four where a shader is on the other side or the divide needs the last,
  // else those its sampler reads (fewer values for the rasteriser to interpolate).
  int coordinateSize(uint32_t stage) const;
  // The key as text, for the program dump.
  std::string describe() const;
};
static_assert(std::has_unique_object_representations_v<ProgramKey>);

struct ProgramKeyHash {
  size_t operator()(const ProgramKey& key) const;
};

struct ShaderTranslation;

// A program with a translated shader on one side or both: the shaders' serials (0
// for the fixed-function side), the fixed-function key where a side is fixed, and
// what completes a pixel shader (its samplers' kinds, the fog blend, the alpha test).
struct ShaderProgramKey {
  uint32_t vertex = 0, pixel = 0;
  ProgramKey fixed;
  std::array<Sampler, 8> samplers{};
  bool fog = false;
  uint8_t alphaFunc = 0;
  bool operator==(const ShaderProgramKey&) const = default;
};

struct ShaderProgramKeyHash {
  size_t operator()(const ShaderProgramKey& key) const;
};

// A linked program of translated shaders and where its constants go (-1: unused).
struct ShaderProgram {
  GLuint program = 0;
  GLint vertexConstants = -1, pixelConstants = -1;
};

// The per-draw uniform block, in std140 layout.
struct DrawUniforms {
  struct DirectionalLight {
    float direction[4];  // towards the light, in camera space
    float diffuse[4], specular[4], ambient[4];
  };
  float worldViewProjection[16];
  float worldView[2][16];
  float normalMatrix[2][16];  // the inverse transposes of worldView
  float projection[16];
  float texture[8][16];
  float viewport[4];  // x, y, width, height
  float params[4];    // depth bias, point size, unused, unused
  float fog[4];       // start, end, density, unused
  float ambient[4];
  float material[4][4];  // diffuse, ambient, specular, emissive
  float power[4];
  DirectionalLight lights[8];
};

// The fragment code's uniform block, in std140 layout.
struct PixelUniforms {
  float textureFactor[4];
  float fogColor[4];
  float alphaRef[4];  // the reference 0..255, unused
  bool operator==(const PixelUniforms&) const = default;
};

// Generates the vertex and fragment code of the fixed-function states a key names
// and keeps each linked program, across Resets (programs hold no device resource).
// The uniform blocks bind at points 0 (vertex) and 1 (fragment); stage n's sampler at
// unit n.
class Programs {
public:
  Programs();
  ~Programs();
  Programs(const Programs&) = delete;
  Programs& operator=(const Programs&) = delete;

  // The program of the key; 0 (after a log line) when it does not link.
  GLuint get(const ProgramKey& key);
  size_t size() const { return cache_.size(); }
  // Programs compiled so far (a cached one is not counted again).
  uint64_t compiled() const { return compiled_; }
  // Logs a stage the generator does not cover, once per combination.
  void noteUncovered(const ProgramKey::Uncovered& uncovered);
  // Each new program's key and code go to stderr (CRVN_GL_DUMP_PROGRAMS=1 at start).
  void setDump(bool dump) { dump_ = dump; }

  static std::string vertexCode(const ProgramKey& key);
  static std::string fragmentCode(const ProgramKey& key);

  // The program of translated shaders (null for a fixed-function side); its
  // program is 0 when it does not link.
  const ShaderProgram& get(const ShaderProgramKey& key, const ShaderTranslation* vertex,
                           const ShaderTranslation* pixel);
  // Drops the programs of a destroyed shader.
  void forget(uint32_t serial);
  static std::string shaderFragmentCode(const ShaderTranslation& pixel, const ShaderProgramKey& key);

private:
  std::unordered_map<ProgramKey, GLuint, ProgramKeyHash> cache_;
  std::unordered_map<ShaderProgramKey, ShaderProgram, ShaderProgramKeyHash> shaderCache_;
  std::unordered_set<std::string> uncovered_;
  uint64_t compiled_ = 0;
  bool dump_ = false;
};

}  // namespace host::gfx::gl
