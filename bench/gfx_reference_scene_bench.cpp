// The reference scene through the gl backend at 1280 x 720: 400 lit meshes of 2,000
// triangles with two texture stages and fog, a sky quad, 2,000 alpha-blended
// particles through a streaming buffer and 200 text-like quads. Prints frames per
// second with the driver's default thread count and with LP_NUM_THREADS=1 (each in a
// process of its own, since the driver reads it at start), the submitting thread's
// processor time per frame until the frame is handed over (the device, the backend and
// the driver's vertex work on that thread), the processor time of the driver's other
// threads, and the device's own time over the null backend. Processor times hold
// better than frame rates on a shared machine. The pixels the meshes pass the depth
// test with are counted once, so a scene whose meshes are culled or hidden shows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gfx_reference_scene.h"

#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/system.h"

namespace {

using namespace host::gfx;
using namespace refscene;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 30;

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double threadSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
double processSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The frame's submission ends at its event; the submitting thread's processor time
// until then.
struct FrameTimes {
  double submitted = 0;
};

void drawFrame(Scene& s, int frame, FrameTimes* times = nullptr, bool countMeshPixels = false) {
  submitFrame(s, frame, {}, countMeshPixels);
  s.done->Issue(D3DISSUE_END);
  if (times) times->submitted = threadSeconds();
  waitFor(s.done);
}

struct Timing {
  // Per frame, medians: wall time, the submitting thread until the frame is handed
  // over, the process's other threads.
  double wall = 0, submit = 0, others = 0;
};

double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Timing measure(Scene& s) {
  drawFrame(s, 0);  // the first frame compiles the programs
  std::vector<double> walls, submits, others;
  for (int f = 1; f <= kFrames; ++f) {
    auto start = Clock::now();
    double thread = threadSeconds(), process = processSeconds();
    FrameTimes times;
    drawFrame(s, f, &times);
    double threadEnd = threadSeconds();
    submits.push_back(times.submitted - thread);
    others.push_back(processSeconds() - process - (threadEnd - thread));
    walls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return {median(walls), median(submits), median(others)};
}

// One measurement in this process: the gl scene, then the null backend's.
int run(const char* label) {
  host::gfx::gl::installGlRaster();
  System* system = create();
  Device* device = system ? makeDevice(system, "gl") : nullptr;
  auto* raster = device ? dynamic_cast<host::gfx::gl::GlRaster*>(&device->raster()) : nullptr;
  if (!raster) {
    std::fprintf(stderr, "bench_gfx_reference_scene: no gl backend\n");
    return 1;
  }
  Scene gl = makeScene(device);
  Timing t = measure(gl);
  size_t programs = raster->programs().size();
  uint64_t compiled = raster->programs().compiled();
  drawFrame(gl, kFrames + 1, nullptr, true);
  bool steady = raster->programs().compiled() == compiled;
  uint32_t meshPixels = waitFor(gl.meshPixels);
  std::string renderer = raster->renderer();
  release(gl);
  Scene null = makeScene(makeDevice(system, "null"));
  Timing n = measure(null);
  release(null);
  system->Release();
  std::printf("%s (%s): %.1f frames per second (%.2f ms), submitting thread %.2f ms per frame "
              "(%.0f%%), driver threads %.2f ms, device alone %.2f ms (%.0f%%); %zu programs, "
              "%s after the first frame; meshes pass the depth test at %u pixels\n",
              label, renderer.c_str(), 1 / t.wall, t.wall * 1e3, t.submit * 1e3,
              100 * t.submit / t.wall, t.others * 1e3, n.submit * 1e3, 100 * n.submit / t.wall,
              programs, steady ? "none compiled" : "COMPILED AGAIN", meshPixels);
  return 0;
}


}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--run") == 0) return run(argv[2]);
  std::printf("reference scene at %u x %u: %d meshes of %d triangles, sky, %d particles, %d "
              "text quads; median of %d frames (target >= 60 fps with the default threads, "
              "device and backend under a quarter of the frame)\n",
              kWidth, kHeight, kMeshes, kColumns * kRows * 2, kParticles, kTexts, kFrames);
  std::fflush(stdout);
  unsetenv("LP_NUM_THREADS");
  int failed = runAgain(argv[0], nullptr, {"default threads"});
  failed |= runAgain(argv[0], "1", {"LP_NUM_THREADS=1"});
  return failed;
}
