/*
 * Wraps FreeType faces and does the arithmetic that packs their bitmaps into an atlas. Acquire and
 * Release count the users of each listed face, while its FontSize remembers the size last set,
 * which scales metrics and kerning alike. For packing, Next picks a position, the Clip methods
 * bound the bitmap there, and Advance moves on; after a Grow answer the caller must report the new
 * height through Grown and call Next again.
 */
#include "render/device/font_face.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

FontFace* gFaces = nullptr;

// FreeType's "cannot open resource".
constexpr int kCannotOpen = 1;

struct Library {
  FT_Library library = nullptr;
  Library() { FT_Init_FreeType(&library); }
  ~Library() { FT_Done_FreeType(library); }
};

}  // namespace

FT_LibraryRec_* GetFreeTypeLibrary() {
  static Library library;
  return library.library;
}

bool FontSize::CharSize(FT_Face face, int points, int xRes, int yRes) {
  if (face == face_ && points == points_ && xRes == xRes_ && yRes == yRes_) return error == 0;
  face_ = face;
  // FreeType takes sizes in 1/64 point, so 12 becomes 768; a width of 0 means the same as the
  // height.
  error = face ? FT_Set_Char_Size(face, 0, FT_F26Dot6(points) * 64, FT_UInt(xRes), FT_UInt(yRes))
               : kCannotOpen;
  if (error) {
    size_ = nullptr;
    // Clearing the stored size keeps a later request for a real size from matching the early
    // return, so it is tried again.
    points_ = xRes_ = yRes_ = 0;
    return false;
  }
  points_ = points;
  xRes_ = xRes;
  yRes_ = yRes;
  size_ = face->size;
  return true;
}

namespace {

// A bounding-box extent in pixels: scaled by ppem / units_per_EM for a scalable face,
// else the size's own metric.
float pixelsOf(FT_Face face, FT_Pos extent, FT_UShort ppem, FT_Pos metric) {
  if (FT_IS_SCALABLE(face) && face->units_per_EM) return float(extent) * ppem / face->units_per_EM;
  return float(metric) / 64;
}

}  // namespace

float FontSize::Width() const {
  if (!size_) return 0;
  return pixelsOf(face_, face_->bbox.xMax - face_->bbox.xMin, size_->metrics.x_ppem,
                  size_->metrics.max_advance);
}

float FontSize::Height() const {
  if (!size_) return 0;
  return pixelsOf(face_, face_->bbox.yMax - face_->bbox.yMin, size_->metrics.y_ppem,
                  size_->metrics.height);
}

float FontSize::Ascender() const { return size_ ? float(size_->metrics.ascender) / 64 : 0; }
float FontSize::Descender() const { return size_ ? float(size_->metrics.descender) / 64 : 0; }

FontFace::FontFace(const char* name, Reader read) : fileName(name) {
  if (!read(name, bytes_)) {
    error = kCannotOpen;
    return;
  }
  // FreeType reads from this buffer without copying it, so bytes_ must stay unchanged while the
  // face is open.
  error = FT_New_Memory_Face(GetFreeTypeLibrary(), bytes_.data(), FT_Long(bytes_.size()), 0, &face);
  if (error) {
    // A failed face stays listed: without its bytes.
    face = nullptr;
    std::vector<uint8_t>().swap(bytes_);
    return;
  }
  glyphCount = int(face->num_glyphs);
  hasKerning = FT_HAS_KERNING(face);
}

FontFace::~FontFace() {
  // Runs before the members are destroyed, so bytes_ is still there while FreeType closes the
  // face.
  if (face) FT_Done_Face(face);
}

FontFace* FontFace::Find(const char* fileName) {
  for (FontFace* f = gFaces; f; f = f->next) {
    if (f->fileName == fileName) return f;
  }
  return nullptr;
}

const FontFace* FontFace::First() { return gFaces; }

std::unique_ptr<FontFace> FontFace::Open(const char* fileName, Reader read) {
  return std::unique_ptr<FontFace>(new FontFace(fileName, read));
}

FontFace* FontFace::Acquire(const char* fileName, Reader read) {
  if (FontFace* f = Find(fileName)) {
    ++f->extraUsers;
    return f;
  }
  FontFace* f = Open(fileName, read).release();
  f->next = gFaces;
  gFaces = f;
  return f;
}

// Only for faces from Acquire, since one from Open belongs to its unique_ptr. extraUsers leaves
// out the first user: after two Acquires it is 1, the first Release lowers it to 0 and the second
// destroys the face.
void FontFace::Release() {
  // A failed face stays listed, so that asking again answers it without a new read.
  if (!face) return;
  if (extraUsers-- > 0) return;
  for (FontFace** at = &gFaces; *at; at = &(*at)->next) {
    if (*at == this) {
      *at = next;
      break;
    }
  }
  delete this;
}

