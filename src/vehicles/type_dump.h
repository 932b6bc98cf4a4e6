#pragma once
#include <string>

class part;

// A loaded part or car type as stable text: bodies, slots, wheels, the CarParams,
// seats, cameras and sound ids. Two types of the same definition give the same text.
std::string dumpVehicleType(const part& type);
