#include "game/game_world.h"

#include "game/game_nodes.h"

#include "physics/physics_world.h"
#include "platform/async_loader.h"
#include "platform/pump.h"
#include "platform/timer.h"
#include "resources/resource_engine.h"
#include "resources/resource_types.h"

uint32_t FrameCounter = 1;
int32_t QuitRequested = 0;

namespace {

constexpr const char* kSystemPack = "system.rpk";

float simulationTime() { return PhysicsWorld::instance().simulationTime(); }

// Node n of a pack: the node with local index n, which also reads the pack.
res::ResourceId systemNode(uint32_t localId) {
  return res::ResourceEngine::current()->findByName(kSystemPack, localId);
}

}  // namespace

GameWorld& GameWorld::instance() {
  static GameWorld world;
  return world;
}

int GameWorld::init() {
  timeScale_ = 1.0f;
  res::ResourceEngine* resources = res::ResourceEngine::current();
  installGameNodes(*resources);
  resources->useFrameCounter(&FrameCounter);
  gameTypeRoot_.setTyped(systemNode(1), res::RESTYPE_GAME);
  worldRoot_.setTyped(systemNode(4), res::INSTANCE_GAME);
  RLTimerInit();
  RLSetGameTimeSource(&simulationTime);
  return 1;
}

void GameWorld::run() {
  while (!QuitRequested) frame();
}

void GameWorld::frame() {
  res::ResourceEngine* resources = res::ResourceEngine::current();
  resources->processLoadQueue();
  resources->update();
  ++FrameCounter;
  if (RLPumpMessages()) QuitRequested = 1;
  AsyncLoader::instance().poll();
}

void GameWorld::shutdownScripts() {
  if (res::ResourceNode* root = worldRoot_.target()) {
    root->unload(0);
    delete root;
  }
}

void GameWorld::shutdown() {
  timers.release();
  timerCount = 0;
  deadNotifications.release();
  gameTypeRoot_.release();
  worldRoot_.release();
}
