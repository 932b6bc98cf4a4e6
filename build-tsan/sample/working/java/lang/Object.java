package java.lang;

public class Object {
  public native void wait();
  public native void notify();
  public native void notifyAll();
  public native Class getClass();
  public native String toString();
  public native int hashCode();
  // Called by the collector before an object is freed; without code here, objects
  // of classes that do not override it are freed at once.
  public void finalize() {}
}
