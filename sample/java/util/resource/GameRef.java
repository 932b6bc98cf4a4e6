package java.util.resource;

// A script's handle to a game object. The engine keeps the object's handle in its
// native box.
public class GameRef {
  // The machine's slot: non-zero while the engine's handle is bound to this object.
  int nativeRef;
}
