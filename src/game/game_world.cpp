/*
 * Starts the game world, runs its frame loop and takes it down again. init opens the standing
 * references and the script machine and installs the hosts through which physics, rendering and
 * scripts call back; run then repeats frame until QuitRequested is set. Each frame measures itself
 * with stopwatch 7, and those measurements feed the next input step, the resource budget and the
 * capture pacing. shutdownScripts must come before shutdown, because it still uses the queues and
 * the root handle that shutdown releases.
 */
#include "game/game_world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/game_nodes.h"
#include "game/game_packages.h"
#include "game/ground_kind.h"
#include "game/object_links.h"
#include "game/replay_manager.h"
#include "game/script_calls.h"
#include "host/os/clock.h"
#include "input/input_system.h"
#include "net/meta_server_bridge.h"
#include "net/net_game.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/async_loader.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/pump.h"
#include "platform/timer.h"
#include "render/scene/compatible_resource.h"
#include "render/scene/gfx_engine.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"
#include "resources/resource_types.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/natives/config.h"
#include "script/natives/engine_packages.h"
#include "sound/sound_system.h"

// Starts at 1, so the number of finished frames is FrameCounter - 1, as the trace after the loop
// prints it.
uint32_t FrameCounter = 1;
// The loop tests this between frames only, so a frame in which it is set still runs to its end.
int32_t QuitRequested = 0;

namespace {

constexpr const char* kSystemPack = "system.rpk";
constexpr const char* kConfigClass = "java.util.Config";
// Num Lock toggles frame saving in video capture.
constexpr int kCaptureKey = 0x45;
// These three caps are in seconds, while the script budget below them is in milliseconds.
constexpr float kMaxInputStep = 0.1f;
constexpr float kMaxAnimateStep = 0.1f;
constexpr float kMaxCompletionBudget = 0.1f;
constexpr double kScriptBudgetMs = 10.0;

float simulationTime() { return PhysicsWorld::instance().simulationTime(); }
float nowSeconds() { return float(RLTimeMs() * 0.001); }

// Node n of a pack: the node with local index n, which also reads the pack.
res::ResourceId systemNode(uint32_t localId) {
  return res::ResourceEngine::current()->findByName(kSystemPack, localId);
}

// The physics world's calls into the game world.
class GamePhysicsHost final : public PhysicsHost {
public:
  void drivePass(float dt, const res::ResRef& world) override { GameWorld::instance().drivePass(dt, &world); }
  void controlObject(float dt, const res::ResRef& owner) override { GameWorld::instance().controlObject(dt, owner); }
  void driveObject(float dt, const res::ResRef& owner) override {
    GameWorld::instance().driveObject(dt, owner, nullptr);
  }
  // Writes out only on success. An empty handle, a node that does not lock or a node without a
  // ground instance answers false and leaves out as it was.
  bool groundOf(const res::ResRef& handle, Ground& out) override {
    res::ResourceNode* node = handle.target();
    if (!node || node->lock(res::kPartLock, res::LOCK_WAIT) < 0) return false;
    GroundInstance* ground = instanceOf<GroundInstance>(node);
    if (!ground) return false;
    out = {ground->physics.get(), ground->odeWorld, ground->odeSpace, node->id()};
    return true;
  }
  // The cast doubles as the type test: a null pointer or an instance that is not a physics one
  // gives null.
  PhysicsNode* physicsRoot(const res::ResourceNode* instance) override {
    auto* node = dynamic_cast<const PhysicsInstanceNode*>(instance);
    return node ? node->physicsNode() : nullptr;
  }
  // The game-instance records come with the kinds.
  bool instanceWords(const res::ResourceNode*, InstanceWords&) override { return false; }
  // A map's object without a kind of its own (its collision mesh) collides as the
  // map's ground body, whose surface and materials its triangles take.
  PhysicsNode* collideNode(const res::ResRef& owner) override {
    // The search goes one step at most, from an object without an instance to its world instance.
    // The comparison with the owner avoids looking up the same node twice when an object is its
    // own world instance.
    GameObjectPart* part = lockedPart(owner.target());
    if (part && !part->instance && part->worldInstance.target() != owner.target())
      part = lockedPart(part->worldInstance.target());
    GameType* kind = part && part->instance ? lockedGameType(*part, res::kPartLock) : nullptr;
    const res::ResRef* body = kind ? kind->collide(part->instance) : nullptr;
    return body ? physicsRoot(body->target()) : nullptr;
  }
  void sendEvent(const res::ResRef& target, uint32_t mask, NodePairLink* pair) override {
    // The pair link travels as a plain integer, so the receiver of a pair event has to cast the
    // argument back to a NodePairLink pointer.
    GameWorld::instance().sendEvent(target, nullptr, mask, reinterpret_cast<intptr_t>(pair));
  }

private:
  // Takes null and answers null. The part is read only after the lock has succeeded, so callers
  // need a single null test for both failures.
  static GameObjectPart* lockedPart(res::ResourceNode* node) {
    return node && node->lock(res::kPartLock, res::LOCK_WAIT) >= 0 ? gameObjectPart(node) : nullptr;
  }
};
// The physics world receives only this object's address, so it has static lifetime and stays valid
// until shutdown withdraws it.
GamePhysicsHost gPhysicsHost;

// What render instances ask of the worlds.
class GameRenderInstanceHost final : public res::RenderInstanceHost {
public:
  float simulationTime() override { return PhysicsWorld::instance().simulationTime(); }
  void destroyObject(const res::ResRef& instance) override { GameWorld::instance().destroyObject(instance); }
};
GameRenderInstanceHost gRenderInstanceHost;

}  // namespace

