#pragma once
#include <cstdint>
#include <string>

// The system file layer under the engine's file API and the file loader thread.
// Paths take "\" or "/"; a path missing as written is looked up ignoring case
// (path_resolver.h). Files are handed out as system slots, small numbers into a table
// of 48; folder searches as search slots (48). Slot allocation and release are locked,
// so the main thread and the loader thread may open and close files at once; reads and
// seeks on one slot are not: a slot belongs to one user at a time.
//
// Failures are reported as texts to the report sink (the engine installs one that
// hands them to its message sink at a silent level); the callers see negative results.

namespace host::os {

constexpr int kSystemFileCount = 48;
constexpr int kSearchCount = 48;
constexpr int kMaxNameLength = 255;  // a name out buffer holds kMaxNameLength + 1 bytes
// The directory flag of a search result (the system's directory attribute bit).
constexpr int kDirectoryFlag = 0x10;

using FileReportSink = void (*)(const char* text);
// Installs the sink (nullptr: reports are dropped); answers the previous one.
FileReportSink setFileReportSink(FileReportSink sink);

// Closes every open system file and search, leaving both tables empty (start-up).
void OSFileInit();

int OSFileExists(const char* path);
int OSFileSize(const char* path);
// The last-write time packed as (date << 15) | (time >> 1) of the two-byte calendar
// date and time of day used by zip and FAT (UTC, years 1980 to 2107): the two-second
// field loses its lowest bit, so the resolution is four seconds. 0 when unreadable.
uint32_t OSFileTime(const char* path);
int OSSetFileTime(const char* path, uint32_t time);
uint32_t OSPackFileTime(int64_t secondsSince1970);
int64_t OSUnpackFileTime(uint32_t time);

int OSSaveFile(const char* path, const void* data, int size);
int OSCopyFile(const char* source, const char* target);
int OSMoveFile(const char* source, const char* target);
int OSDeleteFile(const char* path);

int OSOpenRead(const char* path);
int OSOpenWrite(const char* path);
int OSClose(int slot);
int OSSize(int slot);
int OSTell(int slot);
int OSSeek(int slot, int position);
int OSRead(int slot, void* buffer, int count);
// A read at a position that moves no file position, so that threads may share the slot.
int OSReadAt(int slot, int64_t offset, void* buffer, int count);
int OSWrite(int slot, const void* data, int count);

// Patterns are a folder and a name with "*" and "?", matched ignoring ASCII case
// ("*.*" matches every name). Results come sorted by name ignoring case.
int OSFindFirst(const char* pattern, char* name, int* directory);
int OSFindNext(int slot, char* name, int* directory);
int OSFindClose(int slot);

int RLMakePath(const char* path);
std::string RLSystemErrorText(int code);

// Number of system slots holding a file (for tests).
int OSOpenFileCount();

}  // namespace host::os
