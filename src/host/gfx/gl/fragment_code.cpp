#include "host/gfx/constants.h"
#include "host/gfx/gl/program_code.h"
#include "host/gfx/gl/programs.h"

// The texture-stage combiner as Direct3D 9 defines it: each stage combines its
// arguments by its colour and alpha operations, clamps the result to [0, 1] and
// writes it to CURRENT or TEMP; the specular colour is added after the last stage,
// then the fog blend.
namespace host::gfx::gl {
namespace {

// The comparison an alpha test keeps, by D3DCMP number.
constexpr const char* kKeep[] = {nullptr, "false", "<", "==", "<=", ">", "!=", ">=", "true"};

std::string argument(uint8_t a, const std::string& texel) {
  std::string base;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "vDiffuse"; break;
    case D3DTA_CURRENT: base = "current"; break;
    case D3DTA_TEXTURE: base = texel; break;
    case D3DTA_TFACTOR: base = "pixel.textureFactor"; break;
    case D3DTA_SPECULAR: base = "vSpecular"; break;
    default: base = "temp";  // D3DTA_TEMP
  }
  if (a & D3DTA_ALPHAREPLICATE) base += ".aaaa";
  if (a & D3DTA_COMPLEMENT) base = "(1.0 - " + base + ")";
  return base;
}

// One operation over whole vec4 arguments; the caller takes .rgb or .a of it.
std::string operation(uint8_t op, const std::array<std::string, 3>& a, const std::string& texel) {
  auto blend = [&](const std::string& factor) { return "mix(" + a[2] + ", " + a[1] + ", " + factor + ")"; };
  switch (op) {
    case D3DTOP_DISABLE: return "current";
    case D3DTOP_SELECTARG1: return a[1];
    case D3DTOP_SELECTARG2: return a[2];
    case D3DTOP_MODULATE: return a[1] + " * " + a[2];
    case D3DTOP_MODULATE2X: return "2.0 * " + a[1] + " * " + a[2];
    case D3DTOP_MODULATE4X: return "4.0 * " + a[1] + " * " + a[2];
    case D3DTOP_ADD: return a[1] + " + " + a[2];
    case D3DTOP_ADDSIGNED: return a[1] + " + " + a[2] + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a[1] + " + " + a[2] + " - 0.5)";
    case D3DTOP_SUBTRACT: return a[1] + " - " + a[2];
    case D3DTOP_ADDSMOOTH: return a[1] + " + " + a[2] + " - " + a[1] + " * " + a[2];
    case D3DTOP_BLENDDIFFUSEALPHA: return blend("vDiffuse.a");
    case D3DTOP_BLENDTEXTUREALPHA: return blend(texel + ".a");
    case D3DTOP_BLENDFACTORALPHA: return blend("pixel.textureFactor.a");
    case D3DTOP_BLENDCURRENTALPHA: return blend("current.a");
    case D3DTOP_MULTIPLYADD: return a[0] + " + " + a[1] + " * " + a[2];
    case D3DTOP_LERP: return "mix(" + a[2] + ", " + a[1] + ", " + a[0] + ")";
  }
  // DOTPRODUCT3: the arguments as signed 2x - 1, the sum saturated into every channel.
  return "vec4(dot(" + a[1] + ".rgb - 0.5, " + a[2] + ".rgb - 0.5) * 4.0)";
}

std::string stageCode(const ProgramKey::Stage& s, const std::string& n) {
  std::string texel = s.sampler == Sampler::None ? "vec4(1.0)" : "t" + n;
  std::array<std::string, 3> colour{argument(s.colorArg0, texel), argument(s.colorArg1, texel),
                                    argument(s.colorArg2, texel)};
  std::array<std::string, 3> alpha{argument(s.alphaArg0, texel), argument(s.alphaArg1, texel),
                                   argument(s.alphaArg2, texel)};
  std::string result;
  if (s.colorOp == D3DTOP_DOTPRODUCT3) {
    result = operation(s.colorOp, colour, texel);  // the alpha takes it too
  } else {
    result = "vec4((" + operation(s.colorOp, colour, texel) + ").rgb, (" +
             operation(s.alphaOp, alpha, texel) + ").a)";
  }
  std::string target = s.resultArg == D3DTA_TEMP ? "temp" : "current";
  return "  " + target + " = clamp(" + result + ", 0.0, 1.0);\n";
}

// The stage's coordinate, divided by its last counted component where projected.
std::string coordinateCode(const ProgramKey& key, uint32_t stage, const std::string& n) {
  const ProgramKey::Stage& s = key.stages[stage];
  const char* const widen[] = {"", "", ", 0.0, 1.0", ", 1.0", ""};
  int size = key.coordinateSize(stage);
  std::string c = "  vec4 c" + n + " = vec4(vStage" + n + widen[size] + ");\n";
  uint8_t count = s.transform & 7;
  if ((s.transform & ProgramKey::kProjected) && count != 1) {
    std::string last = std::string(1, "xyzw"[count ? count - 1 : 3]);
    // w = 0 takes the texel of coordinate 0 rather than a NaN.
    c += "  c" + n + " = c" + n + "." + last + " == 0.0 ? vec4(0.0) : c" + n + " / c" + n +
         "." + last + ";\n";
  }
  return c;
}

std::string sampleCode(const ProgramKey::Stage& s, const std::string& n) {
  std::string c = "c" + n;
  switch (s.sampler) {
    case Sampler::Flat: return "texture(s" + n + ", " + c + ".xy)";
    case Sampler::Cube: return "texture(s" + n + ", " + c + ".xyz)";
    case Sampler::Depth: return "vec4(texture(s" + n + ", " + c + ".xyz))";
    case Sampler::None: break;
  }
  return "vec4(1.0)";
}

const char* samplerType(Sampler s) {
  switch (s) {
    case Sampler::Cube: return "samplerCube";
    case Sampler::Depth: return "sampler2DShadow";
    default: return "sampler2D";
  }
}

}  // namespace

