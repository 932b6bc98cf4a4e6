#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/gfx/types.h"

namespace host::gfx {

class Surface;

// Where presented frames go: nowhere (null), PNG files, or a window.
class Presenter {
public:
  virtual ~Presenter() = default;
  virtual void present(const Surface& backBuffer, const GammaRamp& gamma) = 0;
};

class NullPresenter final : public Presenter {
public:
  void present(const Surface&, const GammaRamp&) override { ++frames; }
  uint64_t frames = 0;
};

// Writes every `every`-th frame as folder/frame_%06d.png (numbered by presented
// frame), before the gamma ramp unless `gamma` is set. A write that fails is warned
// about once and the presenter goes on.
class PngPresenter final : public Presenter {
public:
  PngPresenter(std::string folder, uint32_t every, bool gamma);
  void present(const Surface& backBuffer, const GammaRamp& gamma) override;

private:
  std::string folder_;
  uint32_t every_;
  bool gamma_;
  uint64_t frame_ = 0;
  bool warned_ = false;
};

// The presenter CRVN_GFX_DUMP asks for: "folder[:every N][:gamma]", else null. A
// setting that cannot be read is warned about and ignored.
std::unique_ptr<Presenter> makePresenter(const char* setting);

}  // namespace host::gfx
