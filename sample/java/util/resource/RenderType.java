package java.util.resource;

// A script's handle to a render type.
public class RenderType extends ResourceRef {
  // A copy of the render type.
  public native RenderType duplicate();
}
