/*
 * Draws text as quads from one 16-bit atlas whose cells hold up to three glyph layers. MakeGlyph
 * loads a glyph, asks layout_ for a place, creates or grows the atlas when needed and writes the
 * bitmap there. A string render opens a quad batch in BeginRender, hands the text to the base Font
 * and closes the batch. Glyphs keep their place in texels, which the texture matrix scales to
 * coordinates, so that matrix has to follow each change of the atlas size.
 */
#include <algorithm>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "host/gfx/device.h"
#include "host/os/debug_output.h"
#include "render/device/batch.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/font.h"

namespace {

// The vertex of VDF 0x381: position, diffuse, specular (the layer), one coordinate.
struct TextVertex {
  float x, y, z;
  uint32_t diffuse, specular;
  float u, v;
};
// 12 bytes of position, 8 of colours, 8 of coordinates. Vertices are written into raw reserved
// memory, so no padding may slip in.
static_assert(sizeof(TextVertex) == 28);

// The specular colour that selects a layer through the stage's DOTPRODUCT3.
constexpr uint32_t kLayerColour[3] = {0x8080FF, 0x80FF80, 0xFF8080};

// Clears rows [from, to) of a locked 16-bit texture.
void clearRows(const gfx::LockedRect& r, int width, int from, int to) {
  for (int y = from; y < to; ++y) {
    // Rows lie Pitch bytes apart, which can be more than the two bytes per texel cleared here.
    std::memset(static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch, 0, size_t(width) * 2);
  }
}

}  // namespace

void TextureGlyph::Render(FontVector& pen, uint32_t colour, const float* m) {
  auto* v = static_cast<TextVertex*>(low->ReserveVertices(4));
  if (v) {
    // The matrix is stored row by row and y points down, hence the minus before top. With the
    // identity, a pen at (100, 50), left 2 and top 10, the quad starts at (102, 40).
    double ox = pen.x + m[0] * left - m[1] * top, oy = pen.y + m[2] * left - m[3] * top;
    double downX = rows * m[1], downY = rows * m[3], acrossX = width * m[0], acrossY = width * m[2];
    auto at = [&](TextVertex& out, double x, double y, double u, double tv) {
      out = {float(x), float(y), 0, colour, kLayerColour[layer], float(u), float(tv)};
    };
    // The corners run top left, bottom left, bottom right, top right. Their u and v are in texels,
    // so a quad gathered before the atlas grows still fits the taller one.
    at(v[0], ox, oy, u0, v0);
    at(v[1], ox + downX, oy + downY, u0, v1);
    at(v[2], ox + downX + acrossX, oy + downY + acrossY, u1, v1);
    at(v[3], ox + acrossX, oy + acrossY, u1, v0);
  }
  // The pen moves even when no vertices could be reserved, so the following glyphs keep their
  // places.
  pen.x += m[0] * advance.x + m[1] * advance.y;
  pen.y += m[2] * advance.x + m[3] * advance.y;
}

TextureFont::TextureFont(C3DLow& low, FontFace* face) : Font(face), low_(low) {
  glyphBudget = face->glyphCount;
}

TextureFont::~TextureFont() { ReleaseAtlas(); }

void TextureFont::ReleaseAtlas() {
  if (atlas_) atlas_->Release();
  atlas_ = nullptr;
}

// Cells are sized from the face, so a new size starts without an atlas. Clearing atlasFull lets
// MakeGlyph work again after an earlier size had filled the texture.
bool TextureFont::FaceSize(int points, int res) {
  ReleaseAtlas();
  atlasFull = 0;
  glyphBudget = face->glyphCount;
  return Font::FaceSize(std::clamp(points, 1, kMaxSize), res);
}

