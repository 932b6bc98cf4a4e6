#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

}  // namespace

bool setUp() {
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
  return true;
}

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
