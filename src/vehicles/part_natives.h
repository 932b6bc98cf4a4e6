#pragma once
#include <span>

#include "script/natives/bindings.h"

namespace script {
class JavaMachine;
}

// The rows of java.game.parts.Part, Wheel and DynoData, in registration order.
std::span<const script::NativeRow> partNativeRows();
// Registers them; the game package runs it in InitPartNatives' place.
void registerPartNatives(script::JavaMachine& machine);
