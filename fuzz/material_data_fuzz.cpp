// Serialized materials as the mesh reader hands them over: the header and records,
// the material's operations on what was read, and a write and read back that must
// give the same parameters.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "render/materials/material_form.h"
#include "render/materials/render_material.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MaterialFormHeader header;
  std::vector<MaterialParam> params;
  size_t taken = ReadMaterialForm(data, size, header, params);
  if (!taken) return 0;
  RenderMaterial m;
  m.typeId = header.typeId;
  m.createFlags = header.createFlags | RenderMaterial::kHasDrivers;
  m.params = params;
  m.serialized.assign(data, data + taken);
  m.BindTextureSlots();
  m.ApplyDrivers(0, 0.5f, 1.5f, -1, 2);
  m.SetTextureAnimFrame(-1);
  std::unique_ptr<RenderMaterial> copy(m.Clone());

  std::vector<uint8_t> written;
  WriteMaterialForm(header.typeId, header.createFlags, params.data(), static_cast<int32_t>(params.size()),
                    written);
  MaterialFormHeader again;
  std::vector<MaterialParam> back;
  if (ReadMaterialForm(written.data(), written.size(), again, back) != written.size()) __builtin_trap();
  if (back.size() != params.size()) __builtin_trap();
  for (size_t i = 0; i < params.size(); ++i) {
    if (std::memcmp(&params[i], &back[i], sizeof(uint32_t) * 9) != 0) __builtin_trap();
  }
  return 0;
}
