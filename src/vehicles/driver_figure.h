#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

class car;
struct CarInstance;
struct SeatDef;

// The figure that sits in a seat: a skinned render instance posed only through its
// bones and end effectors. It sits on the seat, holds the steering wheel (or rests its
// hands on the hand slots), puts its feet on the pedals and moves a hand to the shifter.
namespace driver_figure {

// The targets of a seat's figure, in SeatState::targets order.
enum Target : int32_t {
  kHead, kLeftFoot, kRightFoot, kLeftGrip, kLeftGrip2, kLeftShifter, kRightGrip, kRightGrip2, kRightShifter,
  kLeftThumb, kLeftThumb2, kRightThumb, kRightThumb2
};
// The chains, in SeatState::chains order: "H", "LF", "RF", "LH", "RH", "LHC", "RHC".
enum Chain : int32_t { kChainHead, kChainLeftFoot, kChainRightFoot, kChainLeftHand, kChainRightHand,
                       kChainLeftThumb, kChainRightThumb };

// Instance flag: the figure's pose changed.
constexpr uint32_t kStatusFigureChanged = 0x2000;

// The seat's first camera index; -1 for none or an index the car has no camera for.
int32_t firstCamera(const car& type, const CarInstance& instance, int32_t seat);

// Where a seat, pedal or hand sits: its point and rotation relative to the reference
// node (the slot's body, else the car's main body instance).
struct SeatPose {
  Vec3 position{};
  Vec3 ypr{};
  const res::ResRef* reference = nullptr;
};
// From the seat slot when the seat names one (a slot the car lacks is fatal: "Missing
// seat slot #%d!"), else from the car's seat point.
SeatPose seatPose(car& type, CarInstance& instance, const SeatDef& seat);

// Builds the whole pose of a seat's figure; it may run any number of times.
void seatFigureSetup(car& type, CarInstance& instance, int32_t seat);
// Ends the pose: the figure is detached and loses its end effectors.
void figureRemove(CarInstance& instance, int32_t seat);
// The detail level that a figure view at `value` asks for: the first level whose
// distance exceeds it (else the level count), stepped down to one that the car's level
// mask admits, at the lowest level 0.
int32_t figureLevel(const car& type, const CarInstance& instance, float value);
// The car and its added parts at the figure view's level.
void figureViewSwitch(car& type, CarInstance& instance, float value);
// Every seat whose figure is not its first figure gets the first one back, shown and
// posed; the other is hidden.
void restoreFigures(car& type, CarInstance& instance);
// Places the eight wheel-grip target bones of the figure on the steering wheel.
void steeringGrips(const CarInstance& instance, const res::ResRef& figure);
// The driver's hand on the shifter for the current lever position, and the weights of
// that hand; only for a car with a shifter.
void shifterPose(CarInstance& instance);
// The frame's hand weights of a seat: each hand crosses to its second grip while the
// wheel is turned far.
void handBlendStep(CarInstance& instance, int32_t seat, float dt);

// The frame's head of a seat's figure: the head bone halfway from where it is to `head`
// with the view angles, the root bones on the seat; then the hands' blend.
void headPose(CarInstance& instance, int32_t seat, const SeatPose& pose, const Vec3& head, const Vec3& angles,
              float dt);

}  // namespace driver_figure
