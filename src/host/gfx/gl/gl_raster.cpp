/*
 * Carries out Direct3D 9 style draws, clears, copies, queries and presents with OpenGL. A draw
 * runs in a fixed order: attach the targets, set raster state, bind textures and choose a program,
 * upload uniforms, point the attributes at vertices, then issue the GL call. mirrors_ supplies the
 * GL objects standing for resources and is told when GL has drawn into one or its CPU storage has
 * changed. shadow_ records what GL was last set to so that repeated state costs nothing; code that
 * sets such state directly must invalidate or restore it. Entry points that reach GL make the
 * context current first.
 */
#include "host/gfx/gl/gl_raster.h"

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/gfx/buffer.h"
#include "host/gfx/device_state.h"
#include "host/gfx/gl/draw_uniforms.h"
#include "host/gfx/device.h"
#include "host/gfx/gl/vertex_layout.h"
#include "host/gfx/pixels.h"
#include "host/gfx/query.h"
#include "host/gfx/surface.h"
#include "host/gfx/texture.h"
#include "host/win/gl_surface.h"
#include "platform/messages.h"

namespace host::gfx::gl {
namespace {

// Size of each of the two streaming buffers, vertices and indices: 4 MiB, or 4194304 bytes.
constexpr GLsizeiptr kStreamBytes = 4 << 20;
// Primitives submitted before the driver is given them to rasterise while the next
// ones are set up; a software driver otherwise starts on a frame only at its end.
constexpr uint64_t kHandOverPrimitives = 100000;

// By D3DCMP number.
constexpr GLenum kCompare[] = {GL_ALWAYS, GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                               GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// By D3DBLEND number.
constexpr GLenum kBlend[] = {GL_ONE,
                             GL_ZERO,
                             GL_ONE,
                             GL_SRC_COLOR,
                             GL_ONE_MINUS_SRC_COLOR,
                             GL_SRC_ALPHA,
                             GL_ONE_MINUS_SRC_ALPHA,
                             GL_DST_ALPHA,
                             GL_ONE_MINUS_DST_ALPHA,
                             GL_DST_COLOR,
                             GL_ONE_MINUS_DST_COLOR,
                             GL_SRC_ALPHA_SATURATE,
                             GL_SRC_ALPHA,
                             GL_ONE_MINUS_SRC_ALPHA,
                             GL_CONSTANT_COLOR,
                             GL_ONE_MINUS_CONSTANT_COLOR};
// By D3DBLENDOP number.
constexpr GLenum kBlendOp[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT,
                               GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
// By D3DTEXTUREADDRESS number.
constexpr GLenum kWrap[] = {GL_REPEAT, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE,
                            GL_CLAMP_TO_BORDER, GL_MIRROR_CLAMP_TO_EDGE};
// By D3DPRIMITIVETYPE number.
constexpr GLenum kMode[] = {GL_POINTS,    GL_POINTS,         GL_LINES,       GL_LINE_STRIP,
                            GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};

template <size_t N>
GLenum lookUp(const GLenum (&table)[N], uint32_t value) {
  // A value past the end falls back to entry 0, which holds a valid GL value in each table: blend
  // operation 99 becomes GL_FUNC_ADD.
  return table[value < N ? value : 0];
}

// A core profile has no single extension string to search, so the names are fetched by index and
// compared whole. Needs a current context.
bool hasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

GLbitfield bufferBits(const FormatInfo& info) {
  if (!info.depth) return GL_COLOR_BUFFER_BIT;
  // Stencil is included just for packed depth-stencil formats; a depth-only format has no stencil
  // bits to copy.
  return info.gl.format == GL_DEPTH_STENCIL ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT
                                            : GL_DEPTH_BUFFER_BIT;
}

std::unique_ptr<Raster> makeGl(std::string& error) { return GlRaster::create(error); }

// A software driver allocates and frees its per-draw vertex store of several hundred
// kilobytes; with the allocator's default it hands that memory back to the system on
// every free and faults it in again on the next draw, which was most of the
// submitting thread's time. Free memory at the top of the heap is kept up to this.
void keepDriverMemory() {
  // 64 MiB. The setting belongs to the process's allocator, so it affects other allocations too,
  // not just the driver's.
  constexpr int kTrimThreshold = 64 << 20;
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace

// Prefers the window's context and falls back to an EGL one when there is no window or it cannot
// be made current. The raster therefore ends up with either window_ or context_ set, not both,
// which makeCurrent and present rely on. Null is returned when the fallback fails as well, with
// the error string handed to EglContext::create.
std::unique_ptr<GlRaster> GlRaster::create(std::string& error) {
  win::GlSurface* window = win::glSurface();
  std::unique_ptr<EglContext> context;
  if (!window || !window->makeCurrent()) {
    window = nullptr;
    context = EglContext::create(error);
    if (!context) return nullptr;
  }
  // Asked after a context has been obtained, because extension names can be read only from a
  // current one.
  bool s3tc = hasExtension("GL_EXT_texture_compression_s3tc");
  return std::unique_ptr<GlRaster>(new GlRaster(std::move(context), window, s3tc));
}

GlRaster::GlRaster(std::unique_ptr<EglContext> context, win::GlSurface* window, bool s3tc)
    : context_(std::move(context)), window_(window), mirrors_(s3tc) {
  keepDriverMemory();
  const GLubyte* name = glGetString(GL_RENDERER);
  renderer_ = name ? reinterpret_cast<const char*>(name) : "";
  // Draws are followed by glGetError only when this variable is set, since the query can make a
  // driver wait for its own work.
  checkErrors_ = std::getenv("CRVN_TEST_BINARY") != nullptr;
  // Core profile draws need a vertex array object. This one stays bound throughout, so attribute
  // enables persist between draws and can be shadowed.
  glGenVertexArrays(1, &vertexArray_);
  glBindVertexArray(vertexArray_);
  glGenFramebuffers(1, &drawFramebuffer_);
  glGenFramebuffers(2, blitFramebuffers_);
  glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
  GLuint buffers[4];
  glGenBuffers(4, buffers);
  uniforms_ = buffers[0];
  streamVertices_ = buffers[1];
  streamIndices_ = buffers[2];
  pixelUniforms_ = buffers[3];
  // glBindBufferBase sets the generic binding as well as the indexed one, so the glBufferData that
  // follows allocates this very buffer. Slots 0 and 1 keep their buffers from here on; later
  // uploads just replace the storage.
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniforms_);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(DrawUniforms), nullptr, GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, pixelUniforms_);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(PixelUniforms), nullptr, GL_STREAM_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, streamVertices_);
  glBufferData(GL_ARRAY_BUFFER, kStreamBytes, nullptr, GL_STREAM_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, streamIndices_);
  glBufferData(GL_COPY_WRITE_BUFFER, kStreamBytes, nullptr, GL_STREAM_DRAW);
  // Without anisotropic filtering, ANISOTROPIC draws as trilinear.
  if (hasExtension("GL_EXT_texture_filter_anisotropic") ||
      hasExtension("GL_ARB_texture_filter_anisotropic")) {
    // Starts at 1 so that a failed query leaves a usable value; anisotropy_ above 1 is what
    // applySampler takes as support.
    float most = 1;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
    anisotropy_ = uint32_t(std::max(most, 1.0f));
  }
  glGenTextures(1, &yuvTexture_);
  // Front faces are those Direct3D sees clockwise: after the flip of y they are
  // counter-clockwise to GL.
  glFrontFace(GL_CCW);
  // Lets the vertex program set the point size through gl_PointSize instead of glPointSize.
  glEnable(GL_PROGRAM_POINT_SIZE);
}

GlRaster::~GlRaster() {
  // GL names mean something only in their own context, and another one may have become current
  // since the last call.
  makeCurrent();
  for (auto& [query, object] : queries_) {
    // An event query has no query object, and deleting name 0 is ignored by GL.
    glDeleteQueries(1, &object.query);
    if (object.fence) glDeleteSync(object.fence);
  }
  for (auto& [key, sampler] : samplerObjects_) glDeleteSamplers(1, &sampler);
  GLuint buffers[4] = {uniforms_, streamVertices_, streamIndices_, pixelUniforms_};
  glDeleteBuffers(4, buffers);
  glDeleteFramebuffers(1, &drawFramebuffer_);
  glDeleteFramebuffers(2, blitFramebuffers_);
  glDeleteVertexArrays(1, &vertexArray_);
  glDeleteTextures(1, &yuvTexture_);
}

void GlRaster::makeCurrent() {
  if (window_) {
    window_->makeCurrent();
  } else if (!context_->current()) {
    context_->makeCurrent();
  }
}

bool GlRaster::holds(Format format) const {
  const FormatInfo* info = findFormat(format);
  // Both an unknown format and a known one without a GL storage format count as not held.
  return info && info->gl.internalFormat != 0;
}

void GlRaster::storageChanged(Resource& resource) {
  makeCurrent();
  mirrors_.changed(resource);
}

void GlRaster::resourceDestroyed(Resource& resource) {
  makeCurrent();
  mirrors_.destroyed(resource);
  // A new resource may take the address of the one gone.
  shadow_.attached = false;
  // GL hands out deleted names again, so a remembered name could match a different texture and its
  // bind would be skipped.
  shadow_.textures = {};
}

void GlRaster::fetch(Surface& surface) {
  makeCurrent();
  mirrors_.fetch(surface);
}

void GlRaster::bindTarget(Surface* colour, Surface* depth) {
  // The early return also relies on drawFramebuffer_ still being bound, which is why stretchRect
  // and present bind it again when they finish.
  if (shadow_.attached && shadow_.colour == colour && shadow_.depth == depth) return;
  glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
  mirrors_.attach(GL_FRAMEBUFFER, colour, depth);
  // With no colour surface the draw buffer must be off, or a depth-only framebuffer would name an
  // attachment it lacks.
  glDrawBuffer(colour ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  shadow_.colour = colour;
  shadow_.depth = depth;
  shadow_.attached = true;
}

void GlRaster::applyScissor(bool on, const Rect& r) {
  std::array<int32_t, 5> scissor{on, r.left, r.top, r.right - r.left, r.bottom - r.top};
  // When off, the rectangle is zeroed so that a changed rectangle under a disabled test does not
  // count as new state. When on, a rectangle from (10, 20) to (30, 60) is kept as 1, 10, 20, 20,
  // 40.
  if (!on) scissor = {0, 0, 0, 0, 0};
  if (scissor == shadow_.scissor) return;
  if (on) {
    glEnable(GL_SCISSOR_TEST);
    // Rows are top-down on both sides: Direct3D's rectangle is GL's.
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  shadow_.scissor = scissor;
}

// Gathers the wanted values into an array whose positions serve as change indices, then issues GL
// calls just for the entries that differ. clear and clearColour invalidate positions 2 and 9 by
// number, so reordering the array means changing them too.
void GlRaster::applyRasterState(const DeviceState& state, bool pretransformed) {
  const auto& r = state.states.render;
  // Without a depth surface the test is turned off whatever the render state says. GL writes no
  // depth while the test is off.
  bool depth = state.depthStencil && r[D3DRS_ZENABLE];
  uint32_t mask = r[D3DRS_COLORWRITEENABLE];
  std::array<uint32_t, 16> wanted{r[D3DRS_CULLMODE],
                                  depth,
                                  r[D3DRS_ZWRITEENABLE] != 0,
                                  r[D3DRS_ZFUNC],
                                  r[D3DRS_ALPHABLENDENABLE] != 0,
                                  r[D3DRS_SRCBLEND],
                                  r[D3DRS_DESTBLEND],
                                  r[D3DRS_BLENDOP],
                                  r[D3DRS_BLENDFACTOR],
                                  mask & 0xF,
                                  r[D3DRS_FILLMODE]};
  if (!shadow_.rasterKnown || wanted != shadow_.raster) {
    // A copy of the previous values to compare against; with nothing known yet, changed answers
    // true for each index and the whole state is set.
    std::array<uint32_t, 16> old = shadow_.raster;
    bool all = !shadow_.rasterKnown;
    auto changed = [&](int i) { return all || old[i] != wanted[i]; };
    if (changed(0)) {
      if (wanted[0] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
      } else {
        glEnable(GL_CULL_FACE);
        // Direct3D names the winding to remove. Clockwise faces are GL's front faces here, so
        // D3DCULL_CW culls GL_FRONT.
        glCullFace(wanted[0] == D3DCULL_CW ? GL_FRONT : GL_BACK);
      }
    }
    if (changed(1)) wanted[1] ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if (changed(2)) glDepthMask(wanted[2] ? GL_TRUE : GL_FALSE);
    if (changed(3)) glDepthFunc(lookUp(kCompare, wanted[3]));
    if (changed(4)) wanted[4] ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    // glBlendFunc takes both factors at once, and a "both" source overrides the destination, so a
    // change in either recomputes the pair.
    if (changed(5) || changed(6)) {
      GLenum source = lookUp(kBlend, wanted[5]), destination = lookUp(kBlend, wanted[6]);
      // The two "both" factors set the destination from the source.
      if (wanted[5] == D3DBLEND_BOTHSRCALPHA) destination = GL_ONE_MINUS_SRC_ALPHA;
      if (wanted[5] == D3DBLEND_BOTHINVSRCALPHA) {
        source = GL_ONE_MINUS_SRC_ALPHA;
        destination = GL_SRC_ALPHA;
      }
      glBlendFunc(source, destination);
    }
    if (changed(7)) glBlendEquation(lookUp(kBlendOp, wanted[7]));
    if (changed(8)) {
      float c[4];
      colourOf(wanted[8], c);
      glBlendColor(c[0], c[1], c[2], c[3]);
    }
    // The mask bits run red, green, blue, alpha from bit 0, the same order as the arguments: a
    // mask of 7 writes colour and leaves alpha alone.
    if (changed(9)) glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    if (changed(10)) {
      GLenum fill = wanted[10] == D3DFILL_POINT      ? GL_POINT
                    : wanted[10] == D3DFILL_WIREFRAME ? GL_LINE
                                                      : GL_FILL;
      glPolygonMode(GL_FRONT_AND_BACK, fill);
    }
    shadow_.raster = wanted;
    shadow_.rasterKnown = true;
  }
  const Viewport& v = state.viewport;
  // y is passed on without a flip, since surfaces keep their top row first in GL as well.
  std::array<int32_t, 4> viewport{int32_t(v.X), int32_t(v.Y), int32_t(v.Width), int32_t(v.Height)};
  if (viewport != shadow_.viewport) {
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    shadow_.viewport = viewport;
  }
  // Pre-transformed depth is final: the viewport's range does not apply to it.
  std::array<float, 2> range{pretransformed ? 0.0f : v.MinZ, pretransformed ? 1.0f : v.MaxZ};
  if (range != shadow_.depthRange) {
    glDepthRange(range[0], range[1]);
    shadow_.depthRange = range;
  }
  applyScissor(r[D3DRS_SCISSORTESTENABLE] != 0, state.scissor);
}

size_t GlRaster::SamplerKeyHash::operator()(const SamplerKey& key) const {
  // Mixes in the key's words one after another by xor and multiply, so the same values in another
  // order generally hash differently.
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t v : key) h = (h ^ v) * 0x100000001B3ull;
  return static_cast<size_t>(h);
}

// Sampler objects are made once per distinct key and not altered afterwards, so stages and
// textures with equal settings share one. Key positions follow the list in applySampler: 0 to 2
// addressing, 3 border, 4 to 6 the magnify, minify and mip filters, 7 bias, 8 finest level, 9
// anisotropy, 10 depth comparison.
GLuint GlRaster::samplerObject(const SamplerKey& k) {
  auto found = samplerObjects_.find(k);
  if (found != samplerObjects_.end()) return found->second;
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(lookUp(kWrap, k[0])));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(lookUp(kWrap, k[1])));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(lookUp(kWrap, k[2])));
  float border[4];
  colourOf(k[3], border);
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
  // NONE and POINT become nearest; anything above, anisotropic included, starts from linear.
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, k[4] <= D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
  bool linear = k[5] > D3DTEXF_POINT;
  // Without mip filtering the most detailed level allowed is the one sampled: the
  // level-of-detail range is pinned to it.
  bool pinned = k[6] == D3DTEXF_NONE && k[8] > 0;
  // A pinned sampler needs a mipmap filter, because the plain ones read the base level whatever
  // the level of detail. With no mip filter and k[8] = 2, it gets a MIPMAP_NEAREST filter and a
  // range of 2 to 2, so level 2 is sampled.
  GLint minify = k[6] == D3DTEXF_NONE && !pinned ? (linear ? GL_LINEAR : GL_NEAREST)
                 : k[6] <= D3DTEXF_POINT        ? (linear ? GL_LINEAR_MIPMAP_NEAREST
                                                          : GL_NEAREST_MIPMAP_NEAREST)
                                                : (linear ? GL_LINEAR_MIPMAP_LINEAR
                                                          : GL_NEAREST_MIPMAP_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minify);
  // The render API stores this float in a 32-bit integer, so its bits are reinterpreted rather
  // than its value converted.
  glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, std::bit_cast<float>(k[7]));
  // The most detailed level allowed (MAXMIPLEVEL, the texture's LOD) clamps the level
  // of detail as Direct3D's does: the levels above it are never chosen.
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(k[8]));
  if (pinned) glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, float(k[8]));
  if (k[9] > 1) glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, float(k[9]));
  // Depth textures answer the comparison with the texture coordinate's depth.
  glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, k[10] ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
  glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  samplerObjects_.emplace(k, sampler);
  return sampler;
}

