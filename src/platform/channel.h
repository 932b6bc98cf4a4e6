#pragma once

// A named debug channel: its texts go to an attached debug-output viewer, never to
// files or the user. Closed (no lock) until opened. Each channel's lock serialises
// its own senders.
class RLChannel {
public:
  static constexpr int kNameSize = 256;
  static constexpr int kPrintfSize = 1024;

  RLChannel() = default;
  ~RLChannel();
  RLChannel(const RLChannel&) = delete;
  RLChannel& operator=(const RLChannel&) = delete;

  // 0 when opened; -1 when already open (nothing changes).
  int open(const char* name);
  // Sends the text when given; answers 0.
  int print(const char* text);
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int printInt(int n);
  // A second close does nothing.
  void close();
  bool isOpen() const { return lock_ >= 0; }
  const char* name() const { return name_; }

private:
  char name_[kNameSize] = {};
  int lock_ = -1;
};

// Hands (channel name, text) to an attached viewer: 0 when taken, -1 when not.
int DbwinSend(const char* name, const char* text);

// The channel "debug", opened at start-up for development output.
RLChannel& RLDebugChannel();
