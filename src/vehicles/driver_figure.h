#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

class car;
struct CarInstance;
struct SeatDef;

// The figure that sits in a seat: a skinned render instance posed only through its
// bones and end effectors.
namespace driver_figure {

// Where a seat sits: its point and rotation relative to the reference node (the seat
// slot's body, else the car's main body instance).
struct SeatPose {
  Vec3 position{};
  Vec3 ypr{};
  const res::ResRef* reference = nullptr;
};
// From the seat slot when the seat names one (a slot the car lacks is fatal: "Missing
// seat slot #%d!"), else from the car's seat point.
SeatPose seatPose(car& type, CarInstance& instance, const SeatDef& seat);

// The frame's head of a seat's figure: the head bone halfway from where it is to `head`
// with the view angles, the root bones on the seat; then the hands' blend.
void headPose(car& type, CarInstance& instance, int32_t seat, const SeatPose& pose, const Vec3& head,
              const Vec3& angles, float dt);

}  // namespace driver_figure
