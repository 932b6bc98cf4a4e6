package java.lang;

// A rotation as yaw, pitch and roll.
public class Ypr {
  public float y;
  public float p;
  public float r;

  // The direction the angles face: (0, 0, -1) for no rotation.
  public native Vector3 toVector3();
  // These angles become other's rotation after this one.
  public native void mul(Ypr other);
}
