package java.lang;

// A position, direction or velocity.
public class Vector3 {
  public float x;
  public float y;
  public float z;

  // The yaw and pitch that face along the vector.
  public native Ypr toYpr();
  // In place by the rotation (none: unchanged); the vector itself.
  public native Vector3 rotate(Ypr orientation);
  public native Vector3 rotate(Vector3 axis, float angle);
  public native float length();
  public native float sqrlength();
  // 0 to no point.
  public native float distance(Vector3 other);
  // A zero vector stays zero.
  public native void normalize();
}
