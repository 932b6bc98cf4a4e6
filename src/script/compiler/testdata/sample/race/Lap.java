package race;

class Lap {
  static String grade(int t) {
    String g = "C";
    switch (t / 10) {
      case 0: g = "A"; break;
      case 1:
      case 2: g = "B"; break;
      default: break;
    }
    return g;
  }

  static int countdown(int n) {
    int steps = 0;
    while (true) {
      if (n <= 0) break;
      n -= 3;
      steps++;
    }
    return steps;
  }

  static int skipOdd(int n) {
    int s = 0;
    int i = 0;
    while (i < n) {
      i++;
      if ((i & 1) == 1) continue;
      s += i;
    }
    return s;
  }

  static int letter(char c) { return c - 'A' + 1; }
}