std::string alphaTestCode(uint8_t func) {
  // ALPHAREF's low 8 bits against the alpha quantised to 8 bits.
  std::string keep = func == D3DCMP_NEVER ? "false" : std::string("alpha8 ") + kKeep[func] + " pixel.alphaRef.x";
  return "  float alpha8 = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n"
         "  if (!(" + keep + ")) discard;\n";
}

std::string Programs::fragmentCode(const ProgramKey& key) {
  std::string c = "#version 330 core\n";
  c += kPixelBlock;
  c += "in vec4 vDiffuse;\nin vec4 vSpecular;\n";
  if (key.fog != Fog::None) c += "in float vFog;\n";
  std::string body = "  vec4 current = vDiffuse;\n  vec4 temp = vec4(0.0);\n";
  for (uint32_t i = 0; i < 8 && key.stages[i].colorOp != 0; ++i) {
    const ProgramKey::Stage& s = key.stages[i];
    std::string n = std::to_string(i);
    if (s.sampler != Sampler::None) {
      c += "in " + vectorType(key.coordinateSize(i)) + " vStage" + n + ";\n";
      c += std::string("uniform ") + samplerType(s.sampler) + " s" + n + ";\n";
      body += coordinateCode(key, i, n);
      body += "  vec4 t" + n + " = " + sampleCode(s, n) + ";\n";
    }
    body += stageCode(s, n);
  }
  if (key.specularAdd) body += "  current.rgb = min(current.rgb + vSpecular.rgb, 1.0);\n";
  if (key.fog != Fog::None) {
    body += "  current.rgb = mix(pixel.fogColor.rgb, current.rgb, clamp(vFog, 0.0, 1.0));\n";
  }
  if (key.alphaFunc) body += alphaTestCode(key.alphaFunc);
  c += "out vec4 colour;\nvoid main() {\n" + body + "  colour = current;\n}\n";
  return c;
}

}  // namespace host::gfx::gl
