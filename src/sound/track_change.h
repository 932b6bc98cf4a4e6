#pragma once
#include <optional>
#include <string>

// The music's word to the scripts that a track started. The music code may give it at
// any point of the frame, also from a sound thread; the script machine takes it on the
// main thread once per step.
namespace sound {

// Stores the name (null for none) and sets the pending flag.
void notifyTrackChange(const char* name);
// True once per pending change, with the latest name (none for a null name).
bool takeTrackChange(std::optional<std::string>& name);

}  // namespace sound
