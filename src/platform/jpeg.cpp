#include "platform/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/endian.h"
#include "platform/messages.h"

namespace {

constexpr int kMaxMessage = JMSG_LENGTH_MAX;

// The library's error exit must not return. It formats the message and jumps back
// into the one plain function that started the library work: that frame and every
// frame between it and the library hold no object with a destructor.
struct JpegErrors {
  jpeg_error_mgr manager;  // first: the library's err pointer is also ours
  std::jmp_buf escape;
  char message[kMaxMessage];
};

[[noreturn]] void escapeOnError(j_common_ptr cinfo) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->escape, 1);
}

// Warnings on damaged but readable data ("Corrupt JPEG data: ...") go through the
// message sink like every other report, not straight to stderr.
void reportLibraryWarning(j_common_ptr cinfo) {
  char text[kMaxMessage];
  (*cinfo->err->format_message)(cinfo, text);
  RLWarning("JPG warning: %s", text);
}

void installErrors(JpegErrors& errors, j_common_ptr cinfo) {
  cinfo->err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = escapeOnError;
  errors.manager.output_message = reportLibraryWarning;
  errors.message[0] = 0;
}

void reportLibraryError(const JpegErrors& errors) { RLError("JPG error: %s\n", errors.message); }

void writeHeader(uint8_t* image, uint32_t format, uint32_t width, uint32_t height) {
  uint32_t pixelSize = width * height * 4;  // within 32 bits by kJpegMaxDimension
  WriteU32LE(image + 0, format);
  WriteU32LE(image + 4, pixelSize + kRawImageHeaderSize);
  WriteU32LE(image + 8, width);
  WriteU32LE(image + 12, height);
  WriteU32LE(image + 16, kRawImageHeaderSize);
  WriteU32LE(image + 20, pixelSize);
  WriteU32LE(image + 24, 0);
  WriteU32LE(image + 28, 0);
}

void sourceNothing(j_decompress_ptr) {}

// Only called once the whole block has been consumed.
boolean sourceExhausted(j_decompress_ptr cinfo) {
  ERREXIT(cinfo, JERR_INPUT_EOF);
  return FALSE;
}

void sourceSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  if (static_cast<unsigned long>(count) > source->bytes_in_buffer) sourceExhausted(cinfo);
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

// The library calls empty_output_buffer as soon as the target is full, before it
// knows whether more bytes follow, and writes a byte before checking for room. So a
// full target switches to a small spill area: an image that fits exactly still ends
// well, and any byte spilled means the target was too small.
struct MemoryDestination {
  jpeg_destination_mgr manager;  // first: the library's dest pointer is also ours
  uint8_t* target;
  size_t* size;
  size_t capacity;
  bool spilling;
  JOCTET spill[16];
};

void startSpilling(MemoryDestination* d) {
  d->spilling = true;
  d->manager.next_output_byte = d->spill;
  d->manager.free_in_buffer = sizeof d->spill;
}

void destinationStart(j_compress_ptr cinfo) {
  MemoryDestination* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  d->spilling = false;
  d->manager.next_output_byte = d->target;
  d->manager.free_in_buffer = d->capacity;
  if (d->capacity == 0) startSpilling(d);
}

boolean destinationFull(j_compress_ptr cinfo) {
  MemoryDestination* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  if (d->spilling) ERREXIT(cinfo, JERR_BUFFER_SIZE);
  startSpilling(d);
  return TRUE;
}

void destinationEnd(j_compress_ptr cinfo) {
  MemoryDestination* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  if (!d->spilling) {
    *d->size = d->capacity - d->manager.free_in_buffer;
  } else if (d->manager.free_in_buffer == sizeof d->spill) {
    *d->size = d->capacity;
  } else {
    ERREXIT(cinfo, JERR_BUFFER_SIZE);
  }
}

struct DecodeJob {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  const uint8_t* data;
  size_t length;
  bool headerOnly;
  uint8_t* image;
  size_t capacity;
};

// The raw format of a JPEG's colour space, or -1 for one that is refused.
int rawFormat(const jpeg_decompress_struct& cinfo) {
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1) return 0x82;
  if (cinfo.jpeg_color_space == JCS_RGB && cinfo.num_components == 3) return 0x81;
  if (cinfo.jpeg_color_space == JCS_YCbCr && cinfo.num_components == 3) return 0;
  return -1;
}

// Refusals of images that decode into no raw image (or not into this buffer).
bool acceptImage(const DecodeJob& job) {
  const jpeg_decompress_struct& cinfo = job.cinfo;
  if (rawFormat(cinfo) < 0) {
    RLError("JpegCodec::decode : unsupported colour space %d with %d components",
            static_cast<int>(cinfo.jpeg_color_space), cinfo.num_components);
    return false;
  }
  if (cinfo.image_width > kJpegMaxDimension || cinfo.image_height > kJpegMaxDimension) {
    RLError("JpegCodec::decode : image of %dx%d too large", static_cast<int>(cinfo.image_width),
            static_cast<int>(cinfo.image_height));
    return false;
  }
  size_t needed = kRawImageHeaderSize;
  if (!job.headerOnly) needed += static_cast<size_t>(cinfo.image_width) * cinfo.image_height * 4;
  if (job.capacity < needed) {
    RLError("JpegCodec::decode : image needs %d bytes", static_cast<int>(needed));
    return false;
  }
  return true;
}

