package java.io;

// Lists the entries of a folder matching a mask; flags 0 files and folders, 1 files
// only, 2 folders only ("." and ".." never come back).
public class FindFile {
  public int handle = -1;
  public int flags;

  public FindFile() {}
  public void finalize() {
    close();
    super.finalize();
  }

  public native String first(String mask, int flags);
  public native String next();
  public native void close();
}
