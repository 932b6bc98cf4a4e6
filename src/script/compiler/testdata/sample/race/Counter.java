package race;

class Counter {
  static int instances;
  int value;

  Counter(int start) {
    value = start;
    instances++;
  }

  int bump() {
    value++;
    ++value;
    value--;
    value += 10;
    value -= 2;
    value *= 3;
    value /= 2;
    value %= 100;
    value <<= 2;
    value >>= 1;
    value |= 1;
    value &= 255;
    value ^= 3;
    return value;
  }
}
