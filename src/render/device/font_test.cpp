/*
 * Drives the font layer through `low` and checks handles and their sharing, glyph counts, text
 * widths, the glyph atlas and the handling of broken font files. Drawing is judged by the device's
 * draw log: a helper runs one text pass and sums the primitives it added. Widths are compared with
 * a second computation made directly with FreeType. The fixture keeps one frame open for the whole
 * test and afterwards looks for a leftover sans face, so a test has to release the handles it
 * takes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "host/gfx/device.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/font.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;

const std::string kSans = CRVN_DEJAVU_SANS;

// Each char becomes one UTF-16 unit, which gives the right text for ASCII only.
std::u16string wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }
// The result points into `s` and lives no longer than it does. A temporary such as
// `codes(wide("Hg"))` lasts until the end of the full expression, long enough for the call that
// takes it.
const uint16_t* codes(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

// Walks the global list of faces. Faces that failed to load are on it too, which the missing font
// test relies on.
int faceCount() {
  int n = 0;
  for (const FontFace* f = FontFace::First(); f; f = f->next) ++n;
  return n;
}

class FontTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    create(256, 128, 32, 1);
    ASSERT_EQ(low->BeginFrame(), 1);
  }
  // The lookup comes after the base teardown, so a sans face still listed at that point fails the
  // test, whichever test body left it there.
  void TearDown() override {
    if (low) low->EndScene();
    C3DLowTest::TearDown();
    EXPECT_EQ(FontFace::Find(kSans.c_str()), nullptr) << "fonts left behind";
  }
  // Triangles drawn by one text pass of `draw`.
  template <typename Draw>
  uint32_t trianglesOf(FontHandle* font, Draw draw) {
    // The log also holds earlier draws, so its size is noted first and only the entries behind it
    // are summed. The sum is taken after EndText, so draws issued by EndText itself count as well.
    size_t before = device().drawLog().draws().size();
    low->SetFont(font);
    low->BeginText();
    draw();
    low->EndText();
    uint32_t triangles = 0;
    const g::DrawRecords& d = device().drawLog().draws();
    for (size_t i = before; i < d.size(); ++i) triangles += d[i].draw.primitiveCount;
    return triangles;
  }
};

// A handle is shared by name and size, a face by name alone. Asking twice for size 16 gives one
// handle with two references; size 20 gives a second handle on the same face.
TEST_F(FontTest, HandlesAreSharedByExactNameAndSize) {
  FontHandle* a = low->GetFont(kSans.c_str(), 16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(low->GetFont(kSans.c_str(), 16), a);
  EXPECT_EQ(a->references, 2);
  FontHandle* other = low->GetFont(kSans.c_str(), 20);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, a);
  EXPECT_EQ(other->font->face, a->font->face);
  // The count leaves out the first user: two sizes on one face make 1.
  EXPECT_EQ(a->font->face->extraUsers, 1);
  // The file layer finds the name in another case; it is another font all the same.
  std::string upper = kSans.substr(0, kSans.size() - 3) + "TTF";
  FontHandle* cased = low->GetFont(upper.c_str(), 16);
  ASSERT_NE(cased, nullptr);
  EXPECT_NE(cased->font->face, a->font->face);
  EXPECT_GT(a->GetAscender(), 0);
  EXPECT_LT(a->GetDescender(), 0);
  // `a` is listed twice because it was handed out twice and holds two references.
  for (FontHandle* h : {a, a, other, cased}) h->Release();
  EXPECT_EQ(FontFace::Find(upper.c_str()), nullptr);
}

// A failed load leaves its face in the list with the error set. The second request, though for
// another size, finds that face by name, so two requests for one missing file add one face and a
// different name adds another.
TEST_F(FontTest, AMissingFontAnswersItsFailedFaceOnEveryRetry) {
  int before = faceCount();
  EXPECT_EQ(low->GetFont("font\\missing.ttf", 16), nullptr);
  EXPECT_EQ(low->GetFont("font\\missing.ttf", 12), nullptr);
  EXPECT_EQ(faceCount(), before + 1);
  EXPECT_EQ(low->GetFont("font\\other missing.ttf", 16), nullptr);
  EXPECT_EQ(faceCount(), before + 2);
  ASSERT_NE(FontFace::Find("font\\missing.ttf"), nullptr);
  EXPECT_NE(FontFace::Find("font\\missing.ttf")->error, 0);
}

// The two calls count differently. DrawTextW draws `count` characters, while DrawText draws one
// fewer: 3 gives "ab" and 1 gives nothing. For both, 0 draws nothing and -1 draws the whole
// string.
TEST_F(FontTest, CountsNameTheCharactersDrawn) {
  FontHandle* font = low->GetFont(kSans.c_str(), 16);
  ASSERT_NE(font, nullptr);
  std::u16string text = wide("abcdef");
  struct Row {
    bool wideText;
    int count;
    uint32_t glyphs;
  } rows[] = {{true, 3, 3},  {false, 3, 2}, {false, 1, 0}, {true, 0, 0},
              {false, 0, 0}, {true, -1, 6}, {false, -1, 6}};
  for (const Row& r : rows) {
    uint32_t triangles = trianglesOf(font, [&] {
      if (r.wideText) low->DrawTextW(codes(text), r.count, 10, 40, 0xFFFFFFFF, nullptr);
      else low->DrawText("abcdef", r.count, 10, 40, 0xFFFFFFFF, nullptr);
    });
    // A glyph is a quad of two triangles, so the row {false, 3, 2} expects 4.
    EXPECT_EQ(triangles, 2 * r.glyphs) << r.wideText << " " << r.count;
  }
  EXPECT_EQ(font->GetTextWidth(codes(text), 0), 0);
  EXPECT_EQ(device().log().lines(), std::vector<std::string>{});
  font->Release();
}

// Widths as FreeType itself gives them: advances plus unfitted kerning, unhinted.
float freeTypeWidth(const std::string& file, int pixels, const char* text) {
  FT_Library library;
  FT_Face face;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  EXPECT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0);
  // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 16 pixels are passed as 1024. The
  // width of 0 means the same as the height.
  FT_Set_Char_Size(face, 0, pixels * 64, 72, 72);
  double sum = 0;
  for (const char* c = text; *c; ++c) {
    FT_UInt index = FT_Get_Char_Index(face, FT_ULong(uint8_t(*c)));
    FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING);
    sum += double(face->glyph->advance.x) / 64;
    // Kerning belongs to a pair, so the last character adds none. Unfitted values keep their
    // fractions of a pixel, which is why the sum is rounded only once, at the end.
    if (c[1] && FT_HAS_KERNING(face)) {
      FT_Vector k;
      FT_Get_Kerning(face, index, FT_Get_Char_Index(face, FT_ULong(uint8_t(c[1]))),
                     FT_KERNING_UNFITTED, &k);
      sum += double(k.x) / 64;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  // The sum is rounded up to whole pixels: 20.25 gives 21.
  return std::ceil(float(sum));
}

TEST_F(FontTest, WidthsAreFreeTypesAdvancesAndKerning) {
  for (const std::string& file : {kSans, std::string(CRVN_DEJAVU_SANS_MONO)}) {
    FontHandle* font = low->GetFont(file.c_str(), 16);
    ASSERT_NE(font, nullptr);
    // The strings include pairs that fonts commonly kern, such as "AV", "To" and "Ty", next to a
    // single letter that has no pair at all.
    for (const char* text : {"A", "AV", "Tomorrow", "Hamburgefonstiv 0123", "WAVE Ty. To"}) {
      EXPECT_EQ(font->GetTextWidth(codes(wide(text)), -1), freeTypeWidth(file, 16, text))
          << file << ": " << text;
    }
    int w = 0, h = 0;
    font->MeasureText(codes(wide("Hg")), -1, w, h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 12);
    font->Release();
  }
}

TEST_F(FontTest, ACharacterWithoutAGlyphIsSkippedWithoutAGap) {
  FontHandle* font = low->GetFont(kSans.c_str(), 16);
  ASSERT_NE(font, nullptr);
  std::u16string gap = u"1\uE0001";
  EXPECT_EQ(font->GetTextWidth(codes(gap), -1), font->GetTextWidth(codes(wide("11")), -1));
  // Four triangles are the quads of the two digits; the character between them adds neither a quad
  // nor width.
  EXPECT_EQ(trianglesOf(font, [&] { low->DrawTextW(codes(gap), -1, 0, 20, 0xFFFFFFFF, nullptr); }),
            4u);
  font->Release();
}

// Bands of cell height 20 in an atlas 80 high: rows at 3, 23 and 43, three layers
// each; the fourth band (63, not below 80 - 20) grows the atlas to 120.
TEST(AtlasLayoutTest, BandsOfThreeLayersGrowByTwoCells) {
  // The layout is tested without a device or font. It is used as a loop: Next finds a place or
  // says why there is none, and Advance moves past the glyph just placed.
  AtlasLayout layout;
  layout.Start(64, 80, 2048, 20, 20);
  std::vector<std::tuple<int, int>> bands;
  AtlasLayout::Step step;
  while ((step = layout.Next()) == AtlasLayout::Step::Placed) {
    // Several glyphs can share a band, so an entry is added only when the row or the layer
    // changes.
    if (bands.empty() || std::get<0>(bands.back()) != layout.y() ||
        std::get<1>(bands.back()) != layout.layer()) {
      bands.emplace_back(layout.y(), layout.layer());
    }
    layout.Advance(18);
  }
  EXPECT_EQ(bands, (std::vector<std::tuple<int, int>>{
                       {3, 0}, {3, 1}, {3, 2}, {23, 0}, {23, 1}, {23, 2}, {43, 0}, {43, 1}, {43, 2}}));
  EXPECT_EQ(step, AtlasLayout::Step::Grow);
  EXPECT_EQ(layout.y(), 63);
  // Growth adds two cells of 20 to the height of 80. In the new height of 120 the waiting row at
  // 63 lies below 120 - 20, so the next glyph is placed.
  EXPECT_EQ(layout.GrowHeight(), 120);
  layout.Grown(120);
  EXPECT_EQ(layout.Next(), AtlasLayout::Step::Placed);
  // At the maximum height the atlas is full.
  layout.Start(64, 80, 80, 20, 20);
  while ((step = layout.Next()) == AtlasLayout::Step::Placed) layout.Advance(18);
  // The same layout with a maximum of 80 stops at the same point, but has nowhere to grow and
  // answers Full instead of Grow.
  EXPECT_EQ(step, AtlasLayout::Step::Full);
  // Glyphs larger than their cell, or past the atlas, are clipped.
  EXPECT_EQ(layout.ClipWidth(500), 20);
  EXPECT_EQ(layout.ClipRows(-4), 0);
  // A cell is kept between 1 and kMaxCell. NAN needs its own row because comparisons with it are
  // false and converting it to an integer is undefined; it has to end as 1.
  EXPECT_EQ(AtlasLayout::ClampCell(0), 1);
  EXPECT_EQ(AtlasLayout::ClampCell(1e9f), AtlasLayout::kMaxCell);
  EXPECT_EQ(AtlasLayout::ClampCell(NAN), 1);
}

TEST_F(FontTest, TheAtlasIsFourCellsHighAndAsWideAsTheDeviceAllows) {
  FontHandle* font = low->GetFont(kSans.c_str(), 16);
  ASSERT_NE(font, nullptr);
  low->SetFont(font);
  low->BeginText();
  low->DrawText("Hamburgefonstiv", -1, 0, 20, 0xFFFFFFFF, nullptr);
  low->EndText();
  // The size is read back from the layout and then from the texture itself, so the two are checked
  // to agree on the height.
  const AtlasLayout& layout = font->font->layout();
  int cell = int(font->font->face->size.Height());
  EXPECT_EQ(layout.cellHeight(), cell);
  EXPECT_EQ(layout.height(), 4 * cell);
  EXPECT_EQ(layout.width(), int(low->local().caps.MaxTextureWidth));
  g::SurfaceDesc desc;
  ASSERT_NE(font->font->atlas(), nullptr);
  font->font->atlas()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, g::D3DFMT_X1R5G5B5);
  EXPECT_EQ(int(desc.Height), layout.height());
  font->Release();
}

// Damaged copies of DejaVu Sans, written by the test.
std::vector<uint8_t> sansBytes() {
  std::ifstream in(kSans, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Font files store numbers with the high byte first. The caller must make sure that `at + 3` is
// inside the bytes.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Writes the low 16 bits, high byte first; negative values come out in two's complement, so -32768
// is stored as 80 00.
void put16(std::vector<uint8_t>& b, size_t at, int value) {
  b[at] = uint8_t(value >> 8);
  b[at + 1] = uint8_t(value);
}

// The offset of a table, from the table directory.
size_t tableOffset(const std::vector<uint8_t>& b, const char* tag) {
  // The table count is at byte 4, and the records of 16 bytes follow the 12-byte header. A record
  // holds tag, checksum, offset and length, so the offset is 8 bytes into it.
  int tables = int(b[4]) << 8 | b[5];
  for (int i = 0; i < tables; ++i) {
    size_t entry = 12 + size_t(i) * 16;
    if (std::memcmp(&b[entry], tag, 4) == 0) return be32(b, entry + 8);
  }
  // 0 can stand for a missing table because the file header occupies that offset.
  return 0;
}

// A damaged file may be refused or opened; both are accepted. What is checked is that drawing and
// measuring with a font that did open finish and leave the device log empty.
TEST_F(FontTest, DamagedFontsAndGiantSizesStayInsideTheAtlas) {
  std::vector<uint8_t> sans = sansBytes();
  ASSERT_GT(sans.size(), 1000u);
  size_t head = tableOffset(sans, "head"), loca = tableOffset(sans, "loca");
  ASSERT_NE(head, 0u);
  struct Damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>&, size_t head, size_t loca);
  } damages[] = {
      {"truncated", [](std::vector<uint8_t>& b, size_t, size_t) { b.resize(b.size() * 3 / 5); }},
      {"directory only", [](std::vector<uint8_t>& b, size_t, size_t) { b.resize(200); }},
      {"units per EM 0", [](std::vector<uint8_t>& b, size_t h, size_t) { put16(b, h + 18, 0); }},
      {"bbox of height 0",
       [](std::vector<uint8_t>& b, size_t h, size_t) {
         // In `head` the box is stored as xMin, yMin, xMax, yMax at 36, 38, 40 and 42, so this
         // sets yMin and yMax both to 0.
         put16(b, h + 38, 0);
         put16(b, h + 42, 0);
       }},
      {"glyphs larger than the bbox",
       [](std::vector<uint8_t>& b, size_t h, size_t) {
         // The minimums become 0 and the maximums 2, a box of two units a side, while the outlines
         // keep their real size.
         for (size_t at : {h + 36, h + 38, h + 40, h + 42}) put16(b, at, at < h + 40 ? 0 : 2);
       }},
      {"huge bbox",
       [](std::vector<uint8_t>& b, size_t h, size_t) {
         // The box takes the full range of a signed 16-bit value, 65535 units in each direction.
         put16(b, h + 36, -32768);
         put16(b, h + 38, -32768);
         put16(b, h + 40, 32767);
         put16(b, h + 42, 32767);
       }},
      {"scrambled glyph offsets",
       [](std::vector<uint8_t>& b, size_t, size_t l) {
         // Overwrites the start of the table with low bytes of `i * 37`, so neighbouring glyph
         // offsets no longer rise in order.
         for (size_t i = l; i < l + 400 && i < b.size(); ++i) b[i] = uint8_t(i * 37);
       }},
  };
  std::u16string text = wide("Hamburgefonstiv 0123 WAVE");
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> bytes = sans;
    d.apply(bytes, head, loca);
    // The process id keeps test runs side by side apart. The row number gives each damage its own
    // name, which matters because a failed face is found again by name.
    std::string file = ::testing::TempDir() + "damaged_" + std::to_string(::getpid()) + "_" +
                       std::to_string(&d - damages) + ".ttf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // GetFont opens the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               std::streamsize(bytes.size()));
    // 16 is an ordinary size; 100000 asks for glyphs far larger than an atlas cell may be.
    for (int size : {16, 100000}) {
      if (FontHandle* font = low->GetFont(file.c_str(), size)) {
        trianglesOf(font, [&] { low->DrawTextW(codes(text), -1, 5, 60, 0xFFFFFFFF, nullptr); });
        font->GetTextWidth(codes(text), -1);
        int w = 0, h = 0;
        font->MeasureText(codes(text), -1, w, h);
        font->Release();
      }
    }
    std::remove(file.c_str());
    EXPECT_EQ(device().log().lines(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace c3dlow::test
