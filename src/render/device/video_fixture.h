#pragma once
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/os/clock.h"
#include "host/snd/sound.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/video.h"
#include "render/device/video_roq.h"
#include "testsupport/video/roq_writer.h"

namespace c3dlow::test {

// A RoQ file of `frames` JPEG frames, frame k of shade kShade0 + k * kShadeStep, with
// sound chunks of `soundBytes` codes each (a 440 Hz tone) between them.
struct RoqSpec {
  static constexpr int kShade0 = 20;
  static constexpr int kShadeStep = 20;
  int width = 32, height = 16;
  int frames = 10;
  int channels = 0;
  int soundChunks = 0;
  int soundBytes = 2205;
  bool index = false;
};

inline std::string roqBytes(const RoqSpec& spec) {
  roq_writer::Writer w;
  w.signature();
  w.info(spec.width, spec.height);
  size_t tone = 0;
  for (int k = 0; k < std::max(spec.frames, spec.soundChunks); ++k) {
    if (k < spec.frames) {
      w.jpegFrame(spec.width, spec.height, static_cast<uint8_t>(RoqSpec::kShade0 + k * RoqSpec::kShadeStep));
    }
    if (k < spec.soundChunks && spec.channels) {
      std::vector<int16_t> s = roq_writer::tone(static_cast<size_t>(spec.soundBytes), tone);
      tone += s.size();
      w.sound(spec.channels == 2, 0, roq_writer::dpcm(s, 0));
    }
  }
  return w.bytes;
}

// A device layer, a test clock and a folder for video files.
class VideoTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("crvn_video_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    host::os::setClock(&clock);
  }
  void TearDown() override {
    low.reset();
    host::os::setClock(nullptr);
    std::filesystem::remove_all(folder_);
    C3DLowTest::TearDown();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string roq(const RoqSpec& spec, const std::string& name = "v.fmv") { return file(name, roqBytes(spec)); }
  // Moves the clock and updates the videos, as frames would.
  void advance(double ms) {
    clock.advanceMs(ms);
    for (C3DLowVideo* v = low->local().videos; v; v = v->next) v->Update();
  }
  static RoqVideoSource& roqOf(C3DLowVideo& v) { return *dynamic_cast<RoqVideoSource*>(v.videoSource()); }

  host::os::TestClock clock;
  std::filesystem::path folder_;
};

}  // namespace c3dlow::test

namespace c3dlow::test {

// The target's pixel (x, y) as its 32 bits; 0 when it cannot be read.
inline uint32_t targetPixel(const C3DLowVideo& v, int x, int y) {
  gfx::LockedRect locked;
  uint32_t value = 0;
  if (gfx::Surface* s = v.targetSurface()) {
    if (s->LockRect(&locked, nullptr, 0) != gfx::D3D_OK) return 0;
    std::memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    s->UnlockRect();
  } else if (gfx::Texture* t = v.targetTexture()) {
    if (t->LockRect(0, &locked, nullptr, 0) != gfx::D3D_OK) return 0;
    std::memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    t->UnlockRect(0);
  }
  return value;
}

// The green byte of a grey picture's pixel (JPEG keeps a grey shade within a step).
inline int shadeAt(const C3DLowVideo& v, int x = 1, int y = 1) { return (targetPixel(v, x, y) >> 8) & 0xFF; }

}  // namespace c3dlow::test
