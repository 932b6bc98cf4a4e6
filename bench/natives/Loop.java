package bench;

import java.game.parts.Chassis;
import java.lang.Vector3;
import java.lang.Ypr;
import java.util.resource.GameRef;
import java.util.resource.RenderRef;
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
  public static int placements(int id, int n) {
    RenderRef r = new RenderRef();
    r.set(id);
    Vector3 v = new Vector3();
    Ypr y = new Ypr();
    for (int i = 0; i < n; i = i + 1) {
      v.x = i;
      r.setMatrix(v, y);
    }
    return n;
  }
  public static int rpms(int id, int n) {
    Chassis c = new Chassis();
    c.set(id);
    int turning = 0;
    for (int i = 0; i < n; i = i + 1) if (c.getRPM() > 0) turning = turning + 1;
    return turning;
  }
}
