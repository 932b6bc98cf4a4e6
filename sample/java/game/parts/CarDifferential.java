package java.game.parts;

// One differential of a car (Chassis.getDifferential).
public class CarDifferential {
  // The machine's slot: non-zero while the differential is bound.
  int nativeRef;

  public native void set(int kind, float coast, float power);
  public native void set(int kind, float coast, float power, float split);
  public native void setTable(int curve, float[] xs, float[] ys);
}
