#pragma once
#include <cstdint>

namespace host::os {

// Per-thread message queues, first in first out. The quit message is queued in
// order like any other, so the messages before it are still handled.
constexpr uint32_t kQuitMessage = 0x0012;

struct Message {
  uintptr_t window = 0;  // 0 for a message to the thread itself
  uint32_t id = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// Appends to the calling thread's queue.
void postMessage(const Message& message);
// Queues ahead of every waiting message: the character a key translates into comes
// right after its key, before the key's release.
void postNextMessage(const Message& message);
void postQuitMessage(int exitCode);
// Removes the oldest message of the calling thread's queue; false when it is empty.
bool takeMessage(Message& out);

// Key translation (which may post character messages) and delivery to a window
// procedure belong to the window layer, which installs them; without them a
// message is dropped after its removal.
using MessageHook = void (*)(const Message& message);
void setMessageHooks(MessageHook translate, MessageHook dispatch);
void translateMessage(const Message& message);
void dispatchMessage(const Message& message);

// Where input from outside the process enters (a desktop window's events): asked to
// post or send what it has whenever the calling thread's queue is empty at a take.
using MessageSource = void (*)();
void setMessageSource(MessageSource source);

// Headless stand-in for closing the main window: from now on SIGINT and SIGTERM
// queue the quit message on the calling thread's queue (at its next take).
void bindQuitSignals();

}  // namespace host::os
