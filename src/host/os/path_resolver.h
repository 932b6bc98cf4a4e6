#pragma once
#include <string>
#include <string_view>

namespace host::os {

// Data made on a case-insensitive system names its files in any case. When a path
// does not exist as written, it is matched component by component ignoring ASCII case
// against the folders on disk. Folder contents are cached; an entry is used only while
// its folder's inode and change time are unchanged, and the file layer drops the
// entries of every folder it changes itself.

// "\" and "/" both separate; the system gets "/".
std::string toSystemPath(std::string_view path);

// The path to hand to the system: the path itself when it exists as written; otherwise
// every leading component that exists in another case takes its case on disk, and the
// components from the first one found in no case on are kept as written (so that a new
// file goes into the existing folder). Where two names differ only in case, the one
// that sorts first by byte wins. Safe from any thread.
std::string resolvePath(std::string_view path);

// Forgets what the cache knows of the folder holding the path and, when the path is a
// folder, of it and everything below it. Called after creating, deleting or renaming.
void notePathChanged(std::string_view systemPath);

// The folder stamp (device, inode, change time) of the folder holding a path, taken
// by the file layer just before it creates or rewrites a file there.
struct FolderStamp {
  bool valid = false;
  unsigned long device = 0;
  unsigned long inode = 0;
  long seconds = 0;
  long nanoseconds = 0;
};
FolderStamp folderStampOf(std::string_view systemPath);

// After the file layer created or rewrote the file: when the cached listing of its
// folder was current at `before` (nothing changed it from outside since it was read),
// the listing gains the name and takes the folder's new stamp, so that writing many
// files into one folder does not read the folder again after each; otherwise the
// listing is dropped.
void notePathCreated(std::string_view systemPath, const FolderStamp& before);

// Empties the cache.
void clearPathCache();

// Number of folders whose contents are cached (for tests).
int cachedFolderCount();

}  // namespace host::os
