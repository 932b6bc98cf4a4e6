#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/device/font_face.h"

class C3DLow;
namespace host::gfx {
class Texture;
}

// TrueType text: fonts opened from a file at a pixel size, their glyphs rendered on
// demand into one 16-bit atlas of three 5-bit layers, strings drawn as one quad per
// glyph through the immediate-mode batch (VDF 0x381). Sizes are clamped to
// 1..Font::kMaxSize pixels.

struct FontBox {
  float lower[3] = {0, 0, 0};
  float upper[3] = {0, 0, 0};
};

class Glyph {
public:
  virtual ~Glyph() = default;
  // Draws the glyph at the pen and moves the pen by the transformed advance.
  virtual void Render(FontVector& pen, uint32_t colour, const float* matrix) = 0;

  FontBox box;
  FontVector advance;
  int error = 0;
};

class TextureGlyph : public Glyph {
public:
  void Render(FontVector& pen, uint32_t colour, const float* matrix) override;

  C3DLow* low = nullptr;
  int layer = 0;
  int width = 0, rows = 0;
  double left = 0, top = 0;
  double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// The glyphs made so far; entry 0 is null, so index 0 means "no glyph".
class GlyphContainer {
public:
  explicit GlyphContainer(FT_Face face);
  Glyph* at(int32_t index) const { return glyphs_[size_t(index)].get(); }
  int32_t Add(std::unique_ptr<Glyph> glyph);
  FontCharmap charmap;

private:
  std::vector<std::unique_ptr<Glyph>> glyphs_;
};

class Font {
public:
  static constexpr int kMaxSize = 256;
  // The error of a character whose glyph cannot be made.
  static constexpr int kGlyphError = 19;

  explicit Font(FontFace* face);
  virtual ~Font();
  virtual bool FaceSize(int size, int resolution);
  virtual bool ApplySize(int size, int resolution);
  // Wide text; count -1 up to the terminator.
  virtual void Render(const uint16_t* text, int count, float x, float y, uint32_t colour,
                      const float* matrix);
  // 8-bit text; an explicit count draws count - 1 characters.
  virtual void Render(const char* text, int count, float x, float y, uint32_t colour,
                      const float* matrix);
  virtual std::unique_ptr<Glyph> MakeGlyph(uint32_t glyphIndex) = 0;

  float Advance(const uint16_t* text, int count);
  FontBox BBox(const uint16_t* text, int count);

  FontFace* face;
  int error = 0;
  std::unique_ptr<GlyphContainer> glyphs;
  FontVector pen;
  int size = 0, resolution = 0;

protected:
  // The glyph-list index of a character, made on first use; 0 when it has none.
  int32_t CheckGlyph(uint16_t code);
  // The glyph indices of the face, for kerning.
  uint32_t GlyphIndex(uint16_t code) const;
  template <typename Char>
  void RenderCodes(const Char* text, int characters, float x, float y, uint32_t colour,
                   const float* matrix);
};

class TextureFont : public Font {
public:
  TextureFont(C3DLow& low, FontFace* face);
  ~TextureFont() override;
  bool FaceSize(int size, int resolution) override;
  void Render(const uint16_t* text, int count, float x, float y, uint32_t colour,
              const float* matrix) override;
  void Render(const char* text, int count, float x, float y, uint32_t colour,
              const float* matrix) override;
  std::unique_ptr<Glyph> MakeGlyph(uint32_t glyphIndex) override;

  host::gfx::Texture* atlas() const { return atlas_; }
  const AtlasLayout& layout() const { return layout_; }
  int glyphBudget = 0;
  uint8_t atlasFull = 0;

private:
  bool CreateAtlas(int cellWidth, int cellHeight);
  bool GrowAtlas(int height);
  void SetTextureScale();
  void BeginRender(int characters);
  void ReleaseAtlas();

  C3DLow& low_;
  host::gfx::Texture* atlas_ = nullptr;
  uint32_t format_ = 0;
  AtlasLayout layout_;
};

// One entry of the device's font cache: a font by file name and size, counted.
class FontHandle {
public:
  // Drops one reference; the last one destroys the handle and its font.
  void Release();
  float GetAscender();
  float GetDescender();
  // Ceil of the advance width of the text (count -1: up to the terminator).
  float GetTextWidth(const uint16_t* text, int count);
  void MeasureText(const uint16_t* text, int count, int& width, int& height);

  std::unique_ptr<TextureFont> font;
  int references = 1;
  std::string fileName;
  int size = 0;
  FontHandle* next = nullptr;
  // The list the handle is in (the device's).
  FontHandle** list = nullptr;
};
