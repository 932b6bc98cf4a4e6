/*
 * Sends hits through collisionDamage on a box mounted on a holder and checks integrity, mount
 * state and effects. The fixture builds the vehicle, holder and box afresh for each case, and hit
 * wraps a point in a one-sided contact. A table covers refused hits, full loss, hinging and
 * falling off, and a separate test hangs a one-vertex glass mesh on the box to see it break. The
 * vehicle settings are global, so cases that change them depend on the resets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "physics/node_pair_link.h"
#include "render/scene/mesh_resource.h"
#include "render/scene/vertex_data.h"
#include "resources/mesh_node.h"
#include "resources/node_creation.h"
#include "resources/render_type_node.h"
#include "vehicles/damage_effects.h"
#include "vehicles/part_install_test.h"
#include "vehicles/vehicle_settings.h"

namespace vehicles::test {
namespace {

// A 2 kg box of half size 0.2 that takes damage 1 and dents by factor 1.
constexpr const char* kDamageBox = "body 0 0 0 0 0 0 2 box 0.2 0.2 0.2\nbone\nslot 0 0 0 0 0 0 7\ndamage 1\ndeform 1\n";

class PartDamage : public PartInstall {
public:
  // Restores the defaults before the base fixture is torn down, so a changed setting cannot reach
  // another test.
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
    // hingeOnDamage looks for the flap on the parent's slot definition, so it is set on the
    // holder's type and not on the box.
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
    // Only side A has a body, the box's own, so the side lookup finds 0. Both -1 arguments below
    // ask for that lookup and for the effects.
    contact.set(body, nullptr, &point, nullptr, &normal, 0);
    const int32_t answer = typeOf(box).collisionDamage(&box, &contact, strength, -1, -1);
    contact.detach();
    return answer;
  }

  // The holder from the latest installedBox call, null before the first; the hinge case reads the
  // mount from its side.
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
  // The hits at the origin lose their full 0.1: they are 0.2 plus the radius deep, and the root of
  // that exceeds any radius up to the cap of 1. The point at y = 2 is 1.8 beyond the box face, out
  // of reach even at that cap.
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
         // 0.6 - 0.1 = 0.5 lies between 0 and the hinge limit of 0.8, so the box stays installed
         // but gains a joint.
         EXPECT_FLOAT_EQ(box.integrity, 0.5f);
         const PartSlot* slot = t.typeOf(*t.holder_).findSlot(*t.holder_, 2);
         EXPECT_TRUE(slot->joint);
         EXPECT_EQ(slot->jointMode, 5);
         EXPECT_EQ(box.installState, kPartInstalled);
       }},
      {"integrity 0 falls off", [](PartInstance& box) { box.integrity = 0.05f; }, 0.1f, {}, 1,
       [](PartDamage&, PartInstance& box, const RecorderVehicle& vehicle) {
         // 0.05 - 0.1 would be negative; the value is held at 0 and the box comes off its holder.
         EXPECT_EQ(box.integrity, 0.0f);
         EXPECT_EQ(box.installState, kPartLoose);
         bool removed = false;
         // rfind with position 0 is a prefix test; other messages to the vehicle are allowed.
         for (const std::string& text : vehicle.texts) removed |= text.rfind("rem_part ", 0) == 0;
         EXPECT_TRUE(removed);
       }},
      {"a frozen part takes nothing", [](PartInstance& box) { box.flags |= kPartDamageFrozen; }, 0.1f, {}, 0,
       [](PartDamage&, PartInstance& box, const RecorderVehicle&) { EXPECT_EQ(box.integrity, 1.0f); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset ahead of row.before, because earlier rows set externalDamage and deformationR to 0.
    vehicleSettings() = VehicleSettings{};
    RecorderVehicle* vehicle = nullptr;
    PartInstance& box = installedBox(vehicle);
    row.before(box);
    EXPECT_EQ(hit(box, row.strength, row.point), row.answer);
    // Catches a NaN or infinity from the divisions by the damage factor and the radius.
    EXPECT_TRUE(std::isfinite(box.integrity));
    row.check(*this, box, *vehicle);
  }
}

// A render instance whose mesh has one vertex at the origin of its frame.
res::ResourceNode* glassInstance() {
  res::ResourceNode* mesh = res::registerDynamic(nullptr, res::RESOURCE_MESH, 0);
  res::setLoadedFull(mesh);
  auto* resource = new MeshResource(5);
  // The mesh node takes the resource over; the raw pointer is kept only to fill in its vertex.
  static_cast<res::MeshNode*>(mesh)->part().resource.reset(resource);
  resource->parts.push_back(std::make_unique<VertexData>(1));
  VertexData& data = *resource->parts.back();
  data.lock();
  // A single vertex at the origin is enough, since the test's hit lands there and glass breaks on
  // one affected vertex.
  data.writeVertex(0, GenericVertex{{0, 0, 0}, {0, 0, 1}, 0xFFFFFFFF});
  data.unlock();
  res::ResourceNode* type = res::registerDynamic(nullptr, res::RESTYPE_RENDER_OBJECT, 0);
  res::setLoadedFull(type);
  static_cast<res::RenderTypeNode*>(type)->part().mesh.setNode(mesh);
  res::ResRef parent, typeRef;
  typeRef.setNode(type);
  return res::createRenderInstance(parent, typeRef, nullptr, 0, nullptr);
}

// Keeps only the effect names, in order of emission; sounds are not recorded.
class ShardRecorder final : public DamageEffects {
public:
  void particles(const char* name, const res::ResRef&, const Vec3&, const Vec3&, float, int32_t) override {
    names.emplace_back(name);
  }
  std::vector<std::string> names;
};

TEST_F(PartDamage, AGlassHitBreaksTheGlassWithShards) {
  RecorderVehicle* vehicle = nullptr;
  PartInstance& box = installedBox(vehicle);
  part& type = typeOf(box);
  // The type's mesh entry and the box's render arrays are filled by hand. Both use body index 0,
  // which is how deformMeshes pairs them, and the count of 1 matches the array lengths.
  type.meshEntryCount = 1;
  type.meshes[0].bodyIndex = 0;
  type.meshes[0].mask = 0x2;  // glass
  res::ResRef glass;
  glass.setNode(glassInstance());
  ASSERT_TRUE(glass);
  box.renderCapacity = box.renderCount = 1;
  box.renderInstances = std::make_unique<res::ResRef[]>(1);
  box.renderBodyIndex = std::make_unique<int32_t[]>(1);
  box.renderInstances[0].setNode(glass.target());
  box.renderBodyIndex[0] = 0;
  ShardRecorder shards;
  DamageEffects::install(&shards);
  EXPECT_EQ(hit(box, 0.1f, {}), 1);
  // The recorder is a local object, so it is uninstalled before it goes out of scope.
  DamageEffects::install(nullptr);
  EXPECT_FALSE(box.renderInstances[0]) << "the glass's render instance goes";
  // Searches the list instead of comparing it whole, as the same hit can also emit the collision
  // particles.
  EXPECT_NE(std::find(shards.names.begin(), shards.names.end(), "psglass"), shards.names.end());
}

}  // namespace
}  // namespace vehicles::test