bool TextureFont::CreateAtlas(int cellWidth, int cellHeight) {
  C3DLow::Local& l = low_.local();
  if (!l.device) return false;
  int maxWidth = int(l.caps.MaxTextureWidth), maxHeight = int(l.caps.MaxTextureHeight);
  gfx::DisplayMode mode{};
  l.device->GetDisplayMode(0, &mode);
  format_ = 0;
  // Both candidates take 16 bits a texel, which clearRows, GrowAtlas and the halved pitch in
  // MakeGlyph rely on.
  for (gfx::Format f : {gfx::D3DFMT_X1R5G5B5, gfx::D3DFMT_A1R5G5B5}) {
    if (gfx::succeeded(l.direct3D->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, mode.Format, 0,
                                                     gfx::D3DRTYPE_TEXTURE, f))) {
      format_ = f;
      break;
    }
  }
  if (!format_ || maxWidth <= 0 || maxHeight <= 0) return false;
  // Full width, but only four cells high at first: cells of 40 rows give 160, unless the device
  // allows less.
  int height = std::min(4 * cellHeight, maxHeight);
  gfx::Texture* t = nullptr;
  if (gfx::failed(l.device->CreateTexture(uint32_t(maxWidth), uint32_t(height), 1, 0,
                                          gfx::Format(format_), gfx::D3DPOOL_MANAGED, &t))) {
    return false;
  }
  gfx::LockedRect r;
  if (gfx::succeeded(t->LockRect(0, &r, nullptr, 0))) {
    clearRows(r, maxWidth, 0, height);
    t->UnlockRect(0);
  }
  atlas_ = t;
  layout_.Start(maxWidth, height, maxHeight, cellWidth, cellHeight);
  // Made while a string is gathered: its quads draw from this atlas.
  l.device->SetTexture(0, atlas_);
  // Reads the size from layout_, so Start has to come before it.
  SetTextureScale();
  return true;
}

// Replaces the atlas by a taller one of the same width. Old rows keep their position, so glyphs
// already made stay valid; when the texture cannot be created, the old atlas is left as it was.
bool TextureFont::GrowAtlas(int height) {
  C3DLow::Local& l = low_.local();
  int width = layout_.width(), old = layout_.height();
  gfx::Texture* t = nullptr;
  if (gfx::failed(l.device->CreateTexture(uint32_t(width), uint32_t(height), 1, 0,
                                          gfx::Format(format_), gfx::D3DPOOL_MANAGED, &t))) {
    return false;
  }
  gfx::LockedRect from, to;
  if (gfx::succeeded(t->LockRect(0, &to, nullptr, 0))) {
    if (gfx::succeeded(atlas_->LockRect(0, &from, nullptr, gfx::D3DLOCK_READONLY))) {
      for (int y = 0; y < old; ++y) {
        // Copied row by row because the two textures may have different pitches.
        std::memcpy(static_cast<uint8_t*>(to.pBits) + size_t(y) * to.Pitch,
                    static_cast<const uint8_t*>(from.pBits) + size_t(y) * from.Pitch,
                    size_t(width) * 2);
      }
      atlas_->UnlockRect(0);
    }
    clearRows(to, width, old, height);
    t->UnlockRect(0);
  }
  atlas_->Release();
  atlas_ = t;
  layout_.Grown(height);
  l.device->SetTexture(0, atlas_);
  SetTextureScale();
  return true;
}

void TextureFont::SetTextureScale() {
  if (!atlas_) return;
  gfx::Matrix scale{};
  // For an atlas of 2048 by 256, texel (512, 64) becomes (0.25, 0.25).
  scale.m[0][0] = 1.0f / float(layout_.width());
  scale.m[1][1] = 1.0f / float(layout_.height());
  scale.m[2][2] = scale.m[3][3] = 1;
  low_.local().device->SetTransform(gfx::D3DTS_TEXTURE0, &scale);
}

