// Prints every debug-channel record that engine processes send, until interrupted.
#include <cstdio>

#include "host/os/debug_output.h"

int main() {
  host::os::DebugViewer viewer;
  if (!viewer.ok()) {
    std::fprintf(stderr, "dbwin-view: cannot create the shared section or events\n");
    return 1;
  }
  host::os::DebugViewer::Record record;
  for (;;) {
    if (viewer.receive(record, 1000)) {
      std::printf("[%u] %s: %s\n", record.processId, record.channel.c_str(), record.text.c_str());
      std::fflush(stdout);
    }
  }
}
