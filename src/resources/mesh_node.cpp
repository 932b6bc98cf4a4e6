/*
 * Builds a renderer mesh from a node's data and makes run-time copies of it with bones re-posed.
 * load passes the data to parse, which gathers text settings and chunks and then creates the
 * resource from the last chunk or from the named file. The part owns that resource and is
 * registered as its owner, so it hears when the mesh becomes usable. duplicate needs a locked node
 * with its mesh at hand before it can copy.
 */
#include "resources/mesh_node.h"

#include <cmath>

#include "platform/messages.h"
#include "platform/scan.h"
#include "resources/node_data_reader.h"
#include "resources/render_file_node.h"
#include "resources/resource_engine.h"

namespace res {

namespace {

// Positions in the tag list that parse gives the reader, so both must keep the same order. A
// negative chunk number is a text line.
enum MeshChunk { kMeshChunkScx, kMeshChunkScy, kMeshChunkSource };

void setInfinite(BoundingVolume& volume) { volume.kind = BoundingVolume::Everything; }

// "oc_rect x1 z1 x2 z2": a flat box from two numbers on (the others stay 0).
void readOccluder(const char* line, MeshPart& part) {
  float v[4] = {};
  int numbers = RLScan(line, "%*s %f %f %f %f", &v[0], &v[1], &v[2], &v[3]) - 1;
  if (numbers < 2) return;
  // The line "oc_rect 0 2 4 6" gives centre (2, 1, 4) and half sizes (2, 0, 2); fabs lets the
  // corners come in either order.
  part.occluder.setBox({(v[0] + v[2]) / 2, 1.0f, (v[1] + v[3]) / 2},
                       {std::fabs(v[0] - v[2]) / 2, 0.0f, std::fabs(v[1] - v[3]) / 2});
  part.flags |= MESH_OCCLUDER;
}

void applyMeshLine(const NodeDataReader& reader, MeshPart& part) {
  float radius = 0;
  int32_t number = 0;
  if (reader.keyIs("sourcefile")) {
    // Skips the ten letters of the key. An empty name leaves an earlier one in place.
    const char* name = reader.restAfter(10);
    if (*name) part.sourceFile = name;
  } else if (reader.keyIs("flags")) {
    // Replaces the whole word, including a MESH_OCCLUDER bit set by an earlier line.
    if (reader.intValue(&number)) part.flags = static_cast<uint32_t>(number);
  } else if (reader.keyIs("slot")) {
    reader.intValue(&part.slot);
  } else if (reader.keyIs("radius")) {
    if (reader.floatValue(&radius)) part.bounds.setCentreExtent({0, 0, 0}, radius);
  } else if (reader.keyIs("oc_rect")) {
    readOccluder(reader.line(), part);
  }
}

}  // namespace

MeshPart::MeshPart(ResourceNode* owner) : TypePart(owner, kNodeType) { reset(); }

// Adds to release what that leaves alone: the slot and the three volumes, which start without
// limits.
void MeshPart::reset() {
  release();
  slot = 0;
  setInfinite(bounds);
  setInfinite(extraBounds);
  setInfinite(occluder);
}

void MeshPart::release() {
  resource.reset();
  sourceFile.clear();
  flags = 0;
}

// Runs while part_ still exists; the call reaches this class's own unload, as virtual calls in a
// destructor do.
MeshNode::~MeshNode() { unload(0); }

int MeshNode::wantsUpdate(uint32_t) {
  if (flags() & RIF_IN_UPDATE_QUEUE) return 0;
  return part_.resource && part_.resource->finished() ? 1 : 0;
}

int MeshNode::unload(uint32_t arg) { return unloadRenderFile(this, &part_, arg); }

// Null data is a read that failed: nothing to build, and nothing to end the process for.
void MeshNode::load(const uint8_t* data, uint32_t length, int synchronous) {
  if (!loaded() && data) {
    parse(data, length, synchronous);
    setLoaded(1);
  }
  // Reached also when the node was loaded before; only a missing resource counts as failure.
  if (!part_.resource) {
    markLoadFailed(this);
    return;
  }
  CompatibleResource::setOwner(part_.resource.get(), &part_);
  if (part_.resource->finished() && (flags() & RIF_UNREPRODUCABLE)) ResourceEngine::current()->requestUpdate(this, 0);
}

void MeshNode::parse(const uint8_t* data, uint32_t length, int synchronous) {
  int kind = CRT_MESH_SCX;
  // The data may hold no slot line, and a value from an earlier parse must not remain.
  part_.slot = 0;
  const uint8_t* candidate = nullptr;
  uint32_t candidateSize = 0;
  NodeDataReader reader(id(), data, length, 4, {"ISCX", "ISCY", "SRCF"});
  while (reader.next()) {
    if (reader.chunk() < 0) {
      applyMeshLine(reader, part_);
      continue;
    }
    if (reader.chunk() == kMeshChunkScx) kind = CRT_MESH_SCX;
    if (reader.chunk() == kMeshChunkScy) kind = CRT_MESH_SCY;
    // Each chunk replaces the one before. A "SRCF" chunk does not set the kind, so it takes that
    // of the last "ISCX" or "ISCY", or SCX without either.
    candidate = reader.payload();
    candidateSize = reader.payloadSize();
  }
  part_.flags |= MESH_PARSED;
  if (candidate && candidateSize) {
    part_.resource.reset(CompatibleResource::CreateFromMemory(kind, candidate, candidateSize, 0, id(),
                                                              kind == CRT_MESH_SCX ? part_.slot : 0));
    return;
  }
  // With neither a chunk nor a name there is nothing to build from, and the process ends here.
  if (part_.sourceFile.empty()) RLFatal("Mesh without filename: %08X (%s)", id(), name());
  // The last letter picks the kind: "body.scy" is built as SCY, "body.scx" or any other ending as
  // SCX.
  char last = part_.sourceFile.back();
  if (last == 'y' || last == 'Y') {
    part_.flags |= MESH_SCY;
    part_.resource.reset(CompatibleResource::Create(CRT_MESH_SCY, !synchronous, part_.sourceFile.c_str(), 0, id()));
  } else {
    part_.resource.reset(
        CompatibleResource::Create(CRT_MESH_SCX, !synchronous, part_.sourceFile.c_str(), 0, id(), part_.slot));
  }
}

bool MeshNode::meshAtHand() {
  CompatibleResource* resource = part_.resource.get();
  if (!resource) return false;
  // A build still under way is replaced by one made with 0, the value parse passes for a
  // synchronous load.
  if (!resource->failed() && !resource->finished())
    part_.resource.reset(CompatibleResource::Create(CRT_MESH_SCX, 0, part_.sourceFile.c_str(), 0, id(), part_.slot));
  return part_.resource != nullptr;
}

MeshNode* MeshNode::duplicate(const std::vector<BoneAssignment>& bones) {
  ResourceEngine* engine = ResourceEngine::current();
  if (!engine || !parent()) return nullptr;
  ResourceId copyId = engine->allocId();
  if (idIndex(copyId) == 0) return nullptr;
  auto* copy = dynamic_cast<MeshNode*>(addCopy(copyId, parent(), nullptr, nullptr));
  if (!copy) return nullptr;
  // The lock loads this node if need be, so it comes before its part is read.
  if (lock(LOCK_DEFAULT, LOCK_WAIT) < 0 || !meshAtHand()) {
    delete copy;
    return nullptr;
  }
  copy->part_.bounds = part_.bounds;
  copy->part_.extraBounds = part_.extraBounds;
  std::vector<BonePose> poses;
  const std::vector<MeshBone>& table = part_.mesh()->bones;
  for (const BoneAssignment& bone : bones) {
    // The index stays -1 when no bone has the name; of equal names the first in the table wins.
    BonePose pose{-1, bone.matrix};
    for (size_t i = 0; i < table.size() && pose.index < 0; ++i) {
      if (table[i].name == bone.name) pose.index = static_cast<int>(i);
    }
    poses.push_back(pose);
  }
  copy->part_.resource.reset(MeshResource::copyWithBones(part_.mesh(), poses));
  copy->part_.flags = part_.flags;
  if (!copy->part_.resource) {
    delete copy;
    return nullptr;
  }
  copy->orFlags(RIF_UPDATEABLE);
  // The copy has no data of its own to read, so it is marked loaded here.
  copy->setLoaded(1);
  copy->detail = detail;
  if (copy->flags() & RIF_UNREPRODUCABLE) engine->requestUpdate(copy, 0);
  return copy;
}

}  // namespace res
