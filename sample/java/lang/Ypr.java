package java.lang;

// A rotation as yaw, pitch and roll.
public class Ypr {
  public float y;
  public float p;
  public float r;
}
