#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "physics/node_pair_link.h"
#include "vehicles/part_install_test.h"
#include "vehicles/vehicle_settings.h"

namespace vehicles::test {
namespace {

// A 2 kg box of half size 0.2 that takes damage 1 and dents by factor 1.
constexpr const char* kDamageBox = "body 0 0 0 0 0 0 2 box 0.2 0.2 0.2\nbone\nslot 0 0 0 0 0 0 7\ndamage 1\ndeform 1\n";

class PartDamage : public PartInstall {
public:
  void TearDown() override {
    vehicleSettings() = VehicleSettings{};
    PartInstall::TearDown();
  }
  // A box installed on slot 2 of a holder on a vehicle of category 5; the holder's
  // slot 2 can hinge.
  PartInstance& installedBox(RecorderVehicle*& vehicle) {
    part& holderType = newType(kHolder);
    auto flap = std::make_unique<FlapDef>();
    flap->axis = {1, 0, 0};
    holderType.findSlotDef(2)->flap = std::move(flap);
    PartInstance& holder = live(onVehicle(holderType, 5, vehicle));
    part& boxType = newType(kDamageBox);
    PartInstance& box = livePart(boxType);
    EXPECT_EQ(install(box, 7, holder, 2), 1);
    holder_ = &holder;
    return box;
  }
  // A hit of the strength on the box's own body at the point of its frame.
  int32_t hit(PartInstance& box, float strength, const Vec3& point) {
    PhysicsNode* body = nodeOf(box.bodyInstance);
    const Vec3 normal{0, -1, 0};
    NodePairLink contact;
    contact.set(body, nullptr, &point, nullptr, &normal, 0);
    const int32_t answer = typeOf(box).collisionDamage(&box, &contact, strength, -1, -1);
    contact.detach();
    return answer;
  }

  PartInstance* holder_ = nullptr;
};

TEST_F(PartDamage, Cases) {
  struct Row {
    const char* name;
    std::function<void(PartInstance&)> before;
    float strength;
    Vec3 point;
    int32_t answer;
    std::function<void(PartDamage&, PartInstance&, const RecorderVehicle&)> check;
  };
  const std::vector<Row> rows = {
      {"no external damage", [](PartInstance&) { vehicleSettings().externalDamage = 0; }, 0.1f, {}, 0,
       [](PartDamage&, PartInstance& box, const RecorderVehicle&) { EXPECT_EQ(box.integrity, 1.0f); }},
      {"outside the damage box", [](PartInstance& box) { box.integrity = 0.7f; }, 0.1f, {0, 2, 0}, 0,
       [](PartDamage&, PartInstance& box, const RecorderVehicle&) { EXPECT_EQ(box.integrity, 0.7f); }},
      {"a dent without radius takes the whole loss",
       [](PartInstance&) { vehicleSettings().deformationR = 0; }, 0.1f, {}, 1,
       [](PartDamage&, PartInstance& box, const RecorderVehicle&) { EXPECT_FLOAT_EQ(box.integrity, 0.9f); }},
      {"a rigid mount at 0.5 hinges", [](PartInstance& box) { box.integrity = 0.6f; }, 0.1f, {}, 1,
       [](PartDamage& t, PartInstance& box, const RecorderVehicle&) {
         EXPECT_FLOAT_EQ(box.integrity, 0.5f);
         const PartSlot* slot = t.typeOf(*t.holder_).findSlot(*t.holder_, 2);
         EXPECT_TRUE(slot->joint);
         EXPECT_EQ(slot->jointMode, 5);
         EXPECT_EQ(box.installState, kPartInstalled);
       }},
      {"integrity 0 falls off", [](PartInstance& box) { box.integrity = 0.05f; }, 0.1f, {}, 1,
       [](PartDamage&, PartInstance& box, const RecorderVehicle& vehicle) {
         EXPECT_EQ(box.integrity, 0.0f);
         EXPECT_EQ(box.installState, kPartLoose);
         bool removed = false;
         for (const std::string& text : vehicle.texts) removed |= text.rfind("rem_part ", 0) == 0;
         EXPECT_TRUE(removed);
       }},
      {"a frozen part takes nothing", [](PartInstance& box) { box.flags |= kPartDamageFrozen; }, 0.1f, {}, 0,
       [](PartDamage&, PartInstance& box, const RecorderVehicle&) { EXPECT_EQ(box.integrity, 1.0f); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vehicleSettings() = VehicleSettings{};
    RecorderVehicle* vehicle = nullptr;
    PartInstance& box = installedBox(vehicle);
    row.before(box);
    EXPECT_EQ(hit(box, row.strength, row.point), row.answer);
    EXPECT_TRUE(std::isfinite(box.integrity));
    row.check(*this, box, *vehicle);
  }
}

}  // namespace
}  // namespace vehicles::test
