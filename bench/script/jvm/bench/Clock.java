package bench;

// Java has no frame to wait for; the kernels call this where the script waits.
public class Clock {
  static int frames;

  public static void frame() { frames++; }
}
