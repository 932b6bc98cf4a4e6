/*
 * Keeps GL textures and buffers in step with the storage of Direct3D resources, in maps keyed by
 * resource address. The first use of a resource creates its GL object and uploads everything;
 * later changes go through changed, which updates only objects that already exist. Texture uploads
 * meet in upload, which works on whatever texture the caller has bound on the upload unit. For
 * surfaces of their own a drawn flag records that the GL side is newer, and fetch uses it to copy
 * pixels back only when needed.
 */
#include "host/gfx/gl/mirrors.h"

#include <algorithm>
#include <cstring>

#include "host/gfx/buffer.h"
#include "host/gfx/surface.h"
#include "host/gfx/texture.h"
#include "host/gfxu/dxt.h"

namespace host::gfx::gl {
namespace {

// Uploads bind on a unit of their own, so that the stage bindings stay as drawn.
constexpr GLenum kUploadUnit = GL_TEXTURE0 + 15;

GLint swizzleOf(char c) {
  switch (c) {
    case 'r': return GL_RED;
    case 'g': return GL_GREEN;
    case 'b': return GL_BLUE;
    case 'a': return GL_ALPHA;
    case '0': return GL_ZERO;
  }
  return GL_ONE;
}

// Acts on the texture bound to the target. The level limit is the last index, so a chain of 4
// levels gives 3; without it GL would expect levels down to 1x1 and treat a shorter chain as
// incomplete when mipmapping.
void describeTexture(GLenum target, const FormatInfo& info, uint32_t levels) {
  const char* s = info.gl.swizzle;
  const GLint swizzle[4] = {swizzleOf(s[0]), swizzleOf(s[1]), swizzleOf(s[2]), swizzleOf(s[3])};
  glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels) - 1);
}

// YUV surfaces hold one RGBA texel per pair of pixels.
GLsizei glWidth(const Surface& s) {
  // Rounds up so that an odd last pixel keeps its texel: a width of 5 gives 3.
  uint32_t w = s.info().layout == Layout::Yuv ? (s.width() + 1) / 2 : s.width();
  return static_cast<GLsizei>(w);
}

GLenum attachmentOf(const FormatInfo& info) {
  if (!info.depth) return GL_COLOR_ATTACHMENT0;
  return info.gl.format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

}  // namespace

// GL numbers the six cube faces consecutively in Direct3D's order (+X, -X, +Y, -Y, +Z, -Z), so
// face 2 is positive Y.
GLenum faceTarget(uint32_t faces, uint32_t face) {
  return faces > 1 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

void writeUnread(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  // Mapping an empty range is an error that would stay in the context's error flag.
  if (size <= 0) return;
  // Unsynchronized mapping leaves it to the caller that no pending draw reads the range.
  // Invalidation drops the old contents, so the copy below has to fill every byte of it.
  void* range = glMapBufferRange(target, offset, size,
                                 GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                     GL_MAP_INVALIDATE_RANGE_BIT);
  if (!range) {
    glBufferSubData(target, offset, size, data);
    return;
  }
  std::memcpy(range, data, static_cast<size_t>(size));
  glUnmapBuffer(target);
}

// Needs the GL context to be current. The read framebuffer may never have been made; GL ignores
// the name 0.
Mirrors::~Mirrors() {
  for (auto& [resource, mirror] : textures_) glDeleteTextures(1, &mirror.name);
  for (auto& [resource, mirror] : surfaces_) glDeleteTextures(1, &mirror.name);
  for (auto& [resource, name] : buffers_) glDeleteBuffers(1, &name);
  glDeleteFramebuffers(1, &readFramebuffer_);
}

// The texture must already be bound on the active unit. With allocate the image is defined anew;
// without it the image must exist with the same size and format, as its texels are replaced in
// place.
void Mirrors::upload(GLenum target, GLint level, const Surface& s, bool allocate) {
  const FormatInfo& info = s.info();
  const GlUpload& u = info.gl;
  GLsizei w = glWidth(s), h = static_cast<GLsizei>(s.height());
  const void* bits = s.bits();
  // Rows are read without padding. Under GL's default alignment of 4, a row of three 16-bit texels
  // would be taken as 8 bytes instead of 6.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (info.layout == Layout::Block && s3tc_ && !decodeBlocks_) {
    auto bytes = static_cast<GLsizei>(levelBytes(info, s.width(), s.height()));
    if (allocate) {
      glCompressedTexImage2D(target, level, u.internalFormat, w, h, 0, bytes, bits);
    } else {
      glCompressedTexSubImage2D(target, level, 0, 0, w, h, u.internalFormat, bytes, bits);
    }
    return;
  }
  GLenum internal = u.internalFormat;
  if (info.layout == Layout::Block) {
    // Sized for four bytes per texel, in 64 bits so that the product cannot wrap. The format and
    // type passed to GL below still come from the format table, so a block format's entry has to
    // describe these decoded texels.
    scratch_.resize(uint64_t{s.width()} * s.height() * 4);
    gfxu::decodeDxt(info.format, s.bits(), s.width(), s.height(), scratch_.data(),
                    uint64_t{s.width()} * 4);
    bits = scratch_.data();
    internal = GL_RGBA8;
  }
  if (allocate) {
    glTexImage2D(target, level, static_cast<GLint>(internal), w, h, 0, u.format, u.type, bits);
  } else {
    glTexSubImage2D(target, level, 0, 0, w, h, u.format, u.type, bits);
  }
}

