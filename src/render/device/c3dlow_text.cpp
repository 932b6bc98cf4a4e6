/*
 * Hands out shared font handles and draws text with the current one through the fixed-function
 * pipeline. GetFont finds or loads a font, SetFont makes it current, and BeginText and EndText
 * enclose the DrawText calls by setting the text states with a batch and undoing them. The handle
 * list and the current font live in the renderer's local state. Without a current font the drawing
 * calls do nothing.
 */
#include <algorithm>

#include "host/gfx/device.h"
#include "host/os/file.h"
#include "render/device/batch.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/font.h"

namespace {

// Font files come through the host file layer, which takes "\" and finds names that
// differ in case.
bool readFontFile(const char* fileName, std::vector<uint8_t>& bytes) {
  int slot = host::os::OSOpenRead(fileName);
  if (slot < 0) return false;
  int size = host::os::OSSize(slot);
  bool ok = size > 0;
  if (ok) {
    bytes.resize(size_t(size));
    // A short read counts as failure. The buffer has been resized by then, so its contents mean
    // something only when true is returned.
    ok = host::os::OSRead(slot, bytes.data(), size) == size;
  }
  host::os::OSClose(slot);
  return ok;
}

// The 2 x 2 identity, used when the caller passes no matrix.
constexpr float kUpright[4] = {1, 0, 0, 1};

}  // namespace

FontHandle* C3DLow::GetFont(const char* fileName, int size) {
  Local& l = *local_;
  if (!fileName) return nullptr;
  // Name and size together form the key: one file at two sizes gives two handles, while a repeated
  // request gets the same handle with one more reference.
  for (FontHandle* h = l.fonts; h; h = h->next) {
    if (h->fileName == fileName && h->size == size) {
      ++h->references;
      return h;
    }
  }
  auto font = std::make_unique<TextureFont>(*this, FontFace::Acquire(fileName, readFontFile));
  // A failed load is not put in the list, so the next request tries the file again.
  if (font->error) return nullptr;
  font->FaceSize(size, 72);
  auto* h = new FontHandle;
  h->font = std::move(font);
  h->fileName = fileName;
  h->size = size;
  h->next = l.fonts;
  h->list = &l.fonts;
  l.fonts = h;
  return h;
}

// Takes no reference of its own; the handle must stay alive for as long as it is current.
void C3DLow::SetFont(FontHandle* font) { local_->currentFont = font; }

void C3DLow::BeginText() {
  Local& l = *local_;
  if (!l.device || !l.currentFont) return;
  gfx::Device& d = *l.device;
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  d.SetRenderState(gfx::D3DRS_LIGHTING, 0);
  d.SetSamplerState(0, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_LINEAR);
  d.SetSamplerState(0, gfx::D3DSAMP_MAGFILTER, gfx::D3DTEXF_LINEAR);
  d.SetSamplerState(0, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_NONE);
  d.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
  d.SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  d.SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
  d.SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
  d.SetRenderState(gfx::D3DRS_BLENDOP, gfx::D3DBLENDOP_ADD);
  d.SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  // The dot product of texel and specular colour is copied into alpha as well. Stage 1 then takes
  // its colour from the diffuse and its alpha from the second argument, by default the result of
  // stage 0, so the specular colour weights the texture channels into coverage.
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DOTPRODUCT3);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DOTPRODUCT3);
  d.SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_SPECULAR);
  d.SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  d.SetTextureStageState(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE);
  d.SetTextureStageState(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
  BeginBatch(nullptr, 0x381, 1);
  d.SetTextureStageState(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_COUNT2);
}

void C3DLow::EndText() {
  Local& l = *local_;
  // This is the same test as in BeginText, so the font has to stay current until here for the
  // states to be undone.
  if (!l.device || !l.currentFont) return;
  gfx::Device& d = *l.device;
  EndBatch();
  d.SetRenderState(gfx::D3DRS_LIGHTING, 1);
  d.SetTexture(0, nullptr);
  d.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  // Culling goes back to the renderer's own setting, not to a constant as the other states do.
  d.SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d.SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_CURRENT);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
  d.SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
  d.SetTextureStageState(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
  d.SetTextureStageState(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
  SetSamplerFilter(0, 2, 1);
  d.SetRenderState(gfx::D3DRS_AMBIENTMATERIALSOURCE, gfx::D3DMCS_MATERIAL);
  d.SetRenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, gfx::D3DMCS_MATERIAL);
  d.SetTextureStageState(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_DISABLE);
}

void C3DLow::DrawText(const char* text, int count, float x, float y, uint32_t colour,
                      const float* matrix) {
  if (FontHandle* h = local_->currentFont) {
    h->font->Render(text, count, x, y, colour, matrix ? matrix : kUpright);
  }
}

void C3DLow::DrawTextW(const uint16_t* text, int count, float x, float y, uint32_t colour,
                       const float* matrix) {
  if (FontHandle* h = local_->currentFont) {
    h->font->Render(text, count, x, y, colour, matrix ? matrix : kUpright);
  }
}
