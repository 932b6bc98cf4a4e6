#pragma once
#include <cmath>

#include "resources/resource_node.h"
#include "script/natives/bindings.h"

// The handles and vectors that the game's natives read from their arguments.

// The handle in a script object's box; null for an empty box or one of another kind
// (which the machine reports).
inline res::ResRef* handleOf(script::CallInfo* call, script::Ref object) {
  return script::nativeOf<res::ResRef>(call, object, script::kNativeResRef);
}

// The same, where a null object gives null without asking the machine.
inline res::ResRef* handleOrNull(script::CallInfo* call, script::Ref object) {
  return object ? script::nativeOf<res::ResRef>(call, object, script::kNativeResRef) : nullptr;
}

// The receiver's handle; without one the native's line is reported.
inline res::ResRef* boundHandle(script::CallInfo* call, script::Ref self, int line) {
  res::ResRef* handle = handleOf(call, self);
  if (!handle) script::reportConflict(*call->machine, script::kGameNativesSource, line);
  return handle;
}

inline bool finite(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
