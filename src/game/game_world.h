#pragma once
#include <cstdint>

#include "resources/resource_node.h"

// The frame number: incremented once per frame, the last-use stamp shared by the
// resource engine and the renderer.
extern uint32_t FrameCounter;
// Non-zero ends the main loop (the quit message, or a script's exit).
extern int32_t QuitRequested;

// The one game world: start-up of the scripts and the main loop. Until game objects,
// scripts and the renderer exist, a frame turns through what does exist: the resource
// engine's per-frame work (load completion and budgets), the frame counter, the message
// pump and the file loader's poll.
class GameWorld {
public:
  static GameWorld& instance();

  // Start-up: the time scale, the standing references into "system.rpk" (which reads
  // that pack), the engine clock and the game clock. Answers 1.
  int init();
  // Runs frames until QuitRequested is set.
  void run();
  // One frame of the main loop.
  void frame();
  // Tears down the script machine (after a flush of deferred deletions) and the
  // root game object.
  void shutdownScripts();
  // Deletes the world's object lists; the objects themselves are not touched.
  void shutdown();

  float timeScale() const { return timeScale_; }
  const res::ResRef& worldRoot() const { return worldRoot_; }
  const res::ResRef& gameTypeRoot() const { return gameTypeRoot_; }

private:
  float timeScale_ = 1.0f;
  res::ResRef gameTypeRoot_;
  res::ResRef worldRoot_;
};
