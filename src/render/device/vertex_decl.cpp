/*
 * Turns VDF words into device vertex declarations and keeps them in a linked list.
 * C3DLow::SetVertexDeclaration asks the cache, which on a miss expands the words into gScratch,
 * ends the list and calls the device. gScratch is shared without a lock, so expansions must not
 * overlap.
 */
#include "render/device/vertex_decl.h"

#include <cstdio>

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/debug_text.h"

namespace {
gfx::VertexElement gScratch[kVertexElementScratchSize];
}  // namespace

gfx::VertexElement* vertexElementScratch() { return gScratch; }

void SetVertexDeclFromVDF(int stream, uint32_t word, int& count) {
  // Adds the whole word or nothing. The last slot stays free for the end marker that Create()
  // writes.
  if (count < 0 || count + VDFElementCount(word) > kVertexElementScratchSize - 1) {
    char line[96];
    std::snprintf(line, sizeof line, "Vertex declaration: no room for VDF 0x%x at element %d\n",
                  word, count);
    debugText(line);
    return;
  }
  uint16_t offset = 0;
  for (const vdf::ElementRow& row : vdf::kVDFElements) {
    if (!vdf::present(row, word)) continue;
    gScratch[count++] = {static_cast<uint16_t>(stream), offset, row.type,
                         gfx::D3DDECLMETHOD_DEFAULT, row.usage, row.usageIndex};
    offset = static_cast<uint16_t>(offset + row.bytes);
  }
}

VertexDeclCache::Entry* VertexDeclCache::Get(uint32_t vdf0, uint32_t vdf1) {
  for (Entry* e = head_; e; e = e->next) {
    if (e->vdf0 == vdf0 && e->vdf1 == vdf1) return e;
  }
  return Create(vdf0, vdf1);
}

VertexDeclCache::Entry* VertexDeclCache::Create(uint32_t vdf0, uint32_t vdf1) {
  if (!device_) return nullptr;
  int count = 0;
  SetVertexDeclFromVDF(0, vdf0, count);
  // A second word of 0 means there is no second stream.
  if (vdf1) SetVertexDeclFromVDF(1, vdf1, count);
  gScratch[count] = gfx::kDeclEnd;
  gfx::VertexDeclaration* declaration = nullptr;
  if (gfx::failed(device_->CreateVertexDeclaration(gScratch, &declaration))) {
    char line[96];
    std::snprintf(line, sizeof line, "Vertex declaration refused for VDF 0x%x, 0x%x: its draws are skipped\n", vdf0,
                  vdf1);
    debugText(line);
  }
  // A refused pair is stored too, with a null declaration, so it is neither retried nor reported
  // again.
  head_ = new Entry{declaration, vdf0, vdf1, head_};
  return head_;
}

void VertexDeclCache::ReleaseAll() {
  while (Entry* e = head_) {
    head_ = e->next;
    // A count above 0 means someone else still holds the declaration; the entry is deleted
    // regardless.
    if (e->declaration && e->declaration->Release() != 0) {
      debugText("Can't release vertexz declaration\n");
    }
    delete e;
  }
}

int C3DLow::SetVertexDeclaration(uint32_t word) {
  VertexDeclCache::Entry* e = local_->vertexDecls.Get(word, 0);
  if (!e) return 0;
  // A refused word unbinds, so nothing draws with the previous layout.
  local_->device->SetVertexDeclaration(e->declaration);
  return e->declaration != nullptr;
}
