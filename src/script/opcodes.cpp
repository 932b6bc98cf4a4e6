/*
 * Builds the table of mnemonics from the opcode list, in order.
 */
#include "script/opcodes.h"

namespace script {

const char* const opcodeNames[kOpcodeCount] = {
#define CRVN_OP_NAME(n, id, name, kind, pool) name,
    CRVN_SCRIPT_OPCODES(CRVN_OP_NAME)
#undef CRVN_OP_NAME
};

}  // namespace script
