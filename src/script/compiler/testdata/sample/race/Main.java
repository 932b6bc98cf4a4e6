package race;

import kit.*;

class Main {
  static int vehicles() {
    Vehicle[] all = {Car.tuned("red"), new Truck(), new Car("blue")};
    Car blue = (Car) all[2];
    blue.shift(7);
    blue.shift(-3);
    all[1].fit(0, new Part(20, "crate"));
    int sum = Part.total(all);
    int kinds = 0;
    for (int i = 0; i < all.length; i++) {
      Vehicle v = all[i];
      if (v instanceof Car) kinds += 10 * ((Car) v).kind();
      else if (v instanceof Truck) kinds += 100 * v.kind();
    }
    Scored s = all[0];
    Object o = s;
    if (!(o instanceof Truck) && o instanceof Scored) kinds += 1000;
    return sum * 10000 + kinds + Vehicle.built;
  }

  static int numbers() {
    float half = 7 / 2;
    float exact = 7 / 2.0f;
    int back = (int) (exact * 4);
    int r = Maths.gcd(84, 36) + Maths.power(3, 4) + kit.Maths.clamp(back + (int) half, 0, 12);
    int[][] t = Maths.table(3, 4);
    int[] row = t[2];
    r += Maths.sum(t) + row.length * 1000 + t.length * 100;
    float f = 1;
    f += 0.5f;
    f *= 4;
    return r + (int) f + Maths.LIMIT;
  }

  static int flow() {
    int r = Lap.countdown(10) + Lap.skipOdd(9);
    if (Lap.grade(5) == "A") r += 100;
    if (Lap.grade(25) == "B") r += 200;
    if (Lap.grade(99) == "C") r += 400;
    r += Lap.letter('Z');
    Counter c = new Counter(4);
    return r + c.bump() * 10000 + Counter.instances;
  }

  static String text() {
    Car c = Car.tuned("red");
    c.shift(2);
    String s = c.describe() + "/" + 1.5f + "/" + (3 > 2);
    s += 1;
    return s;
  }

  static int run() { return vehicles() % 1000000 + numbers() + flow(); }
}
