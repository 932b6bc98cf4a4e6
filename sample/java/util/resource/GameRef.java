package java.util.resource;

// A script's handle to a game object or a game type; the base of the script kinds.
public class GameRef extends ResourceRef {
}
