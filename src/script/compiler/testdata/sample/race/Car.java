package race;

import kit.Engine;

class Car extends Vehicle {
  int gear;

  Car(String name) {
    super(name, 2);
    speed = 10;
  }

  void shift(int by) {
    gear += by;
    if (gear > 5) gear = 5;
    else if (gear < 0) gear = 0;
  }

  public int score() { return super.score() + gear * 100; }

  int kind() { return 1; }

  static Car tuned(String name) {
    Car c = new Car(name);
    c.fit(0, new Engine(50, 7.5f));
    return c;
  }
}
