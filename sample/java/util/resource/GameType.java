package java.util.resource;

// A script's handle to a game type, of which GameRef.create makes objects.
public class GameType extends ResourceRef {
}
