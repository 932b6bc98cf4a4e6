package bench;

// The interpreter's kernels. Javac compiles this same source for the java -Xint
// column; only Clock differs between the two.
public class Kernels {
  public static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

  int vfib(int n) { return n < 2 ? n : vfib(n - 1) + vfib(n - 2); }

  public static int vcall(int n) { return new Kernels().vfib(n); }

  public static int loop(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s = (s + i) & 0xFFFFFF;
    return s;
  }

  // The primes below n, by crossing out multiples in an int[].
  static int sieve(int n) {
    int[] flags = new int[n];
    int count = 0;
    for (int i = 2; i < n; i++) {
      if (flags[i] == 0) {
        count++;
        for (int j = i + i; j < n; j += i) flags[j] = 1;
      }
    }
    return count;
  }

  public static int sieves(int rounds) {
    int r = 0;
    for (int i = 0; i < rounds; i++) r = sieve(2000000);
    return r;
  }

  // Frame-driven: a list of 100,000 nodes built anew each round, 200 nodes a frame,
  // then walked; the previous round's list is garbage.
  public static int nodes(int rounds) {
    int sum = 0;
    for (int r = 0; r < rounds; r++) {
      Node head = null;
      for (int i = 0; i < 100000; i++) {
        head = new Node(i, r, head);
        if (i % 200 == 199) Clock.frame();
      }
      for (Node n = head; n != null; n = n.next) sum = (sum + n.value * 3 + n.round) & 0xFFFFFFF;
    }
    return sum;
  }

  // Frame-driven: count concatenations of a text and a number, 100 a frame (each
  // makes two strings: the number's text and the joined text).
  public static String concat(int count) {
    String last = "";
    for (int i = 0; i < count; i++) {
      last = "item" + i;
      if (i % 100 == 99) Clock.frame();
    }
    return last;
  }

  // Recursion with three arguments: Takeuchi's function.
  static int tak(int x, int y, int z) { return y < x ? tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) : z; }

  public static int takes(int n) { return tak(n, n * 2 / 3, n / 3); }

  // A 2-D int array: each cell from its upper and left neighbours, over and over.
  public static int grid(int rounds) {
    int[][] g = new int[300][300];
    for (int i = 0; i < 300; i++) g[i][0] = i;
    for (int r = 0; r < rounds; r++) {
      for (int i = 1; i < 300; i++) {
        for (int j = 1; j < 300; j++) g[i][j] = (g[i - 1][j] + g[i][j - 1] + r) & 0xFFFF;
      }
    }
    return g[299][299];
  }

  // Object fields updated through a method call.
  public static int fields(int n) {
    Counter c = new Counter();
    for (int i = 0; i < n; i++) c.add(i);
    return c.total + c.count;
  }

  // An insertion sort of pseudo-random ints, sorted anew each round.
  public static int sorts(int rounds) {
    int[] a = new int[3000];
    int seed = 1;
    int check = 0;
    for (int r = 0; r < rounds; r++) {
      for (int i = 0; i < 3000; i++) {
        seed = (seed * 69069 + 1) & 0xFFFFFF;
        a[i] = seed;
      }
      for (int i = 1; i < 3000; i++) {
        int v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
          a[j + 1] = a[j];
          j--;
        }
        a[j + 1] = v;
      }
      check = (check + a[r % 3000]) & 0xFFFFFF;
    }
    return check;
  }
}

class Counter {
  int count;
  int total;

  void add(int v) {
    count++;
    total = (total + v) & 0xFFFFFF;
  }
}

class Node {
  int value;
  int round;
  Node next;

  Node(int value, int round, Node next) {
    this.value = value;
    this.round = round;
    this.next = next;
  }
}
