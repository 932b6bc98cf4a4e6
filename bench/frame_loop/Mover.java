package bench;

// The script objects of the frame-loop benchmark: the same few floats as the native
// kind's instances.
public class Mover {
  float x, v, t;

  public void control(float dt) { v = v + dt * 0.5f; }
  public void drive() { x = x + v * 0.02f; }
  public void animate(float dt) { t = t + dt; }
}
