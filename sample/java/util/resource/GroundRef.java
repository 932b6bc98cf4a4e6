package java.util.resource;

// A script's handle to the ground of a world.
public class GroundRef extends ResourceRef {
  // The map's subtree: loading, unloading, resetting its objects, its load progress.
  public native void load();
  public native void unload();
  public native void reset();
  public native void unloadTextures();
  public native void flushSubtrees();
  public native float getLoadPercent();
  public native void setFullyLoaded(int value);
  // Binds the map's render type again to its render object; the render object's id.
  public native int getRenderType();
  // Surface materials, water and fog of the map.
  public native int loadSCM(String file);
  public native void setWater(float height, float density, float coefficient);
  public native void setWater(java.lang.Vector3 point, java.lang.Vector3 normal, float density, float coefficient);
  public native void addWaterLimit(java.lang.Vector3 point, java.lang.Vector3 normal);
  public native void setFog(int colour, float start, float end, float f1, float f2, float f3, float f4);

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

  // Probes of the map's collision space.
  public native int isOccluded(java.lang.Vector3 from, java.lang.Vector3 to);
  public native int isOccluded(java.lang.Vector3 from, java.lang.Vector3 to, ResourceRef ignore);
  public native float occlusionFactor(java.lang.Vector3 from, java.lang.Vector3 to);
  public native float occlusionFactor(java.lang.Vector3 from, java.lang.Vector3 to, ResourceRef ignore);
  public native int checkSpace(java.lang.Vector3 centre, java.lang.Vector3 halfExtents, java.lang.Ypr orientation,
                               ResourceRef ignore);
}
