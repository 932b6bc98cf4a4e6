package java.lang;

// A 64-bit integer: the engine keeps its two words in the native box.
public class Integer64 {
  // The machine's slot: non-zero while the engine's value is bound to this object.
  int nativeRef;

  public Integer64() { newNative(); }
  // The high word takes low's sign: (-1, 0) is -1.
  public Integer64(int low, int high) { newNative(low, high); }

  public native void newNative();
  public native void newNative(int low, int high);
  public native void finalize();
  public native String toString();
  // 1 when both have values and they are equal.
  public native int equals(Integer64 other);
  public native int getLow();
  public native int getHigh();
}
