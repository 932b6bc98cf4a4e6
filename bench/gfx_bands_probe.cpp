// The reference scene split into bands of rows over several GL contexts on llvmpipe:
// K devices (a GL context each) draw the whole scene through the scissor test into
// their band, and each band's rows are read back into one picture. The bands run as
// threads of one process (whose contexts share the driver's rasteriser threads) or as
// processes of their own (each its driver's own rasteriser threads). Layouts: even
// bands drawing every mesh; even bands leaving out the meshes whose screen bounds miss
// the band; bands whose heights balance an estimate of each band's driver work, with
// the same culling. Prints per K and layout the frame rate, the slowest band's
// submitting time, its time until drawn and its read-back (the composite), the
// processor time of a frame over all bands, and the pixels that differ from the
// picture of one context drawing the whole frame.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>


#include "gfx_reference_scene.h"

#include "host/gfx/gl/gl.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/system.h"

namespace {

using namespace refscene;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 30;
constexpr int kCheckedFrame = kFrames + 1;
// Driver time per mesh triangle, from the one-context profile: vertex work for every
// triangle drawn, setup and binning for those that reach the band.
constexpr double kVertexCost = 34, kSetupCost = 72;

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

// The estimated driver time of a band of rows [top, bottom).
double bandCost(const std::vector<MeshBounds>& meshes, int32_t top, int32_t bottom) {
  double cost = 0;
  for (const MeshBounds& m : meshes) {
    if (!m.onScreen || m.lastRow < float(top) || m.firstRow >= float(bottom)) continue;
    double inside = std::min<double>(m.lastRow, bottom) - std::max<double>(m.firstRow, top);
    cost += kVertexCost + kSetupCost * std::max(inside, 0.0) / double(m.lastRow - m.firstRow);
  }
  return cost;
}

// The band edges that keep every band's estimated cost under the least bound that
// K bands can cover the frame with (found by bisection, each layout greedy from the
// top).
std::vector<int32_t> balancedEdges(int k, int frame) {
  std::vector<MeshBounds> meshes;
  for (int i = 0; i < kMeshes; ++i) meshes.push_back(meshBounds(i, frame));
  auto layOut = [&](double bound) {
    std::vector<int32_t> edges{0};
    while (edges.back() < int32_t(kHeight) && int(edges.size()) <= k) {
      int32_t bottom = edges.back() + 1;
      while (bottom < int32_t(kHeight) && bandCost(meshes, edges.back(), bottom + 1) <= bound) ++bottom;
      edges.push_back(bottom);
    }
    return edges;
  };
  double low = 0, high = bandCost(meshes, 0, int32_t(kHeight));
  for (int step = 0; step < 30; ++step) {
    double middle = (low + high) / 2;
    std::vector<int32_t> edges = layOut(middle);
    (edges.back() == int32_t(kHeight) && int(edges.size()) <= k + 1 ? high : low) = middle;
  }
  std::vector<int32_t> edges = layOut(high);
  // Fewer bands than threads: the tallest is halved.
  while (int(edges.size()) <= k) {
    size_t tallest = 0;
    for (size_t b = 1; b + 1 < edges.size(); ++b) {
      if (edges[b + 1] - edges[b] > edges[tallest + 1] - edges[tallest]) tallest = b;
    }
    edges.insert(edges.begin() + std::ptrdiff_t(tallest) + 1, (edges[tallest] + edges[tallest + 1]) / 2);
  }
  return edges;
}

std::vector<int32_t> evenEdges(int k) {
  std::vector<int32_t> edges;
  for (int b = 0; b <= k; ++b) edges.push_back(int32_t(kHeight * uint32_t(b) / uint32_t(k)));
  return edges;
}

struct Layout {
  const char* name;
  bool cull, balanced;
};

// What a band measured in a frame: its submitting thread's processor time, the wall
// time until its frame was drawn and of its read-back, and (in a process of its own)
// its process's processor time.
struct BandFrame {
  double submit = 0, drawn = 0, readBack = 0, processCpu = 0;
};

// A band's device and scene, drawing the band's rows into one shared picture.
class BandPainter {
public:
  BandPainter(System* system, const Band& band, uint32_t* picture) : band_(band), picture_(picture) {
    Device* device = makeDevice(system, "gl");
    if (device && !dynamic_cast<host::gfx::gl::GlRaster*>(&device->raster())) {
      device->Release();
      device = nullptr;
    }
    if (!device) return;
    scene_ = makeScene(device);
    paint(0);  // compiles the programs
  }
  ~BandPainter() {
    if (scene_) release(*scene_);
  }
  BandPainter(const BandPainter&) = delete;
  BandPainter& operator=(const BandPainter&) = delete;

