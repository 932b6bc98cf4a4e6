package bad;

public class Broken {
  static int f() {
    return missing;
  }
}