// Reduces the stage's state to a key holding what the sampler object depends on. Limits are
// applied before the lookup, so settings that end up equal share an object.
void GlRaster::applySampler(uint32_t stage, const DeviceState& state, const BaseTexture& texture,
                            bool depth) {
  const auto& s = state.states.sampler[stage];
  bool anisotropic = s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC ||
                     s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
  uint32_t levels = std::max<uint32_t>(texture.shape().levels, 1);
  // The finest level is the coarser of the stage's and the texture's limits, held within the
  // chain: with 4 levels, MAXMIPLEVEL 6 and LOD 1 it is min(max(6, 1), 3) = 3. Anisotropy is cut
  // to the driver's limit, so 16 becomes 8 where 8 is the most, and it is 1 when neither filter
  // asks for it.
  SamplerKey key{s[D3DSAMP_ADDRESSU],
                 s[D3DSAMP_ADDRESSV],
                 s[D3DSAMP_ADDRESSW],
                 s[D3DSAMP_BORDERCOLOR],
                 s[D3DSAMP_MAGFILTER],
                 s[D3DSAMP_MINFILTER],
                 s[D3DSAMP_MIPFILTER],
                 s[D3DSAMP_MIPMAPLODBIAS],
                 std::min(std::max(s[D3DSAMP_MAXMIPLEVEL], texture.GetLOD()), levels - 1),
                 anisotropic && anisotropy_ > 1 ? std::clamp<uint32_t>(s[D3DSAMP_MAXANISOTROPY], 1, anisotropy_) : 1,
                 depth};
  GLuint sampler = samplerObject(key);
  if (shadow_.samplers[stage] == sampler) return;
  glBindSampler(stage, sampler);
  shadow_.samplers[stage] = sampler;
}

