package race;

class Truck extends Vehicle {
  float load;

  Truck() {
    super();
    speed = 3;
    load = 2.5f;
  }

  public int score() { return super.score() + (int) (load * 10); }

  int kind() { return 2; }
}
