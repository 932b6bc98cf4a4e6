package bench;

// The end of a frame: the harness notifies the lock once per frame, as the engine
// signals the vertical blank.
public class Clock {
  static Object lock = new Object();

  public static Object frameLock() { return lock; }

  public static void frame() { lock.wait(); }
}
