#include "game/cursor_hosts.h"

namespace {

MouseHost gBuiltInMouse;
MouseHost* gMouse = &gBuiltInMouse;
ScenePickHost gBuiltInScene;
ScenePickHost* gScene = &gBuiltInScene;

}  // namespace

void MouseHost::install(MouseHost* host) { gMouse = host ? host : &gBuiltInMouse; }

MouseHost& MouseHost::current() { return *gMouse; }

int32_t ScenePickHost::pickAtScreenPoint(float, float, CursorPick& pick) {
  pick.object.release();
  pick.part.release();
  pick.body.release();
  pick.t = 0;
  return 0;
}

void ScenePickHost::install(ScenePickHost* host) { gScene = host ? host : &gBuiltInScene; }

ScenePickHost& ScenePickHost::current() { return *gScene; }
