#pragma once
#include <array>
#include <memory>
#include <string>
#include <unordered_map>

#include "host/gfx/gl/egl_context.h"
#include "host/gfx/gl/gl.h"
#include "host/gfx/gl/mirrors.h"
#include "host/gfx/gl/programs.h"
#include "host/gfx/gl/shader_translation.h"
#include "host/gfx/raster.h"

namespace host::win {
class GlSurface;
}

namespace host::gfx::gl {

struct VertexLayout;

// The raster backend over OpenGL 3.3 core: the open window's context, else a
// surfaceless EGL one. Every target, the back buffer included, is a framebuffer
// object; a windowed present blits the back buffer to the window and swaps. GL state
// is changed only where it differs from what the last draw left.
class GlRaster final : public Raster {
public:
  // The backend, or null with the reason.
  static std::unique_ptr<GlRaster> create(std::string& error);
  ~GlRaster() override;

  void storageChanged(Resource& resource) override;
  void resourceDestroyed(Resource& resource) override;
  void fetch(Surface& surface) override;
  bool holds(Format format) const override;
  void draw(const DrawPacket& packet) override;
  void clear(const ClearPacket& packet) override;
  void colorFill(Surface& surface, const Rect& rect, uint32_t color) override;
  void stretchRect(Surface& source, const Rect& from, Surface& target, const Rect& to,
                   TextureFilterType filter) override;
  void readBack(Surface& source, Surface& target) override;
  void issue(Query& query, uint32_t flags) override;
  bool result(Query& query, uint32_t* value) override;
  void queryDestroyed(Query& query) override;
  void shaderCreated(Shader& shader) override;
  void shaderDestroyed(Shader& shader) override;
  void present(Surface& backBuffer) override;

  const std::string& renderer() const { return renderer_; }
  Mirrors& mirrors() { return mirrors_; }
  Programs& programs() { return programs_; }
  // GL objects held for resources and queries.
  size_t liveObjects() const { return mirrors_.liveObjects() + queries_.size(); }
  // GL errors seen after draws (checked in test builds).
  uint64_t errors() const { return errors_; }

private:
  struct QueryObject {
    GLuint query = 0;
    GLsync fence = nullptr;
    bool active = false;
    bool ended = false;
  };
  // What the last draw left in GL, so that only differences are set.
  struct Shadow {
    Surface* colour = nullptr;
    Surface* depth = nullptr;
    bool attached = false;
    std::array<int32_t, 4> viewport{-1};
    std::array<float, 2> depthRange{-1, -1};
    std::array<uint32_t, 16> raster{};
    bool rasterKnown = false;
    std::array<int32_t, 5> scissor{-1};
    GLuint program = 0;
    std::array<GLuint, 8> textures{};
    std::array<GLuint, 8> samplers{};
    uint32_t enabledAttributes = 0;
    PixelUniforms pixelUniforms{};
    bool pixelUniformsKnown = false;
  };

  GlRaster(std::unique_ptr<EglContext> context, win::GlSurface* window, bool s3tc);
  void makeCurrent();
  void bindTarget(Surface* colour, Surface* depth);
  void applyRasterState(const DeviceState& state, bool pretransformed);
  void applyScissor(bool on, const Rect& rect);
  // The fixed-function stages' textures up to the first disabled stage, or those of
  // the samplers a pixel shader reads.
  std::array<Sampler, 8> bindTextures(const DeviceState& state, const ShaderTranslation* pixel);
  // The program of a draw, with its shader constants set; 0 to skip the draw.
  GLuint useProgram(const DeviceState& state, const VertexLayout& layout);
  const ShaderTranslation* translation(const Shader* shader) const;
  // Address modes, border colour, filters, LOD bias, most detailed level, anisotropy
  // and comparison.
  using SamplerKey = std::array<uint32_t, 11>;
  struct SamplerKeyHash {
    size_t operator()(const SamplerKey& key) const;
  };
  GLuint samplerObject(const SamplerKey& key);
  void applySampler(uint32_t stage, const DeviceState& state, const BaseTexture& texture,
                    bool depth);
  void uploadUniforms(const DeviceState& state);
  void bindVertices(const DrawPacket& packet, const VertexLayout& layout);
  GLintptr stream(GLuint buffer, GLintptr& offset, const void* data, size_t bytes);
  void clearColour(Surface& surface, const Rect& rect, uint32_t argb);
  void checkErrors(const DrawPacket& packet);
  // Flushes once enough primitives have gathered since the last flush.
  void handOver(uint32_t primitives);

  std::unique_ptr<EglContext> context_;
  win::GlSurface* window_;
  std::string renderer_;
  Mirrors mirrors_;
  Programs programs_;
  GLuint vertexArray_ = 0;
  GLuint drawFramebuffer_ = 0;
  GLuint blitFramebuffers_[2] = {};
  GLuint uniforms_ = 0;
  GLuint pixelUniforms_ = 0;
  GLuint streamVertices_ = 0;
  GLuint streamIndices_ = 0;
  GLintptr vertexOffset_ = 0;
  GLintptr indexOffset_ = 0;
  GLuint yuvTexture_ = 0;
  // One sampler object per sampler state in use, kept for the backend's life.
  std::unordered_map<SamplerKey, GLuint, SamplerKeyHash> samplerObjects_;
  uint32_t anisotropy_ = 1;  // the most the driver filters, 1 without the extension
  DrawUniforms uniformData_{};
  Shadow shadow_;
  std::unordered_map<const Query*, QueryObject> queries_;
  std::unordered_map<const Shader*, ShaderTranslation> shaders_;
  bool checkErrors_ = false;
  uint64_t errors_ = 0;
  uint64_t unflushedPrimitives_ = 0;
};

// Registers "gl" as a raster backend for CRVN_GFX_BACKEND.
void installGlRaster();

}  // namespace host::gfx::gl
