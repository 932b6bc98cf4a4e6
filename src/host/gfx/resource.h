#pragma once
#include <cstddef>
#include <memory>
#include <source_location>
#include <string>

#include "host/gfx/constants.h"
#include "host/gfx/unknown.h"
#include "platform/intrusive_list.h"

namespace host::gfx {

class Device;

// Where the engine created a device object: refusals name it.
using Site = std::source_location;

// Storage of one resource, allocated once at creation; locks hand out pointers into it.
using Storage = std::unique_ptr<std::byte[]>;

// A device object with a pool and real storage in system memory. Default-pool and
// resident managed resources count against the adapter's texture memory.
// Every refusal answers an error and writes one line to the device log naming the
// resource by type and creation site.
class Resource : public Unknown, public IntrusiveListNode {
public:
  ResourceType GetType() const { return type_; }
  // A managed resource evicted by EvictManagedResources becomes resident again.
  void PreLoad();

  Device& device() const { return device_; }
  Pool pool() const { return pool_; }
  uint32_t usage() const { return usage_; }
  Format format() const { return format_; }
  uint64_t bytes() const { return bytes_; }
  bool resident() const { return resident_; }
  const Site& site() const { return site_; }
  bool ownedByDevice() const { return owned_; }
  // "Texture created at lock_test.cpp:42"
  std::string describe() const;
  // The type, and for a part its place in the container ("Texture level 2").
  virtual std::string name() const;

protected:
  struct Params {
    ResourceType type;
    Format format;
    uint32_t usage;
    Pool pool;
    uint64_t bytes;
    Site site;
    // The device's own back buffer and depth surface hold no reference to it.
    bool ownedByDevice = false;
  };
  // A resource of its own, holding a reference to its device.
  Resource(Device& device, const Params& params, Storage storage);
  // A part of another resource (a texture level): counts and is counted on it.
  Resource(Resource& container, const Params& params);
  ~Resource() override;

  std::byte* storage() const { return storage_.get(); }
  // Checks the calling thread; false (after the report) on another thread.
  bool onDeviceThread(const char* call) const;
  // Logs "<call> refused: <describe()>: <reason>" and answers D3DERR_INVALIDCALL.
  Result refuse(const char* call, const char* reason) const;

private:
  friend class Device;

  Device& device_;
  Resource* container_;
  ResourceType type_;
  Format format_;
  uint32_t usage_;
  Pool pool_;
  uint64_t bytes_;
  Site site_;
  Storage storage_;
  bool resident_ = true;
  bool owned_ = false;
};

const char* resourceTypeName(ResourceType type);
// "<what> created at <file>:<line>"
std::string describeSite(const std::string& what, const Site& site);

}  // namespace host::gfx
