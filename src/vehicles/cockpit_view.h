#pragma once

class car;
struct CarInstance;

// The driver's cockpit view as the renderer blurs it.
namespace cockpit_view {

// The renderer's view blur from the car's motion seen from the driver seat's view
// camera: its render instance must carry the motion-blur bit and a bone "bone00".
void viewBlur(const car& type, const CarInstance& instance);

}  // namespace cockpit_view
