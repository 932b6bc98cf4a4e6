package java.io;

import java.util.MemBuffer;
import java.util.resource.ResourceRef;

// A file of the scripts, inside the working folder: text (modes 2 and 3), raw (4 and 5)
// or data (0 and 1); odd modes write. The engine keeps the open file in the native box.
public class File {
  // The machine's slot: non-zero while the engine's file is bound to this object.
  int nativeFile;
  public String name;

  public File() {}
  public File(String name) { this.name = name; }

  // The engine does not close a collected file: this gives its handle back (and a data
  // file being written its tables).
  public void finalize() {
    close();
    super.finalize();
  }

  public native int open(int mode);
  public native void close();
  public native int write(int value);
  public native int write(float value);
  public native int write(String text);
  public native int write(ResourceRef resource);
  public native int write(MemBuffer buffer);
  public native int readInt();
  public native float readFloat();
  public native int readResID();
  public native String readString();
  // The whole file in a new buffer.
  public native MemBuffer read();

  public static native int delete(String path);
  public static native int copy(String from, String to);
  public static native int move(String from, String to);
  public static native int exists(String path);
}
