package java.lang;

public class String {
  public native void finalize();
}