// Binds what the draw will sample and returns the kind of texture per stage, which goes into the
// program key. A stage that is skipped or has no texture keeps the default kind.
std::array<Sampler, 8> GlRaster::bindTextures(const DeviceState& state, const ShaderTranslation* pixel) {
  std::array<Sampler, 8> kinds{};
  for (uint32_t i = 0; i < kStageCount; ++i) {
    // A pixel shader may use scattered samplers, so unused ones are skipped; the fixed pipeline
    // ends at its first disabled stage, so nothing after it is bound.
    if (pixel && !(pixel->samplers & (1u << i))) continue;
    if (!pixel && state.states.stage[i][D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    BaseTexture* t = state.textures[i];
    if (!t) continue;
    const BaseTexture::Shape& shape = t->shape();
    bool depth = shape.info->depth;
    kinds[i] = depth ? Sampler::Depth : shape.faces > 1 ? Sampler::Cube : Sampler::Flat;
    GLuint name = mirrors_.texture(*t);
    if (shadow_.textures[i] != name) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(shape.faces > 1 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, name);
      shadow_.textures[i] = name;
    }
    // Runs even when the texture is already bound, as the sampler state or the texture's LOD may
    // have changed on its own.
    applySampler(i, state, *t, depth);
  }
  return kinds;
}

const ShaderTranslation* GlRaster::translation(const Shader* shader) const {
  // A null shader maps to end(), the same as one without an entry; both give null, which
  // useProgram takes as the fixed pipeline for that side.
  auto found = shader ? shaders_.find(shader) : shaders_.end();
  return found == shaders_.end() ? nullptr : &found->second;
}

void GlRaster::shaderCreated(Shader& shader) {
  // Translated once and stored under the shader's address, so draws need just a lookup.
  // PixelShader1xMaxValue comes from the profile of the device that made the shader.
  shaders_.emplace(&shader, translateShader(shader.code(), shader.device().profile().caps.PixelShader1xMaxValue));
}

void GlRaster::shaderDestroyed(Shader& shader) {
  auto found = shaders_.find(&shader);
  if (found == shaders_.end()) return;
  makeCurrent();
  // The serial is read before the entry holding it is erased. The entry must go because a later
  // shader could be given the same address.
  programs_.forget(found->second.serial);
  shaders_.erase(found);
  // The program in use may be among those forgotten and its name reused, so the next draw must
  // call glUseProgram again.
  shadow_.program = 0;
}

// Chooses, binds and feeds the program for a draw, or returns 0 to have the draw dropped. Textures
// are bound first because their kinds are part of the key.
GLuint GlRaster::useProgram(const DeviceState& s, const VertexLayout& layout) {
  const ShaderTranslation* vs = translation(s.vertexShader);
  const ShaderTranslation* ps = translation(s.pixelShader);
  std::array<Sampler, 8> samplers = bindTextures(s, ps);
  GLuint program = 0;
  const ShaderProgram* shaders = nullptr;
  if (!vs && !ps) {
    ProgramKey::Uncovered uncovered;
    program = programs_.get(ProgramKey::of(s, layout, samplers, &uncovered));
    programs_.noteUncovered(uncovered);
  } else {
    bool fog = s.states.render[D3DRS_FOGENABLE] != 0;
    ShaderProgramKey key;
    // Serial 0 stands for the fixed pipeline on that side.
    key.vertex = vs ? vs->serial : 0;
    key.pixel = ps ? ps->serial : 0;
    ProgramKey fixed = ProgramKey::of(s, layout, samplers, nullptr, ps ? ps->coordinates : 0);
    // A vertex shader's oFog feeds the fog blend whatever the vertex fog mode; its
    // coordinates are whole.
    if (vs) {
      fixed.fog = fog ? Fog::Linear : Fog::None;
      fixed.shaderCoordinates = 0xFF;
    }
    key.alphaFunc = fixed.alphaFunc;
    if (ps) {
      key.samplers = samplers;
      key.fog = fixed.fog != Fog::None;
    }
    // With both shaders present the fixed key stays at its default, so unrelated fixed-function
    // state does not multiply programs. With one shader it describes the other half.
    if (!vs || !ps) key.fixed = fixed;
    shaders = &programs_.get(key, vs, ps);
    program = shaders->program;
  }
  if (!program) return 0;
  if (program != shadow_.program) {
    glUseProgram(program);
    shadow_.program = program;
  }
  uploadUniforms(s);
  // A negative location means the program has no such constants. They are sent for each draw
  // because uniforms belong to a program object: a change made while another program was in use
  // would otherwise be missed.
  if (shaders && shaders->vertexConstants >= 0) {
    glUniform4fv(shaders->vertexConstants, GLsizei(s.vertexConstants.size()), s.vertexConstants[0].data());
  }
  if (shaders && shaders->pixelConstants >= 0) {
    glUniform4fv(shaders->pixelConstants, GLsizei(s.pixelConstants.size()), s.pixelConstants[0].data());
  }
  return program;
}

// The caller has already bound the program, but uniform blocks are shared through slots 0 and 1
// and do not depend on which one it is.
void GlRaster::uploadUniforms(const DeviceState& state) {
  fillUniforms(state, uniformData_);
  glBindBuffer(GL_UNIFORM_BUFFER, uniforms_);
  // Respecifying the whole buffer gives this draw its own storage, so earlier draws still queued
  // keep reading their values.
  glBufferData(GL_UNIFORM_BUFFER, sizeof uniformData_, &uniformData_, GL_STREAM_DRAW);
  // The fragment uniforms seldom change between draws; new storage only when they do
  // keeps the driver's fragment state as it was.
  PixelUniforms pixel;
  fillPixelUniforms(state, pixel);
  if (shadow_.pixelUniformsKnown && pixel == shadow_.pixelUniforms) return;
  glBindBuffer(GL_UNIFORM_BUFFER, pixelUniforms_);
  glBufferData(GL_UNIFORM_BUFFER, sizeof pixel, &pixel, GL_STREAM_DRAW);
  shadow_.pixelUniforms = pixel;
  shadow_.pixelUniformsKnown = true;
}

// Appends data to a streaming buffer and returns the byte position where it landed, advancing
// offset for the next call. Nothing already written in the current storage is overwritten, which
// lets the write go ahead without waiting for the GPU.
GLintptr GlRaster::stream(GLuint buffer, GLintptr& offset, const void* data, size_t bytes) {
  // This target plays no part in drawing, so filling a buffer leaves the array binding and the
  // vertex array's index binding alone.
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
  auto size = static_cast<GLsizeiptr>(bytes);
  if (offset + size > kStreamBytes) {
    // Orphan the storage instead of waiting for draws that still read it.
    glBufferData(GL_COPY_WRITE_BUFFER, std::max(kStreamBytes, size), nullptr, GL_STREAM_DRAW);
    offset = 0;
  }
  GLintptr at = offset;
  // Past the offset the storage is unwritten since it was made: no draw reads it.
  writeUnread(GL_COPY_WRITE_BUFFER, at, size, data);
  // Rounds up to 16 bytes: 100 bytes written at 0 put the next block at 112.
  offset = (at + size + 15) & ~GLintptr{15};
  return at;
}

void GlRaster::bindVertices(const DrawPacket& p, const VertexLayout& layout) {
  const DrawArguments& d = p.draw;
  const DeviceState& s = *p.state;
  bool up = d.call == DrawCall::PrimitiveUP || d.call == DrawCall::IndexedPrimitiveUP;
  GLintptr upBase = 0;
  if (up) {
    // Indices count from the first vertex of the user's array, so an indexed draw uploads the
    // vertices below minIndex too: minIndex 10 with 4 vertices sends 14. That keeps the indices
    // valid as they are.
    uint64_t count = d.call == DrawCall::PrimitiveUP ? d.vertexCount : d.minIndex + d.vertexCount;
    upBase = stream(streamVertices_, vertexOffset_, p.vertices, count * p.vertexStride);
  }
  uint32_t enabled = 0;
  // Sets up the attributes from the user's streamed copy or from the device's streams, each with
  // its own buffer, offset and stride. The bound array buffer is captured by
  // glVertexAttribPointer, so it has to be bound before that call.
  for (const VertexLayout::Attribute& a : layout.attributes) {
    GLuint buffer = streamVertices_;
    GLintptr offset = upBase + a.offset;
    GLsizei stride = GLsizei(p.vertexStride);
    if (!up) {
      const StreamSource& source = s.streams[a.stream];
      buffer = mirrors_.buffer(*source.buffer);
      offset = GLintptr(source.offset) + a.offset;
      stride = GLsizei(source.stride);
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexAttribPointer(a.location, a.size, a.type, a.normalised, stride,
                          reinterpret_cast<const void*>(offset));
    enabled |= 1u << a.location;
  }
  // Arrays left enabled by the previous layout are turned off here, since they would still point
  // at that draw's buffers.
  for (GLuint l = 0; l < kLocationCount; ++l) {
    uint32_t bit = 1u << l;
    if ((enabled & bit) == (shadow_.enabledAttributes & bit)) continue;
    (enabled & bit) ? glEnableVertexAttribArray(l) : glDisableVertexAttribArray(l);
  }
  shadow_.enabledAttributes = enabled;
}

void GlRaster::draw(const DrawPacket& p) {
  makeCurrent();
  const DeviceState& s = *p.state;
  VertexLayout layout;
  if (s.declaration) {
    // A declaration that cannot be expressed as a layout drops the draw before any state is
    // touched.
    if (!VertexLayout::ofDeclaration(*s.declaration, layout)) return;
  } else {
    layout = VertexLayout::ofFvf(s.fvf);
  }
  bindTarget(s.renderTarget, s.depthStencil);
  applyRasterState(s, layout.pretransformed);
  GLuint program = useProgram(s, layout);
  // Leaves before vertices are streamed and before the targets are marked as drawn, because
  // nothing was.
  if (!program) return;
  bindVertices(p, layout);
  const DrawArguments& d = p.draw;
  GLenum mode = lookUp(kMode, d.type);
  auto count = GLsizei(verticesOf(d.type, d.primitiveCount));
  switch (d.call) {
    case DrawCall::Primitive: glDrawArrays(mode, GLint(d.start), count); break;
    // Starts at vertex 0 because the attribute pointers already include the position in the
    // stream.
    case DrawCall::PrimitiveUP: glDrawArrays(mode, 0, count); break;
    case DrawCall::IndexedPrimitive:
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mirrors_.buffer(*s.indices));
      // The start is turned into bytes, two per 16-bit index: start 6 becomes byte offset 12.
      glDrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(uintptr_t{d.start} * 2),
                               d.baseVertex);
      break;
    case DrawCall::IndexedPrimitiveUP: {
      GLintptr at = stream(streamIndices_, indexOffset_, p.indices, size_t(count) * 2);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndices_);
      // The streamed indices begin at the returned byte position, which takes the place of a start
      // index.
      glDrawElements(mode, count, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(at));
      break;
    }
  }
  // GL now has newer pixels than the CPU side, and the mirrors have to know it before anything
  // reads these surfaces.
  if (s.renderTarget) mirrors_.drawn(*s.renderTarget);
  if (s.depthStencil) mirrors_.drawn(*s.depthStencil);
  if (checkErrors_) checkErrors(p);
  handOver(d.primitiveCount);
}

