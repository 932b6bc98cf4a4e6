package java.game.parts;

import java.util.resource.GameRef;

// A car as a vehicle.
public class Vehicle extends GameRef {
  public native int getHorn();
}
