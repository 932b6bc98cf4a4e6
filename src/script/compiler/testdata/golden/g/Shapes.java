package g;

class Shapes {
  static int count;
  int[] sides = {3, 4, 5};
  float area;
  String name = "shape";

  Shapes(float a) {
    area = a;
    count++;
  }

  int side(int i) {
    if (i < 0 || i >= 3) return -1;
    return sides[i];
  }

  static int perimeter(Shapes s) {
    int total = 0;
    for (int i = 0; i < 3; i++) {
      int v = s.side(i);
      if (v < 0) break;
      total += v;
    }
    return total;
  }

  static String describe(int kind) {
    String text = "";
    switch (kind) {
      case 0: text = "none"; break;
      case 1: text = "one"; break;
      default: text = "many " + kind;
    }
    return text;
  }

  float scaled(float f) {
    area *= f;
    sides[0] += 1;
    return area > 10 ? area : -area;
  }
}
