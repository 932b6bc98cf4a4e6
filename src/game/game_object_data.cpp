/*
 * Turns the data bytes of a game object into child nodes and into the state of its part.
 * readGameObjectData makes two passes in a fixed order: readEntries registers the embedded nodes
 * and answers the position from which readChunks walks the chunks, choosing a reader by tag. The
 * children have to exist first, because an extents chunk grows the node's box around them. A chunk
 * that a reader rejects does not end the walk. The pending map information and the figures exist
 * once for the whole program, so loads of different nodes write to the same ones.
 */
#include "game/game_object_data.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_nodes.h"
#include "game/game_type.h"
#include "game/game_object_chunks.h"
#include "physics/physics_world.h"
#include "platform/endian.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "resources/node_data_reader.h"
#include "resources/resource_engine.h"
#include "resources/resource_pack.h"

namespace {

constexpr uint32_t kLongestEntry = res::kEntryHeaderSize + 255 + res::kEntryBoundsSize;
constexpr uint32_t kRegisteredByParentByte = 0x08;

MapInfo gPendingMapInfo;
GameObjectFigures gFigures;

// Registers the N entries after the first two words as children of the node; answers
// where the chunks begin, or the end of the data when the entries are damaged.
uint64_t readEntries(GameInstanceNode& node, res::ResourcePack& pack, const uint8_t* data, uint64_t length) {
  // Answering the length puts the position at the end, so the chunk walk that follows finds
  // nothing.
  if (length < 8) return length;
  const uint64_t count = ReadU32LE(data + 4);
  uint64_t at = 8;
  // The count is widened to 64 bits, so the product cannot wrap, and the check above keeps the
  // subtraction from going below zero. This is only a lower bound of one header per entry; longer
  // entries are checked one by one in the loop.
  if (count * res::kEntryHeaderSize > length - at) {
    RLWarning("Node %08X: %s embedded entries do not fit its data", node.id(), std::to_string(count).c_str());
    return length;
  }
  res::ResourceEngine& engine = *res::ResourceEngine::current();
  res::ResourceNode* root = node.worldRef.target();
  const bool recursive = root && (root->flags() & res::RIF_LOADRECURSIVE);
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t entry[kLongestEntry];
    const uint32_t available = uint32_t(std::min<uint64_t>(length - at, kLongestEntry));
    // A copy, because the next line changes byte 9 and the data are const. Near the end of the
    // data less than a full buffer is copied, and the same shorter length goes to the entry
    // reader.
    std::memcpy(entry, data + at, available);
    entry[9] |= kRegisteredByParentByte;
    res::ResourceNode* child = nullptr;
    const uint32_t used = pack.readNodeEntry(entry, available, node.id(), &child, &node);
    if (used == 0) {
      RLWarning("Node %08X: embedded entry %s does not fit its data", node.id(), std::to_string(i).c_str());
      // Without this entry's size the start of the chunks is unknown, so they are skipped too.
      // Children registered before it stay.
      return length;
    }
    at += used;
    if (recursive && child && !(child->state() & res::NODE_NEVER_LOAD) && !(child->flags() & res::RIF_IN_LOAD_QUEUE))
      engine.loadNode(child, 0);
  }
  return at;
}

// When a key occurs more than once, the last usable line wins. The game type is stored as an id
// local to the pack and has to be translated before it is set.
void readSettings(GameObjectPart& part, res::ResourcePack& pack, res::ResourceId owner, const ObjectChunk& chunk) {
  res::NodeDataReader reader(owner, chunk.payload, chunk.size, 0);
  int32_t localId = 0;
  while (reader.next()) {
    if (reader.keyIs("gametype") && reader.intValue(&localId)) {
      part.typeRef.setTyped(pack.translateId(uint32_t(localId)), res::RESTYPE_GAME);
    } else if (reader.keyIs("params")) {
      char word[res::kLineBufferSize] = {};
      if (RLScan(reader.line(), "%*s %255s", word) < 2) continue;
      if (!part.params) part.params = std::make_unique<std::string>();
      *part.params = word;
    }
  }
}

// The ground that the object's map belongs to, when it can take collision meshes.
GroundMeshes* groundOf(GameObjectPart& part) {
  // Follows the object to its map and the map to its type. A broken link or a failed lock answers
  // null, which the caller takes as "no ground".
  res::ResourceNode* world = part.worldInstance.target();
  if (!world || world->lock(res::kPartLock, res::LOCK_WAIT) < 0) return nullptr;
  GameObjectPart* map = gameObjectPart(world);
  if (!map || !map->instance) return nullptr;
  res::ResourceNode* type = map->typeRef.target();
  if (!type || (type->id() & 0xFFFF) != kGroundTypeId) return nullptr;  // the id within its pack
  return dynamic_cast<GroundMeshes*>(map->instance);
}