void GlRaster::handOver(uint32_t primitives) {
  // Counts across draws: three of 40000 reach 120000, so the third flushes and the count restarts
  // at 0.
  unflushedPrimitives_ += primitives;
  if (unflushedPrimitives_ < kHandOverPrimitives) return;
  glFlush();
  unflushedPrimitives_ = 0;
}

void GlRaster::checkErrors(const DrawPacket& p) {
  // GL can hold several error flags and returns one per call, hence the loop. Errors raised by
  // calls between draws, such as a clear, are reported under the next draw.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    ++errors_;
    // Indexed by the value of DrawCall, so the names must stay in the enumerators' order.
    static const char* const kCalls[] = {"DrawPrimitive", "DrawIndexedPrimitive",
                                         "DrawPrimitiveUP", "DrawIndexedPrimitiveUP"};
    RLWarning("gl: error 0x%x after %s type %u count %u fvf 0x%x\n", e,
              kCalls[static_cast<int>(p.draw.call)], p.draw.type, p.draw.primitiveCount,
              p.state->fvf);
  }
}

void GlRaster::clearColour(Surface& surface, const Rect& rect, uint32_t argb) {
  // No depth surface is attached, so the fill does not depend on the depth surface's size or
  // format.
  bindTarget(&surface, nullptr);
  applyScissor(true, rect);
  // A real mask is at most 0xF, so this value cannot match and the next draw sets the mask again.
  // With the raster state unknown, everything is set anyway.
  if (shadow_.rasterKnown) shadow_.raster[9] = ~0u;  // the colour mask
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  float c[4];
  colourOf(argb, c);
  glClearBufferfv(GL_COLOR, 0, c);
  mirrors_.drawn(surface);
}

