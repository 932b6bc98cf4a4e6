package java.io;

// What hears a hotkey's presses and releases.
public class HotkeyEventHandler {
  public void handleHotkeyEvent(Hotkey h) {
  }
}
