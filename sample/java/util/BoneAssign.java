package java.util;

// A bone of a mesh copy and the matrix it takes (ResourceRef.duplicateMesh).
public class BoneAssign {
  public String boneName;
  public java.lang.Matrix matrix;

  public BoneAssign(String boneName, java.lang.Matrix matrix) {
    this.boneName = boneName;
    this.matrix = matrix;
  }
}
