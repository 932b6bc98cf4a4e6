#include "vehicles/car_constants.h"

// Cars and their command table come with the vehicle model; start-up already calls
// this at its place.
void InitCarConstants() {}
