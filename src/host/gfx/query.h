#pragma once
#include "host/gfx/constants.h"
#include "host/gfx/resource.h"
#include "host/gfx/unknown.h"
#include "platform/intrusive_list.h"

namespace host::gfx {

class Device;

// An occlusion or event query. Its result is asked of the backend once the query
// has ended; the device's hold hook can keep any result "not ready" for some polls.
// Queries live in the default pool: a live query makes Reset fail.
class Query final : public Unknown, public IntrusiveListNode {
public:
  QueryType GetType() const { return type_; }
  uint32_t GetDataSize() const { return sizeof(uint32_t); }
  Result Issue(uint32_t flags);
  // OK with the result, S_FALSE while it is not there, DEVICELOST on a lost device.
  Result GetData(void* data, uint32_t size, uint32_t flags);

  const Site& site() const { return site_; }

private:
  friend class Device;
  Query(Device& device, QueryType type, const Site& site);
  ~Query() override;

  Device& device_;
  QueryType type_;
  Site site_;
  bool begun_ = false;
  bool ended_ = false;
  bool answered_ = false;
  uint32_t heldPolls_ = 0;
  uint32_t value_ = 0;
};

}  // namespace host::gfx
