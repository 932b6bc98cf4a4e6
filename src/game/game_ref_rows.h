#pragma once

namespace script {
class JavaMachine;
}

// The script classes whose rows are split over several files.
inline constexpr const char* kGameRef = "java.util.resource.GameRef";
inline constexpr const char* kGroundRef = "java.util.resource.GroundRef";

// The rows of vm_register_game that live in files of their own, registered after the
// GameRef rows in this order.
void registerGameNetNatives(script::JavaMachine& machine);     // GameRef's network natives
void registerPhysicsRefNatives(script::JavaMachine& machine);  // PhysicsRef and Spring
void registerRacingLineNatives(script::JavaMachine& machine);  // GroundRef's racing-line slots
void registerGroundNatives(script::JavaMachine& machine);      // GroundRef: the map
void registerGroundProbeNatives(script::JavaMachine& machine);  // GroundRef: the probes
