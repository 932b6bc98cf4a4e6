package java.lang;

// A position, direction or velocity.
public class Vector3 {
  public float x;
  public float y;
  public float z;
}
