package java.sound;

import java.util.resource.ResourceRef;

// A script's handle to a sound resource.
public class SfxRef extends ResourceRef {
}
