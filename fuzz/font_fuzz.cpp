// Font files through the face, size, cell and atlas arithmetic of the text layer: a
// damaged face must not make a glyph land or write outside its atlas.
#include <algorithm>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fuzz/fuzz_support.h"
#include "render/device/font_face.h"

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0;

bool readInput(const char*, std::vector<uint8_t>& bytes) {
  bytes.assign(gData, gData + gSize);
  return true;
}

constexpr int kAtlasWidth = 256, kMaxHeight = 1024;

// The glyphs of a few characters placed and written as the texture font does, into
// an atlas exactly as large as the layout says.
void placeGlyphs(FontFace& face) {
  FT_Face f = face.face;
  AtlasLayout layout;
  int cellWidth = AtlasLayout::ClampCell(face.size.Width());
  int cellHeight = AtlasLayout::ClampCell(face.size.Height());
  layout.Start(kAtlasWidth, std::min(4 * cellHeight, kMaxHeight), kMaxHeight, cellWidth,
               cellHeight);
  std::vector<uint16_t> atlas(size_t(kAtlasWidth) * layout.height());
  FontCharmap charmap(f);
  uint32_t previous = 0;
  for (uint32_t code : {0x41u, 0x67u, 0x57u, 0x30u, 0x20u, 0xE9u, 0x416u, 0x41u, 0x56u}) {
    uint32_t index = charmap.FontIndex(code);
    face.KernAdvance(previous, index);
    previous = index;
    if (!index || FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING)) continue;
    AtlasLayout::Step step = layout.Next();
    if (step == AtlasLayout::Step::Grow) {
      layout.Grown(layout.GrowHeight());
      atlas.resize(size_t(kAtlasWidth) * layout.height());
      step = layout.Next();
    }
    if (step != AtlasLayout::Step::Placed) return;
    int width = 0;
    if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bitmap = f->glyph->bitmap;
      width = layout.ClipWidth(int(bitmap.width));
      int rows = layout.ClipRows(int(bitmap.rows));
      if (width > 0 && rows > 0) {
        WriteGlyphBitmap(bitmap, width, rows, layout.layer(),
                         atlas.data() + size_t(layout.y()) * kAtlasWidth + size_t(layout.x()),
                         kAtlasWidth);
      }
    }
    layout.Advance(width);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gData = data;
  gSize = size;
  std::unique_ptr<FontFace> face = FontFace::Open("input.ttf", readInput);
  if (!face->face) return 0;
  for (int points : {1, 16, 256}) {
    if (face->size.CharSize(face->face, points, 72, 72)) placeGlyphs(*face);
  }
  return 0;
}
