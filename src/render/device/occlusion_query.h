#pragma once
#include <cstdint>

namespace host::gfx {
class Query;
}  // namespace host::gfx

class C3DLow;

// One device occlusion query lent to a measurement. Holders sit in one of the
// device layer's two lists (in use, free), each a ring around a sentinel; a holder
// keeps its query while it moves between them and survives a Reset, when only its
// query is released and made again.
struct QueryHolder {
  host::gfx::Query* query = nullptr;
  QueryHolder* next = this;
  QueryHolder* previous = this;
  // Made again after a Reset: the query holds no measurement of its object.
  bool remade = false;

  QueryHolder() = default;
  QueryHolder(const QueryHolder&) = delete;
  QueryHolder& operator=(const QueryHolder&) = delete;
  // Unlinks the holder and releases its query.
  ~QueryHolder();
  void Unlink();
  // Links the holder right after the sentinel.
  void LinkFirst(QueryHolder& sentinel);
  void ReleaseQuery();
  bool empty() const { return next == this; }
};

// Whether one object was visible when it was last measured, asked every frame without
// waiting for the GPU: a measurement brackets a draw (Begin, End), its pixel count is
// read frames later and then trusted for a while. Made by C3DLow::CreateOcclusionQuery,
// freed by its owner.
class C3DLowOcclusionQuery {
public:
  // Pixels that stand for a visible object.
  static constexpr uint32_t kVisiblePixels = 5;

  C3DLowOcclusionQuery(C3DLow& low, int retest);
  ~C3DLowOcclusionQuery();
  C3DLowOcclusionQuery(const C3DLowOcclusionQuery&) = delete;
  C3DLowOcclusionQuery& operator=(const C3DLowOcclusionQuery&) = delete;

  // 1 when the caller draws (measured when a holder was free), 0 when it draws
  // without measuring: a measurement is in flight or the wait has not run out.
  int Begin();
  void End();
  int IsVisible();
  // Takes a finished result, never waiting for one.
  void Poll();

  QueryHolder* holder = nullptr;
  uint32_t pixels = kVisiblePixels;
  int32_t retest;
  int32_t issued = 0;
  uint32_t stamp = 0;
  int32_t wait = 0;
  C3DLowOcclusionQuery* next = nullptr;

private:
  void returnHolder();

  C3DLow& low_;
};
