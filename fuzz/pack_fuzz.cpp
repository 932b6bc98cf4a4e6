// Resource packs: opened by the resource engine, every node's data read, and every
// node looked up again by pack name and number and by id.
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "resources/resource_engine.h"
#include "resources/resource_node.h"

namespace {

constexpr const char* kPack = "fuzz.rpk";

void readEveryNode(res::ResourceEngine& engine) {
  engine.findByName(kPack, 1);
  // Locking may add nodes, so the ids are taken before any of them is locked.
  std::vector<res::ResourceId> ids;
  res::ResourceNode* root = engine.root();
  for (res::ResourceNode* n = root->nextBelow(root); n; n = n->nextBelow(root)) ids.push_back(n->id());
  for (res::ResourceId id : ids) {
    engine.findByName(kPack, res::idIndex(id));
    res::ResourceNode* node = engine.findNode(id);
    if (node && node->lock(res::LOCK_DEFAULT, res::LOCK_WAIT) >= 0) node->release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  crvn::fuzz::writeFile(kPack, data, size);
  auto engine = std::make_unique<res::ResourceEngine>();
  engine->init();
  try {
    readEveryNode(*engine);
  } catch (const crvn::fuzz::FatalEnd&) {
  }
  engine->destroyRoot();
  engine->shutdown();
  return 0;
}
