package java.util.resource;

// A script's handle to a game object or a game type; the base of the script kinds.
public class GameRef extends ResourceRef {
  // Makes an object of the type under the parent (the world's root object for null)
  // and answers its script object; null, reported, when the type can make none.
  public native GameRef create(GameRef parent, GameType type, String params, String name);
  public native GameRef create(GameRef parent, int typeId, String params, String name);
  // The six floats are the parameter text (position, then the three angles).
  public native GameRef create(GameRef parent, int typeId, float x, float y, float z, float a, float b, float c);
  // An object of a native kind without a script object; this handle points at it.
  public native void create_native(GameRef parent, GameType type, String params, String name);
  // An object of a native kind whose script object is this one; without a type, one
  // made for this object's class.
  public native void createNativeInstance(GameRef parent, GameType type, String params, String name);
  // Points at the game type of the id or, failing that, the game object.
  public native void set(int id);
  // The detail that later creations ask for; 0 takes the type's own.
  public static native void setcreatedetail(float detail);
  public native float getDetail();
  public native int getTypeID();
  public native GameRef getOwner();
  // Asks the object's kind for an item; what scripts may ask is the engine's to say.
  public native int getInfo(int kind, int argument);
  public native int getFlags();
  public native void setFlags(int bits);
  public native void clearFlags(int bits);
  // Sends the text to the object as a command event.
  public native void command(String text);
  public native java.lang.Vector3 getPos();
  public native java.lang.Ypr getOri();
  public native java.lang.Vector3 getVel();
  public native void setPos(java.lang.Vector3 position);
  public native void setMatrix(java.lang.Vector3 position, java.lang.Ypr orientation);
  public native void setState(java.lang.Vector3 position, java.lang.Ypr orientation, java.lang.Vector3 velocity,
                              java.lang.Vector3 spin);
  public native void setEventMask(int bits);
  public native void clearEventMask(int bits);
  // Kinds 8 (control), 9 (drive) and 28 (animate); others are ignored.
  public native void registerCallback(int kind);
  public native void unregisterCallback(int kind);
  public native void unregisterCallbacks();
  public native void setActiveCollision();
  // This object hears the events of the mask that reach the other one.
  public native void addNotification(GameRef object, int mask, int message, String data);
  public native void addNotification(GameRef object, int mask, int message, String data, String text);
  public native void remNotification(GameRef object, int mask);
  // An event 0x80 with the id after that many seconds of simulation time.
  public native void addTimer(float seconds, int id);
  public native void removeTimer(int id);
  public native void removeAllTimers();
  // Destroys the run-time render instances with effects below this map object.
  public native int cleanOut();
  // Replicates the object in the running network game, or stops replicating it (only
  // an object made here); a second addNet is reported.
  public native void addNet();
  public native void delNet();
  // 1 when the object's network node was made here, 0 when a peer sent it, -1 for none.
  public native int netType();
  public native int netOwnerID();
  // The owner's peer index, -1 when the owner is not present.
  public native int netOwnerIndex();
  public native int netOwnerPriority();
  // Removes the owner peer from the session.
  public native int netDropOwner();
  public native float netTimeDiff();
  // Sends the text to the peers (all, or those of the mask) with the event id.
  public native int setNetEvent(String text);
  public native int setNetEvent(String text, int event);
  public native int setNetEvent(String text, int event, int peers);
}
