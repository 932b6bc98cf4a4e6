#include "game/game_world.h"

#include "platform/timer.h"

uint32_t FrameCounter = 1;
int32_t QuitRequested = 0;

GameWorld& GameWorld::instance() {
  static GameWorld world;
  return world;
}

int GameWorld::init() {
  timeScale_ = 1.0f;
  RLTimerInit();
  return 1;
}

void GameWorld::run() {
  while (!QuitRequested) frame();
}

void GameWorld::frame() {
  ++FrameCounter;
}

void GameWorld::shutdownScripts() {}

void GameWorld::shutdown() {}
