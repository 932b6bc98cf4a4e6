package java.game.parts;

// The description of an engine and, after calcDyno, its figures: the engine model
// behind this object turns the description into torque and horsepower tables. The
// sample engine is a two-litre four with a short stroke.
public class DynoData {
  // The machine's slot: the engine model bound by newNative.
  int nativeRef;

  // The engine description (lengths in m, volumes in m^3, times as fractions of the cycle).
  public float cylinders = 4;
  public float bore = 0.086;
  public float stroke = 0.086;
  public float Vmin = 0.000055;
  public float in_min = 0.005;
  public float in_max = 0.8;
  public float out_min = 0.005;
  public float out_max = 0.8;
  public float time_in_open = 0.001;
  public float time_in_close = 0.25;
  public float time_out_open = 0.75;
  public float time_out_close = 0.99;
  public float time_burn = 0.003;
  public float RPM_limit = 7500;
  public float time_spark_min = 0.48;
  public float time_spark_inc = -0.05;
  public float time_spark_RPM0 = 2000;
  public float time_spark_RPM1 = 5000;
  public float rpm_turbo_mul = 20;
  public float rpm_turbo_opt = 85000;
  public float rpm_turbo_range = 30000;
  public float P_turbo_max = 0;
  public float P_turbo_waste = 3;
  public float mixture_H = 1000000;
  public float mixture_ratio = 14;
  public float max_air_consumption = 100;
  public float max_fuel_consumption = 100;
  public float intercooling = 1;
  public float nitro_H = 1;
  public float nitro_cooling = 1;
  // 0: the model's own limit from the mean piston speed.
  public float maxRPM = 0;

  // Filled by calcDyno.
  public float table_stepsize;
  public float torque;
  public float torque2;
  public float[] torquetable;
  public float[] HPtable;
  public float[] torquetable2;
  public float Displacement;
  public float Compression;
  public float maxTorque;
  public float RPM_maxTorque;
  public float maxHP;
  public float RPM_maxHP;

  // What the car takes over at its engine set-up.
  public float engine_inertia = 0.2;
  public float starter_torque = 50;
  public float engine_rpm_idle = 800;
  public float engine_mass = 40;
  public float[] ratio;
  public int gears = 5;
  public float rearend_ratio = 3.9;
  public float ClutchF = 500;
  public java.sound.SfxRef SFX_ignition;
  public float sfx_starter_rpm = 200;
  public float tank_nitro = 0;
  public float consumption_nitro = 1;

  public DynoData() { newNative(); }
  public void finalize() {
    deleteNative();
    super.finalize();
  }

  public native void newNative();
  public native void deleteNative();
  public native float calcDyno(float entries);
  public native float getTorque(float rpm, float unused);
  public native float getHP(float rpm, float unused);
  public native void setTorques(int table, float maxRPM, float[] torques);
  public native void setTorques(int table, float[] rpms, float[] torques);
}
