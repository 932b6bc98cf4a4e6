package java.util;

// A block of bytes kept by the engine, loaded from and saved to files whole.
public class MemBuffer {
  // The machine's slot: non-zero while the engine's block is bound to this object.
  int nativeBlock;
  // The bytes in use: set here and by load; save writes no more than the block holds.
  public int size;

  public MemBuffer() {}
  public MemBuffer(int size) {
    this.size = size;
    newNative(size);
  }

  public native void newNative(int size);
  public native void finalize();
  public native int load(String file);
  public native int save(String file);
}
