package lib;

import java.io.Input;
import java.lang.Vector3;

public class Uses {
  // Copies within one array, overlapping, then into another.
  public static String copies() {
    int[] a = new int[5];
    for (int i = 0; i < 5; ++i) a[i] = i + 1;
    System.arraycopy(a, 0, a, 1, 4);
    int[] b = new int[3];
    System.arraycopy(a, 2, b, 0, 3);
    return Integer.toString(a[0]) + Integer.toString(a[1]) + Integer.toString(a[4]) + " " + Integer.toString(b[0]) +
           Integer.toString(b[2]);
  }

  public static String text(String s) {
    String upper = s.toUpperCase();
    return upper.substring(1, 4) + " " + Integer.toString(s.length()) + " " + Integer.toString(s.indexOf('c')) + " " +
           s.token(1, ",");
  }

  public static String math() {
    Math.setrandseed(7);
    float r = Math.random();
    int inRange = 0;
    if (r >= 0.0 && r < 1.0) inRange = 1;
    return Float.toString(Math.sqrt(2.0), "%.4f") + " " + Float.toString(Math.cos(0.0), "%.1f") + " " +
           Integer.toString(inRange);
  }

  public static float length() {
    Vector3 v = new Vector3();
    v.x = 3.0;
    v.y = 4.0;
    return v.length();
  }

  // A native of the game's input, which has no world here.
  public static int axis() {
    float a = Input.getAxis(0, 1);
    return 5;
  }
}
