/*
 * Keeps a texture's bytes and its share of the scene::textureMemory total: build and clone add
 * memorySize_, and the destructor takes the same amount off.
 */
#include "render/scene/texture_resource.h"

#include "render/scene/render_memory.h"

TextureResource::~TextureResource() { scene::textureMemory -= memorySize_; }

int TextureResource::build() {
  if (kind() == CRT_TEXTURE_RENDERTARGET) {
    // Widened first so that the product is made in 64 bits; 256 x 256 counts as 262144 bytes
    // although contents_ is still empty.
    memorySize_ = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_) * 4;
    surface_.width = width_;
    surface_.height = height_;
  } else {
    contents_.assign(data(), data() + dataSize());
    memorySize_ = contents_.size();
  }
  scene::textureMemory += memorySize_;
  markBuilt();
  return 1;
}

int TextureResource::lockContents() {
  if (locked_ || !finished()) return 0;
  if (contents_.size() < memorySize_) contents_.resize(memorySize_);
  locked_ = true;
  return 1;
}

bool TextureResource::copyFrom(const TextureResource& other) {
  if (other.memorySize_ != memorySize_) return false;
  contents_ = other.contents_;
  // A render target that was never locked has empty contents_, so the copy is filled up with zeros
  // to the full size.
  contents_.resize(memorySize_);
  return true;
}

CompatibleResource* TextureResource::clone() {
  if (!finished()) return nullptr;
  auto* copy = new TextureResource(kind());
  // locked_ is not copied: the clone of a locked texture starts unlocked.
  copy->flags_ = (flags_ & ~kUsable) | kClone;
  copy->surface_ = surface_;
  copy->contents_ = contents_;
  copy->memorySize_ = memorySize_;
  copy->width_ = width_;
  copy->height_ = height_;
  scene::textureMemory += memorySize_;
  return copy;
}
