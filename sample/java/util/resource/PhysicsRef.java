package java.util.resource;

// A script's handle to a physics instance.
public class PhysicsRef extends ResourceRef {
}
