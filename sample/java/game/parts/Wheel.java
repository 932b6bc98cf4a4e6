package java.game.parts;

// A wheel part; its index is that of the car's wheel whose mount it sits on.
public class Wheel extends Part {
  public native int getWheelIndex();
  // Always null: a wheel's record comes from the chassis.
  public native WheelRef getWheelInfo();
}
