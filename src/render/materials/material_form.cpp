/*
 * Turns material parameters into little-endian records and back. The kind held in a key decides
 * the payload, and MaterialRecordSize and the record reader and writer share the same word tables,
 * so a layout change in one place has to fit all three. The form functions put a 12-byte header in
 * front and walk the records one after another, advancing by the size each record reports.
 */
#include "render/materials/material_form.h"

#include <cstdio>

#include "render/device/shader_library.h"
#include "render/materials/material_color.h"

namespace {

constexpr size_t kNameBytes = 32;

// Payload word order of a texture record: w3, w4, w2, w5..w8.
constexpr int kTextureWords[] = {3, 4, 2, 5, 6, 7, 8};

// Number of plain value words (w1..wn) of the kinds stored that way.
int plainWords(uint32_t kind) {
  // Texture and name also give 0 here, because their callers handle them apart. A colour counts as
  // one word: its unpacked floats are derived on reading and are not stored.
  switch (kind) {
    case MaterialParam::kColor:
    case MaterialParam::kFloat:
    case MaterialParam::kInt:
    case MaterialParam::kCubeTexture:
      return 1;
    case MaterialParam::kVec2:
    case MaterialParam::kDriver:
      return 2;
    case MaterialParam::kVec3:
      return 3;
    case MaterialParam::kVec4:
      return 4;
    default:
      return 0;
  }
}

void put(std::vector<uint8_t>& out, uint32_t word) {
  size_t at = out.size();
  // The write address is taken after the resize, which may move the buffer.
  out.resize(at + 4);
  WriteU32LE(out.data() + at, word);
}

// At most 31 characters up to the first zero byte, zero-filled and terminated.
void readName(const uint8_t* at, MaterialParam& dest) {
  uint8_t text[kNameBytes] = {};
  // Stopping at index 30 leaves the last byte zero even when the input has no zero byte; whatever
  // follows the first zero is dropped.
  for (size_t i = 0; i < kNameBytes - 1 && at[i]; ++i) text[i] = at[i];
  for (int w = 0; w < 8; ++w) dest.words[w] = ReadU32LE(text + 4 * w);
}

}  // namespace

size_t MaterialRecordSize(uint32_t key) {
  switch (ParamKindOf(key)) {
    case MaterialParam::kTexture:
      // Key plus seven words: 4 + 4 * 7 = 32 bytes. A name takes 36, a float 8.
      return 4 + 4 * std::size(kTextureWords);
    case MaterialParam::kName:
      return 4 + kNameBytes;
    default:
      return 4 + 4 * static_cast<size_t>(plainWords(ParamKindOf(key)));
  }
}

void WriteMaterialRecord(const MaterialParam& p, std::vector<uint8_t>& out) {
  uint32_t kind = p.kind();
  put(out, p.key);
  if (kind > MaterialParam::kDriver) return;
  if (kind == MaterialParam::kTexture) {
    // The table counts words from 1, so its first entry, 3, picks words[2].
    for (int w : kTextureWords) put(out, p.words[w - 1]);
    return;
  }
  int n = kind == MaterialParam::kName ? 8 : plainWords(kind);
  for (int w = 0; w < n; ++w) put(out, p.words[w]);
}

void WriteMaterialForm(uint32_t typeId, uint32_t createFlags, const MaterialParam* params,
                       int32_t count, std::vector<uint8_t>& out) {
  put(out, typeId);
  // Bit 0 of the creation flags is not stored: 0x20000001 is written as 0x20000000.
  put(out, createFlags & ~1u);
  put(out, static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) WriteMaterialRecord(params[i], out);
}

size_t ReadMaterialRecord(const uint8_t* at, size_t size, MaterialParam& dest) {
  if (size < 4) return 0;
  uint32_t key = ReadU32LE(at);
  size_t bytes = MaterialRecordSize(key);
  // Both size checks come before the first write to dest, which is what keeps it unchanged on
  // failure.
  if (size < bytes) return 0;
  dest.key = key;
  const uint8_t* value = at + 4;
  switch (ParamKindOf(key)) {
    case MaterialParam::kColor: {
      float rgba[4];
      dest.words[0] = ReadU32LE(value);
      UnpackColor(dest.words[0], rgba);
      // The packed colour stays in w1 and its four components go to w2..w5.
      for (int i = 0; i < 4; ++i) dest.setWordF(2 + i, rgba[i]);
      break;
    }
    case MaterialParam::kTexture:
      for (size_t i = 0; i < std::size(kTextureWords); ++i) {
        dest.words[kTextureWords[i] - 1] = ReadU32LE(value + 4 * i);
      }
      dest.texture = nullptr;
      // Setting the transform to the values just read recomputes the flag bit that depends on
      // them, so a stored flag that disagrees with the factors does not survive.
      dest.setTransform(dest.scaleU(), dest.scaleV(), dest.offsetU(), dest.offsetV());
      break;
    case MaterialParam::kCubeTexture:
      dest.words[0] = ReadU32LE(value);
      dest.texture = nullptr;
      break;
    case MaterialParam::kName:
      readName(value, dest);
      break;
    default:
      for (int w = 0; w < plainWords(ParamKindOf(key)); ++w) dest.words[w] = ReadU32LE(value + 4 * w);
      break;
  }
  return bytes;
}

size_t ReadMaterialForm(const uint8_t* data, size_t size, MaterialFormHeader& header,
                        std::vector<MaterialParam>& out) {
  // Cleared before the checks, so a refused form leaves no old parameters behind.
  out.clear();
  if (!data || size < MaterialFormHeader::kSize) {
    DebugPrint("Error: material data shorter than its header\n");
    return 0;
  }
  header.typeId = ReadU32LE(data);
  header.createFlags = ReadU32LE(data + 4);
  header.count = static_cast<int32_t>(ReadU32LE(data + 8));
  if (header.count < 0 || header.count > MaterialFormHeader::kMostParams) {
    char line[96];
    std::snprintf(line, sizeof line, "Error: material data with %d parameters (at most %d)\n",
                  header.count, MaterialFormHeader::kMostParams);
    DebugPrint(line);
    return 0;
  }
  size_t at = MaterialFormHeader::kSize;
  for (int32_t i = 0; i < header.count; ++i) {
    MaterialParam p;
    // size - at cannot wrap: at starts at 12, within size, and grows only by records that fitted.
    size_t bytes = ReadMaterialRecord(data + at, size - at, p);
    if (!bytes) {
      char line[96];
      std::snprintf(line, sizeof line,
                    "Error: material data ends inside parameter %d of %d\n", i, header.count);
      DebugPrint(line);
      // header.count keeps the stored number, so callers must take the number of parameters from
      // out. With three int records counted and one present, out holds one and the result is 12 +
      // 8 = 20.
      break;
    }
    out.push_back(p);
    at += bytes;
  }
  return at;
}
