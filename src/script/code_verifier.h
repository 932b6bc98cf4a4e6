#pragma once
#include <cstdint>
#include <vector>

#include "script/class_file.h"

namespace script {

// Checks a code block before it may run, so the interpreter needs no bounds checks
// of its own: every opcode known and runnable, every operand inside the block,
// pool operands naming an entry of the kind their instruction reads, jump targets
// on instruction boundaries, a SHORTCUT followed by its 5-byte jump, and no path
// running off the end (the last instruction is RETURN or JMP). Answers null for a
// sound block, else what is wrong.
const char* verifyCodeBlock(const std::vector<uint8_t>& code, const ConstantPool& pool);

}  // namespace script