  bool ready() const { return scene_.has_value(); }

  BandFrame paint(int frame) {
    BandFrame f;
    auto start = Clock::now();
    double thread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID), process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    submitFrame(*scene_, frame, band_);
    scene_->done->Issue(D3DISSUE_END);
    f.submit = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread;
    waitFor(scene_->done);
    auto drawn = Clock::now();
    f.drawn = std::chrono::duration<double>(drawn - start).count();
    // The device's framebuffer is still bound; GL's rows run top-down as Direct3D's.
    glReadPixels(0, band_.top, GLsizei(kWidth), band_.bottom - band_.top, GL_BGRA, GL_UNSIGNED_BYTE,
                 picture_ + size_t(band_.top) * kWidth);
    f.readBack = std::chrono::duration<double>(Clock::now() - drawn).count();
    f.processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process;
    return f;
  }

private:
  Band band_;
  uint32_t* picture_;
  std::optional<Scene> scene_;
};

// K bands drawing a frame each on the caller's signal.
class Bands {
public:
  virtual ~Bands() = default;
  virtual bool ready() const = 0;
  virtual const std::vector<BandFrame>& draw(int frame) = 0;
  // Whether the bands share this process (and its driver's rasteriser threads).
  virtual bool shared() const = 0;
  // The driver's threads and ours in a band's process.
  virtual int threads() const = 0;
};

// The bands as threads of this process, each with a device made on it.
class ThreadBands final : public Bands {
public:
  ThreadBands(System* system, const std::vector<Band>& bands, uint32_t* picture)
      : sync_(std::ptrdiff_t(bands.size()) + 1), frames_(bands.size()) {
    for (size_t b = 0; b < bands.size(); ++b) {
      threads_.emplace_back([this, system, band = bands[b], picture, b] { run(system, band, picture, b); });
    }
    sync_.arrive_and_wait();  // all made and warm
    threads_count_ = threadCount();
  }
  ~ThreadBands() override {
    frame_ = -1;
    sync_.arrive_and_wait();
    for (std::thread& t : threads_) t.join();
  }
  bool ready() const override { return failed_ == 0; }
  bool shared() const override { return true; }
  int threads() const override { return threads_count_; }
  const std::vector<BandFrame>& draw(int frame) override {
    frame_ = frame;
    sync_.arrive_and_wait();
    sync_.arrive_and_wait();
    return frames_;
  }

private:
  void run(System* system, const Band& band, uint32_t* picture, size_t b) {
    std::optional<BandPainter> painter;
    {
      std::lock_guard<std::mutex> lock(making_);
      painter.emplace(system, band, picture);
    }
    if (!painter->ready()) ++failed_;
    sync_.arrive_and_wait();
    for (;;) {
      sync_.arrive_and_wait();
      if (frame_ < 0) break;
      if (painter->ready()) frames_[b] = painter->paint(frame_);
      sync_.arrive_and_wait();
    }
  }

  std::barrier<> sync_;
  std::vector<BandFrame> frames_;
  std::vector<std::thread> threads_;
  std::mutex making_;
  std::atomic<int> failed_{0};
  std::atomic<int> frame_{0};
  int threads_count_ = 0;
};

// The bands as processes of their own (each its own driver instance and rasteriser
// threads), told the frame and answering through pipes.
class ProcessBands final : public Bands {
public:
  // perProcessThreads: LP_NUM_THREADS for each band's process, 0 to leave it.
  ProcessBands(const std::vector<Band>& bands, uint32_t* picture, int perProcessThreads)
      : frames_(bands.size()) {
    for (const Band& band : bands) {
      Child c;
      int command[2], answer[2];
      if (pipe(command) != 0 || pipe(answer) != 0) break;
      c.pid = fork();
      if (c.pid == 0) {
        close(command[1]);
        close(answer[0]);
        if (perProcessThreads > 0) setenv("LP_NUM_THREADS", std::to_string(perProcessThreads).c_str(), 1);
        _exit(serve(band, picture, command[0], answer[1]));
      }
      close(command[0]);
      close(answer[1]);
      c.command = command[1];
      c.answer = answer[0];
      int threads = 0;
      if (c.pid < 0 || !readAll(c.answer, &threads, sizeof threads) || threads == 0) ok_ = false;
      threads_ = std::max(threads_, threads);
      children_.push_back(c);
    }
    ok_ = ok_ && children_.size() == bands.size();
  }
  ~ProcessBands() override {
    for (const Child& c : children_) {
      int quit = -1;
      writeAll(c.command, &quit, sizeof quit);
      close(c.command);
      close(c.answer);
      waitpid(c.pid, nullptr, 0);
    }
  }
  bool ready() const override { return ok_; }
  bool shared() const override { return false; }
  int threads() const override { return threads_; }
  const std::vector<BandFrame>& draw(int frame) override {
    for (const Child& c : children_) writeAll(c.command, &frame, sizeof frame);
    for (size_t b = 0; b < children_.size(); ++b) readAll(children_[b].answer, &frames_[b], sizeof(BandFrame));
    return frames_;
  }

private:
  struct Child {
    pid_t pid = -1;
    int command = -1, answer = -1;
  };

