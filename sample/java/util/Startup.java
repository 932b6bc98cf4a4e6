package java.util;

import java.game.cars.Coupe;
import java.io.Controller;
import java.util.resource.GameRef;
import java.util.resource.GameType;
import java.util.resource.ResourceRef;

// The sample's start-up script: loads the flat ground, puts the coupe on it with a
// player in the driver seat, drives the first phases of the drive tool's schedule
// (settle 2 s, full throttle from gear 1 in the automatic mode to 20 s, then brake) and
// prints the car's state once per simulated second until the car stands, then ends the
// program.
public class Startup extends Thread {
  static final int kThrottle = 28;
  static final int kBrake = 29;
  static final int kGearSelect = 51;
  // Metres per distance unit: speeds in km/h (the engine's default unit is the mile).
  static final float kKilometre = 1000;

  public void run() {
    System.diag("Startup: the scripts run");
    System.setMeasure(kKilometre);
    ResourceRef ground = new ResourceRef();
    ground.set("ground.rpk", 2);
    // The map first, then its floor, whose collision mesh goes into the map's world.
    ground.cache();
    ResourceRef floor = new ResourceRef();
    floor.set("ground.rpk", 3);
    floor.cache();
    GameRef map = new GameRef();
    map.set(ground.id());
    // As the drive tool drops it: the wheels 5 cm above the ground at full droop.
    Coupe car = new Coupe();
    car.createNativeInstance(null, null, "0,0.54,0,0,0,0,0", null);
    car.installWheels();
    // Under the map the car moves into the ground's world.
    car.setParent(map);
    car.command("wakeup");
    // The creation entered the car in the world's control, drive and animate passes: a
    // registerCallback more would step it twice a step.
    ResourceRef playerTypeNode = new ResourceRef();
    playerTypeNode.set("ground.rpk", 0x36);
    GameType playerType = new GameType();
    playerType.set(playerTypeNode.id());
    Controller player = new Controller();
    player.create_native(null, playerType, "0 0 0", "player");
    car.command("activate " + player.id() + " 0");
    System.diag("Startup: the coupe stands on the flat ground, a player in its seat");

    int second = 0;
    while (second < 60) {
      if (second == 2) {
        car.command("transmission 5");
        player.setAxisValue(kGearSelect, 0.143);
        player.setAxisValue(kThrottle, 1);
      }
      if (second == 20) {
        player.setAxisValue(kThrottle, 0);
        player.setAxisValue(kBrake, 1);
      }
      // To the next whole second: a wake-up comes at the end of a frame.
      Thread.sleep((second + 1) * 1000 - (int)(System.simTime() * 1000), 1);
      second = second + 1;
      java.lang.Vector3 at = car.getPos();
      float speed = car.getSpeed();
      System.diag("t " + Float.toString(System.simTime(), "%.2f") + " pos " + Float.toString(at.x, "%.3f") + " " +
                  Float.toString(at.y, "%.3f") + " " + Float.toString(at.z, "%.3f") + " speed " +
                  Float.toString(speed, "%.3f") + " km/h rpm " + Float.toString(car.getRPM(), "%.0f") + " gear " +
                  car.getGear());
      if (second > 20 && speed < 0.08) second = 60;
    }
    System.diag("Startup: the coupe stands again");
    System.exit();
  }
}
