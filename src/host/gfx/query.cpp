/*
 * Tracks one query from Issue to its answer and caches the value the backend gives. An accepted
 * END starts a fresh wait, and GetData then polls: first it uses up the held polls, then it asks
 * the raster until a result is there.
 */
#include "host/gfx/query.h"

#include <cstring>

#include "host/gfx/device.h"

namespace host::gfx {

Query::Query(Device& device, QueryType type, const Site& site)
    : device_(device), type_(type), site_(site) {
  // The reference keeps the device alive as long as the query, which the destructor relies on. It
  // gives the reference back last, as that may be the final one.
  device_.AddRef();
}

Query::~Query() {
  device_.raster().queryDestroyed(*this);
  unlink();
  device_.Release();
}

Result Query::Issue(uint32_t flags) {
  if (!device_.onDeviceThread("Issue")) return D3DERR_INVALIDCALL;
  bool begin = (flags & D3DISSUE_BEGIN) != 0, end = (flags & D3DISSUE_END) != 0;
  // Equality refuses both flags together as well as neither. Event queries take only END.
  if (begin == end || (begin && type_ == D3DQUERYTYPE_EVENT)) {
    device_.log().add("Issue refused: " + describeSite("Query", site_) + ": bad flags");
    return D3DERR_INVALIDCALL;
  }
  if (begin) {
    begun_ = true;
    ended_ = answered_ = false;
  } else {
    ended_ = true;
    answered_ = false;
    // The count is reloaded at each END. With a hold of 2, two GetData calls answer S_FALSE and
    // the third asks the backend.
    heldPolls_ = device_.queryHold();
  }
  device_.raster().issue(*this, flags);
  return D3D_OK;
}

Result Query::GetData(void* data, uint32_t size, uint32_t) {
  if (!device_.onDeviceThread("GetData")) return D3DERR_INVALIDCALL;
  if (data && size < sizeof(uint32_t)) {
    device_.log().add("GetData refused: " + describeSite("Query", site_) + ": size too small");
    return D3DERR_INVALIDCALL;
  }
  if (device_.lost()) return D3DERR_DEVICELOST;
  if (!ended_) return S_FALSE;
  if (!answered_) {
    if (heldPolls_ > 0) {
      --heldPolls_;
      return S_FALSE;
    }
    if (!device_.raster().result(*this, &value_)) return S_FALSE;
    answered_ = true;
  }
  // Null data still polls and uses up a held poll; only the copy is skipped.
  if (data) std::memcpy(data, &value_, sizeof value_);
  return D3D_OK;
}

}  // namespace host::gfx
