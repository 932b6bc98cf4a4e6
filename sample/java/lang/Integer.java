package java.lang;

public class Integer {
  public static native String toString(int value);
  // "0x" and eight lower-case digits.
  public static native String toHexString(int value);
}
