#pragma once
#include <cstdint>
#include <memory>

#include "platform/math.h"

class C3DLow;
class KindProducts;
struct MaterialParam;

// What SetInstanceList receives for render mode 2, per instance.
struct InstanceRecord {
  Mat44 matrix;
  int32_t id;
  float scalars[2];
  // 3 channels of 4 order-2 coefficients; null: the ambient lighting.
  const float* sh;
};

// The shadow of the shader float constants and what changed in it. Techniques set
// registers and queue computed kinds per pass; every draw commits, which computes
// the kinds whose device state changed and uploads one dirty span per bank.
class ShaderConstants {
public:
  static constexpr int kVSRegisters = 192;
  static constexpr int kPSRegisters = 32;
  static constexpr int kKindCount = 30;
  enum class Bank { Vertex, Pixel };
  struct QueuedRequest {
    int32_t reg, kind;
  };

  explicit ShaderConstants(C3DLow& device);
  ~ShaderConstants();
  ShaderConstants(const ShaderConstants&) = delete;
  ShaderConstants& operator=(const ShaderConstants&) = delete;

  // Dropped when the queue is full.
  void Request(int32_t reg, int32_t kind);
  void RequestPS(int32_t reg, int32_t kind);
  void SetVS(int32_t reg, float x, float y, float z, float w);
  void SetVSVec(int32_t reg, const float v[4]);
  // Words 2..5 of a colour parameter.
  void SetVSFromParam(int32_t reg, const MaterialParam& param);
  // (scaleU, 0.5 - (offsetU + 0.5) scaleU, scaleV, (offsetV - 0.5) scaleV + 0.5).
  void SetVSTexTransform(int32_t reg, const MaterialParam& texture);
  // (1, 0, 1, 0) into four registers when param is given; not marked dirty.
  void SetVSIdentityTransforms(int32_t reg, const MaterialParam* param);
  void SetPS(int32_t reg, float x, float y, float z, float w);
  void SetPSVec(int32_t reg, const float v[4]);
  void SetPSFromParam(int32_t reg, const MaterialParam& param);

  // One kind into the bank from reg on, only what fits below the bank's count.
  void Compute(Bank bank, int32_t reg, int32_t kind);
  void Commit();
  void Upload();
  // What C3DLow::BeginMaterialPass does: empty queues and clean ranges.
  void BeginPass();
  void ClearRequests() { vsRequestCount = psRequestCount = 0; }

  // The device-state bits a kind depends on (all of them for "always").
  static uint32_t KindDependencies(int32_t kind);
  // Registers written per entry (kinds 6, 24) or in all.
  static int32_t KindRegisters(int32_t kind);

  int32_t vsRegisterCount;
  int32_t psRegisterCount = kPSRegisters;
  int32_t vsDirtyMin = -1, vsDirtyMax = -2;
  int32_t psDirtyMin = -1, psDirtyMax = -2;
  QueuedRequest vsRequests[kVSRegisters] = {};
  QueuedRequest psRequests[kPSRegisters] = {};
  int32_t vsRequestCount = 0, psRequestCount = 0;
  float vsRegisters[kVSRegisters][4] = {};
  float psRegisters[kPSRegisters][4] = {};

private:
  void markVS(int32_t reg, int32_t n);
  void markPS(int32_t reg, int32_t n);
  void computeQueue(Bank bank, const QueuedRequest* queue, int32_t count, uint32_t bits);
  // Computes one kind into the bank from reg on and marks what it wrote: the count.
  int32_t evaluate(Bank bank, int32_t reg, int32_t kind);

  C3DLow& device_;
  std::unique_ptr<KindProducts> products_;
};
