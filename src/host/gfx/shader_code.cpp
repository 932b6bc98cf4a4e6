/*
 * Turns a shader token stream into a ShaderCode in one forward pass and stops at the first fault.
 * readShader clears the output and runs a Reader, whose loop skips comments and hands each
 * instruction token on to be looked up, given its parameter words, checked and appended. The
 * cursor, the masks of declared registers and the slot counts carry over between instructions, so
 * a dcl has to come before the instruction that relies on it. The register limits behind the
 * checks come from registerCount.
 */
#include "host/gfx/shader_code.h"

#include <cstdio>

namespace host::gfx::shader {
namespace {

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

const char* typeName(uint32_t type, bool vertex) {
  switch (type) {
    case kTemp: return "r";
    case kInput: return "v";
    case kConst: return "c";
    case 3: return vertex ? "a" : "t";
    case kRasterOut: return "oPos/oFog/oPts";
    case kAttributeOut: return "oD";
    case kTexCoordOut: return "oT";
    case kConstInt: return "i";
    case kColorOut: return "oC";
    case kDepthOut: return "oDepth";
    case kSampler: return "s";
    case kConstBool: return "b";
  }
  return "?";
}

// Inputs, constants and samplers fall through to false. The def family still sets constants
// because checkShape handles those shapes without asking here.
bool writable(uint16_t v, uint32_t type) {
  switch (type) {
    case kTemp: return true;
    case 3: return (v & (kVS | kPS13)) != 0;  // a0, and 1.1-1.3's texture registers
    case kRasterOut:
    case kAttributeOut:
    case kTexCoordOut: return (v & kVS) != 0;
    case kColorOut:
    case kDepthOut: return v == PS20;
  }
  return false;
}

// In vertex shaders type 3 is a0, which is no ordinary source: it appears only through relative
// addressing. Samplers are refused too, so checkShape has to accept them before it calls
// checkRegister.
bool readable(uint16_t v, uint32_t type) {
  switch (type) {
    case kTemp:
    case kInput:
    case kConst: return true;
    case 3: return (v & kPS) != 0;
  }
  return false;
}

struct Slots {
  uint32_t arithmetic = 0, texture = 0;
};

// Arithmetic and texture slots of the version (per phase in 1.4).
Slots slotLimits(uint16_t v) {
  switch (v) {
    case VS11: return {128, 0};
    case VS20: return {256, 0};
    case PS14: return {8, 6};
    case PS20: return {64, 32};
  }
  // Pixel shaders 1.1 to 1.3 end up here.
  return {8, 4};
}

class Reader {
public:
  Reader(std::span<const uint32_t> tokens, ShaderCode& code, Fault& fault)
      : tokens_(tokens), code_(code), fault_(fault) {}

  bool read();

private:
  // Returns false so that callers can return the call itself. The index is the number of
  // instructions accepted so far, so a fault in the third instruction gives 2. A second call
  // replaces the first reason.
  bool fail(const std::string& reason) {
    fault_.reason = reason;
    fault_.instruction = int(code_.instructions.size());
    return false;
  }
  bool word(uint32_t& out, const char* what);
  bool parameter(Parameter& p, const char* what);
  bool instruction(uint32_t token);
  bool parameters(Instruction& in);
  bool checkRegister(const Parameter& p, bool write);
  bool checkShape(const Instruction& in);
  bool checkSlots(const Instruction& in);

