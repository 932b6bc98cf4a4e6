#pragma once
#include <functional>

#include "host/gfx/constants.h"

namespace host::gfx {

// Switches that make the layer take the paths real hardware rarely takes.
struct TestHooks {
  bool noSystem = false;  // create() answers null, as without the system library
  bool mixedVertexProcessingFails = false;
  bool createDeviceFails = false;  // every CreateDevice answers NOTAVAILABLE
  // CheckDeviceFormat of this format answers a success other than D3D_OK.
  Format otherSuccessFormat = D3DFMT_UNKNOWN;
};
TestHooks& testHooks();

// Called when a device is used from another thread than the one that created it; the
// default prints the call and aborts. The call is then refused.
using WrongThreadHandler = std::function<void(const char* call)>;
WrongThreadHandler setWrongThreadHandler(WrongThreadHandler handler);
void reportWrongThread(const char* call);

}  // namespace host::gfx
