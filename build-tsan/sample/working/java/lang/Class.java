package java.lang;

public class Class {
  public static native Class forName(String name);
  public native Object newInstance();
  public native String getName();
}
