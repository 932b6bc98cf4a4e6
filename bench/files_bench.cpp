// Milliseconds to read 1,000 small files through the loader thread and files out of
// an overlay archive with RLLoadFile, beside `cat` and `unzip -p` on the same files in
// the same run. Everything runs warm: each side reads once before it is timed.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/flzd.h"
#include "platform/sync.h"
#include "platform/timer.h"
#include "platform/zip_test_writer.h"

namespace {

constexpr int kFiles = 1000;
constexpr int kBigRounds = 10;

// Completed reads of the current batch, raised by the callback and waited on by loadThroughLoader.
std::atomic<int> gDone{0};

// The callback owns the buffer. It frees it before counting, so a full count means that every
// buffer is released; one notification is enough because a single thread waits.
void finished(void*, int, void* buffer, int) {
  std::free(buffer);
  gDone.fetch_add(1);
  gDone.notify_one();
}

// Wall time is needed here, since the work happens in the loader thread or in child processes
// while the caller waits.
template <typename F>
double msFor(F&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string smallName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "loose/f%04d.txt", i);
  return name;
}

// Whole lines are appended until 1500 bytes are reached, so the size runs slightly over: for i = 7
// a line has 23 bytes and 66 of them make 1518.
std::string smallBytes(int i) {
  std::string text;
  while (text.size() < 1500) text.append("line ").append(std::to_string(i)).append(" of a small file\n");
  return text;
}

// The counter is reset at the start, so no read of an earlier batch may still be pending. The
// function returns once all kFiles callbacks have run.
void loadThroughLoader() {
  gDone = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::string path = smallName(i);
    for (;;) {
      // The count is sampled before the attempt. If a read finishes between a refusal and the
      // wait, the value already differs from seen and the wait returns at once instead of missing
      // the wake-up.
      int seen = gDone.load();
      if (RLReadAsync(path.c_str(), nullptr, 0, finished, nullptr, 0) != kAsyncFull) break;
      gDone.wait(seen);
    }
  }
  for (int seen; (seen = gDone.load()) < kFiles;) gDone.wait(seen);
}

void loadOutOfArchive(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    // Starting from null makes the free below harmless when a failed load leaves the pointer
    // untouched.
    void* buffer = nullptr;
    if (RLLoadFile(p.c_str(), &buffer) < 0) std::fprintf(stderr, "cannot load %s\n", p.c_str());
    std::free(buffer);
  }
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

void row(const char* what, double ours, double theirs, const char* other) {
  std::printf("%-36s %10.2f %10.2f %8.2f  (%s)\n", what, ours, theirs, theirs / ours, other);
}

}  // namespace

int main() {
  RLSemInit();
  RLTimerInit();
  InitLZW();
  std::string pattern = (std::filesystem::temp_directory_path() / "crvn-bench-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, hence the mutable string.
  if (!mkdtemp(pattern.data())) return 1;
  std::filesystem::path folder = pattern;
  // Everything after this uses relative names, and the shell commands inherit this working
  // directory.
  std::filesystem::current_path(folder);

  std::vector<std::pair<std::string, std::string>> entries;
  std::string catCommand = "cat";
  std::vector<std::string> archived;
  for (int i = 0; i < kFiles; ++i) {
    std::string bytes = smallBytes(i);
    RLSaveFile(smallName(i).c_str(), bytes.data(), int(bytes.size()));
    catCommand.append(" ").append(smallName(i));
    // Dropping the six characters of "loose/" turns loose/f0007.txt into the entry f0007.txt,
    // which is later loaded as packed/f0007.txt.
    std::string name = smallName(i).substr(6);
    entries.emplace_back(name, bytes);
    archived.push_back("packed/" + name);
  }
  catCommand.append(" > /dev/null");
  std::string big;
  // The shift binds tighter than the comparison, so the text grows to at least 4,194,304 bytes.
  for (int i = 0; big.size() < 4 << 20; ++i) big.append("wheel ").append(std::to_string(i % 977)).append(" ");
  entries.emplace_back("big.bin", big);
  if (!crvn::test::writeZip("packed/overlay.zip", entries)) return 1;

  RLInitFileTables();
  RLInitArchives();
  AsyncLoader::instance().start();

  loadThroughLoader();
  run(catCommand);
  double loader = msFor(loadThroughLoader);
  double cat = msFor([&] { run(catCommand); });

  std::vector<std::string> bigPath{"packed/big.bin"};
  loadOutOfArchive(bigPath);
  double bigOurs = msFor([&] {
                     for (int i = 0; i < kBigRounds; ++i) loadOutOfArchive(bigPath);
                   }) / kBigRounds;
  std::string unzipBig = "unzip -p packed/overlay.zip big.bin > /dev/null";
  run(unzipBig);
  double bigUnzip = msFor([&] {
                      for (int i = 0; i < kBigRounds; ++i) run(unzipBig);
                    }) / kBigRounds;

  loadOutOfArchive(archived);
  double smallOurs = msFor([&] { loadOutOfArchive(archived); });
  // The quotes keep the shell from expanding the pattern, so unzip matches it against entry names;
  // big.bin does not match.
  std::string unzipSmall = "unzip -p packed/overlay.zip 'f*.txt' > /dev/null";
  run(unzipSmall);
  double smallUnzip = msFor([&] { run(unzipSmall); });

  std::printf("%-36s %10s %10s %8s\n", "work", "ours ms", "other ms", "ratio");
  row("1,000 files of 1.5 KB, loader thread", loader, cat, "cat, one process");
  row("4 MB entry out of the overlay zip", bigOurs, bigUnzip, "unzip -p");
  row("1,000 entries out of the overlay zip", smallOurs, smallUnzip, "unzip -p, one process");
  std::printf("(ratio = other time / our time; above 1 means ours is faster; the outside\n"
              " programs include starting their process)\n");

  AsyncLoader::instance().stop();
  RLCloseFiles();
  // Step out of the temporary folder before deleting it.
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  return 0;
}
