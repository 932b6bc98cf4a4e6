/*
 * Turns the frame dump setting into a presenter and writes chosen back buffers as numbered PNG
 * files. makePresenter cuts the text at the first colon and lets readOptions parse the rest; an
 * empty or malformed setting ends in a NullPresenter. On the PNG path, present counts each call,
 * then converts and writes only the frames that fall on the interval.
 */
#include "host/gfx/presenter.h"

#include <cstdio>
#include <cstdlib>

#include "host/gfx/png.h"
#include "host/gfx/surface.h"
#include "platform/messages.h"

namespace host::gfx {
namespace {

// Reads ":every N" or ":gamma" options after the folder; false on anything else.
bool readOptions(std::string options, uint32_t& every, bool& gamma) {
  while (!options.empty()) {
    // The text starts with a colon on each pass, so the search begins at 1. ":every 5:gamma" gives
    // the option "every 5" and leaves ":gamma" for the next pass.
    size_t next = options.find(':', 1);
    std::string option = options.substr(1, next == std::string::npos ? next : next - 1);
    options = next == std::string::npos ? "" : options.substr(next);
    if (option == "gamma") {
      gamma = true;
      continue;
    }
    unsigned long n = 0;
    char tail = 0;
    // The %c catches trailing text: "every 5x" converts two items and is refused. Zero must be
    // refused too, because present divides by this number.
    if (std::sscanf(option.c_str(), "every %lu%c", &n, &tail) != 1 || n == 0 || n > UINT32_MAX) {
      return false;
    }
    every = static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace

PngPresenter::PngPresenter(std::string folder, uint32_t every, bool gamma)
    : folder_(std::move(folder)), every_(every), gamma_(gamma) {}

void PngPresenter::present(const Surface& backBuffer, const GammaRamp& gamma) {
  // Skipped frames are counted as well, so with an interval of 3 the files are numbered 000000,
  // 000003, 000006.
  uint64_t frame = frame_++;
  if (frame % every_ != 0) return;
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(frame));
  PngImage image;
  std::string error;
  bool ok = toRgba(backBuffer.bits(), static_cast<uint32_t>(backBuffer.pitch()),
                   backBuffer.width(), backBuffer.height(), backBuffer.format(),
                   gamma_ ? &gamma : nullptr, image, &error) &&
            writePng(folder_ + name, image, &error);
  if (!ok && !warned_) {
    warned_ = true;
    RLWarning("frame dump: %s\n", error.c_str());
  }
}

std::unique_ptr<Presenter> makePresenter(const char* setting) {
  if (!setting || !*setting) return std::make_unique<NullPresenter>();
  std::string text = setting;
  size_t colon = text.find(':');
  uint32_t every = 1;
  bool gamma = false;
  std::string folder = text.substr(0, colon);
  if (folder.empty() ||
      (colon != std::string::npos && !readOptions(text.substr(colon), every, gamma))) {
    RLWarning("CRVN_GFX_DUMP \"%s\" is not folder[:every N][:gamma]; no frames are written\n",
              setting);
    return std::make_unique<NullPresenter>();
  }
  return std::make_unique<PngPresenter>(folder, every, gamma);
}

}  // namespace host::gfx