void GlRaster::clear(const ClearPacket& p) {
  makeCurrent();
  bindTarget(p.target, p.depth);
  // GL clears obey the scissor and the write masks, so the scissor limits the clear to the
  // rectangle and the masks are opened below.
  applyScissor(true, p.rect);
  if (p.target) {
    if (shadow_.rasterKnown) shadow_.raster[9] = ~0u;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    float c[4];
    colourOf(p.color, c);
    glClearBufferfv(GL_COLOR, 0, c);
    mirrors_.drawn(*p.target);
  }
  if (!p.depth) return;
  if (shadow_.rasterKnown) shadow_.raster[2] = ~0u;  // the depth mask
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  bool depth = p.flags & D3DCLEAR_ZBUFFER, stencil = p.flags & D3DCLEAR_STENCIL;
  // Packed depth and stencil are cleared together in one call; clearing one part alone leaves the
  // other as it was. Without the depth flag, a packet with a depth surface clears stencil.
  if (depth && stencil) {
    glClearBufferfi(GL_DEPTH_STENCIL, 0, p.z, GLint(p.stencil & 0xFF));
  } else if (depth) {
    glClearBufferfv(GL_DEPTH, 0, &p.z);
  } else {
    auto value = GLint(p.stencil & 0xFF);
    glClearBufferiv(GL_STENCIL, 0, &value);
  }
  mirrors_.drawn(*p.depth);
}

