#pragma once

// The display device layer. Start-up sets the main window's class name and title
// before the display exists; the window takes them when the scripts open it.
class C3DLow {
public:
  static constexpr int kTextSize = 256;
  static void setWindowClassName(const char* name);
  static void setWindowTitle(const char* title);
  static const char* windowClassName();
  static const char* windowTitle();
};
