package java.lang;

public class System {
  public static native void gc();
  public static native void arraycopy(Object source, int sourceIndex, Object target, int targetIndex, int count);
  public static native int compileAll(String folder);
  public static native void initLocales(String file);
  public static native void dumpStack(String title);
  public static native String info(int what);
}
