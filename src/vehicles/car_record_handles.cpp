/*
 * Hands out numbers that stand for a car's wheel, sound table or differential, and turns them back
 * into the record. A binding stores the car object's id and the record's index; a lookup checks
 * through the resource engine that the object still holds that car, then resolves the index anew.
 * Each of the three record types has one table, created on first use. Script objects carry the
 * number in their native box, written and read by the two functions at the end.
 */
#include "vehicles/car_record_handles.h"

#include <algorithm>

#include "game/game_nodes.h"
#include "script/java_machine.h"
#include "vehicles/vehicle_instances.h"

template <class Record>
uint32_t CarRecordHandles<Record>::bind(CarInstance& car, int32_t index) {
  res::ResourceNode* node = car.object.target();
  if (!node || !resolve_(car, index)) return 0;
  // The object id is compared too, because a new car may be allocated at the address of one that
  // is gone.
  for (const auto& b : bindings_)
    if (b->car == &car && b->index == index && b->object == node->id()) return b->handle;
  sweep();
  // The handle table is given this address, so the binding lives on the heap, where growth of the
  // vector does not move it.
  auto binding = std::make_unique<Binding>(Binding{node->id(), &car, index, 0});
  binding->handle = handles_.enter(binding.get());
  if (!binding->handle) return 0;
  bindings_.push_back(std::move(binding));
  return bindings_.back()->handle;
}

template <class Record>
Record* CarRecordHandles<Record>::find(uint32_t handle) const {
  const Binding* binding = handles_.find(handle);
  CarInstance* car = binding ? liveCar(*binding) : nullptr;
  return car ? resolve_(*car, binding->index) : nullptr;
}

template <class Record>
CarInstance* CarRecordHandles<Record>::liveCar(const Binding& binding) const {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  CarInstance* car = engine ? instanceOf<CarInstance>(engine->findNode(binding.object)) : nullptr;
  // The stored car pointer may be stale, so it is compared and never followed.
  return car == binding.car ? car : nullptr;
}

template <class Record>
void CarRecordHandles<Record>::sweep() {
  if (bindings_.size() < sweepAt_) return;
  std::erase_if(bindings_, [this](const std::unique_ptr<Binding>& b) {
    if (liveCar(*b)) return false;
    // The handle goes first, while the binding it points to still exists.
    handles_.remove(b->handle);
    return true;
  });
  // With 50 bindings left the next sweep waits for 100; with 10 left it waits for the minimum of
  // 64.
  sweepAt_ = std::max<size_t>(64, bindings_.size() * 2);
}

template class CarRecordHandles<WheelState>;
template class CarRecordHandles<SfxTable>;
template class CarRecordHandles<Differential>;

namespace {

WheelState* wheelOf(CarInstance& car, int32_t index) {
  return index >= 0 && index < car.wheelCount ? &car.wheels[index] : nullptr;
}

SfxTable* sfxTableOf(CarInstance& car, int32_t index) {
  CarParams* p = car.params;
  if (!p) return nullptr;
  SfxTable* tables[] = {&p->engineUp, &p->engineDown, &p->exhaust, &p->impacts};
  return index >= 0 && index < 4 ? tables[index] : nullptr;
}

// Axles 0 to 3; the centre differential is number 4.
Differential* differentialOf(CarInstance& car, int32_t index) {
  CarParams* p = car.params;
  if (!p || index < 0 || index > kAxleDifferentials) return nullptr;
  return index == kAxleDifferentials ? &p->centre : &p->axles[index];
}

}  // namespace

CarRecordHandles<WheelState>& wheelHandles() {
  static CarRecordHandles<WheelState> handles(wheelOf);
  return handles;
}
CarRecordHandles<SfxTable>& sfxTableHandles() {
  static CarRecordHandles<SfxTable> handles(sfxTableOf);
  return handles;
}
CarRecordHandles<Differential>& differentialHandles() {
  static CarRecordHandles<Differential> handles(differentialOf);
  return handles;
}

script::Ref newRecordObject(script::CallInfo* call, const char* className, uint32_t tag, uint32_t handle) {
  script::Class* cls = handle ? call->machine->findClass(className, true) : nullptr;
  if (!cls) return 0;
  script::Ref object = cls->newInstance();
  call->machine->setNative(object, tag, reinterpret_cast<void*>(uintptr_t(handle)));
  return object;
}

uint32_t recordHandleOf(script::CallInfo* call, script::Ref self, uint32_t tag) {
  return uint32_t(reinterpret_cast<uintptr_t>(call->machine->getNative(self, tag)));
}