void readCollisionMesh(GameObjectPart& part, res::ResourceId owner, const ObjectChunk& chunk) {
  uint32_t triangles = 0;
  if (!collisionTriangleCount(chunk, &triangles)) return;
  // Stored before the ground is looked up, so an object outside a ground still reports its count
  // although it gets no shape.
  part.collision.triangleCount = triangles;
  GroundMeshes* ground = groundOf(part);
  if (!ground || triangles == 0) return;
  CollisionArrays arrays;
  std::string why;
  if (!decodeCollisionMesh(chunk, arrays, &why)) {
    RLWarning("Node %08X: collision mesh %.4s rejected: %s", owner, chunk.tag, why.c_str());
    return;
  }
  // Comes after the decoding, so a rejected chunk leaves an earlier mesh in place.
  releaseCollisionMesh(part.collision);
  // Sixteen bytes per triangle (three indexes and a material) and per vertex (four floats): 2
  // triangles and 4 vertices count as 96. releaseCollisionMesh has to use the same formula.
  gFigures.collisionMemory += 16 * (uint64_t(arrays.triangleCount) + arrays.vertexCount);
  // The layer keeps its own copy in its precision; ours stays as the map data have it.
  std::vector<double> vertices;
  // The decoded vertices are 4 floats apart and the fourth is dropped: vertex 1 is read from
  // floats 4 to 6 and lands in doubles 3 to 5.
  vertices.reserve(size_t(arrays.vertexCount) * 3);
  for (uint32_t v = 0; v < arrays.vertexCount; ++v)
    for (int k = 0; k < 3; ++k) vertices.push_back(arrays.vertices[size_t(v) * 4 + k]);
  std::vector<int> indices(arrays.indices.begin(), arrays.indices.end());
  std::vector<int> surfaces(arrays.materials.begin(), arrays.materials.end());
  CollisionMesh& mesh = part.collision;
  mesh.meshData = ode_ext::createMesh(vertices, indices, surfaces);
  mesh.shape = ode_ext::createTriMesh(ground->collisionSpace(), mesh.meshData);
  if (!mesh.shape) {
    // Freed here because releaseCollisionMesh returns at once when there is no shape.
    ode_ext::destroyMesh(mesh.meshData);
    mesh.meshData = {};
    return;
  }
  ground->countMesh(mesh.shape);
  ode_ext::setMeshOwner(mesh.shape, owner);
  setCollisionGroup(mesh.shape, 0);
  mesh.arrays = std::move(arrays);
  ++gFigures.collisionMeshes;
}

void readPolygons(GameObjectPart& part, res::ResourceId owner, const ObjectChunk& chunk) {
  PolygonBlock block;
  std::string why;
  if (!decodePolygonGroups(chunk, block, &why)) {
    RLWarning("Node %08X: polygon groups %.4s rejected: %s", owner, chunk.tag, why.c_str());
    return;
  }
  // The new block replaces the old one, so the old size comes off first, capped at the figure so
  // that the unsigned value cannot wrap.
  gFigures.polygonMemory -= std::min<uint64_t>(gFigures.polygonMemory, part.polygons.data.size());
  gFigures.polygonMemory += block.data.size();
  part.polygons = std::move(block);
}

void readMapInfo(const ObjectChunk& chunk) {
  // Cleared first, so a chunk of the wrong size leaves zeros and not the values of an earlier map.
  gPendingMapInfo = MapInfo{};
  if (!decodeMapInfo(chunk, gPendingMapInfo.values)) RLWarning("invalid mapinfo chunk size");
}

// The node's box keeps its centre and reaches every child's box, children in order.
void growToChildren(res::BoundedNode& node) {
  const Vec3 centre = node.bounds.centre;
  float c[3] = {centre.x, centre.y, centre.z};
  float e[3] = {node.bounds.extent.x, node.bounds.extent.y, node.bounds.extent.z};
  for (res::ResourceNode* n = node.firstChild(); n; n = n->nextSibling()) {
    auto* child = dynamic_cast<res::BoundedNode*>(n);
    if (!child) continue;
    const Vec3& cc = child->bounds.centre;
    const Vec3& ce = child->bounds.extent;
    const float childCentre[3] = {cc.x, cc.y, cc.z};
    const float childExtent[3] = {ce.x, ce.y, ce.z};
    for (int k = 0; k < 3; ++k) {
      const float low = childCentre[k] - childExtent[k];
      const float high = childCentre[k] + childExtent[k];
      // The centre is fixed, so reaching out on one side widens the other as well: with centre 0
      // and a smaller extent, a child from -12 to -8 makes the extent 12, and the box then also
      // reaches +12.
      if (low < c[k] - e[k]) e[k] = c[k] - low;
      if (high > c[k] + e[k]) e[k] = high - c[k];
    }
  }
  node.bounds.setBox(centre, Vec3::make(e[0], e[1], e[2]));
}

