#pragma once
#include <cstdint>

#include "resources/resource_node.h"
#include "script/pools.h"

class Controller;

namespace script {

class Class;
class JavaMachine;

// What the input natives leave to the game world: the controller of a game object
// (its info kind 27) and the calls of hotkey handlers. Without a game world no object
// has a controller and no handler is called; the game package installs its own.
class InputHost {
public:
  virtual ~InputHost() = default;
  // Null when the handle's object has no controller.
  virtual Controller* controllerOf(const res::ResRef& object);
  // The handler's "handleHotkeyEvent" with the hotkey object.
  virtual void callHotkeyHandler(Ref handler, Ref hotkey);

  static InputHost& current();
  // Null puts the default back.
  static void install(InputHost* host);
};

// The hotkeys that checkHotkeys watches: each a controller axis or a keyboard key whose
// direction changes call the script handler of its java.io.Hotkey object. The objects
// are held loosely: one the collector is about to free is skipped, and an entry whose
// object is gone (its record free or another class's, or of an earlier machine start)
// is freed, so that no check reads a field the object lacks.
class HotkeyTable {
public:
  static constexpr int kEntryCount = 64;
  static constexpr int32_t kWatchAxis = 1;
  static constexpr int32_t kWatchKey = 2;

  static HotkeyTable& instance();
  // Takes the object's fields; nothing when the table is full.
  void create(Ref hotkey);
  void remove(Ref hotkey);
  // At most one entry fires per call, the first in table order.
  void check(const Controller& controller);
  // The next check of every entry records its direction without firing.
  void flush();
  int used() const;
  // Every entry free.
  void clear();

private:
  struct Entry {
    int32_t flags = 0;
    int32_t key = 0;
    Ref object = 0;
    Class* cls = nullptr;
    uint64_t machineStart = 0;
    int32_t state = 0;
    int32_t eventFilter = 0;
    bool seen = false;
  };
  // Whether the entry fires now; its state follows the direction.
  bool changes(Entry& e, int32_t direction);
  static bool holdsItsObject(JavaMachine& machine, const Entry& e);

  Entry entries_[kEntryCount];
};

}  // namespace script
