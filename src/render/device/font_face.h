#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The FreeType side of text: faces shared by every font opened on one file, their
// character sizes, character maps, and the arithmetic that places glyph bitmaps in
// an atlas of three 5-bit layers. Nothing here touches the device, so a fuzz target
// can drive it with damaged font bytes.

struct FT_FaceRec_;
struct FT_SizeRec_;
struct FT_Bitmap_;
using FT_Face = FT_FaceRec_*;
using FT_Size = FT_SizeRec_*;

struct FontVector {
  double x = 0, y = 0, z = 0;
};

// The face's current character size.
class FontSize {
public:
  // True on success; asking again for the stored size and resolutions changes
  // nothing and answers whether the stored error is 0.
  bool CharSize(FT_Face face, int points, int xRes, int yRes);
  // The face's bounding box at this size, in pixels (see font.h for the clamps).
  float Width() const;
  float Height() const;
  float Ascender() const;
  float Descender() const;
  FT_Size size() const { return size_; }
  int error = 0;

private:
  FT_Face face_ = nullptr;
  FT_Size size_ = nullptr;
  int points_ = 0, xRes_ = 0, yRes_ = 0;
};

// One per font file; a process-wide list, newest first. A face that could not be
// opened stays in the list with its error, so a retry answers the same failed face.
class FontFace {
public:
  // Reads a font file's bytes; false when it cannot be read.
  using Reader = bool (*)(const char* fileName, std::vector<uint8_t>& bytes);
  // The face of this name (exact comparison) with one more user, or a new one opened
  // from the bytes `read` gives (kept alive with the face).
  static FontFace* Acquire(const char* fileName, Reader read);
  // A face opened from the bytes `read` gives, outside the list (owned by the caller).
  static std::unique_ptr<FontFace> Open(const char* fileName, Reader read);
  // A face of this name already in the list, or null.
  static FontFace* Find(const char* fileName);
  static const FontFace* First();
  // Drops one use; the last use of an opened face destroys it.
  void Release();
  // The kerning of two glyph indices in pixels; (0, 0, 0) without kerning.
  FontVector KernAdvance(uint32_t left, uint32_t right);

  FT_Face face = nullptr;
  FontSize size;
  int glyphCount = 0;
  bool hasKerning = false;
  int error = 0;
  std::string fileName;
  int extraUsers = 0;
  FontFace* next = nullptr;

  virtual ~FontFace();

private:
  FontFace(const char* name, Reader read);
  std::vector<uint8_t> bytes_;
};

// Character code (16-bit) -> glyph-list index: 256 pages of 256 slots, each made on
// first insert; absent entries answer 0.
class CharacterMap {
public:
  int32_t Find(uint16_t code) const;
  void Insert(uint16_t code, int32_t index);

private:
  std::array<std::unique_ptr<std::array<int32_t, 256>>, 256> pages_;
};

// The face's active charmap (the first one when none is active) and the character
// map of the glyphs already made.
class FontCharmap {
public:
  explicit FontCharmap(FT_Face face);
  uint32_t FontIndex(uint32_t code) const;
  CharacterMap characters;

private:
  FT_Face face_;
};

// Where glyphs go in an atlas of bands of one cell height, each band holding three
// rows of glyphs, one per 5-bit channel layer. Positions and sizes are in texels.
class AtlasLayout {
public:
  static constexpr int kMargin = 3;
  // Cell sizes are clamped to 1..kMaxCell texels, so that a damaged face's bounding
  // box cannot ask for a giant atlas.
  static constexpr int kMaxCell = 512;
  static int ClampCell(float size);

  enum class Step { Placed, Grow, Full };

  void Start(int atlasWidth, int atlasHeight, int maxHeight, int cellWidth, int cellHeight);
  // Where the next glyph goes (x, y, layer), or that the atlas must grow first (to
  // GrowHeight()), or that it is full.
  Step Next();
  int GrowHeight() const;
  void Grown(int height) { height_ = height; }
  // The glyph's width and rows as written: clipped to its cell and to the atlas.
  int ClipWidth(int width) const;
  int ClipRows(int rows) const;
  // The next glyph begins after this one's (clipped) width.
  void Advance(int width) { x_ += width + 1; }

  int x() const { return x_; }
  int y() const { return y_; }
  int layer() const { return layer_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int cellWidth() const { return cellWidth_; }
  int cellHeight() const { return cellHeight_; }

private:
  int width_ = 0, height_ = 0, maxHeight_ = 0;
  int cellWidth_ = 1, cellHeight_ = 1;
  int x_ = kMargin, y_ = kMargin, layer_ = 0;
};

// A rendered glyph bitmap OR-ed into 16-bit atlas texels at (x, y) in `layer`
// (5-bit values 16 + grey / 16, or 31 and 16 for 1-bit bitmaps), `width` x `rows`
// of it (already clipped). False for a bitmap kind that is not supported.
bool WriteGlyphBitmap(const FT_Bitmap_& bitmap, int width, int rows, int layer, uint16_t* atlas,
                      int pitchTexels);

// The process's FreeType library (made on first use).
struct FT_LibraryRec_;
FT_LibraryRec_* GetFreeTypeLibrary();
