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

// Empties the cache.
void clearPathCache();

// Number of folders whose contents are cached (for tests).
int cachedFolderCount();

}  // namespace host::os
