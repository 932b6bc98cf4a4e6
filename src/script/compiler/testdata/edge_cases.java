package game;
import cars : parts.*;

public class Edge extends Base {
  int m(int v) {
    if (v) if (w) x(); else y();
    for (;;) break outer;
    switch (v) { case 1: case 2: return cars : 12r; default: }
    return a.b : 0x10r;
  }
  void nothing() {}
}
