// The natives of java.game.parts.CarDifferential: one differential of a car's parameter
// record, reached by its checked handle.
#include <algorithm>
#include <cmath>

#include "platform/messages.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"
#include "vehicles/car_record_handles.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/vehicle_records.h"

using script::CallInfo;
using script::Ref;
using script::vmBitsFloat;

namespace {

// Reads the receiver first and then the arguments in the order of the pointers given, so that
// order must match the script signature. Callers have to test the result for null.
template <class... Words>
Differential* differentialCall(CallInfo* call, Words*... words) {
  Ref self = 0;
  call->getArgs(&self, words...);
  return differentialHandles().find(recordHandleOf(call, self, kNativeCarDifferential));
}

// Both signatures: the shorter leaves the split at its default.
uint32_t set(CallInfo* call) {
  uint32_t kind = 0, coast = 0, power = 0, split = script::vmFloatBits(0.5f);
  Differential* d = differentialCall(call, &kind, &coast, &power, &split);
  if (!d) return 0;
  d->kind = int32_t(kind);
  // Only the size of the limits counts, not the sign passed in: 0.3 and -0.3 both store a coast
  // limit of -0.3, and the power limit is never negative.
  d->coastLimit = -std::fabs(vmBitsFloat(coast));
  d->powerLimit = std::fabs(vmBitsFloat(power));
  d->split = vmBitsFloat(split);
  return 0;
}

// Curves other than 0 to 2 are not there to fill.
uint32_t setTable(CallInfo* call) {
  uint32_t curve = 0;
  Ref xs = 0, ys = 0;
  Differential* d = differentialCall(call, &curve, &xs, &ys);
  // The curve number is unsigned, so a script's -1 arrives as 4294967295 and is refused by the
  // same test.
  if (!d || curve > 2) return 0;
  const int32_t nx = scriptArrayLength(call, xs), ny = scriptArrayLength(call, ys);
  if (nx < 0 || ny < 0) return 0;
  // Extra xs are dropped, but every y needs its x: 5 xs with 3 ys pass, 3 with 5 are fatal.
  if (nx < ny) RLFatal("inconsistent Differential array sizes! (%d,%d)", nx, ny);
  const int32_t n = std::min(ny, kMaxDiffPoints);
  for (int32_t i = 0; i < n; ++i)
    d->curves[curve][i] = {script::vm_get_array_float(xs, i), script::vm_get_array_float(ys, i)};
  d->counts[curve] = n;
  return 0;
}

// Both forms of set share one function.
constexpr script::NativeRow kDifferentialRows[] = {
    {kCarDifferentialClass, "set", "(IFF)V", set},
    {kCarDifferentialClass, "set", "(IFFF)V", set},
    {kCarDifferentialClass, "setTable", "(I[F[F)V", setTable},
};

}  // namespace

void registerCarDifferentialRows(script::JavaMachine& machine) { script::registerRows(machine, kDifferentialRows); }
