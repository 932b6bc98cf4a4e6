#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/gfx/shader_opcodes.h"

// Shader token streams read into instructions and checked against what each version
// allows: opcodes, parameter counts and shapes, register types and ranges,
// instruction slots, comment lengths and the end token. Every length is read against
// the size given, so a damaged stream is refused, never read past its end. Streams
// come from files and from the pixel-shader optimiser, and the GLSL translation reads
// only what passed here.
namespace host::gfx::shader {

struct Parameter {
  uint32_t token = 0;
  uint32_t address = 0;  // vs_2_0's relative-address token, 0 without

  uint32_t type() const { return registerType(token); }
  uint32_t number() const { return registerNumber(token); }
  bool relative() const { return (token & kRelativeBit) != 0; }
  uint32_t writeMask() const { return (token >> 16) & 0xF; }
  uint32_t resultModifiers() const { return (token >> 20) & 0xF; }
  // The shift as a signed count: 1 is _x2, -1 is _d2.
  int shift() const { return int((token >> 24) & 0xF) << 28 >> 28; }
  uint32_t swizzle() const { return (token >> 16) & 0xFF; }
  // The source component read for component c.
  uint32_t swizzled(uint32_t c) const { return (token >> (16 + 2 * c)) & 3; }
  uint32_t sourceModifier() const { return (token >> 24) & 0xF; }
};

struct Instruction {
  const Opcode* op = nullptr;
  uint32_t token = 0;
  bool coissue = false;
  Parameter destination;  // texkill's register is its source
  std::array<Parameter, 3> sources{};
  uint8_t sourceCount = 0;
  uint32_t declaration = 0;        // dcl's declaration token
  std::array<uint32_t, 4> literal{};  // def's values (as bits), defi's, defb's
  uint32_t offset = 0;                // of the instruction token, in words
};

struct ShaderCode {
  uint32_t version = 0;  // the version token
  uint16_t versionBit = 0;
  std::vector<Instruction> instructions;
  size_t words = 0;  // up to and with the end token

  bool vertex() const { return (versionBit & kVS) != 0; }
};

// Why a stream was refused, and the index of the instruction at fault (or -1).
struct Fault {
  std::string reason;
  int instruction = -1;
};

// Reads a stream whose version token is one of the table's; false with the fault.
bool readShader(std::span<const uint32_t> tokens, ShaderCode& code, Fault& fault);

// The number of registers of a type a version has, 0 for none.
uint32_t registerCount(uint16_t version, uint32_t type);

}  // namespace host::gfx::shader