  static bool readAll(int fd, void* data, size_t bytes) {
    auto* p = static_cast<char*>(data);
    while (bytes > 0) {
      ssize_t n = read(fd, p, bytes);
      if (n <= 0) return false;
      p += n;
      bytes -= size_t(n);
    }
    return true;
  }
  static bool writeAll(int fd, const void* data, size_t bytes) {
    auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
      ssize_t n = write(fd, p, bytes);
      if (n <= 0) return false;
      p += n;
      bytes -= size_t(n);
    }
    return true;
  }
  // A band's process: its device, then a frame for every frame number until a
  // negative one.
  static int serve(const Band& band, uint32_t* picture, int command, int answer) {
    host::gfx::gl::installGlRaster();
    System* system = create();
    {
      BandPainter painter(system, band, picture);
      int threads = painter.ready() ? threadCount() : 0;
      writeAll(answer, &threads, sizeof threads);
      for (int frame = 0; painter.ready() && readAll(command, &frame, sizeof frame) && frame >= 0;) {
        BandFrame f = painter.paint(frame);
        writeAll(answer, &f, sizeof f);
      }
    }
    system->Release();
    return 0;
  }

  std::vector<Child> children_;
  std::vector<BandFrame> frames_;
  bool ok_ = true;
  int threads_ = 0;
};

size_t differing(const uint32_t* a, const uint32_t* b) {
  size_t n = 0;
  for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
  return n;
}

template <typename T>
std::string list(const std::vector<T>& values) {
  std::string s;
  for (T v : values) {
    if (!s.empty()) s += ',';
    s += std::to_string(v);
  }
  return s;
}

