#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The zip archives that overlay the loose files of their folder for whole-file reads.
// Each archive is known by its path ("./" + folders + name, "/" separators); it covers
// the paths below its folder, and names inside it compare exactly. Archives are opened
// on first use (an archive that does not open is tried again at the next lookup) and
// kept open; their names are indexed once when opened.

// Answer of OverlayArchives::load when no archive holds the path.
constexpr int kNotInArchives = -1000;

class OverlayArchives {
public:
  ~OverlayArchives();

  // Closes the opened archives and takes the new list, in precedence order.
  void reset(std::vector<std::string> paths);
  void close();
  const std::vector<std::string>& paths() const { return paths_; }

  // The archive form of a path: "/" separators and a leading "./".
  static std::string archiveForm(std::string_view path);

  // True when an archive holds the path (archive form).
  bool contains(const std::string& path);
  // Reads the first archive entry for the path (archive form) into *buffer: a buffer of
  // the caller's (capacity bytes) or, when *buffer is null, a new one (malloc) handed
  // over. Answers the size; -2 no memory, -5 larger than the caller's buffer, -11 a
  // damaged entry (reported); kNotInArchives when no archive holds the path.
  int load(const std::string& path, void** buffer, int capacity);

private:
  struct Archive;
  Archive* find(const std::string& path, std::string& name);

  std::vector<std::string> paths_;
  std::vector<std::unique_ptr<Archive>> archives_;
  // A minizip handle has one current entry; two threads must not move it at once.
  std::mutex mutex_;
};

// The engine's archive list (RLInitArchives fills it).
OverlayArchives& overlayArchives();
