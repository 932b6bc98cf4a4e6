package java.game.parts;

// The description of an engine and, after calcDyno, its figures: the engine model
// behind this object turns the description into torque and horsepower tables. The
// sample engine is a two-litre four with a short stroke.
public class DynoData {
  // The machine's slot: the engine model bound by newNative.
  int nativeRef;

  // The engine description (lengths in m, volumes in m^3, times as fractions of the cycle).
  float cylinders = 4;
  float bore = 0.086;
  float stroke = 0.086;
  float Vmin = 0.000055;
  float in_min = 0.005;
  float in_max = 0.8;
  float out_min = 0.005;
  float out_max = 0.8;
  float time_in_open = 0.001;
  float time_in_close = 0.25;
  float time_out_open = 0.75;
  float time_out_close = 0.99;
  float time_burn = 0.003;
  float RPM_limit = 7500;
  float time_spark_min = 0.48;
  float time_spark_inc = -0.05;
  float time_spark_RPM0 = 2000;
  float time_spark_RPM1 = 5000;
  float rpm_turbo_mul = 20;
  float rpm_turbo_opt = 85000;
  float rpm_turbo_range = 30000;
  float P_turbo_max = 0;
  float P_turbo_waste = 3;
  float mixture_H = 1000000;
  float mixture_ratio = 14;
  float max_air_consumption = 100;
  float max_fuel_consumption = 100;
  float intercooling = 1;
  float nitro_H = 1;
  float nitro_cooling = 1;
  // 0: the model's own limit from the mean piston speed.
  float maxRPM = 0;

  // Filled by calcDyno.
  float table_stepsize;
  float torque;
  float torque2;
  float[] torquetable;
  float[] HPtable;
  float[] torquetable2;
  float Displacement;
  float Compression;
  float maxTorque;
  float RPM_maxTorque;
  float maxHP;
  float RPM_maxHP;

  // What the car takes over at its engine set-up.
  float engine_inertia = 0.2;
  float starter_torque = 50;
  float engine_rpm_idle = 800;
  float engine_mass = 40;
  float[] ratio;
  int gears = 5;
  float rearend_ratio = 3.9;
  float ClutchF = 500;
  java.sound.SfxRef SFX_ignition;
  float sfx_starter_rpm = 200;
  float tank_nitro = 0;
  float consumption_nitro = 1;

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