// A picture the bands' processes write into.
class SharedPicture {
public:
  SharedPicture()
      : pixels_(static_cast<uint32_t*>(mmap(nullptr, kBytes, PROT_READ | PROT_WRITE,
                                            MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {}
  ~SharedPicture() { munmap(pixels_, kBytes); }
  SharedPicture(const SharedPicture&) = delete;
  SharedPicture& operator=(const SharedPicture&) = delete;
  uint32_t* pixels() const { return pixels_; }

private:
  static constexpr size_t kBytes = size_t{kWidth} * kHeight * 4;
  uint32_t* pixels_;
};

// How a run spreads its bands: threads of one process (one System, made here) or
// processes of their own with LP_NUM_THREADS each (0: as inherited, -1: the
// processors shared out among the bands).
struct Spread {
  System* system = nullptr;
  int perProcessThreads = 0;
};

// Measures one layout; the picture of the checked frame is left in `picture`.
bool measure(const Spread& spread, int k, const Layout& layout, uint32_t* picture,
             const uint32_t* reference, const char* label) {
  std::vector<int32_t> edges = layout.balanced ? balancedEdges(k, 1) : evenEdges(k);
  std::vector<Band> bandList;
  std::vector<int> meshes;
  for (int b = 0; b < k; ++b) {
    bandList.push_back({edges[size_t(b)], edges[size_t(b) + 1], layout.cull});
    int n = 0;
    for (int i = 0; i < kMeshes; ++i) n += !layout.cull || meshMeets(i, 1, edges[size_t(b)], edges[size_t(b) + 1]);
    meshes.push_back(n);
  }
  int perProcess = spread.perProcessThreads < 0
                       ? std::max(1, int(std::thread::hardware_concurrency()) / k)
                       : spread.perProcessThreads;
  std::unique_ptr<Bands> bands;
  if (spread.system) {
    bands = std::make_unique<ThreadBands>(spread.system, bandList, picture);
  } else {
    bands = std::make_unique<ProcessBands>(bandList, picture, perProcess);
  }
  if (!bands->ready()) {
    std::fprintf(stderr, "bench_gfx_bands_probe: no gl device\n");
    return false;
  }
  std::vector<double> walls, submits, drawn, reads, cpus;
  std::vector<std::vector<double>> bandDrawn(static_cast<size_t>(k));
  for (int f = 1; f <= kFrames; ++f) {
    auto start = Clock::now();
    double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const std::vector<BandFrame>& frames = bands->draw(f);
    walls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    double submit = 0, done = 0, read = 0, bandCpu = 0;
    for (size_t b = 0; b < frames.size(); ++b) bandDrawn[b].push_back(frames[b].drawn * 1e3);
    for (const BandFrame& b : frames) {
      submit = std::max(submit, b.submit);
      done = std::max(done, b.drawn);
      read = std::max(read, b.readBack);
      bandCpu += b.processCpu;
    }
    cpus.push_back(bands->shared() ? cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu : bandCpu);
    submits.push_back(submit);
    drawn.push_back(done);
    reads.push_back(read);
  }
  bands->draw(kCheckedFrame);
  double wall = median(walls);
  std::vector<int> eachDrawn;
  for (const std::vector<double>& b : bandDrawn) eachDrawn.push_back(int(std::lround(median(b))));
  std::string threads = bands->shared() ? "shared" : perProcess ? std::to_string(perProcess) : "inherited";
  std::printf("%s K=%-2d %-13s %6.1f fps (%6.2f ms)  submit %6.2f  drawn %6.2f  read-back %5.2f ms "
              "(slowest band)  cpu %6.1f ms/frame  LP threads %s, %d threads a process  meshes [%s] "
              "rows [%s]  drawn by band [%s] ms  differing pixels %s\n",
              label, k, layout.name, 1 / wall, wall * 1e3, median(submits) * 1e3,
              median(drawn) * 1e3, median(reads) * 1e3, median(cpus) * 1e3, threads.c_str(),
              bands->threads(), list(meshes).c_str(), list(edges).c_str(), list(eachDrawn).c_str(),
              reference ? std::to_string(differing(picture, reference)).c_str() : "(reference)");
  std::fflush(stdout);
  return true;
}

int run(const char* mode, const char* setting) {
  Spread spread;
  std::string label = std::string(mode) + " LP_NUM_THREADS=" + setting;
  bool threads = std::strcmp(mode, "threads") == 0;
  if (threads) {
    host::gfx::gl::installGlRaster();
    spread.system = create();
    if (!spread.system) return 1;
  } else {
    spread.perProcessThreads = std::strcmp(setting, "split") == 0 ? -1 : 0;
  }
  const Layout layouts[] = {{"even", false, false}, {"even+cull", true, false},
                            {"balanced+cull", true, true}};
  SharedPicture reference, picture;
  bool ok = measure(spread, 1, layouts[0], reference.pixels(), nullptr, label.c_str());
  for (int k : {1, 2, 4, 8, 12}) {
    for (const Layout& layout : layouts) {
      if (!ok) break;
      if (k == 1 && layout.balanced) continue;
      ok = measure(spread, k, layout, picture.pixels(), reference.pixels(), label.c_str());
    }
  }
  if (spread.system) spread.system->Release();
  return ok ? 0 : 1;
}

// A run in a process of its own, since the driver reads LP_NUM_THREADS at start.
int spawn(char* self, const char* mode, const char* setting) {
  const bool own = std::strcmp(setting, "default") != 0 && std::strcmp(setting, "split") != 0;
  return runAgain(self, own ? setting : nullptr, {mode, setting});
}

}  // namespace

// Arguments: runs as MODE:SETTING, MODE threads or processes, SETTING an
// LP_NUM_THREADS value, "default", or (processes) "split"; without any, the driver's
// default threads both ways and the split processes.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--run") == 0) return run(argv[2], argv[3]);
  std::printf("reference scene at %u x %u in K bands of rows, one GL context each; median of "
              "%d frames; pixels compared with one context's picture of frame %d\n",
              kWidth, kHeight, kFrames, kCheckedFrame);
  std::fflush(stdout);
  std::vector<std::string> runs(argv + 1, argv + argc);
  if (runs.empty()) runs = {"threads:default", "processes:default", "processes:split"};
  int failed = 0;
  for (std::string& r : runs) {
    size_t colon = r.find(':');
    if (colon == std::string::npos) {
      std::fprintf(stderr, "bench_gfx_bands_probe: a run is MODE:SETTING, not \"%s\"\n", r.c_str());
      return 2;
    }
    r[colon] = '\0';
    failed |= spawn(argv[0], r.c_str(), r.c_str() + colon + 1);
  }
  return failed;
}
