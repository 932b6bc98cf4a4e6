package java.game.parts;

import java.util.resource.ResourceRef;

// One sound table of a car (Chassis.getSfxTable): up to 16 sounds over ranges of the
// value it is played with.
public class SfxTable {
  // The machine's slot: non-zero while the table is bound.
  int nativeRef;

  public native int getItems();
  public native void clear();
  // Pitches are the bounds divided by the reference value.
  public native void addItem(ResourceRef sound, float reference, float low, float high, float volumeLow,
                             float volumeHigh);
  public native void addItem(ResourceRef sound, float low, float high, float volumeLow, float volumeHigh,
                             float pitchLow, float pitchHigh);
}
