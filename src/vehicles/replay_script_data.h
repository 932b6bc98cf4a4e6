#pragma once
// The scripts' own data in a vehicle's replay data: written and read through the
// replay file's java.io.File before the kind's bytes, in files above the old version.
class ReplayObject;

namespace replay_script_data {

// "save" of the replay object's script object, when there is one.
void save(const ReplayObject& replay);
// The class's static "replay_load": the replay object's script object.
void load(ReplayObject& replay, const char* className);

}  // namespace replay_script_data
