#pragma once
#include <cstdint>

#include "script/java_machine.h"

// The number services other subsystems share with the java.lang natives.

// The next value (0..32767) of the engine's generator, the state the scripts seed.
int rand15();
float sqrtFloat(float x);

// The signed decimal of the 64-bit value {low, high}, without leading zeros or
// blanks, into buffer (at least 21 bytes); answers the characters written.
int Integer64ToText(char* buffer, uint32_t low, uint32_t high);

// The native value of a java.lang.Integer64: a heap pair of 32-bit words.
struct Integer64 {
  uint32_t low = 0;
  uint32_t high = 0;

  // Gives the object a new native value {low, high}, freeing the one it had.
  static void setValue(script::JavaMachine& machine, script::Ref object, uint32_t low, uint32_t high);
};
