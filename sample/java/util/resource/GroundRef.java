package java.util.resource;

// A script's handle to the ground of a world.
public class GroundRef extends ResourceRef {
  // The 32 racing-line slots, shared by all maps (the receiver is not read).
  public native void clearSpline(int index);
  public native int loadSpline(int index, String file);
  public native float getSplineLength(int index);
  public native int getNearestSpline(java.lang.Vector3 position);
  public native int getNearestSpline(java.lang.Vector3 position, int first, int last);
  public native float getSplineVal(int index, java.lang.Vector3 position);
  public native float getSplinePerp(int index, java.lang.Vector3 position);
  public native float getSplineDist(int index, java.lang.Vector3 position, float along, float lateral);
  public native java.lang.Vector3 getSplinePos(int index, float along, float lateral);
  public native java.lang.Vector3 getSplineDir(int index, float along);
  public native float getSplineWidth(int index, float along, float side);
  public native float getSplineRake(int index, float along);
  public native float[] getSplineMaterials(int index);
  public native void transformSpline(int index, java.lang.Vector3 offset, java.lang.Ypr rotation, float factor);

}
