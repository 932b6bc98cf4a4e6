#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "platform/math.h"
#include "render/materials/material_param.h"

class C3DLow;
class KindProducts;
class ListedSteps;
struct ListedStep;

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
  class RequestList;

  explicit ShaderConstants(C3DLow& device);
  ~ShaderConstants();
  ShaderConstants(const ShaderConstants&) = delete;
  ShaderConstants& operator=(const ShaderConstants&) = delete;

  // Dropped when the queue is full.
  void Request(int32_t reg, int32_t kind) {
    listed_ = nullptr;
    if (vsRequestCount < kVSRegisters) vsRequests[vsRequestCount++] = {reg, kind};
  }
  void RequestPS(int32_t reg, int32_t kind) {
    listed_ = nullptr;
    if (psRequestCount < kPSRegisters) psRequests[psRequestCount++] = {reg, kind};
  }
  // Every request of the list, vertex then pixel, as one Request or RequestPS each.
  void Request(const RequestList& list);
  void SetVS(int32_t reg, float x, float y, float z, float w) {
    if (reg < 0 || reg >= kVSRegisters) return;
    put4(vsRegisters[reg], x, y, z, w);
    markVS(reg, 1);
  }
  void SetVSVec(int32_t reg, const float v[4]);
  // Words 2..5 of a colour parameter.
  void SetVSFromParam(int32_t reg, const MaterialParam& param);
  // (scaleU, 0.5 - (offsetU + 0.5) scaleU, scaleV, (offsetV - 0.5) scaleV + 0.5).
  void SetVSTexTransform(int32_t reg, const MaterialParam& t) {
    float su = t.scaleU(), sv = t.scaleV();
    SetVS(reg, su, 0.5f - (t.offsetU() + 0.5f) * su, sv, (t.offsetV() - 0.5f) * sv + 0.5f);
  }
  // (1, 0, 1, 0) into four registers when param is given; not marked dirty.
  void SetVSIdentityTransforms(int32_t reg, const MaterialParam* param);
  void SetPS(int32_t reg, float x, float y, float z, float w) {
    if (reg < 0 || reg >= kPSRegisters) return;
    put4(psRegisters[reg], x, y, z, w);
    markPS(reg, 1);
  }
  void SetPSVec(int32_t reg, const float v[4]);
  void SetPSFromParam(int32_t reg, const MaterialParam& param);

  // One kind into the bank from reg on, only what fits below the bank's count.
  void Compute(Bank bank, int32_t reg, int32_t kind);
  void Commit();
  void Upload();
  // What C3DLow::BeginMaterialPass does: empty queues and clean ranges.
  void BeginPass();
  void ClearRequests() {
    vsRequestCount = psRequestCount = 0;
    listed_ = nullptr;
  }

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
  static void put4(float (&r)[4], float x, float y, float z, float w) { r[0] = x, r[1] = y, r[2] = z, r[3] = w; }
  static void markRange(int32_t& lo, int32_t& hi, int32_t reg, int32_t n) {
    if (lo == -1) {
      lo = reg;
      hi = reg + n - 1;
      return;
    }
    lo = lo < reg ? lo : reg;
    hi = hi > reg + n - 1 ? hi : reg + n - 1;
  }
  void markVS(int32_t reg, int32_t n) { markRange(vsDirtyMin, vsDirtyMax, reg, n); }
  void markPS(int32_t reg, int32_t n) { markRange(psDirtyMin, psDirtyMax, reg, n); }
  void computeQueue(Bank bank, const QueuedRequest* queue, int32_t count, uint32_t bits);
  // Appends what fits below the queue's length.
  static void append(QueuedRequest* queue, int32_t& count, int32_t most, const QueuedRequest* from, int32_t n);
  void prepareSteps(const RequestList& list);
  // The steps of one bank, with the span of its fixed-size requests.
  void computeSteps(Bank bank, ListedStep* step, ListedStep* end, int32_t lo, int32_t hi);
  // Computes one kind into the bank from reg on: the count of registers written.
  int32_t evaluate(Bank bank, int32_t reg, int32_t kind);

  C3DLow& device_;
  std::unique_ptr<KindProducts> products_;
  // The list the queues hold and nothing else, or null.
  const RequestList* listed_ = nullptr;
  std::unique_ptr<ListedSteps> steps_;
};

// The requests a pass makes together, made once. While the queues hold one list alone,
// a commit after BeginMaterial computes its kinds without the checks of single
// requests: the registers the fixed-size kinds write are known from the list, and
// each request's kind and registers are found once for the list last committed.
class ShaderConstants::RequestList {
public:
  static constexpr int kMost = 16;
  RequestList(std::span<const QueuedRequest> vs, std::span<const QueuedRequest> ps);

private:
  friend class ShaderConstants;
  struct Bank {
    QueuedRequest requests[kMost] = {};
    int32_t count = 0;
    // Bit i: request i is computed as a single request is (its count of registers is
    // known only when computed, it writes none, or its register is negative).
    uint32_t varying = 0;
    // The registers the other requests write.
    int32_t lo = -1, hi = -2;
  };
  static Bank bankOf(std::span<const QueuedRequest> requests);
  Bank vs_, ps_;
  // Unique to the list's requests: a commit keeps what it found of the last list.
  uint64_t id_;
};
