/*
 * Alters a car, repairs it and checks what came back. The table test takes rows of two functions,
 * one that changes the car and one that inspects it, and picks one of three ways to repair: the
 * two command texts sent as an event, or the replay's entry. State that both functions need lives
 * in locals captured by reference. The second test moves the wheel probes and compares their world
 * positions before and after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_scene_test.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"

namespace vehicles::test {
namespace {

// How a row repairs: by the command text, or as the replay does.
enum class How { Command0, Command1, Replay };

struct RepairRow {
  const char* name;
  How how;
  std::function<void(CarInstance&)> before;
  std::function<void(const CarInstance&)> check;
};

// Compares representation, not value: 0 and -0 differ, and padding bytes count as well, so T must
// be a plain data type.
template <typename T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

class CarRepairTest : public CarSceneTest {
protected:
  void repair(How how) {
    if (how == How::Replay) {
      type().replayRepair(car());
      return;
    }
    const char* text = how == How::Command0 ? "repair 0" : "repair 1";
    // The event's integer parameter carries the address of the text.
    type().handleEvent(&car(), nullptr, kCommandEvent, reinterpret_cast<intptr_t>(text));
  }
};

TEST_F(CarRepairTest, RepairPutsTheFactoryStateBack) {
  // Set up per row: the render handles of five pack nodes, the recorder parts hung on
  // the car, the shared record's bytes.
  std::vector<res::ResourceNode*> handles;
  // Still null while the rows are built; hangRecorder sets it when its row runs.
  RecorderVehicle* added = nullptr;
  std::vector<unsigned char> shared;
  const auto fiveHandlesTwoDead = [&](CarInstance& c) {
    c.renderCapacity = 5;
    c.renderInstances = std::make_unique<res::ResRef[]>(5);
    c.renderBodyIndex = std::make_unique<int32_t[]>(5);
    handles.clear();
    for (int32_t i = 0; i < 5; ++i) {
      handles.push_back(packNode(uint32_t(i + 1)));
      c.renderInstances[i].setNode(handles.back());
    }
    c.renderCount = 5;
    // Leaves handles 0, 2 and 4 alive in the places of the same number. The last one fills the gap
    // at 1 and the dead place 3 falls away, so the expected order is 0, 4, 2.
    c.renderInstances[1].release();
    c.renderInstances[3].release();
  };
  const auto hangRecorder = [&](CarInstance& c) {
    res::ResourceNode* node = newVehicle(added);
    auto* entry = new AddedPart;
    entry->object.setNode(node);
    c.addedParts.pushBack(entry);
  };
  const auto notified = [&](int times) {
    // The pointer is captured by reference because it is set later than this call, the count by
    // value because the parameter is gone by the time the check runs.
    return [&added, times](const CarInstance&) {
      int n = 0;
      for (const std::string& t : added->texts) n += t == "repair 1";
      EXPECT_EQ(n, times);
    };
  };
  const RepairRow rows[] = {
      {"dead handles in the middle are compacted from the end", How::Command0, fiveHandlesTwoDead,
       [&](const CarInstance& c) {
         ASSERT_EQ(c.renderCount, 3);
         EXPECT_EQ(c.renderInstances[0].target(), handles[0]);
         EXPECT_EQ(c.renderInstances[1].target(), handles[4]);
         EXPECT_EQ(c.renderInstances[2].target(), handles[2]);
       }},
      {"a type without slots leaves the shared record untouched", How::Command1,
       [&](CarInstance& c) {
         c.ownParams.reset();
         // The car now uses the type's own record, so a change the repair made through c.params
         // would alter the type and show in the byte comparison.
         c.params = type().params.get();
         shared.assign(reinterpret_cast<const unsigned char*>(c.params),
                       reinterpret_cast<const unsigned char*>(c.params) + sizeof(CarParams));
       },
       [&](const CarInstance& c) {
         EXPECT_EQ(std::memcmp(shared.data(), c.params, sizeof(CarParams)), 0);
       }},
      {"an own copy gets the type's cockpit back", How::Command0,
       [](CarInstance& c) {
         c.params->cameras[0].fov = 3;
         c.params->seat.position.x = 9;
       },
       [&](const CarInstance& c) {
         // With a shared record the comparisons below would compare the type with itself, so the
         // own copy is required first.
         ASSERT_NE(c.params, type().params.get());
         EXPECT_TRUE(sameBytes(c.params->cameras[0], type().params->cameras[0]));
         EXPECT_TRUE(sameBytes(c.params->seat, type().params->seat));
       }},
      {"repair 0 notifies no part", How::Command0, hangRecorder, notified(0)},
      {"repair 1 notifies the parts", How::Command1, hangRecorder, notified(1)},
      {"the replayed repair always notifies", How::Replay, hangRecorder, notified(1)},
      {"a drive factor cut by stability control comes back", How::Command0,
       [](CarInstance& c) {
         c.wheels[0].driveFactor = 0;
         c.wheels[1].effectiveBrake = 0.2f;
         c.wheels[1].effectiveHandbrake = 0;
       },
       [](const CarInstance& c) {
         EXPECT_EQ(c.wheels[0].driveFactor, c.wheels[0].driveSign);
         EXPECT_EQ(c.wheels[1].effectiveBrake, c.wheels[1].brake);
         EXPECT_EQ(c.wheels[1].effectiveHandbrake, c.wheels[1].handbrake);
       }},
      {"wheel mounts equal their definitions and integrity is 1", How::Command0,
       [](CarInstance& c) {
         c.integrity = 0.2f;
         c.engineWear.wear = 0.5f;
         for (int32_t i = 0; i < c.wheelCount; ++i) {
           WheelState& w = c.wheels[i];
           w.mount.x += 0.25f;
           w.orientation.fromYpr({0.3f, 0.1f, 0});
           w.steerFactor = w.bearing = 0;
           w.flags |= kWheelDisplaced;
           // The link is moved along with the recorded mount, so wheel state and physics both
           // start out displaced.
           w.suspension->setMount(&w.mount, &w.orientation);
         }
       },
       [&](const CarInstance& c) {
         EXPECT_EQ(c.integrity, 1.0f);
         EXPECT_EQ(c.engineWear.wear, 0);
         EXPECT_TRUE(c.status & kStatusSuspensionMoved);
         for (int32_t i = 0; i < c.wheelCount; ++i) {
           const WheelState& w = c.wheels[i];
           const WheelDef& def = type().wheels[i];
           // Built with the same arithmetic as the repair, which lets the comparison be exact to
           // the byte.
           const Vec3 mount = def.position + Vec3{0, w.restLength, 0};
           Mat34 rotation = Mat34::identity();
           rotation.fromYpr({def.ypr[0], def.ypr[1], def.ypr[2]});
           EXPECT_TRUE(sameBytes(w.mount, mount)) << i;
           EXPECT_TRUE(sameBytes(w.orientation, rotation)) << i;
           EXPECT_TRUE(sameBytes(w.linkOrientation, rotation)) << i;
           EXPECT_EQ(w.steerFactor, def.steer);
           EXPECT_EQ(w.bearing, def.bearing);
           EXPECT_FALSE(w.flags & kWheelDisplaced);
         }
       }},
  };
  for (const RepairRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A row starts with a new car, so dead handles and hung parts of an earlier row are gone.
    newScene();
    row.before(car());
    repair(row.how);
    row.check(car());
  }
}

TEST_F(CarRepairTest, TheProbesGoBackWhereTheCarMadeThem) {
  CarInstance& c = car();
  std::vector<Vec3> made;
  // The places the links got when the car was made are the reference; a mount given to setMount in
  // the wrong frame would show here even with w.mount correct.
  for (int32_t i = 0; i < c.wheelCount; ++i) made.push_back(c.wheels[i].suspension->probeNode()->localToWorld(nullptr));
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const Vec3 away = c.wheels[i].mount + Vec3{0.3f, 0, 0};
    c.wheels[i].suspension->setMount(&away, nullptr);
  }
  type().repair(c, 0);
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const Vec3 at = c.wheels[i].suspension->probeNode()->localToWorld(nullptr);
    EXPECT_NEAR(at.x, made[size_t(i)].x, 1e-5f) << i;
    EXPECT_NEAR(at.y, made[size_t(i)].y, 1e-5f) << i;
    EXPECT_NEAR(at.z, made[size_t(i)].z, 1e-5f) << i;
  }
}

}  // namespace
}  // namespace vehicles::test
