package java.game.parts;

import java.util.resource.GameRef;
import java.util.resource.RenderType;
import java.util.resource.ResourceRef;

// A car: its type is built by a subclass's static initialiser; its objects are made by
// createNativeInstance of that subclass. Speeds are in the units of System.setMeasure
// per hour, engine speeds in RPM.
public class Chassis extends GameRef {
  // What the engine's set-up of the car reads once a part is installed: not 0 holds the
  // set-up off; the engine model (none: the torque curve of the car's type).
  public int suspend_update;
  public DynoData dynodata;

  // Type construction, for the calling class.
  public static native void createTypeBegin();
  public static native void configureType(String line);
  public static native void configureVisual(RenderType type);
  public static native void configureVisual(RenderType type, float x, float y, float z);
  public static native void configureVisual(RenderType type, float x, float y, float z, float yaw, float pitch,
                                            float roll);
  public static native void createTypeEnd();

  // The car.
  public native float getTorque(float rpm, float unused);
  public native float getMass();
  public native java.lang.Vector3 getCM();
  public native java.lang.Vector3 getMin();
  public native java.lang.Vector3 getMax();
  public native float getMileage();
  public native float getRPM();
  public native float getSpeed();
  public native float getLateralG();
  public native float getLongitudinalG();
  public native float getTurboPressure();
  public native float getN2OTankLevel();
  public native float getSalaTemp(int index);
  public native int getRevLimiterState();
  public native float getRealSteeringAngle();
  public native int getGear();
  public native int getNitroState();
  public native int getWheels();
  public native float[] getInfoBlock();
  public native float getDiffLock(int index);
  public native float getDiffInput(int index);
  public native float[] getFFBactvalues();

  // Its wheels.
  public native float getWheelLoad(int wheel);
  public native float getWheelY(int wheel);
  public native float getWheelSlipA(int wheel);
  public native float getWheelSlipR(int wheel);
  public native float getWheelSlip(int wheel);
  public native float getWheelBeta(int wheel);
  public native float getWheelRollingR(int wheel);
  public native float getWheelAngVel(int wheel);
  public native int getWheelMaterial(int wheel);
  public native float getWheelPac(int wheel, int coefficient);
  public native float getWheelCamber(int wheel);
  public native java.lang.Vector3 getWheelPos(int wheel);
  public native String getWheelDamage(int wheel);
  public native void setWheelDamage(int wheel, String text);
  public native WheelRef getWheelInfo(int wheel);

  // Its parameters.
  public native void setTorque(float factor);
  public native void setNitro(float power, float minRpm);
  public native void setHornSFX(ResourceRef sound, float pitch, int slot);
  public native void setNitroSFX(ResourceRef sound, float unused);
  public native void setCooling(float base, float speed, float speedSquared);
  public native void setSfxExhaustMinVol(float volume);
  public native void setSteerWheelRadius(float radius);
  public native void setSteerWheel(float radius, float handHeight);
  public native void setAckermann(float factor);
  public native void setGearRatios(float[] ratios, float reverse, float finalDrive);
  public native void setTransmissionTimes(float a, float b, float c, float d, float e, float f);
  public native float setEngineInertia(float inertia);
  public native float setDrivetrainInertia(float inertia);
  public native void setEngineLoss(float table, float[] values);
  public native void setRevLimit(float limit, float further, float release, float second, float secondRelease);
  public native void setTurboParams(float[] table, int kind);
  public native void setExhaustParams(float a, float b);

  // Its instance.
  public native void setMileage(float mileage);
  public native void setDirtType(int index);
  public native void setSlipLogMode(int mode);
  public native void forceUpdate();
  public native void preCache();
  public native int setBuck(int part, int handle, float a, float b, float c, float d);
  public native SfxTable getSfxTable(int index);
  public native CarDifferential getDifferential(int index);
}
