// 10,000 strings of 40 characters at 16 px in DejaVu Sans into a 1024 x 768 target:
// through the device's text pass on llvmpipe (the atlas warmed by one pass first),
// and in the same run into a cairo ARGB32 image surface with the same FreeType face
// and the same glyph positions. Strings per second for both (median of five rounds,
// min - max) and the ratio of the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "host/gfx/device.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/profiles.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/font.h"

namespace {

// Draws one set of strings by two routes and compares their rates. strings builds the text, and
// penX and penY give each string the same start on both routes. deviceRun hands the characters to
// the device's text pass and waits for the GPU, while cairoRun draws glyph lists that positioned
// has laid out beforehand. Each route gets one discarded run to fill its glyph cache before the
// timed rounds, and figures turns the times into rates.
constexpr int kStrings = 10000, kLength = 40, kRounds = 5, kWidth = 1024, kHeight = 768;
constexpr int kPixels = 16;

// Cuts each string as a 40-character window from the sentence, wrapping at its end. The window
// moves on by 7 characters per string, so string 10 starts at 70 % 66 = 4 with "quick". As 7 and
// 66 share no factor, all 66 starting points occur before the texts repeat.
std::vector<std::u16string> strings() {
  const char* words = "The quick brown fox jumps over the lazy dog 0123456789 AVATAR Wolf";
  std::vector<std::u16string> out;
  for (int i = 0; i < kStrings; ++i) {
    std::u16string s;
    // 66 is the sentence's length without its terminator; it must follow a change of the text, or
    // the index would miss characters or run past the end.
    for (int c = 0; c < kLength; ++c) s += char16_t(words[(i * 7 + c) % 66]);
    out.push_back(s);
  }
  return out;
}

// Scatters the starts over x 8 to 707 and y 20 to 759: string 20 begins at 8 + 740 % 700 = 48 and
// 20 + 380 = 400.
float penX(int i) { return float(8 + (i * 37) % 700); }
float penY(int i) { return float(20 + (i * 19) % 740); }

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One frame of every string through the GUI's text pass, finished on the GPU.
double deviceRun(C3DLow& low, FontHandle* font, const std::vector<std::u16string>& text) {
  auto start = std::chrono::steady_clock::now();
  low.BeginFrame();
  low.BeginBlend(2, 2, 0);
  low.SetFont(font);
  low.BeginText();
  for (int i = 0; i < kStrings; ++i) {
    low.DrawTextW(reinterpret_cast<const uint16_t*>(text[i].c_str()), -1, penX(i), penY(i),
                  0xFFFFFFFF, nullptr);
  }
  low.EndText();
  low.EndBlend();
  low.EndScene();
  host::gfx::Query* query = nullptr;
  host::gfx::Device& d = *low.local().device;
  // The event query is signalled once the GPU has finished the commands issued before it, so
  // polling it makes the time cover rendering as well as submission. Should the query not be
  // created, the wait is skipped and only submission is timed.
  if (host::gfx::succeeded(d.CreateQuery(host::gfx::D3DQUERYTYPE_EVENT, &query))) {
    query->Issue(host::gfx::D3DISSUE_END);
    while (query->GetData(nullptr, 0, host::gfx::D3DGETDATA_FLUSH) == host::gfx::S_FALSE) {
    }
    query->Release();
  }
  return seconds(start);
}

// The strings as glyphs at the positions FreeType's advances and kerning give.
std::vector<std::vector<cairo_glyph_t>> positioned(FT_Face face,
                                                   const std::vector<std::u16string>& text) {
  std::vector<std::vector<cairo_glyph_t>> out;
  for (int i = 0; i < kStrings; ++i) {
    std::vector<cairo_glyph_t> glyphs;
    double x = penX(i);
    FT_UInt previous = 0;
    for (char16_t code : text[size_t(i)]) {
      FT_UInt index = FT_Get_Char_Index(face, code);
      // Kerning applies to a pair, so the first glyph gets none. Index 0 is also FreeType's
      // missing glyph, so a character that follows one gets no kerning either.
      if (previous && FT_HAS_KERNING(face)) {
        FT_Vector k;
        FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &k);
        // FreeType gives unfitted kerning and advances in 26.6 fixed point, 64 units to a pixel:
        // an advance of 608 moves the pen 9.5 pixels.
        x += double(k.x) / 64;
      }
      // Loading fills the face's single glyph slot, from which the advance is read below, so it
      // has to precede that read. Leaving hinting off agrees with the load flags given to cairo's
      // font face.
      FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING);
      glyphs.push_back({index, x, penY(i)});
      x += double(face->glyph->advance.x) / 64;
      previous = index;
    }
    out.push_back(std::move(glyphs));
  }
  return out;
}

