#pragma once
#include <cstdint>

namespace host::gfx {

// Reference counting as the engine expects of every device object: creation hands
// out one reference, Release answers the count left and destroys the object at 0.
// An object that lives inside another (a texture's level surfaces) counts on its
// container instead, so that a level held by the engine keeps its texture alive.
class Unknown {
public:
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;

  uint32_t AddRef();
  uint32_t Release();
  // The count held, on the container for a part.
  uint32_t references() const { return container_ ? container_->references() : references_; }

protected:
  Unknown() = default;
  explicit Unknown(Unknown* container) : container_(container) {}
  virtual ~Unknown() = default;

private:
  Unknown* container_ = nullptr;
  uint32_t references_ = 1;
};

}  // namespace host::gfx
