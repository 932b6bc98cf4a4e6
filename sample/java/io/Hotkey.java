package java.io;

// A controller axis (flags bit 0) or a keyboard key (flags bit 1) whose presses (event
// filter bit 0) and releases (bit 1) reach the handler; "state" is the last direction.
public class Hotkey {
  public int flags;
  public int key;
  public int eventFilter;
  public int state;
  public HotkeyEventHandler handler;
}
