// streaktex FILE: writes the speed blur's streak texture, 64 x 64 A8R8G8B8. Columns
// run round the tunnel (u wraps), rows from its centre (v = 0) to the screen's edge
// (v = 1): each column is a streak of its own strength whose alpha grows outwards.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/gfx/format_table.h"
#include "host/gfxu/decoders.h"
#include "host/gfxu/image.h"

namespace {

constexpr uint32_t kEdge = 64;

// A fixed scatter of strengths in 0..1, one per column.
float strength(uint32_t column) {
  uint32_t h = column * 2654435761u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  float s = float(h & 0xFFFF) / 65535.0f;
  return s * s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: streaktex FILE.dds\n");
    return 2;
  }
  host::gfxu::Image image;
  image.info = host::gfx::findFormat(host::gfx::D3DFMT_A8R8G8B8);
  image.width = image.height = kEdge;
  image.allocate();
  for (uint32_t y = 0; y < kEdge; ++y) {
    float outwards = (float(y) + 0.5f) / float(kEdge);
    for (uint32_t x = 0; x < kEdge; ++x) {
      float s = strength(x);
      auto grey = uint32_t(255.0f * (1.0f - 0.25f * s));
      auto alpha = uint32_t(255.0f * s * outwards);
      uint32_t texel = alpha << 24 | grey << 16 | grey << 8 | grey;
      std::memcpy(image.bits.data() + (size_t(y) * kEdge + x) * 4, &texel, 4);
    }
  }
  std::vector<std::byte> file = host::gfxu::encodeDds(image);
  FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "streaktex: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
