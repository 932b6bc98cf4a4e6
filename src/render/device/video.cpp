/*
 * Decodes a video file into pictures that it copies to a device texture or surface, and draws that
 * target into a screen rectangle. Update moves the picture on by the host clock, while the sound
 * layer pulls samples on its own through PcmReadCallback and fillSound. Both read the same
 * decoder, so a video with sound guards it with a mutex. Videos hang in the device's list through
 * their next pointers: OpenVideo links them in and the destructor takes them out. Surfaces are
 * given up by ReleaseVideoSurfaces and come back, with their picture, through RestoreVideos.
 */
#include "render/device/video.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "host/gfx/device.h"
#include "host/os/clock.h"
#include "host/snd/sound.h"
#include "render/device/c3dlow_local.h"
#include "render/device/debug_text.h"
#include "render/device/video_convert.h"
#include "render/device/video_ogg.h"
#include "render/device/video_roq.h"

namespace {

constexpr uint32_t kUserStreamMode =
    host::snd::kOpenUser | host::snd::kCreateStream | host::snd::kHardware | host::snd::k2D |
    host::snd::kLoopNormal;
// Display's pre-transformed position with one texture coordinate set.
constexpr uint32_t kDisplayVdf = 0x80200;
constexpr int kStrip = 3;

// Needs a name of at least three characters, since the subtraction would wrap below that and
// substr would throw; OpenVideoSource checks the length first. The ending must be given in lower
// case.
bool endsWith(const std::string& name, const char* ending) {
  std::string tail = name.substr(name.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ending;
}

}  // namespace

// A rate of 30000/1001 gives about 33.37 ms. Results stay between about 4.17 and 1000 ms, so
// Update's catch-up loop moves its clock with each step.
double FramePeriodMs(FrameRate rate) {
  if (rate.numerator <= 0 || rate.denominator <= 0) return 40.0;
  double fps = static_cast<double>(rate.numerator) / rate.denominator;
  if (fps < 1.0 || fps > 240.0) return 40.0;
  return 1000.0 / fps;
}

std::unique_ptr<VideoSource> OpenVideoSource(const char* path) {
  std::string name = path ? path : "";
  if (name.size() <= 4) return nullptr;
  if (endsWith(name, "fmv")) return std::make_unique<RoqVideoSource>(path);
  if (endsWith(name, "ogg")) return std::make_unique<OggVideoSource>(path);
  return nullptr;
}

// Holds the video's lock when it has one.
class C3DLowVideo::Guard {
public:
  // A silent video has no mutex, and the guard then does nothing. std::mutex is not recursive, so
  // code running under a guard must not take another; restart and finish rely on Update's.
  explicit Guard(const C3DLowVideo& video) : mutex_(video.lock.get()) {
    if (mutex_) mutex_->lock();
  }
  ~Guard() {
    if (mutex_) mutex_->unlock();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

private:
  std::mutex* mutex_;
};

C3DLowVideo::C3DLowVideo(C3DLow& device, const char* path, int useTexture) : device_(device) {
  source = OpenVideoSource(path);
  if (!source || !source->IsOpen()) return;
  // The first picture is decoded and copied here, so Display has something to show before Play.
  source->DecodeFrame(0);
  CreateTarget(useTexture);
  CopyFrame();
  int channels = source->GetAudioChannels();
  if (channels == 0) return;
  host::snd::CreateSoundExInfo info;
  info.cbsize = 76;
  info.length = 44100;
  info.numchannels = channels;
  info.defaultfrequency = source->GetSampleRate();
  info.format = host::snd::kFormatPcm16;
  info.decodebuffersize = 44100;
  info.pcmreadcallback = PcmReadCallback;
  // The static callback finds its video through this pointer, so the sound must be released before
  // the object goes away.
  info.userdata = this;
  // If the stream cannot be made, the video still plays, silently and without a mutex.
  if (host::snd::system().createSound(nullptr, kUserStreamMode, &info, &sound) != host::snd::kOk) {
    sound = nullptr;
    return;
  }
  lock = std::make_unique<std::mutex>();
}

C3DLowVideo::~C3DLowVideo() {
  // Channel and sound go before the source, because the read callback decodes from it.
  if (channel) channel->stop();
  if (sound) sound->release();
  source.reset();
  if (surface) surface->Release();
  if (texture) texture->Release();
  // Walking the links rather than the nodes treats the head like any other entry. A video that was
  // not listed is not found, and the list stays as it is.
  C3DLowVideo** link = &device_.local().videos;
  while (*link && *link != this) link = &(*link)->next;
  if (*link) *link = next;
}

int C3DLowVideo::GetWidth() const { return source ? source->GetWidth() : 0; }
int C3DLowVideo::GetHeight() const { return source ? source->GetHeight() : 0; }

double C3DLowVideo::nowMs() const {
  host::os::Clock& c = host::os::currentClock();
  // Converting before multiplying keeps fractions of a millisecond and avoids integer overflow:
  // counter 5,000,000 at 10,000,000 per second gives 500.0.
  return static_cast<double>(c.counter()) * 1000.0 / static_cast<double>(c.frequency());
}

void C3DLowVideo::CreateTarget(int useTexture) {
  gfx::Device* d = device_.local().device;
  if (!d || !source) return;
  uint32_t w = static_cast<uint32_t>(source->GetWidth()), h = static_cast<uint32_t>(source->GetHeight());
  needsSurface = false;
  if (useTexture) {
    if (d->CreateTexture(w, h, 1, 0, gfx::D3DFMT_X8R8G8B8, gfx::D3DPOOL_MANAGED, &texture) != gfx::D3D_OK) {
      texture = nullptr;
      return;
    }
    gfx::LockedRect locked;
    if (texture->LockRect(0, &locked, nullptr, 0) != gfx::D3D_OK) return;
    // Cleared row by row because Pitch may be larger than w * 4.
    for (uint32_t row = 0; row < h; ++row) {
      std::memset(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch, 0, w * 4);
    }
    texture->UnlockRect(0);
    return;
  }
  gfx::Format format = gfx::D3DFMT_X8R8G8B8;
  // For planar pictures a YUV surface is preferred if the adapter can create it and convert it to
  // the back buffer's format; CopyFrame then only interleaves samples. Otherwise the format stays
  // X8R8G8B8 and CopyFrame converts each pixel on the CPU.
  if (source->GetPixelKind() == 2) {
    gfx::System* system = device_.local().direct3D;
    gfx::Format backBuffer = device_.local().presentParams.BackBufferFormat;
    if (backBuffer == gfx::D3DFMT_UNKNOWN) backBuffer = gfx::D3DFMT_A8R8G8B8;
    for (gfx::Format yuv : {gfx::D3DFMT_YUY2, gfx::D3DFMT_UYVY}) {
      if (system &&
          system->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, 0,
                                    gfx::D3DRTYPE_SURFACE, yuv) == gfx::D3D_OK &&
          system->CheckDeviceFormatConversion(0, gfx::D3DDEVTYPE_HAL, yuv, backBuffer) == gfx::D3D_OK) {
        format = yuv;
        break;
      }
    }
  }
  if (d->CreateOffscreenPlainSurface(w, h, format, gfx::D3DPOOL_DEFAULT, &surface) != gfx::D3D_OK) {
    surface = nullptr;
    return;
  }
  d->ColorFill(surface, nullptr, 0xFF000000u);
}

void C3DLowVideo::ReleaseSurface() {
  if (!surface) return;
  surface->Release();
  surface = nullptr;
  // Keeps usesSurface true while the surface is gone, which is how RestoreVideos recognises this
  // video.
  needsSurface = true;
}

void C3DLowVideo::CopyFrame() {
  if (!source || !hasTarget()) return;
  gfx::LockedRect locked;
  gfx::SurfaceDesc desc;
  // The host refuses DISCARD on plain surfaces; every pixel the frame covers is
  // written anyway.
  if (surface) {
    surface->GetDesc(&desc);
    if (surface->LockRect(&locked, nullptr, 0) != gfx::D3D_OK) return;
  } else {
    texture->GetLevelDesc(0, &desc);
    if (texture->LockRect(0, &locked, nullptr, 0) != gfx::D3D_OK) return;
  }
  VideoFrame frame;
  source->GetFrame(frame);
  auto* bits = static_cast<uint8_t*>(locked.pBits);
  int w = static_cast<int>(desc.Width), h = static_cast<int>(desc.Height);
  // The converters share one chroma sample among 2 x 2 pixels, so the planes must halve exactly:
  // 64 x 48 with 32 x 24 passes, 65 x 48 with 33 x 24 does not. A frame that fits no branch below
  // leaves the target's old picture.
  bool fourTwoZero = frame.kind == 2 && frame.uvWidth == frame.yWidth / 2 &&
                     frame.uvHeight == frame.yHeight / 2 && frame.yWidth % 2 == 0 &&
                     frame.yHeight % 2 == 0;
  if (frame.kind == 1 && desc.Format == gfx::D3DFMT_X8R8G8B8) {
    CopyPackedRows(frame, source->GetWidth(), source->GetHeight(), bits, locked.Pitch, w, h);
  } else if (fourTwoZero && desc.Format == gfx::D3DFMT_X8R8G8B8) {
    ConvertToBgrx(frame, bits, locked.Pitch, w, h);
  } else if (fourTwoZero && (desc.Format == gfx::D3DFMT_YUY2 || desc.Format == gfx::D3DFMT_UYVY)) {
    PackYuvPairs(frame, desc.Format == gfx::D3DFMT_YUY2, bits, locked.Pitch, w, h);
  }
  if (surface) {
    surface->UnlockRect();
  } else {
    texture->UnlockRect(0);
  }
}

void C3DLowVideo::Update() {
  if (!source || !hasTarget() || paused || !playing) return;
  Guard guard(*this);
  double now = nowMs();
  // After a gap of over a second only the last 200 ms are caught up. With now 5000, clock 3000 and
  // a 40 ms period, clock becomes 4800, the loop passes over three frames to reach 4920, and one
  // more is decoded and shown, leaving 4960.
  if (now - clock > 1000.0) clock = now - 200.0;
  // A host clock that ran backwards would otherwise hold the picture until it caught up again.
  if (now < clock) clock = now;
  double period = FramePeriodMs(source->GetFrameRate());
  if (!(now - clock > period)) return;
  bool end = false;
  while (now - clock > 2.0 * period) {
    if (source->DecodeFrame(1) == 0) {
      end = true;
      break;
    }
    clock += period;
  }
  if (!end) {
    end = source->DecodeFrame(0) <= 0;
    clock += period;
  }
  if (!end) {
    CopyFrame();
  } else if (loop) {
    restart();
  } else {
    finish();
  }
}

// Runs under Update's guard. The unread sound belongs to the previous pass and is dropped; clock
// is left alone, so pacing carries on across the loop.
void C3DLowVideo::restart() {
  source->Rewind();
  source->DecodeFrame(0);
  if (channel) channel->stop();
  channel = nullptr;
  soundBytesLeft = 0;
  if (sound) host::snd::system().playSound(host::snd::kChannelFree, sound, false, &channel);
  CopyFrame();
}

// The target is not redrawn, so the last picture stays visible, while the rewound source is ready
// for the next Play.
void C3DLowVideo::finish() {
  if (channel) channel->stop();
  channel = nullptr;
  playing = 0;
  soundBytesLeft = 0;
  source->Rewind();
}

int C3DLowVideo::PcmReadCallback(host::snd::Sound* sound, void* data, unsigned int length) {
  void* user = nullptr;
  sound->getUserData(&user);
  auto* video = static_cast<C3DLowVideo*>(user);
  if (video) video->fillSound(static_cast<uint8_t*>(data), length);
  return host::snd::kOk;
}

// Serves the rest of the last block, then newly decoded blocks, then zeros, so exactly length
// bytes are written. With a 4096-byte block and a request for 3000, 1096 bytes stay; the next
// request starts with them at offset 4096 - 1096 = 3000.
void C3DLowVideo::fillSound(uint8_t* out, unsigned int length) {
  Guard guard(*this);
  size_t want = length;
  auto take = [&](size_t offset, size_t n) {
    std::memcpy(out, source->GetAudioData() + offset, n);
    out += n;
    want -= n;
  };
  if (soundBytesLeft > 0) {
    size_t size = static_cast<size_t>(source->GetAudioDataSize());
    size_t n = std::min<size_t>(static_cast<size_t>(soundBytesLeft), want);
    take(size - static_cast<size_t>(soundBytesLeft), n);
    soundBytesLeft -= static_cast<int>(n);
  }
  // A damaged file may answer blocks of nothing forever.
  int empty = 0;
  while (want > 0 && empty < kMaxEmptySoundBlocks) {
    if (source->DecodeAudio() < 1) break;
    size_t size = static_cast<size_t>(std::max(source->GetAudioDataSize(), 0));
    if (size == 0) {
      ++empty;
      continue;
    }
    size_t n = std::min(want, size);
    take(0, n);
    // Nonzero only when the request is full, which ends the loop; the next DecodeAudio therefore
    // does not overwrite unread samples.
    soundBytesLeft = static_cast<int>(size - n);
  }
  std::memset(out, 0, want);
}

void C3DLowVideo::Play(int loopFlag) {
  Guard guard(*this);
  loop = loopFlag;
  paused = 0;
  // Time spent stopped or paused must not count as frames to catch up on.
  clock = nowMs();
  if (playing) {
    if (channel) channel->setPaused(false);
    return;
  }
  playing = 1;
  if (sound) host::snd::system().playSound(host::snd::kChannelFree, sound, false, &channel);
}

void C3DLowVideo::Pause() {
  if (paused) return;
  paused = 1;
  if (playing && channel) channel->setPaused(true);
}

void C3DLowVideo::Stop() {
  // Takes the lock itself, unlike finish, which runs with Update already holding it.
  Guard guard(*this);
  playing = 0;
  if (source) source->Rewind();
  if (channel) {
    soundBytesLeft = 0;
    channel->stop();
    channel = nullptr;
  }
}

float C3DLowVideo::GetPosition() {
  Guard guard(*this);
  float t = source ? source->GetTime() : 0.0f;
  return t > 0.0f ? t : 0.0f;
}

void C3DLowVideo::Display(int x1, int y1, int x2, int y2) {
  if (texture) {
    displayTexture(x1, y1, x2, y2);
  } else if (surface) {
    displaySurface(x1, y1, x2, y2);
  }
}

void C3DLowVideo::displayTexture(int x1, int y1, int x2, int y2) {
  gfx::Device* d = device_.local().device;
  if (!d) return;
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetTexture(0, texture);
  // Shows the texture's colour unmodulated, as the vertices carry no diffuse colour; after
  // drawing, the stage is set to modulate whatever it held before.
  d->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
  device_.BeginBatch(nullptr, kDisplayVdf, 0);
  device_.SetBatchPrimitive(kStrip, 4, 4);
  if (auto* v = static_cast<float*>(device_.ReserveVertices(4))) {
    // Direct3D 9 puts pixel centres on whole coordinates, so half a pixel is taken off to line
    // texels up with pixels. A 64-wide texture drawn from 0 to 64 spans -0.5 to 63.5, and pixel 0
    // samples the centre of texel 0.
    float left = static_cast<float>(x1) - 0.5f, top = static_cast<float>(y1) - 0.5f;
    float right = static_cast<float>(x2) - 0.5f, bottom = static_cast<float>(y2) - 0.5f;
    // Each corner is x, y, z, reciprocal w, u, v, in triangle strip order.
    const float corners[4][6] = {{left, top, 0, 1, 0, 0},
                                 {left, bottom, 0, 1, 0, 1},
                                 {right, top, 0, 1, 1, 0},
                                 {right, bottom, 0, 1, 1, 1}};
    std::memcpy(v, corners, sizeof corners);
  }
  device_.EndBatchPrimitive();
  device_.EndBatch();
  d->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d->SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
}

void C3DLowVideo::displaySurface(int x1, int y1, int x2, int y2) {
  gfx::Device* d = device_.local().device;
  gfx::Surface* target = nullptr;
  if (!d || d->GetRenderTarget(0, &target) != gfx::D3D_OK || !target) return;
  gfx::SurfaceDesc desc;
  target->GetDesc(&desc);
  // On a 640 x 480 target, a right edge of 640 passes and 641 draws nothing.
  if (x1 >= 0 && y1 >= 0 && x2 <= static_cast<int>(desc.Width) && y2 <= static_cast<int>(desc.Height)) {
    uint32_t caps = device_.local().caps.StretchRectFilterCaps;
    gfx::TextureFilterType filter = (caps & gfx::D3DPTFILTERCAPS_MAGFLINEAR)  ? gfx::D3DTEXF_LINEAR
                                    : (caps & gfx::D3DPTFILTERCAPS_MAGFPOINT) ? gfx::D3DTEXF_POINT
                                                                              : gfx::D3DTEXF_NONE;
    gfx::Rect to{x1, y1, x2, y2};
    d->StretchRect(surface, nullptr, target, &to, filter);
  } else {
    debugText("C3DLowVideo::Display(): Invalid Rect\n");
  }
  // GetRenderTarget added a reference, which has to be returned on both branches.
  target->Release();
}

// The device's list of videos, newest first.
C3DLowVideo* C3DLow::OpenVideo(const char* path) {
  if (!local_->device) return nullptr;
  auto video = std::make_unique<C3DLowVideo>(*this, path, intelAdapter);
  // The unfinished video is destroyed here, before it enters the list.
  if (!video->hasTarget()) return nullptr;
  video->next = local_->videos;
  local_->videos = video.get();
  // The caller may delete the video, which unlinks itself; CloseAllVideos deletes those still
  // listed.
  return video.release();
}

void C3DLow::UpdateVideos() {
  step(__func__);
  for (C3DLowVideo* v = local_->videos; v; v = v->next) v->Update();
}

// Direct3D 9 refuses to reset a device while default-pool surfaces exist; managed textures can
// stay.
void C3DLow::ReleaseVideoSurfaces() {
  step(__func__);
  for (C3DLowVideo* v = local_->videos; v; v = v->next) v->ReleaseSurface();
}

void C3DLow::RestoreVideos() {
  step(__func__);
  for (C3DLowVideo* v = local_->videos; v; v = v->next) {
    if (!v->usesSurface() || v->hasTarget()) continue;
    v->CreateTarget(0);
    // Refills the new surface from the decoder's current picture, so a paused video does not stay
    // black.
    v->CopyFrame();
  }
}

// Each delete moves the list head on through the destructor, which is what ends the loop.
void C3DLow::CloseAllVideos() {
  step(__func__);
  while (local_->videos) delete local_->videos;
}
