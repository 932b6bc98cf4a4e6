package bench;

import java.lang.Vector3;
import java.util.resource.GameRef;
import java.util.resource.ResourceRef;

// The script side of the natives benchmark: n calls of one native in a loop.
public class Loop {
  public static int types(int id, int n) {
    ResourceRef r = new ResourceRef();
    r.set(id);
    int sum = 0;
    for (int i = 0; i < n; i = i + 1) sum = sum + r.type();
    return sum;
  }
  public static int positions(int id, int n) {
    GameRef g = new GameRef();
    g.set(id);
    float sum = 0;
    for (int i = 0; i < n; i = i + 1) {
      Vector3 v = g.getPos();
      sum = sum + v.x;
    }
    return (int) sum;
  }
}
