#include "vehicles/driver_figure.h"

#include "game/render_ref.h"
#include "platform/messages.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"

namespace driver_figure {

namespace {

// A bone matrix of rows: the rotation's columns as rows, the position in the last row.
void poseMatrix(const Vec3& position, const Vec3& ypr, float out[16]) {
  Mat34 r;
  r.fromYpr(ypr);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) out[row * 4 + col] = r.m[col][row];
    out[row * 4 + 3] = 0;
  }
  out[12] = position.x;
  out[13] = position.y;
  out[14] = position.z;
  out[15] = 1;
}

}  // namespace

SeatPose seatPose(car& type, CarInstance& c, const SeatDef& seat) {
  SeatPose pose;
  if (seat.seatSlot == 0) {
    pose.position = c.params->seat.position;
    pose.ypr = {c.params->seat.ypr[0], c.params->seat.ypr[1], c.params->seat.ypr[2]};
    pose.reference = &c.bodyInstance;
    return pose;
  }
  const PartSlot* slot = type.findSlot(c, seat.seatSlot);
  if (!slot) RLFatal("Missing seat slot #%d!", int(seat.seatSlot));
  pose.position = slot->position;
  pose.ypr.yprFromMat34(slot->rotation);
  pose.reference = &slot->body;
  return pose;
}

void headPose(car&, CarInstance& c, int32_t seat, const SeatPose& pose, const Vec3& head, const Vec3& angles,
              float) {
  const res::ResRef& figure = c.seats[seat].figure;
  if (!figure) return;
  const int32_t headBone = RenderRef::getBoneId(figure, "Bip01 Head");
  float current[16] = {};
  RenderRef::getBoneMatrix(figure, headBone, nullptr, current);
  const Vec3 now = Vec3{current[12], current[13], current[14]} * 0.1f;
  const Vec3 at = head + (now - head) * 0.5f;
  RenderRef::setBoneMatrix(figure, headBone, pose.reference, &at, &angles);
  float matrix[16];
  poseMatrix(pose.position, pose.ypr, matrix);
  for (const char* root : {"Bip01", "bone00"})
    RenderRef::setBoneMatrixFull(figure, RenderRef::getBoneId(figure, root), pose.reference, matrix);
}

}  // namespace driver_figure
