package java.lang;

public class Float {
  // The value in the format's first float conversion; "%%" is a percent sign and any
  // other conversion stays as typed. A null format is "%f".
  public static native String toString(float value, String format);
}