void TimeRing::add(uint32_t frame, float value) {
  int32_t i = int32_t(frame % kSize);
  ring[i] = value;
  // A tie moves the maximum to the newest slot, which puts off the rescan until that slot is
  // overwritten 64 frames later.
  if (value >= max) {
    max = value;
    maxIndex = i;
  } else if (i == maxIndex) {
    // The slot that held the maximum has just been overwritten with less. With the maximum 9 in
    // slot 3, frame 67 lands there again (67 % 64 = 3); a value of 2 then forces this search
    // through all 64 entries.
    max = ring[0];
    maxIndex = 0;
    for (int32_t k = 1; k < kSize; ++k) {
      if (ring[k] >= max) {
        max = ring[k];
        maxIndex = k;
      }
    }
  }
}

GameWorld::GameWorld() = default;
GameWorld::~GameWorld() = default;

GameWorld& GameWorld::instance() {
  static GameWorld world;
  return world;
}

// The order matters. The game and physics nodes are installed before the first lookup in the pack,
// and the machine has its packages before the config class is searched. The hosts and the world
// control are in place before the script's init runs, since that script may already call into the
// world.
int GameWorld::init() {
  timeScale_ = 1.0f;
  res::ResourceEngine* resources = res::ResourceEngine::current();
  installGameNodes(*resources);
  installPhysicsNodes(*resources);
  // The engine gets the counter's address, so later increments reach it without another call.
  resources->useFrameCounter(&FrameCounter);
  gameTypeRoot_.setTyped(systemNode(1), res::RESTYPE_GAME);
  worldRoot_.setTyped(systemNode(4), res::INSTANCE_GAME);
  machine_ = std::make_unique<script::JavaMachine>();
  machine_->init(script::enginePackages());
  machine_->nonFatalErrors = 1;
  registerGamePackages(*machine_);
  controlCount = driveCount = animateCount = deleteCount = deleteDynamicCount = timerCount = 0;
  renderObjectHold_.setTyped(systemNode(3), res::RESTYPE_RENDER_OBJECT);
  cameraHold_.setTyped(systemNode(12), res::RESTYPE_RENDER_CAMERA);
  lightHold_.setTyped(systemNode(11), res::RESTYPE_RENDER_LIGHT);
  cameraRoot_.setTyped(systemNode(12), res::RESTYPE_RENDER_CAMERA);
  soundRoot_.setTyped(systemNode(9), res::RESOURCE_SOUND);
  // The root becomes its own world tree parent. If the handle is empty, this step is skipped.
  if (auto* root = static_cast<res::BoundedNode*>(worldRoot_.target())) {
    root->setFlags(res::RIF_WORLDTREEROOT);
    root->setWorldTreeParent(worldRoot_);
  }
  installSteppingClock();
  RLTimerInit();
  RLSetGameTimeSource(&simulationTime);
  PhysicsWorld::setHost(&gPhysicsHost);
  res::RenderInstanceHost::install(&gRenderInstanceHost);
  setWorldControl(this);
  configClass_ = machine_->findClass(kConfigClass);
  if (!configClass_) RLFatal("GameWorld::init: class %s not found", kConfigClass);
  Config::bind(configClass_);
  callScriptStatic(configClass_, "init", "()V", 0, kVMArgEnd);
  applyConfigOptions();
  bridge_ = std::make_unique<MetaServerBridge>();
  return 1;
}

