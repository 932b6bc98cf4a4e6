package java.game.parts;

import java.util.resource.GameRef;
import java.util.resource.RenderType;
import java.util.resource.ResourceRef;

// A car part: a game object of the kind "part" with slots that other parts hang on,
// a wear (1 new, 0 worn out) and an integrity.
public class Part extends GameRef {
  // Type construction, for the calling class: between createTypeBegin and createTypeEnd.
  public static native void createTypeBegin();
  public static native void configureType(String line);
  public static native void configureMesh(ResourceRef mesh, int mask, int id);
  public static native void configureMesh(ResourceRef mesh, int mask);
  public static native void configureMesh(ResourceRef mesh);
  public static native void configureTexture(ResourceRef texture);
  public static native void configureVisual(RenderType type);
  public static native void configureVisual(RenderType type, float x, float y, float z);
  public static native void configureVisual(RenderType type, float x, float y, float z, float yaw, float pitch,
                                            float roll);
  public static native void createTypeEnd();

  public native int getSlots();
  public native int getSlotID(int index);
  public native int getSlotIndex(int id);
  // -1: this part; else the part on the other side of the slot, null for none.
  public native Part partOnSlot(int id);
  public native int slotIDOnSlot(int id);
  public native java.lang.Vector3 getSlotPos(int id);
  public native int getSlotBoneID(int id);
  // "x,y,z,yaw,pitch,roll" of a displaced slot (by list index), else "".
  public native String getSlotDamage(int index);
  public native void setSlotDamage(int index, String damage);
  // The slot's pose from its definition, moved by the offset and turned by the angles
  // that are given; the parts on it follow.
  public native void setSlotPos(int id, java.lang.Vector3 offset, java.lang.Ypr angles);
  // Mode 1 disables the slot, 2 locks it, other modes enable it; its counterpart too.
  public native void disableSlot(int id, int mode);
  public native int isSlotDisabled(int id);
  public native java.game.Vehicle getVehicle();
  public native float getWear();
  public native float setWear(float wear);
  public native void setMaxWear(float wear);
  public native float getTear();
  public native float setTear(float tear);
  // The replacements take resource ids and answer 1.
  public native int getTexture();
  public native int setTexture(int id);
  public native int getMesh();
  public native int setMesh(int id);
  public native int getRenderType();
  public native int setRenderType(int id);
  public native int getLogo();
  public native float getMass();
  public native int setSfxLoopParams(float level, float pitch);
  public native int flap(int unused);
  // Of this part and, with recurse not 0, of the parts added to it.
  public native void setDirt(float level, int recurse);
  public native float getDirt();
}
