package java.lang;

public class Thread implements Runnable {
  public String name;

  public static native Thread getCurrentThread();
  public native void init();
  public native void start();
  public native void stop();
  public native int isAlive();
  public native int getPriority();
  public native void setPriority(int priority);
  public static native void sleep(int ms);
  public static native void sleep(int ms, int gameTime);
  public native void suspend();
  public native void resume();
  public native void setDaemon(int on);
  public void run() {}
}
