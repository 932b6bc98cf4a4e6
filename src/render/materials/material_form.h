#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/endian.h"
#include "render/materials/material_param.h"

// The serialized material form: little-endian {type id, creation flags, count n}
// and n parameter records {key, payload by kind}. The form carries no length, so
// the reader checks every record against the bytes it was given.
struct MaterialFormHeader {
  static constexpr size_t kSize = 12;
  // Counts above this are refused: no material has nearly as many parameters.
  static constexpr int32_t kMostParams = 1024;
  uint32_t typeId = 0;
  uint32_t createFlags = 0;
  int32_t count = 0;
};

// Bytes of the record of a key of this kind (4 for kinds of 10 and above).
size_t MaterialRecordSize(uint32_t key);

// Appends the record of `param` (the key alone for kinds of 10 and above).
void WriteMaterialRecord(const MaterialParam& param, std::vector<uint8_t>& out);
// Appends the header and the records of params[0..count-1].
void WriteMaterialForm(uint32_t typeId, uint32_t createFlags, const MaterialParam* params,
                       int32_t count, std::vector<uint8_t>& out);

// Reads one record from `size` bytes into `dest`: the bytes it took, or 0 when it
// does not fit (dest unchanged). A key of kind 10 or above takes only the key.
size_t ReadMaterialRecord(const uint8_t* data, size_t size, MaterialParam& dest);

// Reads the header and the records that fit into `out` (replacing its contents);
// the first record that does not fit ends the read with one message. Answers the
// bytes taken, or 0 (with a message) when the header is missing or its count out of
// range.
size_t ReadMaterialForm(const uint8_t* data, size_t size, MaterialFormHeader& header,
                        std::vector<MaterialParam>& out);

// Visits (key, record bytes) of each record of a serialized copy, in place.
template <typename Visit>
void ForEachMaterialRecord(std::vector<uint8_t>& form, Visit visit) {
  if (form.size() < MaterialFormHeader::kSize) return;
  size_t at = MaterialFormHeader::kSize;
  int32_t count = static_cast<int32_t>(ReadU32LE(form.data() + 8));
  for (int32_t i = 0; i < count && form.size() - at >= 4; ++i) {
    uint32_t key = ReadU32LE(form.data() + at);
    size_t bytes = MaterialRecordSize(key);
    if (form.size() - at < bytes) return;
    visit(key, form.data() + at);
    at += bytes;
  }
}
