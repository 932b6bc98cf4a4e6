package java.util.resource;

// A script's handle to a render instance.
public class RenderRef extends ResourceRef {
}
