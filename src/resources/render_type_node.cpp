/*
 * Builds a render type from its node data and manages the resources it refers to. A reader walks
 * the data, and the parser writes most values straight into the part; what depends on the whole
 * data, such as the texture list and the effect flags, is settled after the walk. Ids in the data
 * are local to the pack and are translated before they are stored, so a node without a pack gets
 * nothing parsed. The part can also be copied to another one, and a mesh or texture in it can be
 * looked up or replaced, after which the cached render type is refreshed.
 */
#include "resources/render_type_node.h"

#include <cstdlib>
#include <vector>

#include "platform/file.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "render/scene/render_type.h"
#include "resources/node_data_reader.h"
#include "resources/resource_engine.h"

namespace res {

namespace {

constexpr uint32_t kDataTail = 4;
// The values are positions in the tag list that parse() gives to the reader (PSYS, SKID, SKEL), so
// both must keep the same order.
enum Chunk { kParticleChunk = 0, kSkidmarkChunk = 1, kSkeletonChunk = 2 };

// The file named by the line's second word, read whole; empty when it cannot be read.
std::vector<uint8_t> namedFile(const NodeDataReader& reader, std::string* name = nullptr) {
  char fileName[kLineBufferSize] = {};
  // The width 255 must stay below kLineBufferSize to leave room for the terminating zero. A result
  // below 2 is taken as a line without a file name, with the skipped key counted as one of the
  // two.
  if (RLScan(reader.line(), "%*s %255s", fileName) < 2) return {};
  // Stored before the read, so the name is kept even if the file cannot be read; copyTo() uses it
  // to try again.
  if (name) *name = fileName;
  void* bytes = nullptr;
  const int size = RLLoadFile(fileName, &bytes);
  std::vector<uint8_t> contents;
  if (size > 0 && bytes) contents.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
  // The loaded buffer belongs to the caller and is released with free(), which also accepts null.
  std::free(bytes);
  return contents;
}

std::unique_ptr<Skeleton> skeletonFrom(const uint8_t* bytes, uint32_t size) {
  auto skeleton = std::make_unique<Skeleton>();
  skeleton->parse(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
  return skeleton;
}

// Gives null for a file that is empty or cannot be read.
std::unique_ptr<Skeleton> skeletonFromFile(const std::string& fileName) {
  void* bytes = nullptr;
  const int size = RLLoadFile(fileName.c_str(), &bytes);
  std::unique_ptr<Skeleton> skeleton;
  if (size > 0 && bytes) skeleton = skeletonFrom(static_cast<const uint8_t*>(bytes), static_cast<uint32_t>(size));
  std::free(bytes);
  return skeleton;
}

// A vector line times 10; false for another key.
bool readScaledVector(const NodeDataReader& reader, const char* key, Vec3& v) {
  if (!reader.keyIs(key)) return false;
  RLScan(reader.line(), "%*s %f %f %f", &v.x, &v.y, &v.z);
  // With "shd_center 1 0.5 2" the vector becomes (10, 5, 20).
  v = v * 10;
  return true;
}

// What the lines leave for after the walk.
struct ParseState {
  // Collected first because the array of references is allocated in one piece, once the number of
  // textures is known.
  std::vector<ResourceId> textureIds;
  bool shadowTexture = false;
};

// Fills the part in place and keeps only references to it and to the pack, so both must outlive
// the parser. The owner's id serves the warning text alone.
class RenderTypeParser {
public:
  RenderTypeParser(RenderTypePart& part, const ResourcePack& pack, ResourceId owner)
      : part_(part), pack_(pack), owner_(owner) {}

  void chunk(const NodeDataReader& reader) {
    const uint8_t* payload = reader.payload();
    const uint32_t size = reader.payloadSize();
    if (reader.chunk() == kParticleChunk) part_.particleSystem = ParticleSystemDef::fromData(payload, size);
    else if (reader.chunk() == kSkidmarkChunk) part_.skidmark = SkidmarkDef::fromData(payload, size);
    else part_.skeleton = skeletonFrom(payload, size);
  }

  // Numbers and shadow keys are tried first; a key that nobody knows is passed over silently. A
  // later line or chunk for the same item replaces the earlier one.
  void line(const NodeDataReader& reader) {
    if (readNumbers(reader) || readShadow(reader)) return;
    if (reader.keyIs("mesh")) {
      int32_t local = 0;
      if (reader.intValue(&local)) part_.mesh.setTyped(translated(local), RESOURCE_MESH);
    } else if (reader.keyIs("texture")) {
      readTexture(reader);
    } else if (reader.keyIs("skeleton")) {
      const std::vector<uint8_t> bytes = namedFile(reader, &part_.skeletonFile);
      part_.skeleton = bytes.empty() ? nullptr : skeletonFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else if (reader.keyIs("particle")) {
      const std::vector<uint8_t> bytes = namedFile(reader);
      // A file that could not be read arrives here as size 0, with a pointer that may be null.
      part_.particleSystem = ParticleSystemDef::fromData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else if (reader.keyIs("skidmark")) {
      const std::vector<uint8_t> bytes = namedFile(reader);
      part_.skidmark = SkidmarkDef::fromData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else if (reader.keyIs("welding")) {
      readWelding(reader);
    } else if (reader.keyIs("sprite")) {
      // The width 31 needs a spriteName of at least 32 characters.
      RLScan(reader.line(), "%*s %31s", part_.spriteName);
      // The three effect bits cleared here are worked out again after the walk, so a particle
      // chunk in the same data still ends with RTF_PARTICLES set beside RTF_SPRITE.
      part_.flags = (part_.flags & ~(RTF_PARTICLES | RTF_SKIDMARK | RTF_WELDING)) | RTF_SPRITE;
    }
  }

  const ParseState& state() const { return state_; }

private:
  ResourceId translated(int32_t local) const { return pack_.translateId(static_cast<uint32_t>(local)); }

  bool readNumbers(const NodeDataReader& reader) {
    const FloatField floats[] = {
        {"lod_bias", &part_.lodBias}, {"lod_amp", &part_.lodAmp}, {"horizonscale", &part_.horizonScale}};
    // The integer fields are signed, so the flags pass through a signed copy. A flags line
    // replaces the whole word, which means that bits from shadow or sprite lines last only if
    // those lines come after it.
    int32_t flags = static_cast<int32_t>(part_.flags);
    const IntField ints[] = {{"numbones", &part_.boneCount}, {"flags", &flags}};
    if (reader.readKeyed(floats)) return true;
    if (!reader.readKeyed(ints)) return false;
    part_.flags = static_cast<uint32_t>(flags);
    return true;
  }

  // True means that the key was a shadow key, even if its value could not be read, so line() stops
  // looking.
  bool readShadow(const NodeDataReader& reader) {
    RenderTypePart& p = part_;
    if (readScaledVector(reader, "shd_center", p.shadowCentre) || readScaledVector(reader, "shd_diru", p.shadowDirU) ||
        readScaledVector(reader, "shd_dirv", p.shadowDirV)) {
      // Provisional: parse() removes this bit again if no shd_texture line turns up, wherever in
      // the data that line stands.
      p.flags |= RTF_PROJECTED_SHADOW;
    } else if (readScaledVector(reader, "shd_vbase", p.shadowBase)) {
      p.flags |= RTF_SHADOW_VECTORS;
    } else if (readScaledVector(reader, "shd_vup", p.shadowUp)) {
      // A zero vector has no direction: it stays zero with length 0.
      p.shadowUpLength = length(p.shadowUp);
      // Keeps direction and length apart: "shd_vup 0 0 2" is scaled to (0, 0, 20), which gives
      // length 20 and direction (0, 0, 1).
      if (p.shadowUpLength > 0) p.shadowUp = p.shadowUp * (1 / p.shadowUpLength);
      p.flags |= RTF_SHADOW_VECTORS;
    } else if (reader.keyIs("shd_radius")) {
      if (reader.floatValue(&p.shadowRadius)) p.shadowRadius *= 10;
    } else if (reader.keyIs("shd_uv")) {
      RLScan(reader.line(), "%*s %f %f %f %f", &p.shadowUV[0], &p.shadowUV[1], &p.shadowUV[2], &p.shadowUV[3]);
    } else if (reader.keyIs("shd_texture")) {
      int32_t local = 0;
      if (reader.intValue(&local)) p.shadowTexture.setTyped(translated(local), RESOURCE_TEXTURE);
      p.flags |= RTF_SHADOW_TEXTURE;
      state_.shadowTexture = true;
    } else if (reader.keyIs("shd_radiosity")) {
      int32_t on = 0;
      reader.intValue(&on);
      // A value of 0 does not clear a bit that the flags line has set.
      if (on) p.flags |= RTF_RADIOSITY_SHADOW;
    } else {
      return false;
    }
    return true;
  }

  void readTexture(const NodeDataReader& reader) {
    int32_t local = 0;
    if (!reader.intValue(&local)) return;
    // Checked before the id is added, so the list never exceeds kMaxTextureLines. The first ids
    // are the ones kept, and their order matters because the first texture also serves skid marks
    // and welding.
    if (state_.textureIds.size() >= static_cast<size_t>(kMaxTextureLines)) {
      RLWarning("Render type %08X: more than %d textures, \"%s\" ignored", owner_, kMaxTextureLines, reader.line());
      return;
    }
    state_.textureIds.push_back(translated(local));
  }

  void readWelding(const NodeDataReader& reader) {
    char name[kLineBufferSize] = {};
    // Dropped before the new name is read, so a line that fails to load leaves no welding at all,
    // not the previous one.
    part_.welding.reset();
    if (RLScan(reader.line(), "%*s %255s", name) < 2) return;
    auto welding = std::make_unique<WeldingDef>();
    if (welding->load(name)) part_.welding = std::move(welding);
  }

  RenderTypePart& part_;
  const ResourcePack& pack_;
  ResourceId owner_;
  ParseState state_;
};

}  // namespace

// Leaves the shadow texture, the flags and the lod values as they are; the shadow texture is
// released by the node's destructor.
void RenderTypePart::release() {
  mesh.release();
  textures.reset();
  textureCount = 0;
  skeleton.reset();
  skeletonFile.clear();
  particleSystem.reset();
  skidmark.reset();
  welding.reset();
}

// Replaces the whole array, so references held in the old one are gone. A count of 0 leaves a null
// array.
void RenderTypePart::makeTextures(int32_t count) {
  textures = count > 0 ? std::make_unique<ResRef[]>(static_cast<size_t>(count)) : nullptr;
  textureCount = count;
}

int RenderTypePart::copyTo(TypePart* other) {
  auto* to = static_cast<RenderTypePart*>(other);
  to->mesh.setNode(mesh.target());
  to->boneCount = boneCount;
  // A target that already has textures is taken as copied before: only mesh, bone count and
  // textures are renewed, and the counts must agree or the loop would leave its array. A target
  // without textures gets the full copy.
  if (to->textures) {
    if (to->textureCount != textureCount)
      RLFatal("reDuplicating to invalid rendertype! (%d/%d)", to->textureCount, textureCount);
    for (int32_t i = 0; i < textureCount; ++i) to->textures[i].setNode(textures[i].target());
    return 1;
  }
  to->makeTextures(textureCount);
  for (int32_t i = 0; i < textureCount; ++i) to->textures[i].setNode(textures[i].target());
  to->flags = flags;
  to->skeletonFile = skeletonFile;
  if (skeleton) {
    to->skeleton = std::make_unique<Skeleton>();
    // The skeleton is copied in depth, so the two parts can change theirs independently. If only
    // the name is known, the file is read again.
    to->skeleton->copyFrom(*skeleton);
  } else if (!skeletonFile.empty()) {
    to->skeleton = skeletonFromFile(skeletonFile);
  }
  to->shadowTexture.setNode(shadowTexture.target());
  // The cast limits the assignment to the fields of the shadow base, leaving the rest of the
  // target alone.
  static_cast<RenderTypeShadow&>(*to) = *this;
  to->lodBias = lodBias;
  to->lodAmp = lodAmp;
  return 1;
}

// unload() does nothing for a node that is not loaded, and it does not touch the shadow texture,
// so that one is released separately.
RenderTypeNode::~RenderTypeNode() {
  unload(0);
  part_.shadowTexture.release();
}

int RenderTypeNode::unload(uint32_t) {
  if (!loaded()) return 0;
  part_.release();
  setUnloadedKeepingDetail();
  return 0;
}

// The guard keeps a second load from parsing over a filled part. The node becomes loaded even if
// parse() finds no pack and returns early.
void RenderTypeNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  parse(data, length);
  setLoaded(1);
}

void RenderTypeNode::parse(const uint8_t* data, uint32_t length) {
  ResourceEngine* engine = ResourceEngine::current();
  const ResourcePack* pack = engine ? engine->packOf(id()) : nullptr;
  if (!pack) return;
  RenderTypeParser parser(part_, *pack, id());
  NodeDataReader reader(id(), data, length, kDataTail, {"PSYS", "SKID", "SKEL"});
  while (reader.next()) {
    if (reader.chunk() >= 0)
      parser.chunk(reader);
    else
      parser.line(reader);
  }
  const ParseState& state = parser.state();
  if (!state.shadowTexture) part_.flags &= ~RTF_PROJECTED_SHADOW;
  // These bits show what was really built, so whatever a flags line said about them is overruled.
  part_.flags &= ~(RTF_PARTICLES | RTF_SKIDMARK | RTF_WELDING);
  if (part_.skidmark) part_.flags |= RTF_SKIDMARK;
  if (part_.particleSystem) part_.flags |= RTF_PARTICLES;
  if (part_.welding) part_.flags |= RTF_WELDING;
  if (!state.textureIds.empty()) {
    part_.makeTextures(static_cast<int32_t>(state.textureIds.size()));
    for (int32_t i = 0; i < part_.textureCount; ++i) part_.textures[i].setTyped(state.textureIds[i], RESOURCE_TEXTURE);
    // Skid marks and welding draw on the first texture of the list. This has to wait for the end
    // of the walk, as their lines may come before the texture lines; the id is 0 if the reference
    // has no target.
    const ResourceNode* first = part_.textures[0].target();
    const uint32_t firstId = first ? first->id() : 0;
    if (part_.skidmark) part_.skidmark->textureId = firstId;
    if (part_.welding) part_.welding->textureId = firstId;
  }
  if (flags() & RIF_LOADRECURSIVE) loadRecursively();
}

// The mesh is loaded with a wait, while textures are only requested if idle and not marked
// NODE_NEVER_LOAD. The flag is cleared at the end so that this happens once. The engine is not
// null here, because parse() returns early without one.
void RenderTypeNode::loadRecursively() {
  ResourceEngine* engine = ResourceEngine::current();
  if (ResourceNode* mesh = part_.mesh.target()) engine->loadNode(mesh, LOCK_WAIT);
  for (int32_t i = 0; i < part_.textureCount; ++i) {
    ResourceNode* texture = part_.textures[i].target();
    if (texture && !(texture->state() & NODE_NEVER_LOAD)) engine->loadIfIdle(texture, 0);
  }
  clearFlags(RIF_LOADRECURSIVE);
}

namespace {

ResourceId idOf(const ResRef& ref) { return ref.target() ? ref.target()->id() : 0; }

}  // namespace

// Returns 1 for the mesh, 2 for a texture and 0 for no match. An empty handle has id 0 and so
// matches an empty slot.
int RenderTypeNode::usesResource(const ResRef& ref) const {
  const ResourceId id = idOf(ref);
  if (id == idOf(part_.mesh)) return 1;
  for (int32_t i = 0; i < part_.textureCount; ++i) {
    if (id == idOf(part_.textures[i])) return 2;
  }
  return 0;
}

// Replaces the first match only, trying the mesh before the textures; the shadow texture is not
// searched.
int RenderTypeNode::changeResource(const ResRef& oldRef, const ResRef& newRef) {
  const ResourceId id = idOf(oldRef);
  ResRef* match = id == idOf(part_.mesh) ? &part_.mesh : nullptr;
  for (int32_t i = 0; !match && i < part_.textureCount; ++i) {
    if (id == idOf(part_.textures[i])) match = &part_.textures[i];
  }
  if (!match) return 0;
  match->setNode(newRef.target());
  // Has to follow the replacement, so that the refresh sees the new reference.
  refreshCachedType();
  return 1;
}

void RenderTypeNode::refreshCachedType() const { RenderType::findCached(id(), 1); }

}  // namespace res
