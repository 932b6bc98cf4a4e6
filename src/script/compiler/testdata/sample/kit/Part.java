package kit;

public class Part implements Scored {
  public static int count;
  protected int weight;
  public String label;

  public Part(int weight, String label) {
    this.weight = weight;
    this.label = label;
    count++;
  }

  public int score() { return weight; }

  protected int bonus() { return 1; }

  public static int total(Scored[] all) {
    int t = 0;
    for (int i = 0; i < all.length; i++) t += all[i].score();
    return t;
  }
}
