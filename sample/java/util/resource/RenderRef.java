package java.util.resource;

// A script's handle to a render instance. Every instance is placed through its bones:
// "bone00" places the whole instance, and any bone can follow another node.
public class RenderRef extends ResourceRef {
  // A new instance of the type under the parent, named; its "bone00" exists.
  public native void create(ResourceRef parent, RenderType type, String name);
  // Destroys the instance's render type and the instance.
  public native void destroyEntirely();
  // The centre of the instance's bounds; null without an instance.
  public native java.lang.Vector3 getPos();
  // The orientation of the instance's first bone.
  public native java.lang.Ypr getOri();
  // The id of the named bone (letter case ignored), made when missing.
  public native int getBoneId(String name);
  // The bone follows the other node (none for null) at the position and orientation.
  public native void setMatrix(int bone, ResourceRef other, java.lang.Vector3 pos, java.lang.Ypr ori);
  // Places the whole instance, following nothing.
  public native void setMatrix(java.lang.Vector3 pos, java.lang.Ypr ori);
  // The whole instance follows the named bone of the other instance, at the offset.
  public native void setMatrix(RenderRef other, String bone, java.lang.Vector3 pos, java.lang.Ypr ori);
  // An inverse-kinematics end effector on the named bone, aiming at the target.
  public native void setEndEffector(int a, String bone, java.lang.Vector3 target, int b);
}