// Holds no object with a destructor: the library's error exit jumps back in here.
int runDecode(DecodeJob& job) {
  jpeg_decompress_struct* cinfo = &job.cinfo;
  installErrors(job.errors, reinterpret_cast<j_common_ptr>(cinfo));
  if (setjmp(job.errors.escape)) {
    jpeg_destroy_decompress(cinfo);
    reportLibraryError(job.errors);
    return -1;
  }
  jpeg_create_decompress(cinfo);
  JpegCodec::memorySource(cinfo, job.data, job.length);
  jpeg_read_header(cinfo, TRUE);
  if (!acceptImage(job)) {
    jpeg_destroy_decompress(cinfo);
    return -1;
  }
  uint32_t format = static_cast<uint32_t>(rawFormat(*cinfo));
  writeHeader(job.image, format | (job.headerOnly ? kRawImageHeaderOnly : 0), cinfo->image_width,
              cinfo->image_height);
  if (!job.headerOnly) {
    // The library converts grey and colour alike straight into the raw layout.
    cinfo->out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(cinfo);
    size_t stride = static_cast<size_t>(cinfo->output_width) * 4;
    while (cinfo->output_scanline < cinfo->output_height) {
      JSAMPROW row = job.image + kRawImageHeaderSize + cinfo->output_scanline * stride;
      jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
  }
  jpeg_destroy_decompress(cinfo);
  return 0;
}

struct EncodeJob {
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  uint8_t* target;
  size_t* size;
  const uint8_t* pixels;
  uint32_t width;
  uint32_t height;
  int components;  // 3 colour, 1 grey
  int step;        // bytes per source pixel
  int quality;
};

// Holds no object with a destructor: the library's error exit jumps back in here.
int runEncode(EncodeJob& job) {
  jpeg_compress_struct* cinfo = &job.cinfo;
  installErrors(job.errors, reinterpret_cast<j_common_ptr>(cinfo));
  if (setjmp(job.errors.escape)) {
    jpeg_destroy_compress(cinfo);
    reportLibraryError(job.errors);
    return -1;
  }
  jpeg_create_compress(cinfo);
  JpegCodec::memoryDestination(cinfo, job.target, job.size);
  cinfo->image_width = job.width;
  cinfo->image_height = job.height;
  cinfo->input_components = job.components;
  cinfo->in_color_space = job.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, job.quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                               job.width * job.components, 1);
  size_t stride = static_cast<size_t>(job.width) * job.step;
  while (cinfo->next_scanline < cinfo->image_height) {
    const uint8_t* source = job.pixels + cinfo->next_scanline * stride;
    for (uint32_t x = 0; x < job.width; ++x) {
      std::memcpy(row[0] + x * job.components, source + x * job.step, job.components);
    }
    jpeg_write_scanlines(cinfo, row, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return 0;
}

}  // namespace

void JpegCodec::memorySource(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t length) {
  if (!cinfo->src) {
    cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
  }
  jpeg_source_mgr* source = cinfo->src;
  source->init_source = sourceNothing;
  source->fill_input_buffer = sourceExhausted;
  source->skip_input_data = sourceSkip;
  source->resync_to_restart = jpeg_resync_to_restart;
  source->term_source = sourceNothing;
  source->next_input_byte = data;
  source->bytes_in_buffer = data ? length : 0;
}

void JpegCodec::memoryDestination(jpeg_compress_struct* cinfo, uint8_t* target, size_t* size) {
  // The pool block is fixed to this manager's size, so an earlier one is not reused.
  MemoryDestination* d = static_cast<MemoryDestination*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemoryDestination)));
  d->manager.init_destination = destinationStart;
  d->manager.empty_output_buffer = destinationFull;
  d->manager.term_destination = destinationEnd;
  d->target = target;
  d->size = size;
  d->capacity = target ? *size : 0;
  cinfo->dest = &d->manager;
}

int JpegCodec::decode(const uint8_t* data, size_t length, int flags, uint8_t* image, size_t capacity) {
  if (!image) {
    RLError("JpegCodec::decode : no image");
    return -1;
  }
  DecodeJob job{};
  job.data = data;
  job.length = data ? length : 0;
  job.headerOnly = (flags & kRawImageHeaderOnly) != 0;
  job.image = image;
  job.capacity = capacity;
  return runDecode(job);
}

int JpegCodec::encode(uint8_t* target, size_t* size, const uint8_t* image, size_t imageSize, int quality) {
  if (!target || !size || !image || imageSize < kRawImageHeaderSize) {
    RLError("JpegCodec::encode : no image or no target");
    return -1;
  }
  uint32_t format = ReadU32LE(image);
  uint32_t layout = format & 3;
  if (layout != kRawImageColour && layout != kRawImageGrey) return -2;
  EncodeJob job{};
  job.width = ReadU32LE(image + 8);
  job.height = ReadU32LE(image + 12);
  job.components = layout == kRawImageColour ? 3 : 1;
  job.step = job.components + ((format & kRawImagePadded) ? 1 : 0);
  uint32_t offset = ReadU32LE(image + 16);
  if ((format & kRawImageHeaderOnly) || job.width == 0 || job.height == 0 ||
      job.width > kJpegMaxDimension || job.height > kJpegMaxDimension || offset < kRawImageHeaderSize ||
      offset > imageSize ||
      (imageSize - offset) / job.step / job.width < job.height) {
    RLError("JpegCodec::encode : image header does not match the image");
    return -1;
  }
  job.target = target;
  job.size = size;
  job.pixels = image + offset;
  job.quality = quality;
  return runEncode(job);
}
