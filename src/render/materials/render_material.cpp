/*
 * Keeps a material's typed parameters in one vector and lets callers add, read, set and drive them
 * by key, while a chain of techniques reads the same vector to draw. Adding compares whole keys
 * and leaves an existing entry alone. Reading prefers the exact key and then ignores bits 16..23,
 * and the value setters write every entry that matches that way. Texture animation changes the UV
 * transforms of these parameters.
 */
#include "render/materials/render_material.h"

#include <algorithm>

#include "render/materials/material_color.h"
#include "render/materials/material_form.h"
#include "render/materials/material_shader.h"

namespace {

MaterialParam valueParam(uint32_t key, const float* values, int count) {
  MaterialParam p;
  p.key = key;
  for (int i = 0; i < count; ++i) p.setWordF(1 + i, values[i]);
  return p;
}

// Components of each selector byte: bit 0 driven, bits 1-2 the source, bit 3 inverted.
void driverValues(uint32_t selectors, const float source[4], float out[4], uint32_t& driven) {
  // Selector byte 0x0D is driven, takes source 2 and is inverted, so a source value of 0.25 gives
  // 0.75. Outputs of undriven components are left untouched.
  driven = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t s = (selectors >> (8 * i)) & 0xFF;
    if (!(s & 1)) continue;
    float v = source[(s >> 1) & 3];
    out[i] = s & 8 ? 1.0f - v : v;
    driven |= 1u << i;
  }
}

}  // namespace

void WriteParamComponents(MaterialParam& p, const float values[4], uint32_t driven) {
  uint32_t kind = p.kind();
  if (kind == MaterialParam::kColor) {
    for (int i = 0; i < 4; ++i) {
      if (driven & (1u << i)) p.setWordF(2 + i, values[i]);
    }
    // Repacked from all four floats, so components that were not driven keep their part and w1
    // never disagrees with w2..w5.
    p.words[0] = PackColor(p.wordF(2), p.wordF(3), p.wordF(4), p.wordF(5));
  } else if (kind == MaterialParam::kInt) {
    // The fraction is cut off: 2.7 becomes 2.
    if (driven & 1) p.words[0] = static_cast<uint32_t>(static_cast<int32_t>(values[0]));
  } else if (kind <= MaterialParam::kVec4) {
    // Kinds 1 to 4 equal their component counts, so a vec3 ignores a fourth value. Kinds above
    // kInt fall through unchanged.
    for (uint32_t i = 0; i < kind; ++i) {
      if (driven & (1u << i)) p.setWordF(1 + static_cast<int>(i), values[i]);
    }
  }
}

int32_t RenderMaterial::FindExact(uint32_t key) const {
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].key == key) return static_cast<int32_t>(i);
  }
  return -1;
}

// The exact pass comes first so that keys differing only in bits 16..23 stay distinct. 0x6010000
// finds 0x6000000 only if it has no entry of its own.
int32_t RenderMaterial::FindParam(uint32_t key) const {
  int32_t exact = FindExact(key);
  if (exact >= 0) return exact;
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].matches(key)) return static_cast<int32_t>(i);
  }
  return -1;
}

// An existing entry wins and the new value is dropped. Adding may move the vector, so keep the
// index, not a pointer.
int32_t RenderMaterial::findOrAdd(const MaterialParam& param) {
  int32_t at = FindExact(param.key);
  if (at >= 0) return at;
  params.push_back(param);
  return paramCount() - 1;
}

int32_t RenderMaterial::AddColor(uint32_t index, float r, float g, float b, float a) {
  const float rgba[4] = {r, g, b, a};
  MaterialParam p;
  // kColor is 0, so the bare index is already the full key.
  p.key = index;
  WriteParamComponents(p, rgba, 0xF);
  return findOrAdd(p);
}
int32_t RenderMaterial::AddFloat(uint32_t key, float x) { return findOrAdd(valueParam(key, &x, 1)); }
int32_t RenderMaterial::AddVec2(uint32_t key, float x, float y) {
  const float v[] = {x, y};
  return findOrAdd(valueParam(key, v, 2));
}
int32_t RenderMaterial::AddVec3(uint32_t key, float x, float y, float z) {
  const float v[] = {x, y, z};
  return findOrAdd(valueParam(key, v, 3));
}
int32_t RenderMaterial::AddVec4(uint32_t key, float x, float y, float z, float w) {
  const float v[] = {x, y, z, w};
  return findOrAdd(valueParam(key, v, 4));
}
int32_t RenderMaterial::AddInt(uint32_t key, int32_t n) {
  MaterialParam p;
  p.key = key;
  p.words[0] = static_cast<uint32_t>(n);
  return findOrAdd(p);
}
int32_t RenderMaterial::AddTexture(uint32_t key) {
  return findOrAdd(MaterialParam::textureParamWithKey(key, nullptr));
}
int32_t RenderMaterial::AddParam(uint32_t key) {
  MaterialParam p;
  p.key = key;
  // w1 and w3 are the words tableIndex reads, for a cube texture and for other kinds, so either
  // starts at -1.
  p.words[0] = p.words[2] = 0xFFFFFFFFu;
  return findOrAdd(p);
}

