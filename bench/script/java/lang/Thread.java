package java.lang;

public class Thread {
  public String name;
  public void run() {}
}
