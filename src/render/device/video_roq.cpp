/*
 * Plays RoQ files: chunks with an eight-byte head followed by a payload. On opening, scan() walks
 * the heads once for the picture size, channels, frame positions and largest payload, and the
 * buffers are sized from that. DecodeFrame and DecodeAudio then walk the file separately, each
 * with its own position; readHead seeks every time, so their calls can be mixed. They share
 * chunk_, which holds only the payload read last. JPEG frames are decoded into picture_, while VQ
 * frames are built in VqDecoder's planes from codebooks and the frame before; sound codes are
 * summed into 16-bit samples.
 */
#include "render/device/video_roq.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "host/os/file.h"
#include "platform/endian.h"
#include "platform/jpeg.h"

namespace roq {

// The low seven bits are squared and the top bit gives the sign: 3 gives 9, 131 gives -9. The
// largest step, 127 * 127 = 16129, fits in 16 bits.
int16_t DpcmStep(uint8_t b) {
  int i = b & 0x7F;
  return static_cast<int16_t>(b < 128 ? i * i : -(i * i));
}

// The frame's two-bit codes (eight to a little-endian word, highest first) and the
// argument bytes between them; past the payload every read answers 0.
class VqDecoder::Reader {
public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Codes still held in the word count as data, even when the last byte has been read.
  bool done() const { return position_ >= size_ && left_ == 0; }
  uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  int code() {
    // The next word is loaded only when a code is asked for, so the argument bytes of earlier
    // codes are read before it. Bytes 00 E4 make the word E400, which yields the codes 3, 2, 1, 0.
    if (left_ == 0) {
      word_ = static_cast<uint16_t>(byte() | byte() << 8);
      left_ = 8;
    }
    --left_;
    return (word_ >> (2 * left_)) & 3;
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  uint16_t word_ = 0;
  int left_ = 0;
};

void VqDecoder::setSize(int width, int height) {
  width_ = width;
  height_ = height;
  for (VqPlanes* p : {&current_, &previous_}) *p = VqPlanes{};
  // Makes the next frame allocate planes of the new size and fill both of them.
  first_ = true;
}

// The planes are made with the first frame (most files have none).
void VqDecoder::makePlanes() {
  size_t luma = static_cast<size_t>(width_) * height_;
  // Chroma sides round up, so an odd width of 33 gets 17 columns. motion() and cell() must use the
  // same rounding.
  size_t chroma = static_cast<size_t>((width_ + 1) / 2) * ((height_ + 1) / 2);
  for (VqPlanes* p : {&current_, &previous_}) {
    p->y.assign(luma, 0);
    p->u.assign(chroma, 0);
    p->v.assign(chroma, 0);
  }
}

// The argument's high byte counts the 2x2 cells and its low byte the 4x4 vectors. Zero means 256,
// but for the vectors only when bytes remain after the cells: with argument 0, 2560 bytes hold 256
// of each (1536 + 1024), while 1536 bytes hold cells alone. Entries not sent keep their earlier
// values.
void VqDecoder::readCodebook(const uint8_t* payload, size_t size, uint16_t argument) {
  size_t count2 = argument >> 8, count4 = argument & 0xFF;
  if (count2 == 0) count2 = 256;
  if (count4 == 0 && count2 * 6 < size) count4 = 256;
  count2 = std::min(count2, size / 6);
  for (size_t i = 0; i < count2; ++i, payload += 6) {
    std::memcpy(cells2_[i].y, payload, 4);
    cells2_[i].u = payload[4];
    cells2_[i].v = payload[5];
  }
  // count2 was cut to what the payload holds, so this subtraction cannot wrap.
  count4 = std::min(count4, (size - count2 * 6) / 4);
  for (size_t i = 0; i < count4; ++i, payload += 4) std::memcpy(cells4_[i], payload, 4);
}

void VqDecoder::decodeFrame(const uint8_t* payload, size_t size, uint16_t argument) {
  if (width_ <= 0 || height_ <= 0) return;
  if (first_) makePlanes();
  // The frame's common motion is two signed bytes, so 0xFF means -1. block() subtracts it from
  // each vector.
  int mx = static_cast<int8_t>(argument >> 8), my = static_cast<int8_t>(argument & 0xFF);
  Reader r(payload, size);
  for (int y = 0; y < height_ && !r.done(); y += 16) {
    for (int x = 0; x < width_ && !r.done(); x += 16) {
      // Each 16x16 square is four 8x8 blocks: left to right, then down. If the payload ends inside
      // a square, the remaining codes read as 0 and copy the reference.
      for (int i = 0; i < 4; ++i) block(r, x + (i & 1) * 8, y + (i >> 1) * 8, 8, mx, my);
    }
  }
  if (first_) {
    // The finished picture must end up in previous_, the reference for the next frame. The first
    // one is copied so that both sets hold it; later ones are swapped, which saves the copy.
    previous_ = current_;
    first_ = false;
  } else {
    std::swap(current_, previous_);
  }
}

void VqDecoder::block(Reader& r, int x, int y, int size, int mx, int my) {
  switch (r.code()) {
    case 0:  // unchanged from the reference
      motion(x, y, size, 0, 0);
      break;
    case 1: {
      uint8_t b = r.byte();
      // Each nibble gives 8 down to -7 before the common motion is taken off. With b = 0x5A, mx =
      // 1 and my = 0, dx is 8 - 5 - 1 = 2 and dy is 8 - 10 = -2.
      motion(x, y, size, 8 - (b >> 4) - mx, 8 - (b & 0xF) - my);
      break;
    }
    case 2:  // one 4x4 vector, at twice its size for an 8x8 block
      quad(r.byte(), x, y, size / 4);
      break;
    default:
      // Code 3 splits an 8x8 block into four 4x4 blocks with codes of their own. At 4x4 it reads
      // four cell numbers instead, so the recursion is one level deep.
      if (size == 8) {
        for (int i = 0; i < 4; ++i) block(r, x + (i & 1) * 4, y + (i >> 1) * 4, 4, mx, my);
      } else {
        for (int i = 0; i < 4; ++i) cell(cells2_[r.byte()], x + (i & 1) * 2, y + (i >> 1) * 2, 1);
      }
  }
}

namespace {

// Copies a size x size block of `from` at (x + dx, y + dy), clamped into the plane,
// to (x, y) of `to`, clipped to the plane.
void copyBlock(const std::vector<uint8_t>& from, std::vector<uint8_t>& to, int w, int h, int x,
               int y, int size, int dx, int dy) {
  if (w <= 0 || h <= 0) return;
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow. In
  // a plane 32 wide, an 8-wide block at x = 24 with dx = 5 is read from 24, not 29.
  int sx = std::clamp(x + dx, 0, std::max(w - size, 0)), sy = std::clamp(y + dy, 0, std::max(h - size, 0));
  for (int row = 0; row < size && y + row < h; ++row) {
    for (int col = 0; col < size && x + col < w; ++col) {
      // Matters only when the plane is smaller than the block: the last column or row is repeated.
      int fx = std::min(sx + col, w - 1), fy = std::min(sy + row, h - 1);
      to[static_cast<size_t>(y + row) * w + x + col] = from[static_cast<size_t>(fy) * w + fx];
    }
  }
}

void fill(std::vector<uint8_t>& plane, int w, int h, int x, int y, int size, uint8_t value) {
  // Blocks can reach past the right and bottom edges when a side is not a multiple of 16, so the
  // fill is clipped there.
  for (int row = y; row < y + size && row < h; ++row) {
    for (int col = x; col < x + size && col < w; ++col) plane[static_cast<size_t>(row) * w + col] = value;
  }
}

}  // namespace

void VqDecoder::motion(int x, int y, int size, int dx, int dy) {
  int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
  copyBlock(previous_.y, current_.y, width_, height_, x, y, size, dx, dy);
  // Chroma is half size, so position, size and vector are halved. Division drops the fraction
  // toward zero: a dx of -3 moves chroma by -1.
  copyBlock(previous_.u, current_.u, cw, ch, x / 2, y / 2, size / 2, dx / 2, dy / 2);
  copyBlock(previous_.v, current_.v, cw, ch, x / 2, y / 2, size / 2, dx / 2, dy / 2);
}

void VqDecoder::cell(const Cell& c, int x, int y, int scale) {
  int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
  for (int i = 0; i < 4; ++i) {
    fill(current_.y, width_, height_, x + (i & 1) * scale, y + (i >> 1) * scale, scale, c.y[i]);
  }
  // One chroma pair serves the whole cell: at scale 1 that is 2x2 luma pixels and one chroma
  // pixel, at scale 2 it is 4x4 and 2x2.
  fill(current_.u, cw, ch, x / 2, y / 2, scale, c.u);
  fill(current_.v, cw, ch, x / 2, y / 2, scale, c.v);
}

void VqDecoder::quad(uint8_t index, int x, int y, int scale) {
  const uint8_t* q = cells4_[index];
  // At scale 2 the four cells are 4 pixels apart and fill an 8x8 block; at scale 1 they fill 4x4.
  for (int i = 0; i < 4; ++i) cell(cells2_[q[i]], x + (i & 1) * 2 * scale, y + (i >> 1) * 2 * scale, scale);
}

}  // namespace roq

namespace {

constexpr size_t kHeadSize = 8;
constexpr size_t kPictureSpare = 10000;
constexpr size_t kFrameTableStep = 5000;

bool isFrame(uint16_t id) { return id == roq::kVqFrame || id == roq::kJpegFrame; }
bool isSound(uint16_t id) { return id == roq::kSoundMono || id == roq::kSoundStereo; }

}  // namespace

RoqVideoSource::RoqVideoSource(const char* path) {
  file_ = host::os::OSOpenRead(path);
  if (file_ < 0) {
    std::printf("Error opening %s\n", path);
    return;
  }
  fileSize_ = host::os::OSSize(file_);
  if (!scan()) return;
  try {
    // The decoder writes a raw image header before the pixels, which take four bytes each: 2048
    // bytes for a 32x16 video.
    picture_.assign(kRawImageHeaderSize + static_cast<size_t>(width_) * height_ * 4 + kPictureSpare, 0);
    chunk_.assign(2 * static_cast<size_t>(largest_), 0);
  } catch (const std::bad_alloc&) {
    std::printf("Memory allocation error.\n");
    return;
  }
  vq_.setSize(width_, height_);
  Rewind();
  // Set last, after the scan and both allocations have worked, because decoding relies on the
  // buffers.
  open_ = 1;
}

RoqVideoSource::~RoqVideoSource() {
  if (file_ >= 0) host::os::OSClose(file_);
}

// Leaves the file just after the head, where readPayload, readIndex and the size read in scan()
// carry on without a seek. On failure head is not changed.
bool RoqVideoSource::readHead(int64_t position, roq::ChunkHead& head) {
  uint8_t bytes[kHeadSize];
  if (position < 0 || position + static_cast<int64_t>(kHeadSize) > fileSize_ ||
      host::os::OSSeek(file_, static_cast<int>(position)) < 0 ||
      host::os::OSRead(file_, bytes, kHeadSize) != static_cast<int>(kHeadSize)) {
    return false;
  }
  head.id = ReadU16LE(bytes);
  head.size = ReadU32LE(bytes + 2);
  head.argument = ReadU16LE(bytes + 6);
  return true;
}

// A payload over the cap or past the end of the file ends the file at its head.
bool RoqVideoSource::readPayload(int64_t position, const roq::ChunkHead& head) {
  if (head.size > roq::kMaxPayload ||
      position + static_cast<int64_t>(kHeadSize) + head.size > fileSize_) {
    return false;
  }
  // The buffer only grows, so its size can exceed the payload; use head.size for the length.
  if (chunk_.size() < head.size) chunk_.resize(head.size);
  return head.size == 0 ||
         host::os::OSRead(file_, chunk_.data(), static_cast<int>(head.size)) == static_cast<int>(head.size);
}

bool RoqVideoSource::scan() {
  roq::ChunkHead head;
  if (!readHead(0, head) ||
      (head.id != roq::kSignature && head.size != 0xFFFFFFFFu && head.argument != 30)) {
    std::printf("Not an RoQ file.\n");
    return false;
  }
  start_ = kHeadSize;
  for (int64_t p = start_; readHead(p, head); p += static_cast<int64_t>(kHeadSize) + head.size) {
    if (head.size > roq::kMaxPayload || p + static_cast<int64_t>(kHeadSize) + head.size > fileSize_) break;
    largest_ = std::max(largest_, head.size);
    if (head.id == roq::kInfo && head.size >= 4) {
      uint8_t size[4];
      if (host::os::OSRead(file_, size, 4) != 4) break;
      width_ = ReadU16LE(size);
      height_ = ReadU16LE(size + 2);
    } else if (head.id == roq::kIndex) {
      if (!readIndex(head)) break;
      break;
    } else if (isFrame(head.id)) {
      // Room is added in steps of 5000 positions.
      if (frames_.size() == frames_.capacity()) frames_.reserve(frames_.size() + kFrameTableStep);
      frames_.push_back(p);
    } else if (isSound(head.id)) {
      channels_ = head.id == roq::kSoundMono ? 1 : 2;
    }
  }
  if (static_cast<uint64_t>(width_) * height_ > roq::kMaxPixels) {
    std::printf("Not an RoQ file.\n");
    return false;
  }
  return true;
}

// n, n frame positions, channels, total sound bytes, largest payload; n must fit.
bool RoqVideoSource::readIndex(const roq::ChunkHead& head) {
  // The size comes from the file, so it is capped before memory is taken.
  std::vector<uint8_t> payload(std::min<uint32_t>(head.size, roq::kMaxPayload));
  if (payload.size() < 16 ||
      host::os::OSRead(file_, payload.data(), static_cast<int>(payload.size())) != static_cast<int>(payload.size())) {
    return false;
  }
  uint64_t n = ReadU32LE(payload.data());
  // The count, n positions and three closing values make n + 4 words: ten frames need 56 bytes.
  // The 64-bit n keeps the product from wrapping.
  if ((n + 4) * 4 > payload.size()) return false;
  // Cleared only after the checks, so a refused index leaves the positions that the scan gathered.
  frames_.clear();
  for (uint64_t i = 0; i < n; ++i) frames_.push_back(ReadU32LE(payload.data() + 4 + i * 4));
  const uint8_t* tail = payload.data() + 4 + n * 4;
  uint32_t channels = ReadU32LE(tail);
  channels_ = channels > 2 ? 2 : static_cast<int>(channels);
  uint32_t largest = ReadU32LE(tail + 8);
  largest_ = static_cast<uint32_t>(std::min<int64_t>({largest, roq::kMaxPayload, fileSize_}));
  return true;
}

void RoqVideoSource::Rewind() {
  passed_ = 0;
  // Both walks restart at the first chunk after the signature; nothing is scanned again.
  videoPosition_ = soundPosition_ = start_;
}

int RoqVideoSource::DecodeFrame(int skip) {
  if (!open_) return 0;
  if (skip) {
    // Skipping moves to the next frame's position without decoding. With ten frames and passed_ at
    // 9 there is no next one, so the answer is 0 and nothing moves.
    if (static_cast<size_t>(passed_) + 1 >= frames_.size()) return 0;
    ++passed_;
    videoPosition_ = frames_[passed_];
    return 1;
  }
  roq::ChunkHead head;
  int64_t p = videoPosition_;
  for (;; p += static_cast<int64_t>(kHeadSize) + head.size) {
    if (!readHead(p, head)) break;
    if (isFrame(head.id) || head.id == roq::kCodebook) {
      if (!readPayload(p, head)) break;
      if (head.id == roq::kCodebook) {
        // Codebooks met on the way are loaded, since the VQ frames after them draw on their cells.
        vq_.readCodebook(chunk_.data(), head.size, head.argument);
        continue;
      }
      // Counted before decoding, so a JPEG that decodePicture turns down still advances the time.
      ++passed_;
      videoPosition_ = p + static_cast<int64_t>(kHeadSize) + head.size;
      if (head.id == roq::kJpegFrame) {
        decodePicture(head);
      } else {
        vq_.decodeFrame(chunk_.data(), head.size, head.argument);
      }
      return 1;
    }
    if (head.size > roq::kMaxPayload) break;
  }
  // Stays at the chunk that ended the walk, so a further call stops there at once.
  videoPosition_ = p;
  return 0;
}

// Only a picture of the video's own size is taken; another keeps the last one.
void RoqVideoSource::decodePicture(const roq::ChunkHead& head) {
  uint8_t header[kRawImageHeaderSize];
  // The header alone is decoded first, so a picture of another size is turned away before picture_
  // is touched.
  if (JpegCodec::decode(chunk_.data(), head.size, kRawImageHeaderOnly, header, sizeof header) != 0 ||
      ReadU32LE(header + 8) != static_cast<uint32_t>(width_) ||
      ReadU32LE(header + 12) != static_cast<uint32_t>(height_)) {
    return;
  }
  JpegCodec::decode(chunk_.data(), head.size, 0, picture_.data(), picture_.size());
}

void RoqVideoSource::GetFrame(VideoFrame& frame) {
  frame = VideoFrame{};
  if (!open_) return;
  // Points into picture_ just past its raw header, so the next JPEG frame overwrites what the
  // caller sees.
  frame.pixels = picture_.data() + kRawImageHeaderSize;
  frame.kind = 1;
}

float RoqVideoSource::GetTime() {
  if (!open_ || frames_.empty()) return 0.0f;
  // A fraction of the whole film, not seconds: 5 of 10 frames give 0.5.
  return static_cast<float>(passed_) / static_cast<float>(frames_.size());
}

int RoqVideoSource::DecodeAudio() {
  if (!open_) return 0;
  roq::ChunkHead head;
  for (int64_t p = soundPosition_;; p += static_cast<int64_t>(kHeadSize) + head.size) {
    if (!readHead(p, head) || head.size > roq::kMaxPayload) break;
    if (!isSound(head.id)) continue;
    if (!readPayload(p, head)) break;
    // Each code byte becomes one 16-bit sample, so 2205 codes give 4410 bytes.
    size_t bytes = 2 * static_cast<size_t>(head.size);
    if (sound_.size() < bytes) {
      try {
        sound_.assign(3 * static_cast<size_t>(head.size), 0);
      } catch (const std::bad_alloc&) {
        soundSize_ = 0;
        // soundPosition_ has not moved, so the next call tries the same chunk again.
        return -1;
      }
    }
    soundSize_ = bytes;
    // Mono starts from the whole argument. Stereo starts each side from one byte, used as the high
    // byte: 0x1280 gives 0x1200 on the left and 0x8000 on the right.
    uint16_t left = head.id == roq::kSoundMono ? head.argument : head.argument & 0xFF00;
    uint16_t right = static_cast<uint16_t>((head.argument & 0xFF) << 8);
    for (uint32_t i = 0; i < head.size; ++i) {
      // Stereo codes alternate, even ones left and odd ones right, and each side keeps its own
      // running sum.
      uint16_t& predictor = (head.id == roq::kSoundStereo && (i & 1)) ? right : left;
      predictor = static_cast<uint16_t>(predictor + roq::DpcmStep(chunk_[i]));
      WriteU16LE(sound_.data() + 2 * i, predictor);
    }
    soundPosition_ = p + static_cast<int64_t>(kHeadSize) + head.size;
    return 1;
  }
  soundSize_ = 0;
  return 0;
}
