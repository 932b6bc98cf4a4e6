#pragma once
#include <cstdint>

#include "host/gfx/types.h"
#include "render/device/vdf.h"

namespace host::gfx {
class Device;
class VertexDeclaration;
}  // namespace host::gfx

// The shared element array declarations are built in: two full streams and the end
// marker.
constexpr int kVertexElementScratchSize = 2 * vdf::kMaxStreamElements + 1;
host::gfx::VertexElement* vertexElementScratch();

// Appends the elements of one stream's word to the scratch array at `count`, offsets
// from 0, and advances count. An append that would not fit (or a negative count) adds
// nothing and writes a debug line.
void SetVertexDeclFromVDF(int stream, uint32_t word, int& count);

// Declarations by pair of stream words (stream 1's word 0: one stream), newest first.
// They are made on first use and live until ReleaseAll; a pair the device refuses
// keeps an entry without a declaration, so it is refused only once.
class VertexDeclCache {
public:
  struct Entry {
    host::gfx::VertexDeclaration* declaration;
    uint32_t vdf0;
    uint32_t vdf1;
    Entry* next;
  };

  explicit VertexDeclCache(host::gfx::Device*& device) : device_(device) {}
  ~VertexDeclCache() { ReleaseAll(); }
  VertexDeclCache(const VertexDeclCache&) = delete;
  VertexDeclCache& operator=(const VertexDeclCache&) = delete;

  // Null only without a device. (Also known as GetVertexDeclaration.)
  Entry* Get(uint32_t vdf0, uint32_t vdf1);
  Entry* Create(uint32_t vdf0, uint32_t vdf1);
  void ReleaseAll();
  const Entry* head() const { return head_; }

private:
  host::gfx::Device*& device_;
  Entry* head_ = nullptr;
};
