/*
 * Implements the natives behind the script's Vector3, Ypr and Matrix classes. A native fetches its
 * argument references from the call, copies the objects' floats into the engine's math types and
 * computes there; the result goes back into the receiver, into a new script object or out as the
 * bits of a float. Matrix differs in that its numbers live in a Mat44 on the heap, attached to the
 * script object from newNative until finalize. The tables at the end tie script names and
 * descriptors to the functions, and the register functions hand them to a machine.
 */
#include <cmath>

#include "platform/math.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/engine_packages.h"

namespace script {

namespace {

// A null argument gives the neutral result: the receiver unchanged, 0, or nothing.

bool vectorOf(Ref object, Vec3& out) {
  // On failure out keeps what the caller put there, so callers that ignore the answer must give it
  // a value first.
  float v[3];
  if (!readVector3(object, v)) return false;
  out = Vec3::make(v[0], v[1], v[2]);
  return true;
}

// Fills out with the rotation for the three angles; on a failed read out is not touched and must
// not be used unless the caller set it before.
bool rotationOf(Ref ypr, Mat34& out) {
  float a[3];
  if (!readYpr(ypr, a)) return false;
  out.fromYprValues(a[0], a[1], a[2]);
  return true;
}

void store(Ref object, const Vec3& v) { vm_set_vector3(v.x, v.y, v.z, object); }

// ---- java.lang.Vector3 ----

Ref vectorSelf(CallInfo* call, Vec3& v) {
  Ref self = 0;
  call->getArgs(&self);
  // The answer is ignored: the callers pass a zeroed v, so an unreadable receiver counts as the
  // zero vector.
  vectorOf(self, v);
  return self;
}

uint32_t vectorToYpr(CallInfo* call) {
  Vec3 v{}, angles{};
  vectorSelf(call, v);
  angles.yprFromDirection(v);
  return newYpr(*call->machine, angles.x, angles.y, angles.z);
}

// In place by a rotation; a null rotation leaves the vector as it is.
Ref rotateBy(Ref self, bool haveRotation, const Mat34& r) {
  Vec3 v{};
  if (haveRotation && vectorOf(self, v)) store(self, r.rotate(v));
  // The receiver itself is returned, changed or not, so script calls can be chained.
  return self;
}

uint32_t vectorRotateYpr(CallInfo* call) {
  Ref self = 0, ypr = 0;
  call->getArgs(&self, &ypr);
  Mat34 r;
  // r goes in by reference, so it is filled by the time rotateBy's body runs, whatever the order
  // of the arguments. If the read failed, r holds no value and rotateBy does not look at it.
  return rotateBy(self, rotationOf(ypr, r), r);
}

uint32_t vectorRotateAxis(CallInfo* call) {
  Ref self = 0, axisObject = 0;
  uint32_t angle = 0;
  call->getArgs(&self, &axisObject, &angle);
  Vec3 axis{};
  // Starts as the identity because an axis too short to normalise leaves the matrix as it was, and
  // the vector must then stay unchanged.
  Mat34 r = Mat34::identity();
  bool haveAxis = vectorOf(axisObject, axis);
  if (haveAxis) r.fromAxisAngle(axis.x, axis.y, axis.z, vmBitsFloat(angle));
  return rotateBy(self, haveAxis, r);
}

uint32_t vectorLength(CallInfo* call) {
  Vec3 v{};
  vectorSelf(call, v);
  return vmFloatBits(length(v));
}

uint32_t vectorSqrLength(CallInfo* call) {
  Vec3 v{};
  vectorSelf(call, v);
  return vmFloatBits(lengthSq(v));
}

uint32_t vectorDistance(CallInfo* call) {
  Ref self = 0, other = 0;
  call->getArgs(&self, &other);
  Vec3 a{}, b{};
  if (!vectorOf(self, a) || !vectorOf(other, b)) return vmFloatBits(0.0f);
  // From (1, 2, 3) to (4, 6, 3) the difference is 3, 4, 0 and the distance 5.
  return vmFloatBits(length(a - b));
}

uint32_t vectorNormalize(CallInfo* call) {
  Vec3 v{};
  Ref self = vectorSelf(call, v);
  float l = length(v);
  // The length test keeps a zero vector from being divided by 0; it stays zero. (3, 0, 4) has
  // length 5 and becomes (0.6, 0, 0.8).
  if (self && l > 0.0f) store(self, v * (1.0f / l));
  return 0;
}

// ---- java.lang.Ypr ----

// The direction the angles face: R (0, 0, -1).
uint32_t yprToVector3(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // The identity stands in when the angles cannot be read, which gives the direction (0, 0, -1).
  Mat34 r = Mat34::identity();
  rotationOf(self, r);
  Vec3 d = r.rotate(Vec3::make(0.0f, 0.0f, -1.0f));
  return newVector3(*call->machine, d.x, d.y, d.z);
}

uint32_t yprMul(CallInfo* call) {
  Ref self = 0, other = 0;
  call->getArgs(&self, &other);
  Mat34 mine, theirs;
  // Both rotations are read before anything is written, so a null argument leaves the receiver's
  // angles alone.
  if (!rotationOf(self, mine) || !rotationOf(other, theirs)) return 0;
  Vec3 angles{};
  // The turns are combined as matrices and the angles taken from the product, since in general
  // angles do not simply add up; two pure yaws of 0.25 and 0.5 do give 0.75.
  angles.yprFromMat34(mine.preMultiply(theirs));
  vm_set_ypr(angles.x, angles.y, angles.z, self);
  return 0;
}

// ---- java.lang.Matrix ----

Mat44* matrixOf(CallInfo* call, Ref self) { return nativeOf<Mat44>(call, self, kNativeMatrix); }

uint32_t matrixNew(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // A repeated call keeps the matrix already attached, which would otherwise leak. The new one is
  // all zeros until set fills it, and belongs to the script object until matrixFinalize deletes
  // it.
  if (self && !matrixOf(call, self)) call->machine->setNative(self, kNativeMatrix, &(new Mat44)->zero());
  return 0;
}

uint32_t matrixFinalize(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  Mat44* matrix = matrixOf(call, self);
  if (!matrix) return 0;
  // Detached before the delete, so the object does not hold a dangling pointer and a second
  // finalize finds nothing to do.
  call->machine->setNative(self, kNativeMatrix, nullptr);
  delete matrix;
  return 0;
}

// M = diag (scale) R (orientation): row i of R times the i-th scale; then the
// device matrix of M at the position.
uint32_t matrixSet(CallInfo* call) {
  Ref self = 0, positionObject = 0, scaleObject = 0, orientation = 0;
  call->getArgs(&self, &positionObject, &scaleObject, &orientation);
  Mat44* matrix = matrixOf(call, self);
  Vec3 position{}, scale{};
  Mat34 m;
  // All inputs are checked before the first write: one null leaves the old matrix whole, not
  // partly changed.
  if (!matrix || !vectorOf(positionObject, position) || !vectorOf(scaleObject, scale) || !rotationOf(orientation, m))
    return self;
  const float s[3] = {scale.x, scale.y, scale.z};
  // With scale (2, 3, 4), row 0 is doubled, row 1 tripled and row 2 multiplied by 4.
  for (int i = 0; i < 3; ++i) m.setRow(i, m.getRow(i) * s[i]);
  matrix->fromRotPos(m, position);
  return self;
}

constexpr const char* kVector3 = "java.lang.Vector3";
constexpr const char* kYpr = "java.lang.Ypr";
constexpr const char* kMatrix = "java.lang.Matrix";

// The two rotate rows share a name and differ in their descriptors alone, so these must match the
// script declarations exactly.
constexpr NativeRow kVector3Natives[] = {
    {kVector3, "toYpr", "()Ljava.lang.Ypr;", vectorToYpr},
    {kVector3, "rotate", "(Ljava.lang.Ypr;)Ljava.lang.Vector3;", vectorRotateYpr},
    {kVector3, "rotate", "(Ljava.lang.Vector3;F)Ljava.lang.Vector3;", vectorRotateAxis},
    {kVector3, "length", "()F", vectorLength},
    {kVector3, "sqrlength", "()F", vectorSqrLength},
    {kVector3, "distance", "(Ljava.lang.Vector3;)F", vectorDistance},
    {kVector3, "normalize", "()V", vectorNormalize},
};

constexpr NativeRow kYprNatives[] = {
    {kYpr, "toVector3", "()Ljava.lang.Vector3;", yprToVector3},
    {kYpr, "mul", "(Ljava.lang.Ypr;)V", yprMul},
};

constexpr NativeRow kMatrixNatives[] = {
    {kMatrix, "newNative", "()V", matrixNew},
    {kMatrix, "finalize", "()V", matrixFinalize},
    {kMatrix, "set", "(Ljava.lang.Vector3;Ljava.lang.Vector3;Ljava.lang.Ypr;)Ljava.lang.Matrix;", matrixSet},
};

}  // namespace

void vm_register_vector3(JavaMachine& machine) { registerRows(machine, kVector3Natives); }
void vm_register_ypr(JavaMachine& machine) { registerRows(machine, kYprNatives); }
void vm_register_matrix(JavaMachine& machine) { registerRows(machine, kMatrixNatives); }

}  // namespace script
