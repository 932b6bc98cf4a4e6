package kit;

public interface Scored {
  int score();
}
