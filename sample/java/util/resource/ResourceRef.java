package java.util.resource;

// A script's handle to a resource node. The engine keeps its handle in the native box,
// made by newNative and freed by deleteNative; the engine's own wrappers come with
// their handle already bound.
public class ResourceRef {
  // The machine's slot: non-zero while the engine's handle is bound to this object.
  int nativeRef;

  public ResourceRef() { newNative(); }
  public void finalize() {
    deleteNative();
    super.finalize();
  }

  public native void newNative();
  public native void deleteNative();
  // Points the handle at the resource of the id; a missing id is reported.
  public native void set(int id);
  // The target's node type and id, 0 without a target.
  public native int type();
  public native int id();
}
