package java.util.resource;

// A damped spring of the physics world between the bodies of two physics instances
// (the anchors in each body's frame). It pulls once both bodies are given.
public class Spring {
  // The machine's slot: non-zero while the engine's spring is bound to this object.
  int nativeRef;

  public Spring() { newNative(); }
  // A spring nobody holds leaves the physics world.
  public void finalize() {
    deleteNative();
    super.finalize();
  }

  public native void newNative();
  public native void deleteNative();
  public native void setBody1(PhysicsRef body, java.lang.Vector3 anchor);
  public native void setBody2(PhysicsRef body, java.lang.Vector3 anchor);
  public native void setF(float restLength, float stiffness, float damping);
}
