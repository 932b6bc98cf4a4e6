package java.lang;

public class String {
  public native void finalize();
  public native String toLowerCase();
  public native String toUpperCase();
  public native String substring(int begin, int end);
  public native String replace(int from, int to);
  public native int lastIndexOf(int unit);
  public native int indexOf(String text, int start);
  public native int indexOf(int unit);
  public native int charAt(int index);
  public native String token(int number, String separators);
  public native int intValue();
  public native float floatValue();
  public native String append(int unit);
  public native int length();
  public native String printf(String[] args);
}
