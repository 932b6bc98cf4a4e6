/*
 * Builds a texture from the first source its node data offers, in this order: an embedded image, a
 * named file, a render target. parse() collects all lines before it chooses, since flags may
 * follow the image they affect. load() then ties the resource to the part or marks the node as
 * failed. The contents can also be copied to a clone held as backup and brought back from it
 * later.
 */
#include "resources/texture_node.h"

#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "resources/node_data_reader.h"
#include "resources/render_file_node.h"

namespace res {

namespace {

// The values are positions in the tag list that parse() gives the reader, so both must keep the
// same order.
enum TextureChunk { kChunkPtx, kChunkDds, kChunkTex, kChunkSource };

// Read, waiting for a loader slot, or failed.
constexpr uint32_t kUnsettled = CompatibleResource::kFailed | CompatibleResource::kWaiting | CompatibleResource::kReading;

// Surface formats for which alphaKind() answers 1.
constexpr int kAlphaFormats[] = {1, 3, 7, 13};

TextureResource* asTexture(CompatibleResource* resource) { return static_cast<TextureResource*>(resource); }

int kindOfFile(const std::string& file, uint32_t flags) {
  char extension[4] = {};
  // Takes the last three characters without looking for a dot, so "sky.DDS" gives "dds". A shorter
  // name leaves the extension empty and falls through to CRT_TEXTURE_DX.
  if (file.size() >= 3) RLStrLower(RLStrCopyN(extension, file.c_str() + file.size() - 3, sizeof extension));
  if (RLStrCmp(extension, "dds", false) == 0) return (flags & TEXTURE_CUBE) ? CRT_TEXTURE_DDSCUBE : CRT_TEXTURE_DDS;
  if (RLStrCmp(extension, "ptx", false) == 0) return CRT_TEXTURE_PTX;
  return CRT_TEXTURE_DX;
}

bool sideFits(int side) { return side > 0 && side <= kMaxRenderTargetSide; }

}  // namespace

// Also restores the settings that release() leaves alone; without this, flags and LOD values would
// carry over into the next parse.
void TexturePart::reset() {
  release();
  flags = 0;
  lodBias = 0;
  lodAmp = 1.0f;
}

void TexturePart::release() {
  resource.reset();
  backup.reset();
  sourceFile.clear();
}

int TexturePart::copyTo(TypePart* other) {
  // Gives null for a part of another type as well as for a null pointer.
  auto* to = dynamic_cast<TexturePart*>(other);
  if (!resource || !to) return 0;
  to->flags = flags;
  // If cloning fails, the other part keeps its old resource but already has the new flags, and the
  // answer is still 1. LOD values, backup and file name are not copied.
  if (CompatibleResource* copy = resource->clone()) to->resource.reset(asTexture(copy));
  return 1;
}

TextureNode::~TextureNode() { unload(0); }

int TextureNode::unload(uint32_t arg) { return unloadRenderFile(this, &part_, arg); }

// Null data is a read that failed: nothing to build, and nothing to end the process for.
void TextureNode::load(const uint8_t* data, uint32_t length, int synchronous) {
  if (!loaded() && data) {
    parse(data, length, synchronous);
    setLoaded(1);
  }
  // Also reached on a repeated load, which only sets the owner again. A parse that made no
  // resource leaves the node both loaded and marked as failed.
  if (part_.resource)
    CompatibleResource::setOwner(part_.resource.get(), &part_);
  else
    markLoadFailed(this);
}

void TextureNode::parse(const uint8_t* data, uint32_t length, int synchronous) {
  int kind = CRT_TEXTURE_DX;
  const uint8_t* candidate = nullptr;
  uint32_t candidateSize = 0;
  std::string file;
  bool target = false;
  int32_t size[2] = {};
  NodeDataReader reader(id(), data, length, 4, {"IPTX", "IDDS", "ITEX", "SRCF"});
  while (reader.next()) {
    int32_t number = 0;
    switch (reader.chunk()) {
      // An SRCF chunk has no case here: it keeps the kind set so far, which is CRT_TEXTURE_DX if
      // no other chunk came before.
      case kChunkPtx: kind = CRT_TEXTURE_PTX; break;
      case kChunkDds: kind = CRT_TEXTURE_DDS; break;
      case kChunkTex: kind = CRT_TEXTURE_DX; break;
      default: break;
    }
    if (reader.chunk() >= 0) {
      // A later chunk replaces an earlier one, even if the later one is empty.
      candidate = reader.payload();
      candidateSize = reader.payloadSize();
    } else if (reader.keyIs("flags")) {
      if (reader.intValue(&number)) part_.flags = static_cast<uint32_t>(number);
    } else if (reader.keyIs("sourcefile")) {
      file = reader.restAfter(10);
    } else if (reader.keyIs("lod_bias")) {
      reader.floatValue(&part_.lodBias);
    } else if (reader.keyIs("lod_amp")) {
      reader.floatValue(&part_.lodAmp);
    } else if (reader.keyIs("rendertarget")) {
      RLScan(reader.line(), "%*s %d %d", &size[0], &size[1]);
      // The last line wins between file and target: this drops an earlier file name, while a later
      // "sourcefile" fills it again and is tested first below.
      file.clear();
      target = true;
    }
  }
  if (candidate && candidateSize) {
    // Decided only now because the "flags" line may come after the chunk.
    if (kind == CRT_TEXTURE_DDS && (part_.flags & TEXTURE_CUBE)) kind = CRT_TEXTURE_DDSCUBE;
    part_.resource.reset(asTexture(CompatibleResource::CreateFromMemory(kind, candidate, candidateSize, 0, id())));
  } else if (!file.empty()) {
    // The flag read by this parse counts already, not only from the next load on.
    int atOnce = synchronous || (part_.flags & TEXTURE_SYNCHRONOUS);
    part_.sourceFile = file;
    part_.resource.reset(
        asTexture(CompatibleResource::Create(kindOfFile(file, part_.flags), !atOnce, file.c_str(), 0, id())));
  } else if (target) {
    // Set before the size check, so a refused target carries the flag too.
    part_.flags |= TEXTURE_RENDER_TARGET;
    // A side of 0 or less would build an empty surface, one above the cap a huge one.
    if (!sideFits(size[0]) || !sideFits(size[1])) {
      RLWarning("Texture %08X (%s): render target %d x %d out of range", id(), name(), size[0], size[1]);
      // With no resource made, load() marks the node as failed. Sizes missing from the line stay 0
      // and end here as well.
      return;
    }
    part_.resource.reset(
        asTexture(CompatibleResource::Create(CRT_TEXTURE_RENDERTARGET, 0, nullptr, 0, id(), 0, size[0], size[1])));
  } else {
    RLFatal("Texture without filename: %08X (%s)", id(), name());
  }
}

// Answers 2 while there is no surface to judge, 1 for a listed format and 0 for other formats.
int TextureNode::alphaKind() const {
  TextureResource* texture = part_.texture();
  SurfaceDescription* surface = texture ? texture->surface() : nullptr;
  if (!surface) return 2;
  for (int format : kAlphaFormats) {
    if (surface->format == static_cast<uint32_t>(format)) return 1;
  }
  return 0;
}

int TextureNode::backupContents() {
  if (!part_.resource) return 0;
  // The clone is made once and reused by later backups.
  if (!part_.backup) {
    part_.backup.reset(asTexture(part_.resource->clone()));
    if (!part_.backup) return 0;
  }
  if (part_.backup->lockContents()) {
    part_.backup->copyFrom(*part_.resource);
    part_.backup->unlockContents();
  }
  // Means that a backup exists; the copy is skipped when its contents cannot be locked.
  return 1;
}

int TextureNode::restoreContents(int dropBackup) {
  if (!part_.resource || !part_.backup) return 0;
  if (part_.backup->lockContents()) {
    part_.resource->copyFrom(*part_.backup);
    part_.backup->unlockContents();
  }
  // With dropBackup 0 the backup stays and can be restored again.
  if (dropBackup) part_.backup.reset();
  return 1;
}

// A failed resource counts as unsettled, so waiting for true alone would not end on a failure.
bool TextureNode::textureSettled() const { return part_.resource && !(part_.resource->flags() & kUnsettled); }

}  // namespace res
