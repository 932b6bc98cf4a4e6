#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::crash {

// What a minidump holds, decoded field by field with every offset checked. Used by
// the tests and by the dumpinfo tool.
struct MinidumpInfo {
  struct Stream {
    uint32_t type = 0;
    uint32_t size = 0;
    uint32_t rva = 0;
  };
  struct Exception {
    uint32_t threadId = 0;
    uint32_t code = 0;
    uint32_t flags = 0;
    uint64_t address = 0;
    std::vector<uint64_t> parameters;
    uint32_t contextRva = 0;
  };
  struct Context {
    uint32_t flags = 0;
    uint64_t gpr[16] = {};
    uint64_t rip = 0;
  };
  struct Thread {
    uint32_t id = 0;
    uint64_t stackStart = 0;
    uint32_t stackSize = 0;
    uint32_t stackRva = 0;
    uint32_t contextRva = 0;
    Context context;
  };
  struct SystemInfo {
    uint16_t architecture = 0;
    uint8_t processors = 0;
    uint32_t majorVersion = 0, minorVersion = 0, buildNumber = 0;
    uint32_t platformId = 0;
    std::string csdVersion;
    std::string cpuVendor;
  };
  struct Region {
    uint64_t base = 0;
    uint64_t size = 0;
    uint32_t state = 0;
    uint32_t protect = 0;
    uint32_t type = 0;
  };

  uint32_t version = 0;
  uint32_t timeStamp = 0;
  uint64_t flags = 0;
  std::vector<Stream> streams;
  std::vector<Exception> exceptions;
  std::vector<Thread> threads;
  std::vector<SystemInfo> systems;
  std::vector<Region> regions;
  // Comment streams in file order, each exactly its recorded bytes.
  std::vector<std::string> comments;
};

// False with a reason when the bytes are not a sound minidump.
bool readMinidump(std::string_view bytes, MinidumpInfo& out, std::string& error);

// A listing of the streams and what they say, one line each (and one line per
// thread, exception and comment), for people.
std::string describeMinidump(const MinidumpInfo& info);

// The stream type's name, or "" for one this reader does not know.
const char* streamTypeName(uint32_t type);

}  // namespace host::crash
