#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/file.h"
#include "platform/flzd.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/timer.h"

namespace crvn::fuzz {
namespace {

std::filesystem::path gFolder;

void removeFolder() {
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(gFolder, ignored);
}

// The corpus folders and output files libFuzzer is given are read and written after
// the working folder became current. (It refuses a changed argv[0], by which it
// starts itself again to minimize an input: run it by an absolute path for that.)
void makePathsAbsolute(int argc, char** argv) {
  static std::vector<std::string> kept;
  kept.reserve(size_t(argc));
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    size_t value = 0;
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
      if (arg.starts_with(flag)) value = std::strlen(flag);
    }
    if (value == 0 && arg.starts_with("-")) continue;
    std::filesystem::path path(arg.substr(value));
    if (path.empty() || path.is_absolute()) continue;
    // A prefix names a folder only by its trailing slash, which must stay.
    std::string absolute = (std::filesystem::current_path() / path).string();
    kept.push_back(arg.substr(0, value) + absolute);
    argv[i] = kept.back().data();
  }
}

void setUp() {
  // System-wide names get a per-process prefix so that targets run side by side.
  std::string prefix = "crvnfuzz" + std::to_string(getpid()) + "_";
  setenv("CRVN_IPC_PREFIX", prefix.c_str(), 0);
  RLSetFatalHandler([](int level, const std::string& text) { throw FatalEnd{level, text}; });
  RLSemInit();
  RLTimerInit();
  RLInitFileTables();
  InitLZW();
  std::string pattern = (std::filesystem::temp_directory_path() / "crvn-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  gFolder = pattern;
  std::filesystem::current_path(gFolder);
  std::atexit(removeFolder);
}

}  // namespace

__attribute__((weak)) void prepareTarget() {}

void writeFile(const char* path, const uint8_t* data, size_t size) {
  if (RLSaveFile(path, size ? data : reinterpret_cast<const uint8_t*>(""), int(size)) != int(size)) {
    std::fprintf(stderr, "cannot write %s\n", path);
    std::abort();
  }
}

void copyClassFiles(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    if (e.path().extension() != ".class") continue;
    fs::path target = fs::path(to) / fs::relative(e.path(), from);
    fs::create_directories(target.parent_path());
    fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
  }
}

}  // namespace crvn::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  crvn::fuzz::makePathsAbsolute(*argc, *argv);
  crvn::fuzz::setUp();
  crvn::fuzz::prepareTarget();
  return 0;
}