// Without the variable the normal clock stays. The whole text must be a number above 0 and up to
// 1000: 16.5 is accepted, while 0 and 16ms only give a warning. The negated condition also rejects
// NaN.
void GameWorld::installSteppingClock() {
  const char* step = std::getenv(kStepClockVariable);
  if (!step || !*step) return;
  char* end = nullptr;
  double ms = std::strtod(step, &end);
  if (*end || !(ms > 0 && ms <= 1000)) {
    RLWarning("%s: not a step of 0 to 1000 ms: %s", kStepClockVariable, step);
    return;
  }
  stepClockMs_ = ms;
  steppingClock_ = std::make_unique<host::os::TestClock>();
  host::os::setClock(steppingClock_.get());
}

void GameWorld::run() {
  if (configClass_) {
    callScriptStatic(configClass_, "startup", "()V", 0, kVMArgEnd);
    // The field is optional, so its presence and float type are checked before it is read. A value
    // of 25 gives an interval of 0.04 s, and values below 1 leave capture off.
    if (script::vm_fieldcheck(configClass_, "saveVideoFPS", "F")) {
      float fps = script::vm_get_static_float_field(configClass_, "saveVideoFPS");
      if (fps >= 1.0f) {
        captureInterval_ = 1.0f / fps;
        fixedStepsPerFrame_ = 2;
      }
    }
  }
  // The clocks are read after the startup script, so the time it took does not count as part of
  // the first animate step.
  clockBase_ = nowSeconds();
  animateClock_ = clockBase_;
  while (!QuitRequested) frame();
  RLTrace("Frame loop ended: %d frames, %d physics steps, %.3f s simulated", int(FrameCounter - 1),
          int(physicsSteps_), double(simulationTime()));
  if (NetGame::instance().getRoot()) NetGame::instance().leave();
}

// Stopwatch 7 runs for the whole frame and is read at several points. A step moved across one of
// those reads changes what the averages and the completion budget measure.
void GameWorld::frame() {
  RLStopwatchStart(7);
  InputSystem::instance().update(std::min(stats_.lastFrameWork, kMaxInputStep));
  if (fixedStepsPerFrame_ >= 1) tickFixed(fixedStepsPerFrame_);
  else tick();
  if (machine_) machine_->step(kScriptBudgetMs);
  NetGame::instance().update(animateClock_);
  float now = nowSeconds();
  // A gap longer than 0.1 s is cut, and the rest is dropped, not caught up, because animateClock_
  // moves to now in full.
  animatePass(std::min(now - animateClock_, kMaxAnimateStep));
  animateClock_ = now;
  flushDeletions();
  res::ResourceEngine* resources = res::ResourceEngine::current();
  resources->processLoadQueue();
  resources->update();
  runPendingDeformation();
  updateViews();
  updateListener();
  updateSoundZone();
  SoundSystem::instance().update();
  if (captureInterval_ > 0) saveFrame();
  renderUnlessSkipped();
  script::notifyVBlank();
  if (bridge_) bridge_->pump();
  ++FrameCounter;
  float work = float(RLStopwatchSeconds(7));
  // A running average that moves a tenth of the way to each new value: 0.020 s followed by a 0.030
  // s frame gives 0.021 s.
  stats_.avgFrameWork += (work - stats_.avgFrameWork) * 0.1f;
  // Runs after the average above is updated, because the budget is computed from it.
  completeResources();
  float t = float(RLStopwatchSeconds(7));
  stats_.avgFrameTime += (t - stats_.avgFrameTime) * 0.1f;
  stats_.lastFrameWork = t;
  // At 25 frames a second a frame that took 0.025 s sleeps the remaining 0.015 s. The sleep comes
  // after t was read, so it is counted in frameTime but not in the averages or the ring.
  if (captureInterval_ > 0 && captureInterval_ - t > 0) RLSleep((captureInterval_ - t) * 1000.0);
  stats_.frames.add(FrameCounter, t);
  if (RLPumpMessages()) QuitRequested = 1;
  AsyncLoader::instance().poll();
  if (steppingClock_) steppingClock_->advanceMs(stepClockMs_);
  stats_.frameTime = float(RLStopwatchSeconds(7));
}

