package race;

import kit.*;

class Vehicle implements Scored {
  static int built;
  int speed;
  protected Part[] parts;
  String name;

  Vehicle(String name, int slots) {
    this.name = name;
    parts = new Part[slots];
    built++;
  }

  Vehicle() { this("anon", 1); }

  void fit(int slot, Part p) { parts[slot] = p; }

  int weight() {
    int w = 0;
    for (int i = 0; i < parts.length; i++) {
      if (parts[i] == null) continue;
      w += parts[i].score();
    }
    return w;
  }

  public int score() { return speed * 2 + weight(); }

  int kind() { return 0; }

  String describe() { return name + ":" + score(); }
}
