package java.lang;

public class Thread implements Runnable {
  // The machine's slot: non-zero while an engine thread is bound to this object.
  int nativeThread;
  // What start runs: this thread itself unless another Runnable was given.
  public Runnable target;
  public String name;

  public Thread() {
    init();
    target = this;
  }

  public Thread(Runnable target) {
    init();
    this.target = target;
  }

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
