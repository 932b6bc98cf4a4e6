#pragma once
#include <functional>
#include <string>

namespace host::os {

// A message box never blocks here: it writes "caption: text" to stderr and hands
// the box to the observer (tests read boxes through it).
void showMessageBox(const char* caption, const char* text);

using MessageBoxObserver = std::function<void(const std::string& caption, const std::string& text)>;
// Installs the observer (empty: none); answers the one it replaces.
MessageBoxObserver setMessageBoxObserver(MessageBoxObserver observer);

}  // namespace host::os