std::unique_ptr<Glyph> TextureFont::MakeGlyph(uint32_t glyphIndex) {
  FT_Face f = face->face;
  if (!f || atlasFull) {
    error = face->error;
    return nullptr;
  }
  face->error = FT_Load_Glyph(f, glyphIndex, FT_LOAD_NO_HINTING);
  if (face->error) {
    error = face->error;
    return nullptr;
  }
  int cellWidth = AtlasLayout::ClampCell(face->size.Width());
  int cellHeight = AtlasLayout::ClampCell(face->size.Height());
  if (!atlas_ && !CreateAtlas(cellWidth, cellHeight)) return nullptr;
  AtlasLayout::Step step = layout_.Next();
  // Growing only adds room, so the layout is asked a second time for the actual place.
  if (step == AtlasLayout::Step::Grow) {
    // When growth fails the glyphs made so far keep drawing; no new ones are made.
    if (!GrowAtlas(layout_.GrowHeight())) step = AtlasLayout::Step::Full;
    else step = layout_.Next();
  }
  if (step != AtlasLayout::Step::Placed) {
    // From here on the check at the top returns early, until FaceSize clears the flag.
    if (step == AtlasLayout::Step::Full) atlasFull = 1;
    return nullptr;
  }
  auto glyph = std::make_unique<TextureGlyph>();
  FT_GlyphSlot slot = f->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    // Read before FT_Render_Glyph, which turns the outline in the slot into a bitmap. The box is
    // in 1/64 pixel, so 640 means 10.
    FT_Outline_Get_CBox(&slot->outline, &box);
    glyph->box = {{float(box.xMin) / 64, float(box.yMin) / 64, 0},
                  {float(box.xMax) / 64, float(box.yMax) / 64, 0}};
  } else {
    glyph->box = {{0, 0, 0}, {float(slot->bitmap.width), float(slot->bitmap.rows), 0}};
  }
  glyph->advance = {double(slot->advance.x) / 64, double(slot->advance.y) / 64, 0};
  glyph->low = &low_;
  glyph->layer = layout_.layer();
  int x = layout_.x(), y = layout_.y();
  // A blank such as a space has an empty bitmap: nothing is locked, but the glyph still gets its
  // advance.
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.width > 0 &&
      slot->bitmap.rows > 0) {
    int width = layout_.ClipWidth(int(slot->bitmap.width));
    int rows = layout_.ClipRows(int(slot->bitmap.rows));
    gfx::Rect cell{int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + rows)};
    gfx::LockedRect r;
    // Only the cell is locked, so pBits points at its corner and the writer needs no offset. The
    // pitch is halved because it counts 16-bit texels.
    if (width > 0 && rows > 0 && gfx::succeeded(atlas_->LockRect(0, &r, &cell, 0))) {
      if (!WriteGlyphBitmap(slot->bitmap, width, rows, glyph->layer,
                            static_cast<uint16_t*>(r.pBits), r.Pitch / 2)) {
        host::os::debugOutputSend("", "Error: Unsupported font bitmap format\n");
      }
      atlas_->UnlockRect(0);
    }
    glyph->width = width;
    glyph->rows = rows;
  }
  // Valid only now: rendering the outline sets the bitmap's offsets.
  glyph->left = slot->bitmap_left;
  glyph->top = slot->bitmap_top;
  glyph->u0 = x;
  glyph->v0 = y;
  glyph->u1 = x + glyph->width;
  glyph->v1 = y + glyph->rows;
  // Moves the layout on by the clipped width, so x, y and the layer must have been read before.
  layout_.Advance(glyph->width);
  --glyphBudget;
  return glyph;
}

void TextureFont::BeginRender(int characters) {
  low_.SetBatchPrimitive(batch_kind::kQuads, 4 * characters, 4);
  // The atlas may still be null here; CreateAtlas then binds it when the first glyph is made.
  low_.local().device->SetTexture(0, atlas_);
  SetTextureScale();
}

void TextureFont::Render(const uint16_t* text, int count, float x, float y, uint32_t colour,
                         const float* matrix) {
  int n = 0;
  while (text && text[n] && (count < 0 || n < count)) ++n;
  // A negative count means up to the terminator, and null text counts as 0. The batch is sized for
  // four vertices a character.
  BeginRender(n);
  Font::Render(text, count, x, y, colour, matrix);
  low_.EndBatchPrimitive();
}

void TextureFont::Render(const char* text, int count, float x, float y, uint32_t colour,
                         const float* matrix) {
  int n = text ? int(std::strlen(text)) : 0;
  // Sized by the whole string without regard to count, so this is an upper bound: "Hello" asks for
  // 20 vertices even when count is 2.
  BeginRender(n);
  Font::Render(text, count, x, y, colour, matrix);
  low_.EndBatchPrimitive();
}
