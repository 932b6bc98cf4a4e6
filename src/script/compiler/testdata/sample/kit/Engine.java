package kit;

public class Engine extends Part {
  public float power;

  public Engine(int weight, float power) {
    super(weight, "engine");
    this.power = power;
  }

  public int score() { return super.score() + (int) (power * 2); }

  protected int bonus() { return super.bonus() + 4; }
}
