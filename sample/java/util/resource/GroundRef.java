package java.util.resource;

// A script's handle to the ground of a world.
public class GroundRef extends ResourceRef {
}
