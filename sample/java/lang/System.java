package java.lang;

public class System {
  public static native void gc();
  public static native void arraycopy(Object source, int sourceIndex, Object target, int targetIndex, int count);
  public static native int compileAll(String folder);
  public static native void initLocales(String file);
  public static native void dumpStack(String title);
  public static native String info(int what);
  public static native void exit();
  public static native void exit(String message);
  public static native float timeWarp(float scale);
  public static native void setLdPriority(int high);
  public static native float simTime();
  public static native void diag(String text);
}
