package java.lang;

public class Object {
  public native void wait();
  public void finalize() {}
}