FontVector FontFace::KernAdvance(uint32_t left, uint32_t right) {
  FontVector v;
  if (!hasKerning || !left || !right || !face) return v;
  FT_Vector k;
  // Unfitted kerning is scaled to the current size but not rounded to whole pixels; it comes in
  // 1/64 pixel, so -96 gives -1.5.
  error = FT_Get_Kerning(face, left, right, FT_KERNING_UNFITTED, &k);
  if (!error) {
    v.x = double(k.x) / 64;
    v.y = double(k.y) / 64;
  }
  return v;
}

int32_t CharacterMap::Find(uint16_t code) const {
  // The high byte picks the page and the low byte the slot: 0x0141 is slot 0x41 of page 1.
  const auto& page = pages_[code >> 8];
  if (!page) return 0;
  int32_t index = (*page)[code & 0xFF];
  return index < 0 ? 0 : index;
}

void CharacterMap::Insert(uint16_t code, int32_t index) {
  auto& page = pages_[code >> 8];
  if (!page) {
    page = std::make_unique<std::array<int32_t, 256>>();
    page->fill(-1);
  }
  (*page)[code & 0xFF] = index;
}

FontCharmap::FontCharmap(FT_Face face) : face_(face) {
  if (face && !face->charmap && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
}

uint32_t FontCharmap::FontIndex(uint32_t code) const {
  return face_ ? FT_Get_Char_Index(face_, code) : 0;
}

int AtlasLayout::ClampCell(float size) {
  if (!(size >= 1)) return 1;  // also NaN
  // The limit is applied before the conversion, because a float too large for int has no defined
  // result.
  return int(std::min(size, float(kMaxCell)));
}

void AtlasLayout::Start(int atlasWidth, int atlasHeight, int maxHeight, int cellWidth,
                        int cellHeight) {
  width_ = atlasWidth;
  height_ = atlasHeight;
  maxHeight_ = maxHeight;
  cellWidth_ = cellWidth;
  cellHeight_ = cellHeight;
  x_ = y_ = kMargin;
  layer_ = 0;
}

AtlasLayout::Step AtlasLayout::Next() {
  // A full row moves to the next layer at the same y; only after the third layer does y move down
  // a cell.
  if (x_ > width_ - cellWidth_) {
    x_ = kMargin;
    if (++layer_ > 2) {
      layer_ = 0;
      y_ += cellHeight_;
    }
  }
  // With height 128 and cell height 40, bands start at 3, 43 and 83; the next, 123, is not below
  // 88 and needs growth.
  if (y_ < height_ - cellHeight_) return Step::Placed;
  return height_ >= maxHeight_ ? Step::Full : Step::Grow;
}

int AtlasLayout::GrowHeight() const { return std::min(height_ + 2 * cellHeight_, maxHeight_); }

int AtlasLayout::ClipWidth(int width) const {
  // The inner max keeps the upper bound from dropping below 0, which std::clamp does not allow.
  return std::clamp(std::min(width, cellWidth_), 0, std::max(width_ - x_, 0));
}

int AtlasLayout::ClipRows(int rows) const {
  return std::clamp(std::min(rows, cellHeight_), 0, std::max(height_ - y_, 0));
}

// `atlas` points at the glyph's top-left texel, and the pitch counts texels, not bytes. An
// unsupported bitmap is refused before anything is written.
bool WriteGlyphBitmap(const FT_Bitmap_& bitmap, int width, int rows, int layer, uint16_t* atlas,
                      int pitchTexels) {
  bool grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256;
  if (!grey && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
  int shift = 5 * layer;
  for (int r = 0; r < rows; ++r) {
    // A negative pitch lists the rows bottom first.
    const uint8_t* row = bitmap.pitch >= 0
                             ? bitmap.buffer + size_t(r) * bitmap.pitch
                             : bitmap.buffer + size_t(int(bitmap.rows) - 1 - r) * -bitmap.pitch;
    uint16_t* out = atlas + size_t(r) * pitchTexels;
    for (int c = 0; c < width; ++c) {
      // Grey 0 gives 16 and 255 gives 31, so bit 4 is set even where the glyph is blank. In 1-bit
      // rows the leftmost pixel is the high bit: column 10 is mask 0x20 of byte 1.
      int value = grey ? 16 + row[c] / 16 : (row[c >> 3] & (0x80 >> (c & 7))) ? 31 : 16;
      // OR keeps the other two layers in the texel, but this layer's bits must still be zero or
      // the values would mix.
      out[c] |= uint16_t(value << shift);
    }
  }
  return true;
}
