package kit;

public class Maths {
  public static final int LIMIT = 1000;

  public static int gcd(int a, int b) {
    while (b != 0) {
      int t = a % b;
      a = b;
      b = t;
    }
    return a;
  }

  public static int power(int base, int exp) {
    int r = 1;
    do {
      r *= base;
      exp--;
    } while (exp > 0);
    return r;
  }

  public static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

  public static int[][] table(int rows, int cols) {
    int[][] t = new int[rows][cols];
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < cols; c++) t[r][c] = r * cols + c;
    return t;
  }

  public static int sum(int[][] t) {
    int s = 0;
    for (int r = 0; r < t.length; r++)
      for (int c = 0; c < t[r].length; c++) s += t[r][c];
    return s;
  }
}