int32_t RenderMaterial::SetTexture(uint32_t key, BaseTexture* texture) {
  int32_t at = FindExact(key);
  // A miss adds nothing and returns the count, one past the last index, not -1.
  if (at < 0) return paramCount();
  params[static_cast<size_t>(at)].texture = texture;
  return at;
}

BaseTexture* RenderMaterial::FindTexture(uint32_t key) const {
  int32_t at = FindParam(key);
  return at < 0 ? nullptr : params[static_cast<size_t>(at)].texture;
}

void RenderMaterial::GetVector(uint32_t key, float& x, float& y, float& z, float& w) const {
  int32_t at = FindParam(key);
  // The outputs keep the caller's values on a miss.
  if (at < 0) return;
  const MaterialParam& p = params[static_cast<size_t>(at)];
  x = p.wordF(2);
  y = p.wordF(3);
  z = p.wordF(4);
  w = p.wordF(5);
}

void RenderMaterial::GetFloat(uint32_t key, float& x) const {
  int32_t at = FindParam(key);
  if (at >= 0) x = params[static_cast<size_t>(at)].wordF(1);
}

void RenderMaterial::setMatching(uint32_t key, const float* values, int count) {
  float v[4] = {};
  std::copy(values, values + count, v);
  for (MaterialParam& p : params) {
    // A count of 3 gives mask 7, so SetVec3 on a colour leaves its alpha as it was.
    if (p.matches(key)) WriteParamComponents(p, v, (1u << count) - 1);
  }
}

void RenderMaterial::SetInt(uint32_t key, int32_t n) {
  for (MaterialParam& p : params) {
    if (!p.matches(key)) continue;
    if (p.kind() == MaterialParam::kInt) {
      // Stored directly, because a float would round large integers: 16777217 would become
      // 16777216.
      p.words[0] = static_cast<uint32_t>(n);
    } else {
      const float v[4] = {static_cast<float>(n)};
      WriteParamComponents(p, v, 1);
    }
  }
}
void RenderMaterial::SetFloat(uint32_t key, float x) { setMatching(key, &x, 1); }
void RenderMaterial::SetVec3(uint32_t key, float x, float y, float z) {
  const float v[] = {x, y, z};
  setMatching(key, v, 3);
}
void RenderMaterial::SetVector(uint32_t key, float x, float y, float z, float w) {
  const float v[] = {x, y, z, w};
  setMatching(key, v, 4);
}

void RenderMaterial::ApplyDrivers(uint32_t key, float a, float b, float c, float d) {
  const float source[4] = {a, b, c, d};
  if (key == 0 && (createFlags & kHasDrivers)) {
    for (const MaterialParam& driver : params) {
      if (driver.kind() != MaterialParam::kDriver) continue;
      uint32_t target = driver.words[0];
      // Only value kinds can be targets. Driver entries are therefore never written while this
      // loop reads them, and the vector does not change size.
      if (ParamKindOf(target) > MaterialParam::kInt) continue;
      float values[4] = {};
      uint32_t driven = 0;
      driverValues(driver.words[1], source, values, driven);
      for (MaterialParam& p : params) {
        if (p.matches(target)) WriteParamComponents(p, values, driven);
      }
    }
  }
  // Runs after the drivers, so with key 0 the plain values replace what a driver wrote to a
  // matching parameter.
  if (!(createFlags & kColorLocked)) setMatching(key, source, 4);
}

void RenderMaterial::GetTextureInfo(TextureUseRecord& record, int32_t vertexFlags) const {
  record = {};
  if (techniques) techniques->GetTextureInfo(record, vertexFlags);
}

int32_t RenderMaterial::GetMaxBones() const {
  return techniques ? std::min(techniques->GetMaxBones(), kMostBones) : 0;
}

void RenderMaterial::GetSerialized(const uint8_t*& data, int32_t& size) const {
  data = serialized.empty() ? nullptr : serialized.data();
  size = static_cast<int32_t>(serialized.size());
}

