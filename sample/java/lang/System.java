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
  // Ends the program at once with the text.
  public static native void exitNoDump(String text);
  // Seconds since start; seconds since 1970; year, month, day, hour, minute, second.
  public static native float currentTime();
  public static native int zuluTime();
  public static native int[] dateTime();
  public static native int buildNumber();
  public static native String[] getCommandLineParameters();
  // The time of day from the game's clock, in seconds.
  public static native void syncGameTime(float seconds);
  // Metres per distance unit.
  public static native void setMeasure(float unit);
  // The slot of the pack, or -1.
  public static native int openLib(String fileName);
  public static native void getConfigOptions();
  // Loading counts as going on for the next 32 frames; the loading work outstanding
  // (0 when everything is loaded).
  public static native void isLoadingReset();
  public static native int isLoading();
  // A program of the working folder, not waited for: its handle, or -1. abort ends
  // the process of such a handle: non-zero when it did.
  public static native int execute(String program, String arguments, int unused);
  public static native int abort(int handle);
  public static native void log_(String text);
  public static native void profileStartTimer(String name);
  public static native void profileStopTimer(String name);
  public static native void profileAddToCounter(String name, int amount);
  public static native void listMemAllocators();
  public static native void listMemoryUsage();
}
