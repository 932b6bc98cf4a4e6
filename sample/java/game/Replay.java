package java.game;

import java.util.resource.GameRef;
import java.io.File;

// The replay recorder and player. The game object of a Replay object hears
// "addObject" and "remObject" (GameRef) whenever an object joins or leaves the scene.
public class Replay extends GameRef {
  public native void create_native();
  public native void delete_native();
  public native void record(GameRef o);
  public native void play(GameRef o);
  public native void ghost(GameRef o);
  public native void clear();
  public native void reset();
  public native void stop();
  public native int save(File f);
  public native int load(File f);
  public native int native_mode();
  public native float length();
  public native float pos();
  public native void seekRel(float x);
  public native void seekAbs(float x);
  public native int rplID(int n);
  public native int rplID(GameRef o);
  public native int instID(int id);
  public native int setInst(int id, GameRef o);
  public native int recordObject(GameRef o);
  public native int stopObject(GameRef o);
  public native int playObject(int id);
  public native int removeObject(int id);
  public native int flagObject(int id, int flags);
  public native int objectMode(int id);
}
