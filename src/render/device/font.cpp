/*
 * Turns strings into drawn glyphs or measurements, making each glyph when a character first needs
 * it. Drawing and measuring follow one path: apply this font's size to the face, look each
 * character up through CheckGlyph, then combine its advance with the kerning towards the next one.
 * Fonts on one face share its current size, so the size must be applied before glyphs are made or
 * kerning is read.
 */
#include "render/device/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// The characters a count names: -1 up to the terminator, else at most count (and
// never past the terminator).
template <typename Char>
int charactersOf(const Char* text, int count) {
  if (!text) return 0;
  int n = 0;
  while (text[n] && (count < 0 || n < count)) ++n;
  return n;
}

uint16_t codeOf(char c) { return uint8_t(c); }
uint16_t codeOf(uint16_t c) { return c; }

}  // namespace

GlyphContainer::GlyphContainer(FT_Face face) : charmap(face) {
  glyphs_.reserve(256);
  glyphs_.emplace_back();
}

int32_t GlyphContainer::Add(std::unique_ptr<Glyph> glyph) {
  // Doubling as the list fills, from 256.
  if (glyphs_.size() == glyphs_.capacity()) glyphs_.reserve(glyphs_.capacity() * 2);
  glyphs_.push_back(std::move(glyph));
  return int32_t(glyphs_.size() - 1);
}

Font::Font(FontFace* face) : face(face), error(face->error) {
  // Without a glyph list CheckGlyph answers 0 for every character, so a font on a failed face
  // draws nothing.
  if (!error) glyphs = std::make_unique<GlyphContainer>(face->face);
}

Font::~Font() {
  // The list's charmap holds the raw FT_Face, so it goes before Release, which may destroy the
  // face.
  glyphs.reset();
  face->Release();
}

bool Font::ApplySize(int points, int res) {
  face->size.CharSize(face->face, points, res, res);
  error = face->size.error;
  return error == 0;
}

bool Font::FaceSize(int points, int res) {
  size = points;
  resolution = res;
  if (!ApplySize(points, res)) return false;
  // The old glyphs were made at the previous size; a fresh list makes later lookups build new
  // ones.
  glyphs = std::make_unique<GlyphContainer>(face->face);
  return true;
}

uint32_t Font::GlyphIndex(uint16_t code) const {
  return glyphs ? glyphs->charmap.FontIndex(code) : 0;
}

int32_t Font::CheckGlyph(uint16_t code) {
  if (!glyphs) return 0;
  if (int32_t index = glyphs->charmap.characters.Find(code)) return index;
  // Glyph index 0 is the face's "missing" box: a character the face lacks is skipped.
  uint32_t fontIndex = glyphs->charmap.FontIndex(code);
  std::unique_ptr<Glyph> glyph = fontIndex ? MakeGlyph(fontIndex) : nullptr;
  if (!glyph) {
    // Keeps an earlier error. The failure is not entered in the map, so the character's next use
    // tries again.
    if (!error) error = kGlyphError;
    return 0;
  }
  int32_t index = glyphs->Add(std::move(glyph));
  glyphs->charmap.characters.Insert(code, index);
  return index;
}

template <typename Char>
void Font::RenderCodes(const Char* text, int characters, float x, float y, uint32_t colour,
                       const float* matrix) {
  ApplySize(size, resolution);
  pen = {x, y, 0};
  for (int i = 0; i < characters; ++i) {
    uint16_t code = codeOf(text[i]);
    int32_t index = CheckGlyph(code);
    if (!index) continue;
    uint16_t nextCode = i + 1 < characters ? codeOf(text[i + 1]) : 0;
    FontVector kern = face->KernAdvance(GlyphIndex(code), GlyphIndex(nextCode));
    if (!face->error) glyphs->at(index)->Render(pen, colour, matrix);
    // The glyph's own Render has already moved the pen by its advance, so only kerning is added.
    pen.x += kern.x;
    pen.y += kern.y;
  }
}

void Font::Render(const uint16_t* text, int count, float x, float y, uint32_t colour,
                  const float* matrix) {
  RenderCodes(text, charactersOf(text, count), x, y, colour, matrix);
}

void Font::Render(const char* text, int count, float x, float y, uint32_t colour,
                  const float* matrix) {
  // A count of 6 draws at most 5 characters, and 0 or 1 draws none.
  RenderCodes(text, charactersOf(text, count < 0 ? -1 : std::max(count - 1, 0)), x, y, colour,
              matrix);
}

float Font::Advance(const uint16_t* text, int count) {
  ApplySize(size, resolution);
  int n = charactersOf(text, count);
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    int32_t index = CheckGlyph(text[i]);
    if (!index) continue;
    uint16_t nextCode = i + 1 < n ? text[i + 1] : 0;
    sum += face->KernAdvance(GlyphIndex(text[i]), GlyphIndex(nextCode)).x;
    sum += glyphs->at(index)->advance.x;
  }
  return float(sum);
}

FontBox Font::BBox(const uint16_t* text, int count) {
  ApplySize(size, resolution);
  int n = charactersOf(text, count);
  FontBox out;
  bool first = true;
  double penX = 0;
  for (int i = 0; i < n; ++i) {
    int32_t index = CheckGlyph(text[i]);
    if (!index) continue;
    const Glyph& g = *glyphs->at(index);
    // A copy, since the cached box must stay relative to the glyph's own origin: with penX 10,
    // 1..8 becomes 11..18.
    FontBox b = g.box;
    b.lower[0] += float(penX);
    b.upper[0] += float(penX);
    for (int c = 0; c < 3; ++c) {
      // The first glyph replaces the zero box; merging with it would stretch the result to include
      // the origin.
      out.lower[c] = first ? b.lower[c] : std::min(out.lower[c], b.lower[c]);
      out.upper[c] = first ? b.upper[c] : std::max(out.upper[c], b.upper[c]);
    }
    first = false;
    uint16_t nextCode = i + 1 < n ? text[i + 1] : 0;
    penX += face->KernAdvance(GlyphIndex(text[i]), GlyphIndex(nextCode)).x + g.advance.x;
  }
  return out;
}

void FontHandle::Release() {
  if (--references > 0) return;
  // Walks the links rather than the handles, so removing the head needs no special case.
  for (FontHandle** at = list; at && *at; at = &(*at)->next) {
    if (*at == this) {
      *at = next;
      break;
    }
  }
  delete this;
}

// The face's size is shared by the fonts of every size on it: this font's first.
float FontHandle::GetAscender() {
  font->ApplySize(font->size, font->resolution);
  return font->face->size.Ascender();
}

float FontHandle::GetDescender() {
  font->ApplySize(font->size, font->resolution);
  return font->face->size.Descender();
}

float FontHandle::GetTextWidth(const uint16_t* text, int count) {
  return std::ceil(font->Advance(text, count));
}

// Measures the glyph boxes, not the advances: extents 1.5 to 20.2 give 18.7, rounded up to 19.
// Text without glyphs gives 0 by 0.
void FontHandle::MeasureText(const uint16_t* text, int count, int& width, int& height) {
  FontBox b = font->BBox(text, count);
  width = int(std::ceil(b.upper[0] - b.lower[0]));
  height = int(std::ceil(b.upper[1] - b.lower[1]));
}
