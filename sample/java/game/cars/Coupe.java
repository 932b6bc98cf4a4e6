package java.game.cars;

import java.game.parts.Chassis;
import java.io.File;
import java.util.resource.GameRef;
import java.util.resource.GameType;
import java.util.resource.ResourceRef;

// The sample coupe: its type is read from the file that the drive tool reads, line by
// line, when the class is first used.
public class Coupe extends Chassis {
  // The wheel's game type in the system pack (the id "stockpart" names), the slot it
  // hangs by, and the first of the coupe's four wheel slots.
  static final int kWheelType = 64;
  static final int kWheelMount = 1;
  static final int kFirstWheelSlot = 1;

  static int built = build("cars/coupe.cfg");

  static int build(String path) {
    createTypeBegin();
    File cfg = new File(path);
    int lines = 0;
    if (cfg.open(2) != 0) {
      String line = cfg.readString();
      while (line != null) {
        configureType(line);
        lines = lines + 1;
        line = cfg.readString();
      }
      cfg.close();
    }
    createTypeEnd();
    return lines;
  }

  public static int lines() { return built; }

  // The stock wheels of the type: the engine gives none to a car with a script object,
  // so a script that makes a coupe calls this next, and a wheel hangs on each wheel slot
  // as a stock wheel would.
  public void installWheels() {
    ResourceRef node = new ResourceRef();
    node.set("system.rpk", kWheelType);
    GameType wheelType = new GameType();
    wheelType.set(node.id());
    int slot = kFirstWheelSlot;
    while (slot < kFirstWheelSlot + 4) {
      GameRef wheel = new GameRef();
      wheel.create_native(this, wheelType, "0,0,0,0,0,0,0", "wheel");
      wheel.command("install 0 " + id() + " " + kWheelMount + " " + id() + " " + slot);
      slot = slot + 1;
    }
  }
}
