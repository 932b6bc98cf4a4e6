#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

// Video playback for the GUI's video widget: a decoder behind VideoSource, a device
// target (a managed texture or a default-pool offscreen surface) holding the current
// picture, pacing by the host clock, and the decoder's sound through a user stream of
// the sound layer. The device keeps its videos in a list (C3DLow::OpenVideo).

namespace host::gfx {
class Surface;
class Texture;
}  // namespace host::gfx
namespace host::snd {
class Channel;
class Sound;
}  // namespace host::snd
class C3DLow;

// The current picture. Kind 1: width x height packed 32-bit pixels (blue, green,
// red, unused). Kind 2: planar 4:2:0 YUV with its plane sizes and strides. Kind 0:
// no picture.
struct VideoFrame {
  const uint8_t* pixels = nullptr;
  int yWidth = 0, yHeight = 0, yStride = 0;
  int uvWidth = 0, uvHeight = 0, uvStride = 0;
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int kind = 0;
};

// Frames per second as the stream states them.
struct FrameRate {
  int numerator = 0;
  int denominator = 1;
};

// Milliseconds per frame: 1000 x denominator / numerator, or 40 (25 fps) when either
// is 0 or the rate lies outside 1..240 fps.
double FramePeriodMs(FrameRate rate);

class VideoSource {
public:
  virtual ~VideoSource() = default;
  virtual int IsOpen() = 0;
  virtual void Rewind() = 0;
  // > 0 when a frame was decoded (or, with skip 1, passed over); 0 at the end.
  virtual int DecodeFrame(int skip) = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  // 1 packed 32-bit pixels, 2 planar 4:2:0.
  virtual int GetPixelKind() = 0;
  virtual FrameRate GetFrameRate() = 0;
  virtual void GetFrame(VideoFrame& frame) = 0;
  virtual float GetTime() = 0;
  // 0 without sound.
  virtual int GetAudioChannels() = 0;
  // > 0 when the sound buffer was filled (possibly with nothing), 0 at the end, < 0
  // when it could not be.
  virtual int DecodeAudio() = 0;
  // Signed 16-bit samples, channels interleaved.
  virtual const uint8_t* GetAudioData() = 0;
  virtual int GetAudioDataSize() = 0;
  virtual int GetSampleRate() = 0;
};

// The source for a file by the last three letters of its name ("fmv" RoQ, "ogg" Ogg
// Theora, any case); null for other names and names of 4 characters or fewer.
std::unique_ptr<VideoSource> OpenVideoSource(const char* path);

class C3DLowVideo {
public:
  // Answers after this many empty sound blocks in one read are silence.
  static constexpr int kMaxEmptySoundBlocks = 64;

  // Use C3DLow::OpenVideo; a video without a target is given up there.
  C3DLowVideo(C3DLow& device, const char* path, int useTexture);
  ~C3DLowVideo();
  C3DLowVideo(const C3DLowVideo&) = delete;
  C3DLowVideo& operator=(const C3DLowVideo&) = delete;

  void Play(int loop);
  // A second call does nothing.
  void Pause();
  // Stops and rewinds picture and sound.
  void Stop();
  // The source's time, never negative (RoQ: the fraction of frames passed; Ogg: 0).
  float GetPosition();
  // Draws the picture into the screen rectangle; a surface needs the rectangle
  // inside the render target ("Invalid Rect" otherwise).
  void Display(int x1, int y1, int x2, int y2);

  // Once per frame (C3DLow::UpdateVideos).
  void Update();
  // Copies the source's picture into the target.
  void CopyFrame();
  void CreateTarget(int useTexture);
  void ReleaseSurface();
  bool hasTarget() const { return surface || texture; }
  bool usesSurface() const { return surface != nullptr || needsSurface; }

  int isPaused() const { return paused; }
  int isPlaying() const { return playing; }
  int GetWidth() const;
  int GetHeight() const;
  bool hasLock() const { return lock != nullptr; }
  host::snd::Sound* soundStream() const { return sound; }
  VideoSource* videoSource() const { return source.get(); }
  host::gfx::Surface* targetSurface() const { return surface; }
  host::gfx::Texture* targetTexture() const { return texture; }

  // The sound layer's read callback.
  static int PcmReadCallback(host::snd::Sound* sound, void* data, unsigned int length);

  C3DLowVideo* next = nullptr;

private:
  class Guard;
  void fillSound(uint8_t* out, unsigned int length);
  void restart();
  void finish();
  double nowMs() const;
  void displayTexture(int x1, int y1, int x2, int y2);
  void displaySurface(int x1, int y1, int x2, int y2);

  C3DLow& device_;
  host::gfx::Surface* surface = nullptr;
  host::gfx::Texture* texture = nullptr;
  std::unique_ptr<VideoSource> source;
  int paused = 0, playing = 0, loop = 0;
  // Host-clock milliseconds up to which frames have been shown.
  double clock = 0;
  host::snd::Channel* channel = nullptr;
  host::snd::Sound* sound = nullptr;
  int soundBytesLeft = 0;
  // Only for videos with sound.
  std::unique_ptr<std::mutex> lock;
  bool needsSurface = false;
};
