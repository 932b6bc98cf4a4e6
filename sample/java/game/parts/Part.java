package java.game.parts;

import java.util.resource.GameRef;

// A car part: a game object of the kind "part" with slots that other parts hang on,
// a wear (1 new, 0 worn out) and an integrity.
public class Part extends GameRef {
  public native int getSlots();
  public native int getSlotID(int index);
  public native int getSlotIndex(int id);
  // -1: this part; else the part on the other side of the slot, null for none.
  public native Part partOnSlot(int id);
  public native int slotIDOnSlot(int id);
  public native java.lang.Vector3 getSlotPos(int id);
  // Mode 1 disables the slot, 2 locks it, other modes enable it; its counterpart too.
  public native void disableSlot(int id, int mode);
  public native int isSlotDisabled(int id);
  public native float getWear();
  public native float setWear(float wear);
  public native void setMaxWear(float wear);
  public native float getTear();
  public native float setTear(float tear);
  public native int getLogo();
  public native int setSfxLoopParams(float level, float pitch);
  public native int flap(int unused);
  public native float getDirt();
}
