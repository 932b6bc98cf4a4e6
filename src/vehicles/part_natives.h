#pragma once
#include <cstdint>
#include <span>

#include "script/natives/bindings.h"

namespace res {
class ResourceNode;
}
namespace script {
class JavaMachine;
}

// How the natives of the part classes lock a receiver's node and its type's node.
constexpr uint32_t kNativeObjectLock = 0xA0000000;
constexpr uint32_t kNativeTypeLock = 0x20000000;

// The rows of java.game.parts.Part, Wheel and DynoData, in registration order.
std::span<const script::NativeRow> partNativeRows();
// The type construction rows of java.game.parts.Part.
std::span<const script::NativeRow> partTypeNativeRows();
// What the type construction natives of parts and cars share: the game-type node of
// the calling class (the one GameRef's native creation makes its objects of), and
// createTypeBegin and createTypeEnd on it.
res::ResourceNode* callerTypeNode(script::CallInfo* call);
uint32_t beginCallerType(script::CallInfo* call, bool isCar);
uint32_t createTypeEnd(script::CallInfo* call);
// Registers both, type construction first; the game package runs it before the chassis natives.
void InitPartNatives(script::JavaMachine& machine);
