#include <string>

#include "platform/file.h"
#include "resources/resource_node.h"

namespace res {

namespace {

// Until the mesh and image writers exist, a side file holds a header naming the kind
// and the node's creation text: enough for a data file to name, write and find it.
int saveStandIn(const ResourceNode* node, uint32_t type, const char* header, const char* fileName) {
  if (!node || node->type() != type || !fileName) return -1;
  std::string body = header;
  if (node->dataBlock()) body.append(reinterpret_cast<const char*>(node->dataBlock()), node->dataLength());
  return RLSaveFile(fileName, body.data(), int(body.size())) == int(body.size()) ? 0 : -1;
}

}  // namespace

int ResRef::saveMesh(const char* fileName) const {
  return saveStandIn(target_, RESOURCE_MESH, "side mesh\r\n", fileName);
}

int ResRef::saveTexture(const char* fileName) const {
  return saveStandIn(target_, RESOURCE_TEXTURE, "side texture\r\n", fileName);
}

}  // namespace res
