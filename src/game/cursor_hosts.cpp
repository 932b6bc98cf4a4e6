/*
 * Holds the mouse and scene hosts in use, each a pointer that starts at a built-in object and
 * returns to it on a null install.
 */
#include "game/cursor_hosts.h"

#include "game/screen_pick.h"

namespace {

MouseHost gBuiltInMouse;
MouseHost* gMouse = &gBuiltInMouse;
ScenePickHost gBuiltInScene;
ScenePickHost* gScene = &gBuiltInScene;

}  // namespace

void MouseHost::install(MouseHost* host) { gMouse = host ? host : &gBuiltInMouse; }

MouseHost& MouseHost::current() { return *gMouse; }

int32_t ScenePickHost::pickScreenPoint(float x, float y, CursorPick& pick) {
  // The engine's pick fills in no part, so one left from an earlier pick must go.
  pick.part.release();
  return ::pickScreenPoint({x, y, 0}, &pick.object, &pick.body, &pick.hitPoint, nullptr, &pick.material, &pick.t,
                           &pick.origin, &pick.farEnd, nullptr);
}

void ScenePickHost::install(ScenePickHost* host) { gScene = host ? host : &gBuiltInScene; }

ScenePickHost& ScenePickHost::current() { return *gScene; }
