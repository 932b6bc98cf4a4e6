/*
 * Ties the lifetime of a resource to its device. A resource of its own is tracked by the device
 * from construction to destruction and holds a reference unless the device owns it; a part leaves
 * this, and residency, to its container. Refusals go to the device log with type and creation
 * site.
 */
#include "host/gfx/resource.h"

#include <cstring>

#include "host/gfx/device.h"

namespace host::gfx {
Resource::Resource(Device& device, const Params& params, Storage storage)
    : device_(device),
      container_(nullptr),
      type_(params.type),
      format_(params.format),
      usage_(params.usage),
      pool_(params.pool),
      bytes_(params.bytes),
      site_(params.site),
      storage_(std::move(storage)),
      owned_(params.ownedByDevice) {
  // A reference from an object the device itself owns would keep the device's count from ever
  // reaching zero. The destructor tests the same flag, so AddRef and Release stay paired.
  if (!owned_) device_.AddRef();
  device_.track(*this);
}

Resource::Resource(Resource& container, const Params& params)
    : Unknown(&container),
      device_(container.device_),
      container_(&container),
      type_(params.type),
      format_(params.format),
      usage_(params.usage),
      pool_(params.pool),
      bytes_(params.bytes),
      site_(params.site) {}

Resource::~Resource() {
  if (container_) return;
  // Untrack first: the Release below may drop the last reference, after which device_ must not be
  // used.
  device_.untrack(*this);
  if (!owned_) device_.Release();
}

void Resource::PreLoad() {
  if (container_) return container_->PreLoad();
  if (onDeviceThread("PreLoad")) device_.makeResident(*this);
}

std::string Resource::name() const { return resourceTypeName(type_); }

std::string Resource::describe() const { return describeSite(name(), site_); }

std::string describeSite(const std::string& what, const Site& site) {
  const char* file = site.file_name();
  const char* slash = std::strrchr(file, '/');
  return what + " created at " + (slash ? slash + 1 : file) + ":" + std::to_string(site.line());
}

bool Resource::onDeviceThread(const char* call) const { return device_.onDeviceThread(call); }

Result Resource::refuse(const char* call, const char* reason) const {
  device_.log().add(std::string(call) + " refused: " + describe() + ": " + reason);
  return D3DERR_INVALIDCALL;
}

const char* resourceTypeName(ResourceType type) {
  switch (type) {
    case D3DRTYPE_SURFACE: return "Surface";
    case D3DRTYPE_TEXTURE: return "Texture";
    case D3DRTYPE_CUBETEXTURE: return "CubeTexture";
    case D3DRTYPE_VERTEXBUFFER: return "VertexBuffer";
    case D3DRTYPE_INDEXBUFFER: return "IndexBuffer";
    case D3DRTYPE_VOLUMETEXTURE: break;
  }
  return "Resource";
}

}  // namespace host::gfx
