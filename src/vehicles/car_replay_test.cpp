/*
 * Runs cars and loose parts through recording, saving and playback in test scenes, and checks the
 * loop sound of a part. A test that records makes a CurrentReplay first, since registering finds
 * the manager through that global pointer; the car or part is then registered or attached, time is
 * moved on, and the frames or the state played back are checked. Several tests pass the recording
 * through its saved form into a second object, so that what is loaded is tested as well as what is
 * in memory.
 */
#include "vehicles/car_replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/replay_manager.h"
#include "physics/physics_node.h"
#include "script/natives/resource_data_file.h"
#include "resources/resources_test_support.h"
#include "resources/sound_node.h"
#include "script/natives/sfx_ref.h"
#include "script/natives/system_natives.h"
#include "sound/sound_system.h"
#include "tools/cardrive/drive_run.h"
#include "tools/cardrive/drive_schedule.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_hooks.h"
#include "vehicles/car_replay_data.h"
#include "vehicles/car_scene_test.h"
#include "vehicles/car_type.h"
#include "vehicles/part_replay.h"
#include "vehicles/vehicle_instances.h"

namespace vehicles::test {
namespace {

// The manager that the kinds find while a test runs.
class CurrentReplay {
public:
  CurrentReplay() { ReplayManager::setCurrent(&manager); }
  ~CurrentReplay() {
    // Stops while the manager is still the current one, then clears the pointer before the member
    // is destroyed, so that it never points at a dead manager.
    manager.stop();
    ReplayManager::setCurrent(nullptr);
  }
  ReplayManager manager{res::ResRef()};
};

std::vector<uint8_t> saved(const ReplayObject& replay) {
  std::vector<uint8_t> bytes;
  car_replay::encode(replay, bytes);
  return bytes;
}

// The data through the codec into an object of its own.
std::unique_ptr<ReplayObject> savedAndLoaded(const ReplayObject& replay) {
  const std::vector<uint8_t> bytes = saved(replay);
  auto loaded = std::make_unique<ReplayObject>();
  MemoryFrameSource source(bytes.data(), bytes.size());
  EXPECT_TRUE(car_replay::decode(source, *loaded));
  return loaded;
}

class CarReplayTest : public CarSceneTest {
protected:
  PhysicsNode& body() const { return *scene_->body(); }
  ReplayObject& startRecording(CurrentReplay& replay) {
    // Recording must be on before the car registers: that call then gives a positive id and ties
    // the car to the object that replayOf finds.
    replay.manager.record(res::ResRef());
    EXPECT_GT(type().replayRegister(&car()), 0);
    ReplayObject* object = car_replay::replayOf(car());
    EXPECT_NE(object, nullptr);
    return *object;
  }
};

TEST_F(CarReplayTest, TheSampleDriveIsRecordedThinnedAndPlayedBack) {
  CurrentReplay replay;
  ReplayObject& recorded = startRecording(replay);
  EXPECT_EQ(recorded.dataVersion, car_replay::kDataVersion);
  cardrive::Schedule schedule;
  std::string error;
  ASSERT_TRUE(cardrive::readSchedule(cardrive::kDefaultSchedule, std::strlen(cardrive::kDefaultSchedule), schedule,
                                     error));
  const float start = PhysicsWorld::instance().simulationTime();
  ASSERT_TRUE(cardrive::driveSchedule(*scene_, schedule, nullptr, nullptr).finite);
  const float seconds = PhysicsWorld::instance().simulationTime() - start;
  // Standing still and cruising leave few frames; none is closer than the interval.
  EXPECT_GT(recorded.frameCount, 20);
  // One frame per interval would give seconds / 0.1 of them; thinning must drop over a quarter, so
  // a drive of 60 seconds has to stay under 450.
  EXPECT_LT(recorded.frameCount, int(seconds / car_replay::kFrameInterval) * 3 / 4);
  std::unique_ptr<ReplayObject> loaded = savedAndLoaded(recorded);
  ASSERT_EQ(loaded->frameCount, recorded.frameCount);
  EXPECT_EQ(saved(*loaded), saved(recorded));
  const float drive = -2.0f, length = 0.01f;  // the wheel bytes' steps
  // The times come from the recording in memory and the states from the loaded copy. Playing at a
  // frame's own time leaves nothing to blend, which is why positions can be compared exactly.
  for (auto* n = recorded.frames.first(); n; n = recorded.frames.next(n)) {
    const auto& trace = *static_cast<const VehicleReplayFrame*>(n);
    SCOPED_TRACE(trace.time);
    car_replay::play(type(), car(), *loaded, trace.time);
    EXPECT_EQ(body().position.x, trace.position.x);
    EXPECT_EQ(body().position.z, trace.position.z);
    Quat played;
    played.fromMat34(body().rotation);
    // A quaternion and its negative are the same rotation, so the dot may be near 1 or -1.
    EXPECT_NEAR(std::fabs(played.x * trace.rotation.x + played.y * trace.rotation.y + played.z * trace.rotation.z +
                          played.w * trace.rotation.w),
                1.0f, 1e-5f);
    EXPECT_EQ(body().linearVel.x, trace.linearVelocity.x);
    EXPECT_FLOAT_EQ(car().throttle, trace.controls[1] / 127.0f);
    EXPECT_EQ(car().gear, trace.fourBit & 7);
    for (int w = 0; w < trace.wheelCount; ++w) {
      // A byte of 127 steps of 2 reaches 254, so faster spin is cut off in the loaded copy and the
      // recorded value is clamped to match.
      EXPECT_NEAR(car().wheels[w].spinSpeed, std::clamp(trace.wheel1[w], -254.0f, 254.0f), std::fabs(drive));
      EXPECT_NEAR(car().wheels[w].suspension->length, trace.wheel2[w], length);
    }
  }
}

TEST_F(CarReplayTest, ACrashAndItsRepairReplayInOrderAndAStepBackRepairs) {
  CurrentReplay replay;
  ReplayObject& recorded = startRecording(replay);
  // Times count from the start of the recording. The last tick may pass t by up to 0.01, hence the
  // 0.011 allowed below.
  auto stepTo = [&](float t) {
    while (PhysicsWorld::instance().simulationTime() - replay.manager.startTime < t) scene_->tick(0.01f);
  };
  stepTo(0.5f);
  car_replay::recordHit(car(), 8000, {0.5f, 0.2f, 1.8f}, {0, 0, -1});
  stepTo(1.0f);
  // Sent as a command, so the car's own event handling has to record the repair, whereas the hit
  // above is recorded directly.
  type().handleEvent(&car(), nullptr, kCommandEvent, reinterpret_cast<intptr_t>("repair 1"));
  stepTo(1.5f);
  ASSERT_EQ(recorded.recordCount, 2);
  std::unique_ptr<ReplayObject> loaded = savedAndLoaded(recorded);
  ASSERT_EQ(loaded->recordCount, 2);
  const auto* hit = static_cast<const CarHitRecord*>(loaded->records.first());
  const auto* repair = static_cast<const CarReplayRecord*>(loaded->records.last());
  ASSERT_EQ(hit->kind, CarReplayRecord::kHit);
  EXPECT_NEAR(hit->time, 0.5f, 0.011f);
  EXPECT_EQ(hit->point.z, 1.8f);
  EXPECT_EQ(repair->kind, CarReplayRecord::kRepair);
  EXPECT_NEAR(repair->time, 1.0f, 0.011f);

  loaded->rewind();
  // A marker for repairs: playing the hit leaves it at 3 and playing the repair sets it to 0.
  car().damageAccumulator = 3;
  car_replay::play(type(), car(), *loaded, 0.7f);
  EXPECT_EQ(loaded->currentRecord, repair);  // the hit played, the repair waits
  EXPECT_EQ(car().damageAccumulator, 3.0f);
  car_replay::play(type(), car(), *loaded, 1.2f);
  EXPECT_EQ(loaded->currentRecord, nullptr);
  EXPECT_EQ(car().damageAccumulator, 0.0f);
  // Set again so that the zero after the step back shows a repair made there and not the one
  // already played.
  car().damageAccumulator = 3;
  car_replay::play(type(), car(), *loaded, 0.7f);  // back before the repair: repaired, the hit again
  EXPECT_EQ(car().damageAccumulator, 0.0f);
  EXPECT_EQ(loaded->currentRecord, repair);
  EXPECT_EQ(loaded->currentFrame->time <= 0.7f, true);
}

TEST_F(CarReplayTest, TheManagersSeekPlaysTheCarAndAStepBackRewinds) {
  CurrentReplay replay;
  ReplayObject& recorded = startRecording(replay);
  // An accelerating car leaves the straight blend between frames, so thinning keeps enough of them
  // for the seeks.
  car().throttle = 1;
  for (int i = 0; i < 150; ++i) {
    scene_->tick(0.01f);
    replay.manager.step(PhysicsWorld::instance().simulationTime());  // as the game world does
  }
  replay.manager.stop();
  EXPECT_EQ(car().replayId, 0);  // detached
  // More than two frames make the last and the second different, so the second seek is a real step
  // back.
  ASSERT_GT(recorded.frameCount, 2);
  std::vector<float> times;
  for (auto* n = recorded.frames.first(); n; n = recorded.frames.next(n))
    times.push_back(static_cast<ReplayFrame*>(n)->time);
  replay.manager.play(res::ResRef());
  // Points the object at the scene's car, so playback drives that one and no other has to be made.
  recorded.object.setNode(car().object.target());
  for (size_t i : {times.size() - 1, size_t(1)}) {  // forward, then back
    SCOPED_TRACE(times[i]);
    replay.manager.seek(times[i]);
    EXPECT_EQ(car().replayId, recorded.id);
    EXPECT_EQ(recorded.currentFrame->time, times[i]);
    EXPECT_EQ(body().position.x, static_cast<VehicleReplayFrame*>(recorded.currentFrame)->position.x);
  }
  recorded.object.release();  // the scene's car is not the replay's to destroy
}

TEST_F(CarReplayTest, WithoutAManagerNothingIsRecordedAndRegisterAnswersNone) {
  // No CurrentReplay exists here, so register and create answer 0, and the repair and the tick
  // have nowhere to record to.
  EXPECT_EQ(type().replayRegister(&car()), 0);
  EXPECT_EQ(type().replayCreate(nullptr), 0);
  car_hooks::recordRepair(type(), car());
  scene_->tick(0.01f);
  EXPECT_EQ(car_replay::replayOf(car()), nullptr);
}

class PartKindReplayTest : public PartTest {};

TEST_F(PartKindReplayTest, AnOldVersionSavesNoScriptDataAndTheFormatWordStill) {
  CurrentReplay replay;
  replay.manager.version = ReplayManager::kOldVersion;
  replay.manager.scriptFile = 7;  // never handed on at this version
  part& type = newType(kBox);
  ReplayObject written;
  // Set to a value other than 0 so that the 0 read back shows it was not saved.
  written.scriptType = 9;
  for (float t : {0.0f, 0.1f, 0.2f}) part_replay::record(written, t, {{t, 1, 2}, {0, 0, 0, 1}});
  {
    ResourceDataFile file;
    ASSERT_TRUE(file.open("part.dat", 1));
    EXPECT_EQ(type.replaySave(&file, &written), 1);
    file.close();
  }
  ResourceDataFile file;
  ASSERT_TRUE(file.open("part.dat", 0));
  int32_t format = 0, count = 0;
  ASSERT_TRUE(file.readInt(format) && file.readInt(count));
  EXPECT_EQ(uint32_t(format), part_replay::kFormat);
  EXPECT_EQ(count, 3);
  // Opened anew to read from the start, as the two words above are already consumed.
  ASSERT_TRUE(file.open("part.dat", 0));
  ReplayObject read;
  EXPECT_EQ(type.replayLoad(&file, &read, 0), 1);
  EXPECT_EQ(read.frameCount, 3);
  EXPECT_EQ(read.scriptType, 0u);
  // The last frame at 0.2 plus an interval of 0.1.
  EXPECT_FLOAT_EQ(read.endTime, 0.3f);
}

// A view shows the part's world, so that its sounds are heard.
class PartLoopSoundTest : public PartTest {
protected:
  void SetUp() override {
    PartTest::SetUp();
    // Leftover entries would be counted by the test below.
    SoundSystem::instance().clearEntries();
    setWorldControl(&GameWorld::instance());
    world_ = addNode(res::INSTANCE_GAME);
    view_.setNode(world_);
    GameWorld::instance().activateView(view_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse, the view before the world control and both before the base fixture
    // goes.
    GameWorld::instance().deactivateView(view_);
    setWorldControl(nullptr);
    SoundSystem::instance().clearEntries();
    PartTest::TearDown();
  }
  res::ResourceNode* world_ = nullptr;
  res::ResRef view_;
};

TEST_F(PartLoopSoundTest, TheLoopSoundPlaysAtThePartsLevelAndPitch) {
  res::NodeInfo info;
  info.type = res::RESOURCE_SOUND;
  // The same number as the 49 in the type's sfx_loop line.
  info.id = 0x31;
  auto* sound = static_cast<res::SoundNode*>(engine.registerNode(0, info, nullptr, nullptr, engine.root()));
  sound->setLoaded(1);
  res::test::giveSample(*sound);
  part& type = newType(std::string(kBox) + "sfx_loop 49 0.5\n");
  PartInstance& loose = newPart(type, "1,2,3,0,0,0,0", world_);
  loose.sfxLevel = 0.8f;
  loose.sfxPitch = 1.25f;
  type.animate(&loose, 0.02f);
  int playing = 0;
  for (int i = 0; i < SoundSystem::kEntryCount; ++i) {
    const SoundSystem::SoundEntry& e = SoundSystem::instance().entry(i);
    if (!e.playing) continue;
    ++playing;
    EXPECT_TRUE(e.start.flags & SfxRef::kLoop);
    // Type level times instance level times the effects volume: 0.5 * 0.8 is 0.4 of it.
    EXPECT_FLOAT_EQ(e.start.volume, 0.5f * 0.8f * soundVolume(kVolumeEffects));
    EXPECT_EQ(e.start.frequency, 1.25f);
  }
  EXPECT_EQ(playing, 1);
}

TEST_F(PartKindReplayTest, TheAnimatePassRecordsAndAReplayedPartIsMade) {
  CurrentReplay replay;
  part& type = newType(kBox);
  PartInstance& loose = newPart(type, "1,2,3,0,0,0,0");
  replay.manager.record(res::ResRef());
  auto* object = new ReplayObject;
  object->typeRef.setNode(type.owner.target());
  replay.manager.addObject(object);
  EXPECT_EQ(type.replayAttach(&loose, object), 1);
  EXPECT_EQ(object->object.target(), loose.object.target());
  // A reference to the world's time, so the loop below sets the clock itself instead of stepping.
  float& clock = PhysicsWorld::instance().time;
  const float base = replay.manager.startTime;
  for (float t : {0.0f, 0.05f, 0.10f, 0.21f}) {
    clock = base + t;
    type.animate(&loose, 0.05f);
  }
  // 0.05 comes too soon after 0, so four passes leave three frames.
  ASSERT_EQ(object->frameCount, 3);
  EXPECT_NEAR(static_cast<PartReplayFrame*>(object->frames.last())->time, 0.21f, 1e-5f);
  EXPECT_EQ(static_cast<PartReplayFrame*>(object->frames.first())->position.y, 2.0f);
  EXPECT_EQ(type.replayDetach(&loose), 1);
  EXPECT_EQ(type.replayDetach(&loose), 0);

  // Played: a new object under the replay's root named "rpl_part".
  object->object.release();
  object->mode = ReplayObject::kPlaying;
  object->rewind();
  res::ResourceNode* root = newObject(typeNode(type), "");
  replay.manager.root.setNode(root);
  // The loose part was released above, so this makes a new one and points the object at it.
  EXPECT_EQ(type.replayCreate(object), 1);
  res::ResourceNode* made = child(root, "rpl_part");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(object->object.target(), made);
  EXPECT_EQ(instanceOf(made).replayId, object->id);
  // Clearing through the instance empties the frames of the replay object it belongs to.
  EXPECT_EQ(type.replayClear(&instanceOf(made)), 1);
  EXPECT_EQ(object->frameCount, 0);
  destroyNow(object->object);
}

}  // namespace
}  // namespace vehicles::test
