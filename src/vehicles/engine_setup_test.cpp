/*
 * Loads an engine into a sample car from a real script object, end to end. The fixture compiles a
 * small script class, lets it compute an engine, and hangs the object on the coupe's game object,
 * where loadEngineIntoCar looks for it. One test follows the values into the car's parameters and
 * on to the performance estimate, including after the model is deleted. The other checks that a
 * suspended script stops the load.
 */
#include "vehicles/engine_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ai/car_performance_model.h"
#include "game/game_nodes.h"
#include "script/accessors.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_performance.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_model.h"
#include "vehicles/part_instance_test.h"
#include "vehicles/part_natives.h"
#include "vehicles/vehicle_instances.h"

namespace vehicles::test {
namespace {

// updates counts the calls of updatevariables, so the tests can tell whether the load reached the
// script. make computes the engine beforehand and fills ratio slot 1 alone.
const char* const kCar =
    "package t;\n"
    "import java.game.parts.DynoData;\n"
    "public class Car {\n"
    "  public DynoData dynodata;\n"
    "  public int suspend_update;\n"
    "  public int updates;\n"
    "  public void updatevariables() { updates++; }\n"
    "  public static Car make() {\n"
    "    Car c = new Car(); c.dynodata = new DynoData(); c.dynodata.calcDyno(40);\n"
    "    c.dynodata.ratio = new float[3]; c.dynodata.ratio[1] = 3.5;\n"
    "    return c;\n"
    "  }\n"
    "}\n";

// The sample coupe whose game object has a t.Car script object with a computed engine.
class CarEngineSetup : public PartTest {
protected:
  // Order matters: the class source is written before the machine starts, and the natives are
  // registered before make runs, because make already calls calcDyno.
  void SetUp() override {
    PartTest::SetUp();
    writeFile("t/Car.java", kCar);
    startMachine();
    InitPartNatives(*vm);
    InitCarConstants();
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    script_ = game::test::runStatic(*vm, "t.Car", "make", "()Lt.Car;");
    gameObjectPart(car().object.target())->scriptObject = script_;
  }
  // Undoes SetUp in reverse: the script object is taken off the game object while that still
  // exists, then the scene goes, and the base fixture comes last.
  void TearDown() override {
    gameObjectPart(car().object.target())->scriptObject = 0;
    scene_.reset();
    PartTest::TearDown();
  }
  CarInstance& car() const { return scene_->instance(); }
  EngineModel* model() const {
    const script::Ref dyno = script::vm_get_instance_field(script_, "dynodata", "");
    return static_cast<EngineModel*>(vm->getNative(dyno, script::kNativeEngineModel));
  }

  std::unique_ptr<cardrive::SettleScene> scene_;
  script::Ref script_ = 0;
};

TEST_F(CarEngineSetup, TheCarTakesItsEngineFromTheDynodata) {
  CarInstance& c = car();
  c.status |= kStatusUpdateVariables;
  // As a car that still shares its type's record.
  c.ownParams.reset();
  // Has to follow the reset directly, because params may have pointed into the record just freed.
  c.params = scene_->type().params.get();
  EngineModel* m = model();
  ASSERT_NE(m, nullptr);
  loadEngineIntoCar(scene_->type(), c);
  EXPECT_FALSE(c.status & kStatusUpdateVariables);
  EXPECT_EQ(script::vm_get_int_field(script_, "updates"), 1);
  // The load must have made a private copy; otherwise the writes below would have changed every
  // car of the type.
  ASSERT_TRUE(c.ownParams);
  EXPECT_NE(c.params, scene_->type().params.get()) << "its own copy";
  EXPECT_EQ(c.params->engineModel, m->handle());
  ASSERT_EQ(c.params->torque.count(), m->tables[0].count);
  EXPECT_EQ(c.params->torque.points[5].y, m->tables[0].torque[5]);
  EXPECT_EQ(c.params->referenceRpm, m->rpmMaxTorque);
  // The script gives idle in RPM and the car keeps rad/s: 800 RPM becomes about 83.8.
  EXPECT_FLOAT_EQ(c.params->idleSpeed, 800 * 0.10471976f);
  EXPECT_EQ(c.params->gearCount, 5);
  EXPECT_FLOAT_EQ(c.params->gearRatios[1], 3.5f);
  // The release speed lies 500 under the limit, so 7000 stands for a limit of 7500.
  EXPECT_FLOAT_EQ(c.params->releaseRpm, 7000);
  EXPECT_EQ(c.thermalMass, 40 * 8000);

  float block[CarPerformanceModel::kInfoCount] = {};
  block[CarPerformanceModel::kTopSpeed] = 97.22222f;
  estimateCarPerformance(scene_->type(), c, block);
  // The estimate scales the model's peak by the car's wear multiplier, whereas the RPM of peak
  // torque is passed on as it is.
  EXPECT_FLOAT_EQ(block[CarPerformanceModel::kPeakHp], m->maxHP * c.engineTorqueMultiplier);
  EXPECT_EQ(block[CarPerformanceModel::kPeakTorqueRpm], m->rpmMaxTorque);

  // The script object lets its model go while the car still names it: no model.
  vm->setNative(script::vm_get_instance_field(script_, "dynodata", ""), script::kNativeEngineModel, nullptr);
  // Deleted after the script object has dropped its pointer, so no native slot is left naming
  // freed memory. The car still holds the handle, which now finds nothing.
  delete m;
  // A negative horsepower serves as a marker: if it survives the call, the estimate did not write
  // the slot.
  block[CarPerformanceModel::kPeakHp] = -5;
  estimateCarPerformance(scene_->type(), c, block);
  EXPECT_EQ(block[CarPerformanceModel::kPeakHp], -5) << "unchanged without a model";
}

// The flag is cleared before the suspension check, and everything else comes after it. So the
// script is not called, the curve keeps its points and no model handle is stored.
TEST_F(CarEngineSetup, SuspendedUpdatesChangeNothingButTheFlag) {
  CarInstance& c = car();
  script::vm_set_int_field(script_, "suspend_update", 1);
  c.status |= kStatusUpdateVariables;
  const int32_t points = c.params->torque.count();
  loadEngineIntoCar(scene_->type(), c);
  EXPECT_FALSE(c.status & kStatusUpdateVariables);
  EXPECT_EQ(script::vm_get_int_field(script_, "updates"), 0);
  EXPECT_EQ(c.params->torque.count(), points);
  EXPECT_EQ(c.params->engineModel, 0u);
}

}  // namespace
}  // namespace vehicles::test