  std::span<const uint32_t> tokens_;
  ShaderCode& code_;
  Fault& fault_;
  // Word 0 is the version token, which read() takes directly.
  size_t at_ = 1;
  Slots used_;
  // One bit per register number, set by dcl. The v and t registers of ps_2_0 share
  // declaredInputs_, which is tested for vertex shaders only.
  uint32_t declaredSamplers_ = 0;
  uint32_t declaredInputs_ = 0;
};

bool Reader::word(uint32_t& out, const char* what) {
  if (at_ >= tokens_.size()) {
    return fail(std::string("the stream ends inside the ") + what + " of an instruction");
  }
  out = tokens_[at_++];
  return true;
}

bool Reader::parameter(Parameter& p, const char* what) {
  if (!word(p.token, what)) return false;
  if (!(p.token & kParameterBit)) return fail(std::string("a ") + what + " without bit 31");
  return true;
}

bool Reader::read() {
  if (tokens_.empty()) return fail("no tokens");
  code_.version = tokens_[0];
  code_.versionBit = versionBit(code_.version);
  if (!code_.versionBit) return fail("version token " + hex(code_.version) + " is not known");
  while (true) {
    if (at_ >= tokens_.size()) {
      return fail("no end token within the " + std::to_string(tokens_.size()) + " tokens given");
    }
    uint32_t t = tokens_[at_];
    if (t == kEndToken) break;
    if ((t & 0xFFFF) == kCommentOpcode) {
      size_t length = (t >> 16) & 0x7FFF;
      // The difference counts the words left, the comment token included, and cannot wrap because
      // at_ was checked above. With 10 tokens and at_ at 4, a length of 5 moves at_ to 10 and the
      // loop then reports the missing end token; a length of 6 is refused here.
      if (length >= tokens_.size() - at_) {
        return fail("no end token within the " + std::to_string(tokens_.size()) +
                    " tokens given (a comment of " + std::to_string(length) + " words runs past them)");
      }
      at_ += 1 + length;
      continue;
    }
    ++at_;
    if (!instruction(t)) return false;
  }
  // at_ still points at the end token, so one is added to count it. Words after it are not looked
  // at.
  code_.words = at_ + 1;
  return true;
}

bool Reader::instruction(uint32_t t) {
  // In 1.x, which carries no length, a surplus parameter word after an instruction is caught here.
  if (t & kParameterBit) return fail("a parameter token " + hex(t) + " where an instruction belongs");
  Instruction in;
  in.token = t;
  in.offset = uint32_t(at_ - 1);
  in.coissue = (t & kCoissue) != 0;
  // The mask drops the length and co-issue bits but keeps the controls, which tell texldp
  // (0x10042) from texld (0x42).
  in.op = findOpcode(t & 0x00FFFFFF, code_.versionBit);
  if (!in.op) return fail("opcode " + hex(t & 0x00FFFFFF) + " is not one of this version");
  if (in.coissue && !(code_.versionBit & kPS1)) return fail("co-issue outside ps_1_x");
  size_t first = at_;
  if (!parameters(in)) return false;
  // Version 2.0 tokens state their own parameter count, which must equal the words just consumed.
  // A mad takes 4, or 5 in vs_2_0 when one source is relative, because of the extra address word.
  if (code_.versionBit & (VS20 | PS20)) {
    uint32_t length = (t >> 24) & 0xF;
    if (length != at_ - first) {
      return fail(std::string(in.op->name) + " gives a length of " + std::to_string(length) +
                  " and has " + std::to_string(at_ - first) + " parameter words");
    }
  }
  // Appending comes last, so the list holds only instructions that passed each check.
  if (!checkShape(in) || !checkSlots(in)) return false;
  code_.instructions.push_back(in);
  return true;
}

bool Reader::parameters(Instruction& in) {
  const Opcode& op = *in.op;
  switch (op.shape) {
    case Shape::Phase: return true;
    case Shape::Declaration:
      if (!word(in.declaration, "declaration") || !(in.declaration & kParameterBit)) {
        return fail("a declaration token without bit 31");
      }
      return parameter(in.destination, "declared register");
    case Shape::Define:
    case Shape::DefineInt:
    case Shape::DefineBool: {
      if (!parameter(in.destination, "defined register")) return false;
      int words = op.shape == Shape::DefineBool ? 1 : 4;
      for (int i = 0; i < words; ++i) {
        if (!word(in.literal[size_t(i)], "values")) return false;
      }
      return true;
    }
    case Shape::Plain: break;
  }
  // Without a destination the token stays 0, which reads as a temporary register, so the a0 test
  // in checkShape ignores it.
  if (op.destination && !parameter(in.destination, "destination")) return false;
  in.sourceCount = op.sources;
  for (uint8_t s = 0; s < op.sources; ++s) {
    Parameter& p = in.sources[s];
    if (!parameter(p, "source")) return false;
    // Only vs_2_0 puts the address register in a word of its own. In vs_1_1 the relative bit
    // stands alone and address stays 0.
    if (code_.versionBit == VS20 && p.relative()) {
      if (!word(p.address, "relative address") || !(p.address & kParameterBit) ||
          registerType(p.address) != kAddress) {
        return fail("a relative source without its address register");
      }
    }
  }
  return true;
}

bool Reader::checkRegister(const Parameter& p, bool write) {
  uint16_t v = code_.versionBit;
  bool vertex = code_.vertex();
  uint32_t type = p.type(), count = registerCount(v, type);
  std::string name = typeName(type, vertex) + std::to_string(p.number());
  if (count == 0) return fail("no " + std::string(typeName(type, vertex)) + " registers in this version");
  // With 96 constants in vs_1_1, c95 passes and c96 is refused. For a relative source this covers
  // the base number only, since the value of a0 is not in the stream.
  if (p.number() >= count) {
    return fail(name + " is outside the " + std::to_string(count) + " registers of this version");
  }
  if (write && !writable(v, type)) return fail(name + " cannot be written");
  if (!write && !readable(v, type)) return fail(name + " cannot be read");
  if (p.relative() && (write || !vertex || type != kConst)) {
    return fail("relative addressing on " + name);
  }
  return true;
}

bool Reader::checkShape(const Instruction& in) {
  const Opcode& op = *in.op;
  uint16_t v = code_.versionBit;
  const Parameter& d = in.destination;
  switch (op.shape) {
    case Shape::Phase: return true;
    case Shape::Define:
    case Shape::DefineInt:
    case Shape::DefineBool: {
      uint32_t wanted = op.shape == Shape::Define ? kConst : op.shape == Shape::DefineInt ? kConstInt : kConstBool;
      if (d.type() != wanted || d.number() >= registerCount(v, wanted)) {
        return fail(std::string(op.name) + " of a register it cannot define");
      }
      return true;
    }
    case Shape::Declaration: {
      uint32_t type = d.type();
      if (type == kSampler) {
        uint32_t kind = (in.declaration >> 27) & 0xF;
        if (kind < kSampler2D || kind > kSamplerVolume) return fail("a sampler of no known type");
      }
      bool fits = code_.vertex() ? type == kInput : (type == kInput || type == kTexture || type == kSampler);
      // The range test must precede the shift below: it keeps the number under 16, while a token
      // can hold up to 2047. Declaring a register twice just sets its bit again.
      if (!fits || d.number() >= registerCount(v, type)) return fail("dcl of a register it cannot declare");
      (type == kSampler ? declaredSamplers_ : declaredInputs_) |= 1u << d.number();
      return true;
    }
    case Shape::Plain: break;
  }
  if (op.destination && !checkRegister(d, true)) return false;
  for (uint8_t s = 0; s < in.sourceCount; ++s) {
    const Parameter& p = in.sources[s];
    // Code 65 is texkill, whose single source is an ordinary register. For the other ps_2_0
    // texture instructions the second source is the sampler, checked here and kept away from
    // checkRegister, which would refuse it as unreadable.
    bool sampler = p.type() == kSampler && v == PS20 && op.texture && op.code != 65 && s == 1;
    if (sampler) {
      if (p.number() >= 16 || !(declaredSamplers_ & (1u << p.number()))) {
        return fail(std::string(1, 's').append(std::to_string(p.number())) + " is used without its dcl");
      }
      continue;
    }
    if (!checkRegister(p, false)) return false;
    if (code_.vertex() && p.type() == kInput && !(declaredInputs_ & (1u << p.number()))) {
      return fail(std::string(1, 'v').append(std::to_string(p.number())) + " is read without its dcl");
    }
  }
  // Catches a second source that is a readable register and so passed the loop above.
  if (v == PS20 && op.texture && op.code != 65 && in.sources[1].type() != kSampler) {
    return fail(std::string(op.name) + " without a sampler");
  }
  // writable() also lets temporaries through in these versions, so texture instructions need this
  // narrower rule.
  if (op.texture && (v & kPS13) && op.destination && d.type() != kTexture) {
    return fail(std::string(op.name) + " writes a texture register");
  }
  // 46 is mova and 1 is mov, the one opcode allowed to write a0 in vs_2_0 and vs_1_1 respectively.
  if (d.type() == kAddress && code_.vertex() && op.code != (v == VS20 ? 46u : 1u)) {
    return fail(std::string("a0 is written by ") + (v == VS20 ? "mova" : "mov") + " only");
  }
  return true;
}

bool Reader::checkSlots(const Instruction& in) {
  uint16_t v = code_.versionBit;
  if (in.op->code == kPhaseOpcode) {
    // Each phase of ps_1_4 gets the full 8 arithmetic and 6 texture slots, so the counts start
    // again.
    used_ = {};
    return true;
  }
  // A co-issued instruction shares its partner's slot.
  if (in.coissue) return true;
  Slots limit = slotLimits(v);
  bool texture = in.op->texture && (v & kPS);
  uint32_t& used = texture ? used_.texture : used_.arithmetic;
  // Costs come from the opcode table: in ps_1_1, an lrp (2 slots) after 7 arithmetic slots makes
  // 9, over the limit of 8.
  used += in.op->slots;
  uint32_t most = texture ? limit.texture : limit.arithmetic;
  if (used > most) {
    return fail("more than " + std::to_string(most) + (texture ? " texture" : " arithmetic") +
                " instruction slots");
  }
  return true;
}

}  // namespace

// Expects exactly one version bit, since several rows compare for equality and leave the rest to
// the last value, such as the 8 constants of ps_1_x.
uint32_t registerCount(uint16_t v, uint32_t type) {
  bool vertex = (v & kVS) != 0;
  switch (type) {
    case kTemp: return (v & kPS13) ? 2 : v == PS14 ? 6 : 12;
    case kInput: return vertex ? 16 : 2;
    case kConst: return v == VS11 ? 96 : v == VS20 ? 256 : v == PS20 ? 32 : 8;
    case 3: return vertex ? 1 : (v & kPS13) ? 4 : v == PS14 ? 6 : 8;
    case kRasterOut: return vertex ? 3 : 0;
    case kAttributeOut: return vertex ? 2 : 0;
    case kTexCoordOut: return vertex ? 8 : 0;
    case kConstInt:
    case kConstBool: return v == VS20 ? 16 : 0;
    case kColorOut: return v == PS20 ? 4 : 0;
    case kDepthOut: return v == PS20 ? 1 : 0;
    case kSampler: return v == PS20 ? 16 : 0;
  }
  return 0;
}

bool readShader(std::span<const uint32_t> tokens, ShaderCode& code, Fault& fault) {
  // Clears what an earlier read left behind. After a failure code keeps the instructions accepted
  // before the fault, with words still 0; after a success fault is untouched.
  code = ShaderCode{};
  return Reader(tokens, code, fault).read();
}

}  // namespace host::gfx::shader