// Times drawing alone, since the glyph indices and positions are worked out before the clock
// starts. The flush completes any drawing cairo still has pending on the surface.
double cairoRun(cairo_t* cr, const std::vector<std::vector<cairo_glyph_t>>& glyphs) {
  auto start = std::chrono::steady_clock::now();
  for (const auto& g : glyphs) cairo_show_glyphs(cr, g.data(), int(g.size()));
  cairo_surface_flush(cairo_get_target(cr));
  return seconds(start);
}

struct Figures {
  double median, min, max;
};

// Turns seconds per run into strings per second, which swaps the ends: the longest time gives the
// minimum rate. A median of 0.5 s gives 20,000 strings/s. The list must not be empty.
Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {kStrings / v[v.size() / 2], kStrings / v.back(), kStrings / v.front()};
}

}  // namespace

int main() {
  host::gfx::gl::installGlRaster();
  // Profile and backend are chosen before CreateDevice, so that the device is created with them.
  host::gfx::setProfileSetting("sm2");
  setenv("CRVN_GFX_BACKEND", "gl", 1);
  std::vector<std::u16string> text = strings();
  C3DLow low;
  if (low.CreateDevice(kWidth, kHeight, 32, 1, 0, 2) != C3DLow::kCreated) {
    std::fprintf(stderr, "no gl device\n");
    return 1;
  }
  FontHandle* font = low.GetFont(CRVN_DEJAVU_SANS, kPixels);
  if (!font) {
    std::fprintf(stderr, "no font %s\n", CRVN_DEJAVU_SANS);
    return 1;
  }
  deviceRun(low, font, text);  // warms the atlas
  std::vector<double> device;
  for (int r = 0; r < kRounds; ++r) device.push_back(deviceRun(low, font, text));

  FT_Library library;
  FT_Face face;
  FT_Init_FreeType(&library);
  if (FT_New_Face(library, CRVN_DEJAVU_SANS, 0, &face)) return 1;
  // The size is in 1/64 point, and at 72 dpi a point is one pixel, so 16 * 64 = 1024 means 16
  // pixels. It has to agree with cairo_set_font_size, or the advances would not fit the glyphs
  // drawn.
  FT_Set_Char_Size(face, 0, kPixels * 64, 72, 72);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
  cairo_set_font_face(cr, cairoFace);
  cairo_set_font_size(cr, kPixels);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // Laid out once and reused by all of cairo's runs, which keeps the layout out of their times.
  std::vector<std::vector<cairo_glyph_t>> glyphs = positioned(face, text);
  cairoRun(cr, glyphs);  // warms cairo's glyph cache
  std::vector<double> image;
  for (int r = 0; r < kRounds; ++r) image.push_back(cairoRun(cr, glyphs));
  cairo_font_face_destroy(cairoFace);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  Figures d = figures(device), c = figures(image);
  std::printf("device (llvmpipe) %8.0f strings/s (%.0f - %.0f)\n", d.median, d.min, d.max);
  std::printf("cairo image       %8.0f strings/s (%.0f - %.0f)\n", c.median, c.min, c.max);
  // A ratio of rates, so above 1 the device is the faster one.
  std::printf("device / cairo    %.2f\n", d.median / c.median);
  font->Release();
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}