// The map entry is made before the upload, and references into an unordered_map survive later
// insertions, so the returned mirror stays valid until destroyed erases it.
Mirrors::TextureMirror& Mirrors::textureMirror(BaseTexture& texture) {
  auto [found, made] = textures_.try_emplace(&texture);
  if (made) {
    glGenTextures(1, &found->second.name);
    uploadTexture(texture, found->second);
  }
  return found->second;
}

void Mirrors::uploadTexture(BaseTexture& texture, TextureMirror& mirror) {
  const BaseTexture::Shape& shape = texture.shape();
  GLenum target = shape.faces > 1 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  glActiveTexture(kUploadUnit);
  glBindTexture(target, mirror.name);
  bool autogen = (texture.usage() & D3DUSAGE_AUTOGENMIPMAP) != 0;
  bool rendered = (texture.usage() & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
  if (!mirror.allocated) describeTexture(target, *shape.info, shape.levels);
  // Once allocated, a render target or depth texture is not refilled here: its GL contents may
  // have been drawn, and the storage would overwrite them.
  if (!rendered || !mirror.allocated) {
    // An automatic chain is made from level 0 by the driver.
    uint32_t levels = autogen ? 1 : shape.levels;
    for (uint32_t f = 0; f < shape.faces; ++f) {
      for (uint32_t l = 0; l < levels; ++l) {
        upload(faceTarget(shape.faces, f), static_cast<GLint>(l), texture.level(f, l),
               !mirror.allocated);
      }
    }
  }
  if (autogen && !mirror.allocated) {
    // Storage for the levels the driver fills.
    for (uint32_t f = 0; f < shape.faces; ++f) {
      for (uint32_t l = 1; l < shape.levels; ++l) {
        upload(faceTarget(shape.faces, f), static_cast<GLint>(l), texture.level(f, l), true);
      }
    }
  }
  mirror.allocated = true;
  // Runs last because the chain is derived from level 0, up to the level limit set by
  // describeTexture.
  if ((autogen || rendered) && shape.levels > 1) glGenerateMipmap(target);
}

GLuint Mirrors::texture(BaseTexture& texture) { return textureMirror(texture).name; }

Mirrors::SurfaceMirror& Mirrors::surfaceMirror(Surface& surface) {
  auto [found, made] = surfaces_.try_emplace(&surface);
  if (made) {
    glGenTextures(1, &found->second.name);
    uploadSurface(surface, found->second);
  }
  return found->second;
}

void Mirrors::uploadSurface(Surface& surface, SurfaceMirror& mirror) {
  glActiveTexture(kUploadUnit);
  glBindTexture(GL_TEXTURE_2D, mirror.name);
  if (!mirror.allocated) describeTexture(GL_TEXTURE_2D, surface.info(), 1);
  upload(GL_TEXTURE_2D, 0, surface, !mirror.allocated);
  mirror.allocated = true;
  // The upload has just replaced what was drawn, so a later fetch must not read it back.
  mirror.drawn = false;
}

Mirrors::Place Mirrors::levelPlace(const BaseTexture& texture, GLuint name,
                                   const Surface& surface) {
  const BaseTexture::Shape& shape = texture.shape();
  for (uint32_t f = 0; f < shape.faces; ++f) {
    for (uint32_t l = 0; l < shape.levels; ++l) {
      // Levels are matched by address, not by size. Level 1 of cube face 2 gives the positive Y
      // target and level 1.
      if (&texture.level(f, l) == &surface) {
        return {name, faceTarget(shape.faces, f), static_cast<GLint>(l)};
      }
    }
  }
  return {name, GL_TEXTURE_2D, 0};
}

// May create and fill the mirror on the way, which changes the active texture unit and its
// binding.
Mirrors::Place Mirrors::place(Surface& surface) {
  if (!surface.isLevel()) return {surfaceMirror(surface).name, GL_TEXTURE_2D, 0};
  auto& texture = static_cast<BaseTexture&>(surface.owner());
  return levelPlace(texture, textureMirror(texture).name, surface);
}

void Mirrors::changedLevel(Surface& level) {
  auto& texture = static_cast<BaseTexture&>(level.owner());
  auto found = textures_.find(&texture);
  if (found == textures_.end()) return;  // made from the storage when first used
  bool autogen = (texture.usage() & D3DUSAGE_AUTOGENMIPMAP) != 0;
  Place p = levelPlace(texture, found->second.name, level);
  // The driver makes these levels from level 0, so their storage is not uploaded.
  if (autogen && p.level > 0) return;
  GLenum target = texture.shape().faces > 1 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  glActiveTexture(kUploadUnit);
  glBindTexture(target, p.texture);
  // The bind above takes the whole cube target, the upload a single face. No allocation is needed,
  // since the first upload defined every level.
  upload(p.target, p.level, level, false);
  if (autogen && texture.shape().levels > 1) glGenerateMipmap(target);
}

GLuint Mirrors::buffer(Buffer& buffer) {
  auto [found, made] = buffers_.try_emplace(&buffer);
  if (made) {
    glGenBuffers(1, &found->second);
    // The whole buffer is sent because the last lock may cover only a part of it. uploadBuffer
    // looks the name up in the map, so the entry must exist by now.
    uploadBuffer(buffer, true);
  }
  return found->second;
}

void Mirrors::uploadBuffer(Buffer& buffer, bool whole) {
  GLuint name = buffers_.at(&buffer);
  // The copy target keeps the vertex and index buffer bindings untouched.
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  const Buffer::LockedRange& r = buffer.lastLock();
  if (whole || r.discard) {
    // A discarding lock gives the driver new storage instead of waiting on the old.
    GLenum usage = (buffer.usage() & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    glBufferData(GL_COPY_WRITE_BUFFER, buffer.length(), buffer.data(), usage);
    return;
  }
  // A NOOVERWRITE lock promises that no queued draw reads the range.
  if (r.noOverwrite) {
    writeUnread(GL_COPY_WRITE_BUFFER, r.offset, r.size, buffer.data() + r.offset);
  } else {
    glBufferSubData(GL_COPY_WRITE_BUFFER, r.offset, r.size, buffer.data() + r.offset);
  }
}

// A level is handled first, since it has no mirror of its own and is updated inside its texture's.
// A resource without a mirror needs nothing: its first use uploads the current storage.
void Mirrors::changed(Resource& resource) {
  if (resource.GetType() == D3DRTYPE_SURFACE && static_cast<Surface&>(resource).isLevel()) {
    return changedLevel(static_cast<Surface&>(resource));
  }
  if (auto t = textures_.find(&resource); t != textures_.end()) {
    uploadTexture(static_cast<BaseTexture&>(resource), t->second);
  } else if (auto s = surfaces_.find(&resource); s != surfaces_.end()) {
    uploadSurface(static_cast<Surface&>(resource), s->second);
  } else if (buffers_.count(&resource)) {
    uploadBuffer(static_cast<Buffer&>(resource), false);
  }
}

// Must run before the resource's address can be reused, or a new resource there would find the old
// mirror.
void Mirrors::destroyed(Resource& resource) {
  if (auto t = textures_.find(&resource); t != textures_.end()) {
    glDeleteTextures(1, &t->second.name);
    textures_.erase(t);
  } else if (auto s = surfaces_.find(&resource); s != surfaces_.end()) {
    glDeleteTextures(1, &s->second.name);
    surfaces_.erase(s);
  } else if (auto b = buffers_.find(&resource); b != buffers_.end()) {
    glDeleteBuffers(1, &b->second);
    buffers_.erase(b);
  }
}

void Mirrors::drawn(Surface& surface) {
  // Levels carry no drawn flag, and fetch skips them likewise.
  if (!surface.isLevel()) surfaceMirror(surface).drawn = true;
}

void Mirrors::attach(GLenum framebuffer, Surface* colour, Surface* depth) {
  auto one = [&](GLenum point, Surface* s) {
    if (!s) {
      glFramebufferTexture2D(framebuffer, point, GL_TEXTURE_2D, 0, 0);
      return;
    }
    Place p = place(*s);
    glFramebufferTexture2D(framebuffer, point, p.target, p.texture, p.level);
  };
  GLenum depthPoint = depth ? attachmentOf(depth->info()) : GL_DEPTH_STENCIL_ATTACHMENT;
  // A depth-only format leaves the stencil point alone, so a stencil image from an earlier
  // combined attachment is detached here. With no depth surface the combined point is used, which
  // clears both.
  if (depthPoint != GL_DEPTH_STENCIL_ATTACHMENT) one(GL_STENCIL_ATTACHMENT, nullptr);
  one(GL_COLOR_ATTACHMENT0, colour);
  one(depthPoint, depth);
}

void Mirrors::fetch(Surface& surface) {
  if (surface.isLevel()) return;
  auto found = surfaces_.find(&surface);
  if (found == surfaces_.end() || !found->second.drawn) return;
  found->second.drawn = false;
  read(surface, surface.bits());
}

void Mirrors::read(Surface& surface, std::byte* out) {
  const FormatInfo& info = surface.info();
  // For block and YUV layouts the output is left untouched.
  if (info.layout == Layout::Block || info.layout == Layout::Yuv) return;
  if (!readFramebuffer_) glGenFramebuffers(1, &readFramebuffer_);
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
  attach(GL_READ_FRAMEBUFFER, info.depth ? nullptr : &surface, info.depth ? &surface : nullptr);
  // With only a depth image attached there is no colour buffer to read from, so the read buffer is
  // switched off.
  glReadBuffer(info.depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The output must hold the whole surface in unpadded rows. Row 0 comes first and no rows are
  // flipped, matching the uploads.
  glReadPixels(0, 0, glWidth(surface), static_cast<GLsizei>(surface.height()), info.gl.format,
               info.gl.type, out);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
}

}  // namespace host::gfx::gl
