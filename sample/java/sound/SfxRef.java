package java.sound;

import java.lang.Vector3;
import java.util.resource.ResourceRef;

// A script's handle to a sound resource.
public class SfxRef extends ResourceRef {
  // Points the handle at the sound node of the id, or at nothing.
  public native void set(int id);
  // A sound node under the parent's node from the file (flags 1 unless given).
  public native void createFromFile(ResourceRef parent, String file);
  public native void createFromFile(ResourceRef parent, String file, int flags);
  // Plays at the position (null: at the listener's camera) within range: the key, or -1.
  public native int nplay(Vector3 position, float range, float frequency, float volume, int key);
  public native void stop(int key);
  // The sample's length in seconds, 0 until it is loaded.
  public native float duration();
}
