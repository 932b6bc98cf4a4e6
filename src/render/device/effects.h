#pragma once
#include <cstdint>

namespace host::gfx {
class PixelShader;
class VertexShader;
class Surface;
class Query;
}  // namespace host::gfx

class Texture;

// Engine-wide values the full-screen effects read; the camera and car logic write the
// speed-blur fields every frame.
struct PostEffectSettings {
  float glowThreshold = 0.65f;
  float speedBlurAlpha = 1;
  float frameBlend = 0;
  float blurCentreX = 0, blurCentreY = 0;
  float blurDepth = 0;
};

// The run-time library's generator form with a state of the device's own, so that
// frames repeat under a seed and the C library's generator, which scripts and the AI
// draw from, is left alone.
class DeviceRandom {
public:
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return int((state_ >> 16) & 0x7FFF);
  }
  void seed(uint32_t seed) { state_ = seed; }

private:
  uint32_t state_ = 1;
};

// The automatic exposure: a histogram of a reduced copy of the frame, read back every
// third frame, and the smoothed window of levels the combine pass maps to 0..1.
struct LuminanceState {
  static constexpr int kBins = 256;
  // The longest step the smoothing takes: a clock that wraps or a debugger stop
  // would otherwise extrapolate.
  static constexpr double kMaxStep = 1.0;

  // The histogram of `width` x `height` 32-bit pixels, rows `pitch` bytes apart, by
  // each pixel's first byte, with its 2 % (lower share) and 95 % (upper share) points
  // and its mean.
  void Analyse(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch);
  // One combine pass's adaptation `dt` seconds after the last (clamped to 0..1 s) in
  // mode 0 (none), 1 (widened window) or 2.
  void Adapt(double dt, int mode);
  // The window at least 1/3 wide, then offset, scale and contrast from it.
  void ApplyWindow();

  int32_t cycle = 0;
  float histogram[kBins] = {};
  // Until the first read-back the levels leave the window where it starts.
  float lowLevel = 0, highLevel = 1, averageLevel = 0.5f;
  bool readBackRequested = false;
  float low = 0, high = 1, average = 0.5f;
  float offset = 0, scale = 1, contrast = 0.5f;
  float speed = 1;
  float lowerShare = 0.02f, upperShare = 0.05f;
  int32_t divisor = 16;
  double lastTime = 0;
};

// What the effects make through the device: shaders and the streak texture from
// InitEffects to EffectsShutdown, the targets and surfaces on first use.
struct EffectResources {
  static constexpr int kCombineShaders = 12;
  Texture* streak = nullptr;
  host::gfx::PixelShader* clearBelowPS = nullptr;
  host::gfx::PixelShader* blurPS = nullptr;
  host::gfx::PixelShader* mblurPS = nullptr;
  host::gfx::PixelShader* downsamplePS = nullptr;
  host::gfx::VertexShader* blurVS = nullptr;
  host::gfx::VertexShader* mblurVS = nullptr;
  host::gfx::VertexShader* applyVS = nullptr;
  host::gfx::VertexShader* downsampleVS = nullptr;
  // Plain, NOISE, GLOW, GLOW + NOISE of effect_apply, effect_apply_gamma0 and
  // effect_apply_gamma2.
  host::gfx::PixelShader* combinePS[kCombineShaders] = {};
  Texture* glowA = nullptr;
  Texture* glowB = nullptr;
  Texture* speedCopy = nullptr;
  host::gfx::Surface* luminanceTarget = nullptr;
  host::gfx::Surface* luminanceCopy = nullptr;
  // The GPU wait's event query, made by the first wait.
  host::gfx::Query* gpuQuery = nullptr;
};
