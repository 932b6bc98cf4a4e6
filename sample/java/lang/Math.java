package java.lang;

public class Math {
  // The engine's generator: 0 <= random () < 1.
  public static native float random();
  public static native float sqrt(float x);
  public static native float sin(float radians);
  public static native float cos(float radians);
  // Seeds the generator from the clock, or with the seed.
  public static native void randomize();
  public static native void setrandseed(int seed);
}
