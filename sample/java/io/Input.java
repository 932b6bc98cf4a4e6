package java.io;

import java.util.resource.GameRef;

// The input devices, their raw controls and axis mappings, and the hotkeys.
public class Input {
  public static native void native_init();
  public static native void native_destroy();
  public static native int lastKey();
  public static native float getAxis(int device, int control);
  public static native String getDeviceName(int device);
  public static native int getDeviceType(int device);
  public static native int getDevices();
  public static native void mapAxis(GameRef player, int axis, int device, int control, float inputFrom,
                                    float inputTo, float outputFrom, float outputTo);
  public static native int[] activeAxis(int device);
  public static native String axisName(int device, int control);
  public static native int axisType(int device, int control);
  public static native void createHotkey(Hotkey h);
  public static native void deleteHotkey(Hotkey h);
  public static native void checkHotkeys(Controller c);
  public static native void flushHotkeys();
}
