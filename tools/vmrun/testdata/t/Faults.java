package t;

public class Faults {
  int f;

  int m() { return f + 3; }
  static int zero() { return 0; }

  public static int divide() { return 7 / zero(); }
  public static int remainder() { return 7 % zero(); }
  public static int nullField() { Faults r = null; return r.f; }
  public static int nullMethod() { Faults r = null; return r.m(); }
  public static int index() { int[] a = new int[2]; return a[5]; }
  public static int negativeSize() { int[] a = new int[zero() - 3]; return a.length; }
  public static int badCast() { Object o = new Faults(); String s = (String) o; return 1; }
  public static int nested() { return divide() + 1; }
  public static int clean() { return 42; }
}
