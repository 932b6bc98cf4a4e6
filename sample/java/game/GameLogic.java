package java.game;

// Game rules that the engine answers.
public class GameLogic {
  // The index of the code word that the last typed keys spell, or -1.
  public static native int kismajomCheck(String[] words);
}
