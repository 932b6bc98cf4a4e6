package java.util.resource;

// A script's handle to a physics instance.
public class PhysicsRef extends ResourceRef {
  // A massless shape at the origin under the parent, colliding in the parent's ground
  // (if any): from the physics-shape resource of the id, a box of the full sizes, a ball.
  public native void create(ResourceRef parent, int shapeId, String name);
  public native void createBox(ResourceRef parent, float x, float y, float z, String name);
  public native void createSphere(ResourceRef parent, float radius, String name);
  public native void setMatrix(java.lang.Vector3 position, java.lang.Ypr orientation);
  public native java.lang.Vector3 getPos();
  public native java.lang.Ypr getOri();
}
