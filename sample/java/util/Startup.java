package java.util;

// The sample's start-up script: says hello, lets three seconds of simulation pass and
// ends the program.
public class Startup extends Thread {
  public void run() {
    System.diag("Startup: the scripts run");
    Thread.sleep(3000, 1);
    System.diag("Startup: three seconds of simulation passed");
    System.exit();
  }
}
