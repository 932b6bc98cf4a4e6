#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/os/file.h"
#include "platform/async_loader.h"

// The engine's file API. Paths are 8-bit texts of at most 255 characters relative to
// the working folder, "/" or "\" separated; a path missing as written is looked up
// ignoring case. Zip archives lying below the working folder overlay the loose files
// of their folder, but only for RLLoadFile and RLFileExists; everything else sees the
// disk only.
//
// Handles are 1..31 (0 is failure) into a cache of open files: a read handle stays
// open after RLClose so that files read again and again are not reopened, and the free
// handle opened least recently is evicted when a new path needs a slot. Paths in the
// cache and in the archives compare exactly. Before a path is written, emptied, copied
// over, moved or deleted, the loader thread drops its requests for it and the cache
// closes a free handle of it.

constexpr int kFileHandleCount = 31;
constexpr int kListingCount = 32;
constexpr int kMaxPathLength = 255;

// RLLoadFile answers besides the size.
constexpr int kLoadCannotOpen = -1;
constexpr int kLoadNoMemory = -2;
constexpr int kLoadUnpackFailed = -3;
constexpr int kLoadPackedIntoGiven = -4;  // FLZD data cannot unpack into a caller's buffer
constexpr int kLoadTooLarge = -5;         // the file does not fit the caller's buffer
// A read error answers the read result minus 10.

using host::os::kDirectoryFlag;
using host::os::RLMakePath;
using host::os::RLSystemErrorText;

// The disk form of a path: "/" separators. False when the path is missing, empty or
// longer than kMaxPathLength.
bool RLDiskPath(const char* path, char (&out)[kMaxPathLength + 1]);
// Whether a path stays inside the working folder: not empty, at most kMaxPathLength
// characters, relative (no leading "/" or "\\", no drive "X:"), no ".." component and
// no control characters. Paths from scripts and from file contents are held to it.
bool RLIsWorkingFolderPath(const char* path);

// Start-up (before the loader thread): empties the system file and search tables,
// creates the lock of the handle cache and routes the system layer's reports to the
// message sink at the silent level.
void RLInitFileTables();
// Start-up: empties the handle cache and the listings and collects every "*.zip" below
// the working folder as an overlay (each folder's own archives by name, then its
// subfolders depth first). The list is fixed until the next call.
void RLInitArchives();
// Shutdown: closes every cached file, the listings and the archives. The lock stays
// until RLFreeFileLock, after the loader thread has stopped.
void RLCloseFiles();
void RLFreeFileLock();

int RLOpenRead(const char* path);
int RLOpenWrite(const char* path);
int RLOpenUpdate(const char* path);
int RLClose(int handle);
int RLCloseNow(int handle);
int RLFileSize(int handle);
// Mode 0 from the start, 1 from the end (the size recorded at open), 2 from the
// current position. Answers the previous position, -1 for a bad handle or mode.
int RLSeek(int handle, int mode, int offset);
int RLRead(int handle, void* buffer, int count);
int RLWrite(int handle, const void* data, int count);
// Positioned reads for files read in many small pieces (the packs): the path's free
// read handle stays open in the cache between them, and no file position moves, so
// they need no seek and meet no other reader. RLReadAt answers the bytes read (fewer at
// the end of the file) and RLCachedFileSize the size recorded at the handle's opening;
// both -1 when the file cannot be opened. RLCloseCached closes the path's free handles.
int RLReadAt(const char* path, int64_t offset, void* buffer, int count);
int RLCachedFileSize(const char* path);
void RLCloseCached(const char* path);

// Reads a whole file, overlay archives first, unpacking FLZD data. With *buffer null
// the buffer is allocated (malloc) and handed over; else *buffer holds `capacity`
// bytes. Answers the size, 0 without a path, or a kLoad* error.
int RLLoadFile(const char* path, void** buffer, int capacity = 0);
int RLSaveFile(const char* path, const void* data, int size);
int RLCopyFile(const char* source, const char* target);
int RLMoveFile(const char* source, const char* target);
int RLDeleteFile(const char* path);
int RLFileExists(const char* path);
uint32_t RLGetFileTime(const char* path);
int RLSetFileTime(const char* path, uint32_t time);

// Lists the matches of a pattern (as folder + "/*.*"), sorted by name ignoring case,
// "." and ".." included, and hands out the first. `name` holds 256 bytes. Answers the
// listing number, -1 when no listing is free, -2 when nothing matches.
int RLOpenDir(const char* pattern, char* name, int* directory);
int RLNextDirEntry(int listing, char* name, int* directory);
int RLCloseDir(int listing);

// Every file below the folder matching one of the patterns (each beginning with "/",
// as "/*.zip"), the folder's own first, then each subfolder in turn: folder + "/" +
// name is appended to `paths` and counted in `count` (either may be null). Answers the
// bytes the texts need with a terminator each.
int RLFindFiles(const char* folder, std::vector<std::string>* paths, int* count,
                const char* const* patterns, int patternCount);

// The loader thread's queue operations for a path of the file API.
int RLReadAsync(const char* path, void* buffer, int capacity, AsyncCallback callback, void* owner,
                int priority);
int RLReadAsyncRange(const char* path, void* buffer, int offset, int size, AsyncCallback callback,
                     void* owner, int priority);

// Writes the bytes to a new file ("wb"); 0, or -1 when the file cannot be opened or written.
int WriteRawFile(const char* path, const void* data, int size);