void readExtents(GameInstanceNode& node, res::ResourcePack& pack, const ObjectChunk& chunk) {
  const uint32_t records = uint32_t(pack.deps().size());
  for (uint32_t at = 0; at + 4 <= chunk.size; at += 4) {
    const uint32_t index = ReadU32LE(chunk.payload + at);
    // Index 0 is refused like one past the list: with 2 records only index 1 can pass. A bad index
    // is only reported; the box grows all the same.
    if (index == 0 || index >= records || !pack.depPack(index))
      RLWarning("Node %08X: extents name dependency %s, which its pack lacks", node.id(),
                std::to_string(index).c_str());
  }
  growToChildren(node);
}

void readSubtree(GameObjectPart& part, res::ResourcePack& pack, res::ResourceId owner, const ObjectChunk& chunk) {
  if (chunk.size < 8) return;
  const uint32_t offset = ReadU32LE(chunk.payload);
  const uint32_t length = ReadU32LE(chunk.payload + 4);
  // Added in 64 bits: 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 bits and pass.
  if (uint64_t(offset) + length > pack.fileSize()) {
    RLWarning("Node %08X: the preloaded range %08X+%s lies outside %s", owner, offset, std::to_string(length).c_str(),
              pack.fileName());
    return;
  }
  // The load below overwrites the pointer, so a range from an earlier chunk has to be given back
  // first.
  if (part.subtree) pack.releaseSubtree(part.subtree);
  pack.loadSubtree(offset, length, &part.subtree);
}

void readChunks(GameObjectPart& part, GameInstanceNode& node, res::ResourcePack& pack, const uint8_t* data,
                uint64_t length, uint64_t at) {
  ObjectChunk chunk;
  bool cut = false;
  while (nextObjectChunk(data, length, at, chunk, &cut)) {
    // A cut chunk still goes to its reader with the shortened size, and the checks there decide.
    // Tags that no branch names are passed over silently.
    if (cut) RLWarning("Node %08X: chunk %.4s runs past the end of its data", node.id(), chunk.tag);
    if (chunk.is("RSD"))
      readSettings(part, pack, node.id(), chunk);
    else if (chunk.is("PHYS") || chunk.is("PHY2") || chunk.is("PHY3"))
      readCollisionMesh(part, node.id(), chunk);
    else if (chunk.is("POLY") || chunk.is("POL4") || chunk.is("POL5"))
      readPolygons(part, node.id(), chunk);
    else if (chunk.is("MNFO"))
      readMapInfo(chunk);
    else if (chunk.is("EXTP"))
      readExtents(node, pack, chunk);
    else if (chunk.is("SUBT"))
      readSubtree(part, pack, node.id(), chunk);
  }
}

}  // namespace

MapInfo& pendingMapInfo() { return gPendingMapInfo; }

MapInfo takePendingMapInfo() {
  MapInfo taken = gPendingMapInfo;
  gPendingMapInfo = MapInfo{};
  return taken;
}

GameObjectFigures& gameObjectFigures() { return gFigures; }

void readGameObjectData(GameObjectPart& part, GameInstanceNode& node, const uint8_t* data, uint32_t length) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  res::ResourcePack* pack = engine ? engine->packOf(node.id()) : nullptr;
  if (!data || length == 0 || !pack) return;
  if (!node.worldRef.target()) RLFatal("Missing WTRoot");
  node.setLoaded(1);
  const uint64_t chunks = readEntries(node, *pack, data, length);
  readChunks(part, node, *pack, data, length, chunks);
  part.countLoaded(*engine);
}

void releaseCollisionMesh(CollisionMesh& collision) {
  // An object without a shape keeps its triangle count, as nothing is reset here.
  if (!collision.shape) return;
  if (gFigures.collisionMeshes > 0) --gFigures.collisionMeshes;
  const CollisionArrays& arrays = collision.arrays;
  gFigures.collisionMemory -=
      std::min<uint64_t>(gFigures.collisionMemory, 16 * (uint64_t(arrays.triangleCount) + arrays.vertexCount));
  // The shape was built on the mesh data, so it goes first. The reset below clears the shape,
  // which makes a second call do nothing.
  ode_ext::destroyGeom(collision.shape);
  ode_ext::destroyMesh(collision.meshData);
  collision = CollisionMesh{};
}
