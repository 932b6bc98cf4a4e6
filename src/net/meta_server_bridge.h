#pragma once

// The lobby client. No lobby server is reached until the lobby protocol exists; the
// bridge then has no events to deliver.
class MetaServerBridge {
public:
  MetaServerBridge() = default;
  ~MetaServerBridge() = default;
  MetaServerBridge(const MetaServerBridge&) = delete;
  MetaServerBridge& operator=(const MetaServerBridge&) = delete;
  // Delivers the lobby's events of this frame.
  void pump() {}
};