// Changes each texture record's slot from the parameter's slot word to its position in the
// technique's list. With slots {1, 0}, slot 0 becomes 1. A second run would turn it back to 0, so
// run it once per set of records. Slots not in the list stay.
void RenderMaterial::BindTextureSlots() {
  TextureUseRecord use;
  GetTextureInfo(use, 0);
  int32_t slots = std::clamp(use.slotCount, 0, TextureUseRecord::kMaxSlots);
  ForEachMaterialRecord(serialized, [&](uint32_t key, uint8_t* record) {
    if (ParamKindOf(key) != MaterialParam::kTexture) return;
    // Record words: key, w3, w4 (slot), w2, w5..w8.
    int32_t slot = static_cast<int32_t>(ReadU32LE(record + 8));
    const int32_t* found = std::find(use.slots, use.slots + slots, slot);
    if (found != use.slots + slots) WriteU32LE(record + 8, static_cast<uint32_t>(found - use.slots));
    WriteF32LE(record + 16, 1.0f);
    WriteF32LE(record + 20, 1.0f);
    WriteF32LE(record + 24, 0.0f);
    WriteF32LE(record + 28, 0.0f);
  });
}

void RenderMaterial::SetAnimation(std::unique_ptr<TextureAnimBlock> block) {
  textureAnim = std::move(block);
}

int32_t RenderMaterial::GetAnimFrameCount() const {
  return textureAnim ? textureAnim->entryCount() : 0;
}

void RenderMaterial::SetTextureAnimFrame(int32_t frame) {
  if (!textureAnim) return;
  for (const TextureAnimEntry& e : textureAnim->entries) {
    int32_t at = FindExact(static_cast<uint32_t>(e.key));
    // Layer 1 may have been stored under another key; the entry still names the original.
    if (at < 0 && static_cast<uint32_t>(e.key) == kLayer1Key) at = FindExact(kRekeyedLayer1Key);
    if (at < 0 || e.locked) continue;
    MaterialParam& p = params[static_cast<size_t>(at)];
    // Frame -1 restores the identity, even for entries that are not usable.
    if (frame == -1) {
      p.setTransform(1, 1, 0, 0);
    } else if (e.usable()) {
      const TextureAnimFrame& f = e.frameFor(frame);
      p.setTransform(f.scaleU, f.scaleV, f.offsetU, f.offsetV);
    }
  }
}

void RenderMaterial::GetTextureAnimTransform(int32_t frame, int32_t slot, float& uOffset,
                                             float& vOffset, float& uScale, float& vScale) const {
  uScale = vScale = 1;
  uOffset = vOffset = 0;
  if (!textureAnim || slot < 0 || slot >= TextureUseRecord::kMaxSlots) return;
  TextureUseRecord use;
  GetTextureInfo(use, 0);
  for (const TextureAnimEntry& e : textureAnim->entries) {
    bool rekeyed = static_cast<uint32_t>(e.key) == kLayer1Key &&
                   static_cast<uint32_t>(use.keys[slot]) == kRekeyedLayer1Key && FindExact(kLayer1Key) < 0;
    if (!e.usable() || (e.key != use.keys[slot] && !rekeyed)) continue;
    const TextureAnimFrame& f = e.frameFor(frame);
    uScale = f.scaleU;
    vScale = f.scaleV;
    // Scales about the texture's centre. Scale 2 with no offset gives -0.5 on both axes, so 0.5
    // still maps to 0.5. An offset of 0.25 gives u -1 but v 0: the axes move in opposite
    // directions.
    uOffset = 0.5f - (f.offsetU + 0.5f) * uScale;
    vOffset = (f.offsetV - 0.5f) * vScale + 0.5f;
    return;
  }
}

RenderMaterial* RenderMaterial::Clone() const {
  auto* copy = new RenderMaterial;
  copy->flags = flags;
  copy->alphaRef = alphaRef;
  copy->createFlags = createFlags;
  copy->flagValue = flagValue;
  copy->params = params;
  copy->typeId = typeId;
  copy->serialized = serialized;
  copy->generation = generation;
  if (textureAnim) copy->textureAnim = std::make_unique<TextureAnimBlock>(*textureAnim);
  // tail is the link to fill next, which keeps the order of the chain. A cloned technique still
  // refers to the original's owner and list until Attach points it at the copy.
  MaterialShader** tail = &copy->techniques;
  for (const MaterialShader* t = techniques; t; t = t->next) {
    *tail = t->Clone();
    (*tail)->Attach(copy);
    tail = &(*tail)->next;
  }
  return copy;
}

void RenderMaterial::DestroyTechniques() {
  while (MaterialShader* t = techniques) {
    // The head moves on before the delete, since next is freed with the technique.
    techniques = t->next;
    delete t;
  }
  currentTechnique = nullptr;
}

void RenderMaterial::Destroy() {
  // Techniques go first, while the parameter list they view is still filled.
  DestroyTechniques();
  params.clear();
  params.shrink_to_fit();
  serialized.clear();
  serialized.shrink_to_fit();
  textureAnim.reset();
}