void GameWorld::saveFrame() {
  bool down = InputSystem::instance().isKeyDown(kCaptureKey);
  // Only the change from up to down toggles saving; the latch keeps a held key from toggling it
  // again every frame.
  if (down && !captureKeyLatch_) captureOn_ = !captureOn_;
  captureKeyLatch_ = down;
  if (!captureOn_) return;
  char name[64];
  RLFormatN(name, sizeof name, "screenshots\\frame%04d.jpg", captureFrameNumber_++);
  GfxEngine::instance().printScreen(name);
}

void GameWorld::renderUnlessSkipped() {
  // A scale of 4 sets the skip to 2, so one frame in three is drawn. Scales up to 1.5 skip
  // nothing, and 1.6 skips one frame after each drawn one.
  if (renderSkip_ > 0) {
    --renderSkip_;
    return;
  }
  renderFrameTimed();
  // The scale is finite and at most what a float holds, so its half fits after the cap.
  float skip = timeScale_ > 1.5f ? std::ceil(timeScale_ * 0.5f) : 0.0f;
  renderSkip_ = int32_t(std::min(skip, 1.0e9f));
}

void GameWorld::renderFrameTimed() {
  RLStopwatchStart(1);
  GfxEngine::instance().renderFrame();
  float r = float(RLStopwatchSeconds(1));
  stats_.avgRenderTime += (r - stats_.avgRenderTime) * 0.1f;
  stats_.renders.add(FrameCounter, r);
}

void GameWorld::completeResources() {
  // The budget is counted from the start of the frame, so work already done uses it up. With an
  // average of 0.020 s it ends at 0.022 s for load factor 0.1 and at 0.038 s for 0.9.
  double budget = std::min((loadFactor_ + 1.0f) * stats_.avgFrameWork, kMaxCompletionBudget);
  if (CompatibleResource::startPendingLoads()) {
    // finishLoad comes first in the condition, so it is called at least once even when the frame
    // is already over budget.
    while (CompatibleResource::finishLoad() && RLStopwatchSeconds(7) < budget) {
    }
  }
  CompatibleResource::endFrameLoads();
}

void GameWorld::requestQuit() { QuitRequested = 1; }

// Unlike setTimeWarp alone, this also drops the simulation time still owed, even when the scale
// itself is ignored.
void GameWorld::timeWarp(float scale) {
  setTimeWarp(scale);
  timeDebt_ = 0;
}

void GameWorld::setTimeWarp(float scale) {
  if (!std::isfinite(scale) || scale < 0) return;
  timeScale_ = scale;
  float now = nowSeconds();
  // Moves the base so that (now - base) * scale still equals the simulated time and the change
  // causes no jump. With 30 s simulated, scale 2 and now at 100, the base is 85. Scale 0 cannot be
  // divided by, so the base becomes now.
  clockBase_ = scale > 0 ? now - simulationTime() / scale : now;
}

// Deletions are flushed while the machine still exists. The class pointer and the Config binding
// are cleared after it is gone, so that neither keeps pointing at a class of the deleted machine.
void GameWorld::shutdownScripts() {
  // A replay that the scripts left holds roots of the machine.
  delete ReplayManager::current();
  flushDeletions();
  if (machine_) {
    machine_->shutdown();
    machine_.reset();
  }
  configClass_ = nullptr;
  Config::bind(nullptr);
  setWorldControl(nullptr);
  if (res::ResourceNode* root = worldRoot_.target()) {
    root->unload(0);
    delete root;
  }
}

void GameWorld::shutdown() {
  bridge_.reset();
  // Releases the list entries only, then sets the counts to match, since releasing a list does not
  // touch its separate counter.
  for (IntrusiveList* list :
       {&controlList, &driveList, &animateList, &deleteQueue, &deleteQueueDynamic, &timers, &deformationQueue})
    list->release();
  controlCount = driveCount = animateCount = deleteCount = deleteDynamicCount = timerCount = deformationCount = 0;
  deadNotifications.release();
  for (CameraView& view : cameraViews_) view.object.release();
  cameraViewCount_ = 0;
  for (res::ResRef* ref : {&gameTypeRoot_, &soundRoot_, &cameraHold_, &cameraRoot_, &renderObjectHold_, &lightHold_,
                           &worldRoot_, &soundZone_})
    ref->release();
  PhysicsWorld::setHost(nullptr);
  res::RenderInstanceHost::install(nullptr);
  // The clock is uninstalled before it is destroyed, because setClock was given a raw pointer to
  // the object owned here.
  if (steppingClock_) {
    host::os::setClock(nullptr);
    steppingClock_.reset();
  }
}
