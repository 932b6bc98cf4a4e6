#include "render/device/c3dlow.h"

#include "platform/strings.h"

namespace {
char gWindowClassName[C3DLow::kTextSize];
char gWindowTitle[C3DLow::kTextSize];
}  // namespace

void C3DLow::setWindowClassName(const char* name) { RLStrCopyN(gWindowClassName, name, kTextSize); }
void C3DLow::setWindowTitle(const char* title) { RLStrCopyN(gWindowTitle, title, kTextSize); }
const char* C3DLow::windowClassName() { return gWindowClassName; }
const char* C3DLow::windowTitle() { return gWindowTitle; }
