package java.game.cars;

import java.game.parts.Chassis;
import java.io.File;

// The sample coupe: its type is read from the file that the drive tool reads, line by
// line, when the class is first used.
public class Coupe extends Chassis {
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
}
