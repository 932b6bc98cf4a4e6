package java.lang;

// A placement for the renderer: scale, then rotation, then position.
public class Matrix {
  // The machine's slot: non-zero while the engine's matrix is bound to this object.
  int nativeRef;

  public Matrix() { newNative(); }

  public native void newNative();
  public native void finalize();
  // The matrix itself; unchanged when a part is missing.
  public native Matrix set(Vector3 position, Vector3 scale, Ypr orientation);
}