// Other layouts are filled by a GL clear, after which GL holds the newer pixels. For YUV it is the
// reverse: the CPU copy is written and its mirror is told of the change.
void GlRaster::colorFill(Surface& surface, const Rect& rect, uint32_t color) {
  makeCurrent();
  if (surface.info().layout != Layout::Yuv) return clearColour(surface, rect, color);
  // YUV pairs are written by the CPU rule and uploaded.
  fillRect(surface, rect, color);
  mirrors_.changed(surface);
}

// Copies by a framebuffer blit using two framebuffers of its own, so the draw framebuffer's
// attachments stay as bindTarget left them. A YUV source is first converted on the CPU into a
// temporary texture.
void GlRaster::stretchRect(Surface& source, const Rect& from, Surface& target, const Rect& to,
                           TextureFilterType filter) {
  makeCurrent();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, blitFramebuffers_[0]);
  Rect a = from;
  if (source.info().layout == Layout::Yuv) {
    // YUV converts by the same 16.16 rule as the CPU copy, into BGRA texels.
    uint32_t w = uint32_t(from.right - from.left), h = uint32_t(from.bottom - from.top);
    std::vector<uint32_t> bgra(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t sx = uint32_t(from.left) + x, sy = uint32_t(from.top) + y;
        // Two pixels share four bytes, so the address is that of the even pixel. For sx = 5 the
        // pair starts 8 bytes into the row, and the odd bit later picks the second converted
        // pixel, 4 bytes into out.
        const std::byte* pair = source.bits() + sy * source.pitch() + (sx & ~1u) * 2;
        auto b = reinterpret_cast<const uint8_t*>(pair);
        bool yuy2 = source.format() == D3DFMT_YUY2;
        uint8_t out[8] = {};
        // YUY2 stores luma in bytes 0 and 2, the other order in bytes 1 and 3; the swap hands over
        // luma, U, luma, V in both cases.
        yuvToBgr(yuy2 ? b[0] : b[1], yuy2 ? b[1] : b[0], yuy2 ? b[2] : b[3], yuy2 ? b[3] : b[2],
                 out);
        // yuvToBgr writes B, G, R of two pixels 4 bytes apart.
        const uint8_t* px = out + (sx & 1) * 4;
        bgra[size_t{y} * w + x] = 0xFF000000u | px[2] << 16 | px[1] << 8 | px[0];
      }
    }
    // Unit 15 lies beyond the eight texture stages, so the bindings remembered in shadow_.textures
    // remain true.
    glActiveTexture(GL_TEXTURE15);
    glBindTexture(GL_TEXTURE_2D, yuvTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, bgra.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, yuvTexture_,
                           0);
    // The temporary texture holds just the source rectangle, so the blit reads from its origin.
    a = {0, 0, int32_t(w), int32_t(h)};
  } else {
    mirrors_.attach(GL_READ_FRAMEBUFFER, source.info().depth ? nullptr : &source,
                    source.info().depth ? &source : nullptr);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFramebuffers_[1]);
  mirrors_.attach(GL_DRAW_FRAMEBUFFER, target.info().depth ? nullptr : &target,
                  target.info().depth ? &target : nullptr);
  // Blits are clipped by the scissor too, and a rectangle left by a draw or clear would cut the
  // copy.
  applyScissor(false, {});
  GLbitfield bits = bufferBits(target.info());
  // Holds whichever filter is used. GL refuses linear filtering on depth or stencil blits, so
  // those fall back to nearest.
  GLenum nearest = filter == D3DTEXF_LINEAR && bits == GL_COLOR_BUFFER_BIT ? GL_LINEAR : GL_NEAREST;
  glBlitFramebuffer(a.left, a.top, a.right, a.bottom, to.left, to.top, to.right, to.bottom, bits,
                    nearest);
  // Needed because bindTarget may skip its own bind when the next draw uses the same surfaces.
  glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
  mirrors_.drawn(target);
}

