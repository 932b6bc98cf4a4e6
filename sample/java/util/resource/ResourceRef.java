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
  // Points the handle at the other handle's resource (none for null).
  public native void set(ResourceRef other);
  // Points the handle at the node of the pack-local index in the named pack.
  public native void set(String pack, int index);
  // Destroys a resource made at run time; pack resources stay.
  public native void destroy();
  public native void unload(int level);
  // The target's node type and id, 0 without a target.
  public native int type();
  public native int id();
  // The pack-local index, the pack's file name and the node's name.
  public native int getResID();
  public native String getLibName();
  public native String getAlias();
  // The tree around the target; null where there is no such node.
  public native ResourceRef getParent();
  public native ResourceRef getWTRoot();
  public native ResourceRef getFirstChild();
  public native ResourceRef getNextChild();
  public native void setParent(ResourceRef parent);
  // A texture from an image file under the parent (the texture folder for null), and
  // a render target of the size and format.
  public native ResourceRef makeTexture(ResourceRef parent, String file);
  public native ResourceRef makeRTTexture(int width, int height, int format);
  // Loads the target, waiting (cache) or queued (precache); 1 when it is loaded.
  public native int cache();
  public native int precache();
  public native int isLoaded();
  // A copy of the target, of this object's class.
  public native ResourceRef duplicate();
  public native void scaleMesh(float x, float y, float z);
  // A copy of the mesh with the named bones re-posed.
  public native ResourceRef duplicateMesh(java.util.BoneAssign[] bones);
  public native int hasAlpha();
  // The file the target was made from, null when it names none.
  public native String filename();
  // An empty node of the parent's type under the parent; the name is not used.
  public native ResourceRef create(ResourceRef parent, String name);
}
