#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/gfx/format_table.h"
#include "host/gfx/gl/gl.h"

namespace host::gfx {
class BaseTexture;
class Buffer;
class Resource;
class Surface;
}  // namespace host::gfx

namespace host::gfx::gl {

// The GL copies of a device's resources: textures (every level and face), surfaces of
// their own as GL textures, vertex and index buffers. A mirror is made when a
// resource is first used and filled from its storage; unlocks upload what changed.
// What is drawn into lives on the GL side until the engine reads it (fetch).
class Mirrors {
public:
  // Where a surface lives on the GL side: a texture, its target (a cube face or 2D)
  // and level.
  struct Place {
    GLuint texture = 0;
    GLenum target = GL_TEXTURE_2D;
    GLint level = 0;
  };

  explicit Mirrors(bool s3tc) : s3tc_(s3tc) {}
  ~Mirrors();
  Mirrors(const Mirrors&) = delete;
  Mirrors& operator=(const Mirrors&) = delete;

  // The texture of a 2D or cube texture, made and filled on first use.
  GLuint texture(BaseTexture& texture);
  Place place(Surface& surface);
  GLuint buffer(Buffer& buffer);
  // After an unlock or new mip levels: uploads the resource's storage.
  void changed(Resource& resource);
  void destroyed(Resource& resource);
  // The surface was drawn into on the GL side.
  void drawn(Surface& surface);
  // Writes a surface drawn on the GL side back into its storage.
  void fetch(Surface& surface);
  // Reads a surface's GL side into memory laid out as its storage.
  void read(Surface& surface, std::byte* out);
  // Attaches a surface to the bound framebuffer at its colour or depth point.
  void attach(GLenum framebuffer, Surface* colour, Surface* depth);

  // Block formats are decoded at upload even where the driver takes them compressed.
  void forceDecodedBlocks(bool force) { decodeBlocks_ = force; }
  size_t liveObjects() const { return textures_.size() + buffers_.size(); }

private:
  struct TextureMirror {
    GLuint name = 0;
    bool allocated = false;
  };
  struct SurfaceMirror {
    GLuint name = 0;
    bool allocated = false;
    bool drawn = false;  // the GL side is newer than the storage
  };

  TextureMirror& textureMirror(BaseTexture& texture);
  SurfaceMirror& surfaceMirror(Surface& surface);
  void uploadTexture(BaseTexture& texture, TextureMirror& mirror);
  // Uploads one level (or face) of a texture.
  void changedLevel(Surface& level);
  static Place levelPlace(const BaseTexture& texture, GLuint name, const Surface& surface);
  void uploadSurface(Surface& surface, SurfaceMirror& mirror);
  void uploadBuffer(Buffer& buffer, bool whole);
  void upload(GLenum target, GLint level, const Surface& surface, bool allocate);

  bool s3tc_;
  bool decodeBlocks_ = false;
  GLuint readFramebuffer_ = 0;
  std::unordered_map<const Resource*, TextureMirror> textures_;
  std::unordered_map<const Resource*, SurfaceMirror> surfaces_;
  std::unordered_map<const Resource*, GLuint> buffers_;
  std::vector<std::byte> scratch_;
};

// GL's enumerations for a surface's texture target and level rows.
GLenum faceTarget(uint32_t faces, uint32_t face);

// Writes a range of the buffer bound to the target that no queued draw reads, without
// waiting for those draws (a plain sub-data write makes the driver wait).
void writeUnread(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);

}  // namespace host::gfx::gl
