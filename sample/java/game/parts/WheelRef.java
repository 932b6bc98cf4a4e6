package java.game.parts;

import java.util.resource.ResourceRef;

// One wheel of a car, from Chassis.getWheelInfo; it answers nothing once its car is gone.
public class WheelRef {
  // The machine's slot: non-zero while the wheel is bound.
  int nativeRef;

  public native java.lang.Vector3 getPos();
  public native java.lang.Ypr getYpr();
  public native float getDrive();
  public native float getSteer();
  public native float getRadius();
  public native float getBrake();
  public native float getHBrake();
  public native ResourceRef getBone(int index);
  public native float getDamage();

  public native void setRadius(float radius);
  public native void setForce(float stiffness);
  public native void setDamping(float bump);
  public native void setDamping(float bump, float rebound);
  public native void setRestLen(float length);
  public native void setMinLen(float length);
  public native void setMaxLen(float length);
  public native void setCPatch(float shift, float angle, float offset, float side);
  public native void setArm(float length, float x, float y, float z, float ax, float ay, float az);
  public native void setHub(float distance, float x1, float y1, float z1, float x2, float y2, float z2, float x3,
                            float y3, float z3);
  public native void setInstantCenter(float x1, float y1, float z1, float x2, float y2, float z2);
  public native void setTorqueFactors(float a, float b, float c);
  public native void setOppWheel(int wheel);
  public native float setInertia(float inertia);
  public native void setWidth(float width);
  public native void setPos(java.lang.Vector3 offset);
  public native void setYpr(java.lang.Ypr angles);

  public native void setDrive(float drive);
  public native void setSteer(float steer);
  public native void setBrake(float brake);
  public native void setHBrake(float handbrake);
  public native void setEBD(float a, float b, float c);
  public native void setBearing(float bearing);
  public native void setTyre(float radius, float stiffness, float damping);
  public native void setMass(float mass);
  public native void setTyre(int number);
  public native void setFriction(float value);
  public native void setFrictn_x(float value);
  public native void setSliction(float value);
  public native void setStiffness(float value);
  public native void setMaxLoad(float value);
  public native void setLoadSmooth(float value);
  public native void setRollRes(float value);
  public native void setPacejka(int coefficient, float value);
  public native void setPacejka(int table, int coefficient, float value);
  public native void setPacejka(int table, int[] coefficients, float[] values);
  public native void setPacTable(int[] map);
}
