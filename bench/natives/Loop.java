package bench;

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
}
