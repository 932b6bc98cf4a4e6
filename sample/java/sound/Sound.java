package java.sound;

import java.util.resource.ResourceRef;

// The sound system: music sets, volume channels, hardware queries, sound rooms and
// reverb zones, occlusion geometry and event files.
public class Sound {
  // The name of the music track that started last; the threads waiting on
  // trackChange wake when one starts.
  public static String trackName;
  public static Object trackChange = new Object();

  // Music: a set of a folder's tracks (its index, -1 when 256 exist), the current set.
  public static native int addMusicSet(String folder);
  public static native void changeMusicSet(int index);
  public static native void nextTrack();
  public static native void prevTrack();
  public static native void setTrack(int index);
  public static native void findTrack(String name);
  // 0 repeat, 1 next, 2 previous, 3 random; -1 without a current set.
  public static native int getMode();
  public static native int setMode(int mode);

  // Channels 0 effects (also sets 4), 1 music, 2 cars (also sets 3), 3, 4 ambience,
  // 5, 6 the GUI.
  public static native void setVolume(int channel, float volume);
  public static native float getVolume(int channel);

  public static native int has3DHardware();
  public static native int hasMixHardware();
  public static native int maxHardwareChannels();
  public static native int enableDebugDump(ResourceRef where);

  // Rooms pick the reverb around the listener; sizes are halves. Each answers the
  // room's handle.
  public static native int initRooms(int defaultPreset);
  public static native int addRoomBox(int preset, int priority, float x, float y, float z);
  public static native int addRoomSphere(int preset, int priority, float radius);
  public static native int addRoomCapsule(int preset, int priority, float radius, float halfLength);
  public static native int addRoomCylinder(int preset, int priority, float radius, float halfLength);
  public static native void roomSetPosition(int room, float x, float y, float z);
  public static native void roomSetOrientation(int room, float yaw, float pitch, float roll);
  public static native void roomRemove(int room);

  // Reverb zones start the zone event near moving sources; the last value has no effect.
  public static native int initReverb();
  public static native int addReverbBox(float x, float y, float z, float unused);
  public static native int addReverbSphere(float radius, float unused);
  public static native int addReverbCapsule(float radius, float halfLength, float unused);
  public static native int addReverbCylinder(float radius, float halfLength, float unused);
  public static native void reverbSetPosition(int zone, float x, float y, float z);
  public static native void reverbSetOrientation(int zone, float yaw, float pitch, float roll);
  public static native void reverbRemove(int zone);

  // Occlusion geometry from a file: its handle, 0 when nothing loaded.
  public static native int initGeometries();
  public static native int addGeometry(String file);
  public static native void remGeometry(int geometry);

  public static native int eventFileOpen(String mediaPath, String file);
  public static native int loadGroup(String group);
  public static native int unloadGroup(String group);
}
