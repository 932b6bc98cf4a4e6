#pragma once
#include <cstdint>
#include <string_view>

// The shader instruction set as the device's token streams carry it: one table shared
// by the assembler, the validator, the GLSL translation and the pixel-shader
// optimiser. Token layout (32-bit words):
//   version      0xFFFE0000 | major << 8 | minor (vertex), 0xFFFF0000 | ... (pixel)
//   instruction  opcode in bits 0-15, controls in 16-23, parameter count in 24-27
//                (2.0 only, 0 in 1.x), co-issue bit 30
//   parameter    bit 31 set; register type in bits 28-30 and 11-12, number in 0-10,
//                relative addressing bit 13; destinations: write mask 16-19, result
//                modifiers 20-23, shift 24-27; sources: swizzle 16-23, modifier 24-27
//   comment      0xFFFE | length << 16, then length words of free data
//   end          0x0000FFFF
namespace host::gfx::shader {

constexpr uint32_t kEndToken = 0x0000FFFF;
constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kPhaseOpcode = 0xFFFD;
constexpr uint32_t kCoissue = 0x40000000;
constexpr uint32_t kParameterBit = 0x80000000;
constexpr uint32_t kRelativeBit = 0x2000;
constexpr uint32_t kIdentitySwizzle = 0xE4;

enum RegisterType : uint32_t {
  kTemp = 0,
  kInput = 1,
  kConst = 2,
  kAddress = 3,  // a0 in vertex shaders, t in pixel shaders
  kTexture = 3,
  kRasterOut = 4,  // oPos 0, oFog 1, oPts 2
  kAttributeOut = 5,  // oD
  kTexCoordOut = 6,  // oT
  kConstInt = 7,
  kColorOut = 8,
  kDepthOut = 9,
  kSampler = 10,
  kConstBool = 14,
};

constexpr uint32_t registerType(uint32_t token) {
  return ((token >> 28) & 7) | ((token >> 8) & 0x18);
}
constexpr uint32_t registerNumber(uint32_t token) { return token & 0x7FF; }
constexpr uint32_t registerBits(uint32_t type, uint32_t number) {
  return kParameterBit | (type & 7) << 28 | (type & 0x18) << 8 | (number & 0x7FF);
}

// Result modifiers (bits 20-23) and source modifiers (bits 24-27).
constexpr uint32_t kSaturate = 1;
constexpr uint32_t kPartialPrecision = 2;
enum SourceModifier : uint32_t {
  kNone = 0, kNegate, kBias, kBiasNegate, kSign, kSignNegate, kComplement,
  kX2, kX2Negate, kDivideZ, kDivideW, kAbs, kAbsNegate,
};

// Declaration token usages (vertex shader inputs) and sampler types (bits 27-30).
enum Usage : uint32_t {
  kPosition = 0, kBlendWeight, kBlendIndices, kNormal, kPointSizeUsage, kTexCoord,
  kTangent, kBinormal, kTessFactor, kPositionT, kColor, kFogUsage, kDepthUsage,
};
enum SamplerType : uint32_t { kSampler2D = 2, kSamplerCube = 3, kSamplerVolume = 4 };

// The versions as bits, so that one row can allow several.
enum Version : uint16_t {
  VS11 = 1, VS20 = 2, PS11 = 4, PS12 = 8, PS13 = 16, PS14 = 32, PS20 = 64,
};
constexpr uint16_t kVS = VS11 | VS20;
constexpr uint16_t kPS13 = PS11 | PS12 | PS13;
constexpr uint16_t kPS1 = kPS13 | PS14;
constexpr uint16_t kPS12Up = PS12 | PS13 | PS14 | PS20;
constexpr uint16_t kPS = kPS1 | PS20;

// The version bit of a version token, 0 for one outside the table.
constexpr uint16_t versionBit(uint32_t token) {
  switch (token) {
    case 0xFFFE0101: return VS11;
    case 0xFFFE0200: return VS20;
    case 0xFFFF0101: return PS11;
    case 0xFFFF0102: return PS12;
    case 0xFFFF0103: return PS13;
    case 0xFFFF0104: return PS14;
    case 0xFFFF0200: return PS20;
  }
  return 0;
}

// What follows the instruction token besides ordinary registers.
enum class Shape : uint8_t {
  Plain,        // destination (if any), then sources
  Declaration,  // a declaration token, then the declared register
  Define,       // a constant register, then four literal words
  DefineInt,    // an integer constant, then four literal words
  DefineBool,   // a boolean constant, then one literal word
  Phase,        // no parameters
};

// Which components of each source an instruction reads: those of its write mask, or
// all four (the pixel-shader optimiser's rule; conservative for the others).
enum class Reads : uint8_t { Mask, All };

struct Opcode {
  std::string_view name;
  uint32_t code;  // opcode and controls (texldp 1, texldb 2)
  uint16_t versions;
  uint8_t sources;
  bool destination;
  Reads reads;
  Shape shape;
  uint8_t slots;  // arithmetic or texture slots taken (0 for declarations)
  bool texture;   // counts against the texture slots
};

constexpr Opcode kOpcodes[] = {
    // name       code  versions          src  dst   reads        shape           slots tex
    {"nop", 0, kVS | kPS, 0, false, Reads::All, Shape::Plain, 1, false},
    {"mov", 1, kVS | kPS, 1, true, Reads::Mask, Shape::Plain, 1, false},
    {"add", 2, kVS | kPS, 2, true, Reads::Mask, Shape::Plain, 1, false},
    {"sub", 3, kVS | kPS, 2, true, Reads::Mask, Shape::Plain, 1, false},
    {"mad", 4, kVS | kPS, 3, true, Reads::Mask, Shape::Plain, 1, false},
    {"mul", 5, kVS | kPS, 2, true, Reads::Mask, Shape::Plain, 1, false},
    {"rcp", 6, kVS | PS20, 1, true, Reads::All, Shape::Plain, 1, false},
    {"rsq", 7, kVS | PS20, 1, true, Reads::All, Shape::Plain, 1, false},
    {"dp3", 8, kVS | kPS, 2, true, Reads::All, Shape::Plain, 1, false},
    {"dp4", 9, kVS | kPS12Up, 2, true, Reads::All, Shape::Plain, 1, false},
    {"min", 10, kVS | PS20, 2, true, Reads::Mask, Shape::Plain, 1, false},
    {"max", 11, kVS | PS20, 2, true, Reads::Mask, Shape::Plain, 1, false},
    {"slt", 12, kVS, 2, true, Reads::All, Shape::Plain, 1, false},
    {"sge", 13, kVS, 2, true, Reads::All, Shape::Plain, 1, false},
    {"exp", 14, kVS | PS20, 1, true, Reads::All, Shape::Plain, 1, false},
    {"log", 15, kVS | PS20, 1, true, Reads::All, Shape::Plain, 1, false},
    {"lit", 16, kVS, 1, true, Reads::All, Shape::Plain, 1, false},
    {"dst", 17, kVS, 2, true, Reads::All, Shape::Plain, 1, false},
    {"lrp", 18, VS20 | kPS, 3, true, Reads::Mask, Shape::Plain, 2, false},
    {"frc", 19, kVS | PS20, 1, true, Reads::All, Shape::Plain, 1, false},
    {"m4x4", 20, kVS | PS20, 2, true, Reads::All, Shape::Plain, 4, false},
    {"m4x3", 21, kVS | PS20, 2, true, Reads::All, Shape::Plain, 3, false},
    {"m3x4", 22, kVS | PS20, 2, true, Reads::All, Shape::Plain, 4, false},
    {"m3x3", 23, kVS | PS20, 2, true, Reads::All, Shape::Plain, 3, false},
    {"m3x2", 24, kVS | PS20, 2, true, Reads::All, Shape::Plain, 2, false},
    {"dcl", 31, kVS | PS20, 0, true, Reads::All, Shape::Declaration, 0, false},
    {"pow", 32, VS20 | PS20, 2, true, Reads::All, Shape::Plain, 3, false},
    {"crs", 33, VS20 | PS20, 2, true, Reads::All, Shape::Plain, 2, false},
    {"abs", 35, VS20 | PS20, 1, true, Reads::Mask, Shape::Plain, 1, false},
    {"nrm", 36, VS20 | PS20, 1, true, Reads::All, Shape::Plain, 3, false},
    {"sincos", 37, VS20 | PS20, 3, true, Reads::All, Shape::Plain, 8, false},
    {"mova", 46, VS20, 1, true, Reads::All, Shape::Plain, 1, false},
    {"defb", 47, VS20, 0, true, Reads::All, Shape::DefineBool, 0, false},
    {"defi", 48, VS20, 0, true, Reads::All, Shape::DefineInt, 0, false},
    // In 1.1-1.3 texcoord and tex name their texture register alone; 1.4 gives a
    // source, 2.0 a source and a sampler. texkill has no destination: its register
    // is a source.
    {"texcoord", 64, kPS13, 0, true, Reads::All, Shape::Plain, 1, true},
    {"texcrd", 64, PS14, 1, true, Reads::All, Shape::Plain, 1, true},
    {"texkill", 65, kPS, 1, false, Reads::All, Shape::Plain, 1, true},
    {"tex", 66, kPS13, 0, true, Reads::All, Shape::Plain, 1, true},
    {"texld", 66, PS14, 1, true, Reads::All, Shape::Plain, 1, true},
    {"texld", 66, PS20, 2, true, Reads::All, Shape::Plain, 1, true},
    {"texldp", 66 | 1 << 16, PS20, 2, true, Reads::All, Shape::Plain, 1, true},
    {"texldb", 66 | 2 << 16, PS20, 2, true, Reads::All, Shape::Plain, 1, true},
    {"expp", 78, kVS, 1, true, Reads::All, Shape::Plain, 1, false},
    {"logp", 79, kVS, 1, true, Reads::All, Shape::Plain, 1, false},
    {"cnd", 80, kPS1, 3, true, Reads::All, Shape::Plain, 1, false},
    {"def", 81, kVS | kPS, 0, true, Reads::All, Shape::Define, 0, false},
    {"cmp", 88, kPS12Up, 3, true, Reads::Mask, Shape::Plain, 1, false},
    {"dp2add", 90, PS20, 3, true, Reads::All, Shape::Plain, 2, false},
    {"phase", kPhaseOpcode, PS14, 0, false, Reads::All, Shape::Phase, 0, false},
};

// The row of an instruction token's opcode and controls in a version, or null.
constexpr const Opcode* findOpcode(uint32_t instruction, uint16_t version) {
  uint32_t code = instruction & 0xFFFF;
  if (code != kPhaseOpcode) code = instruction & 0xFFFFFF;
  for (const Opcode& op : kOpcodes) {
    if (op.code == code && (op.versions & version)) return &op;
  }
  return nullptr;
}

// The row of a mnemonic in a version, or null.
constexpr const Opcode* findOpcode(std::string_view name, uint16_t version) {
  for (const Opcode& op : kOpcodes) {
    if (op.name == name && (op.versions & version)) return &op;
  }
  return nullptr;
}

}  // namespace host::gfx::shader