void GlRaster::readBack(Surface& source, Surface& target) {
  makeCurrent();
  mirrors_.read(source, target.bits());
}

// An event becomes a fence, replaced at each issue; an occlusion query becomes a GL_SAMPLES_PASSED
// query between BEGIN and END. The GL objects are made on first use.
void GlRaster::issue(Query& query, uint32_t flags) {
  makeCurrent();
  QueryObject& q = queries_[&query];
  if (query.GetType() == D3DQUERYTYPE_EVENT) {
    if (q.fence) glDeleteSync(q.fence);
    q.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return;
  }
  if (!q.query) glGenQueries(1, &q.query);
  if (flags & D3DISSUE_BEGIN) {
    glBeginQuery(GL_SAMPLES_PASSED, q.query);
    q.active = true;
    q.ended = false;
  } else {
    if (q.active) glEndQuery(GL_SAMPLES_PASSED);
    // An END that had no BEGIN leaves ended false, and result then reports zero without asking GL.
    q.ended = q.active;
    q.active = false;
  }
}

// Polls without blocking: false means not ready yet, and the caller asks again. A query that was
// not issued, or not ended, answers at once with 0.
bool GlRaster::result(Query& query, uint32_t* value) {
  makeCurrent();
  QueryObject& q = queries_[&query];
  *value = 0;
  if (query.GetType() == D3DQUERYTYPE_EVENT) {
    if (!q.fence) return true;
    // A zero timeout only checks the fence; the flush bit sends queued commands on, so repeated
    // polling can see it signalled. The value is set to 1 either way, and the return tells whether
    // it counts.
    GLenum state = glClientWaitSync(q.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    *value = 1;
    return state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED;
  }
  // An END without a BEGIN counted nothing.
  if (!q.ended) return true;
  GLuint available = 0;
  glGetQueryObjectuiv(q.query, GL_QUERY_RESULT_AVAILABLE, &available);
  // Reading the result before it is available would block until the GPU catches up.
  if (!available) return false;
  glGetQueryObjectuiv(q.query, GL_QUERY_RESULT, value);
  return true;
}

void GlRaster::queryDestroyed(Query& query) {
  auto found = queries_.find(&query);
  if (found == queries_.end()) return;
  makeCurrent();
  // A running query is ended first, so that the GL_SAMPLES_PASSED target is free for another query
  // to begin.
  if (found->second.active) glEndQuery(GL_SAMPLES_PASSED);
  glDeleteQueries(1, &found->second.query);
  if (found->second.fence) glDeleteSync(found->second.fence);
  queries_.erase(found);
}

void GlRaster::present(Surface& backBuffer) {
  makeCurrent();
  mirrors_.fetch(backBuffer);
  // Without a window there is nothing to show, so the work ends after the back buffer has been
  // fetched.
  if (!window_) return;
  int width = 0, height = 0;
  window_->drawableSize(width, height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, blitFramebuffers_[0]);
  mirrors_.attach(GL_READ_FRAMEBUFFER, &backBuffer, nullptr);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  applyScissor(false, {});
  // The window's rows run bottom-up: the one flip of the whole pipeline.
  glBlitFramebuffer(0, 0, GLint(backBuffer.width()), GLint(backBuffer.height()), 0, height, width,
                    0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  window_->swap();
  // Undoes the bind of the window's framebuffer, into which the next draw could otherwise go when
  // bindTarget finds its surfaces unchanged.
  glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
}

// Has to run before a device is created that is to use the "gl" backend by name.
void installGlRaster() { registerRaster("gl", &makeGl); }

}  // namespace host::gfx::gl
