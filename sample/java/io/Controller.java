package java.io;

import java.util.resource.GameRef;

// The virtual axes of a player object.
public class Controller extends GameRef {
  public native int addMapping(int axis, int device, int control, float inputFrom, float inputTo, float outputFrom,
                               float outputTo);
  public native int remMapping(int axis, int device, int control);
  public native int setAxisSmooth(int axis, float nearRange, float nearRateFull, float nearRateZero,
                                  float farRateFull, float farRateZero, float exponent);
  public native void setAxisSpeed(int axis, float speed);
  public native void clearAllMapping();
  public native float getAxisValue(int axis);
  public native void setAxisValue(int axis, float value);
  public native void setAxisForce(int axis, float force, float strength);
}
