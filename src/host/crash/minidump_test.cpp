/*
 * Has the writer dump the running thread into a memory file, then checks that a whole dump reads
 * back with the values put in and that cut or patched copies are refused. Both tests take their
 * bytes from writeDump, so reader and writer are tested against each other and no stored sample is
 * needed. The damage test changes one thing at a time in a copy, so that each refusal has a single
 * cause.
 */
#include "host/crash/minidump.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "host/crash/minidump_format.h"
#include "host/crash/minidump_reader.h"
#include "host/crash/process.h"

namespace {

using namespace host::crash;
namespace md = host::crash::minidump;

// A dump of this thread written by the writer into memory-backed file bytes.
std::string writeDump(bool withException) {
  prepareProcess();
  int fd = memfd_create("dump", 0);
  EXPECT_GE(fd, 0);
  ucontext_t uc;
  getcontext(&uc);
  ThreadContext context;
  contextFromUcontext(uc, context);
  ExceptionRecord record;
  record.code = kIntDivideByZero;
  record.address = context.rip;
  {
    // Without a living guard currentStackBounds gives 0..0, so the guard is made before the thread
    // is written.
    ThreadGuard guard;
    MinidumpWriter writer(fd);
    writer.writeThread(4321, context, currentStackBounds(), withException ? &record : nullptr);
    writer.writeSystemInfo();
    writer.writeMemoryInfo();
    // The length is passed apart from the text, so the zero byte counts as the fourth byte. The
    // empty comment after it must come back as an entry of its own.
    writer.writeComment("one\0", 4);
    writer.writeComment("", 0);
    EXPECT_TRUE(writer.finish(1797442173));
  }
  // The end offset is the dump's size; pread then reads from 0 whatever the file position is.
  std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  close(fd);
  return bytes;
}

TEST(MinidumpTest, WrittenDumpReadsBack) {
  MinidumpInfo info;
  std::string error;
  ASSERT_TRUE(readMinidump(writeDump(true), info, error)) << error;
  EXPECT_EQ(info.timeStamp, 1797442173u);
  ASSERT_EQ(info.threads.size(), 1u);
  EXPECT_EQ(info.threads[0].id, 4321u);
  EXPECT_GT(info.threads[0].stackSize, 0u);
  ASSERT_EQ(info.exceptions.size(), 1u);
  EXPECT_EQ(info.exceptions[0].threadId, 4321u);
  EXPECT_EQ(info.exceptions[0].code, kIntDivideByZero);
  EXPECT_EQ(info.comments, (std::vector<std::string>{std::string("one\0", 4), ""}));
  EXPECT_FALSE(info.regions.empty());
  uint64_t previous = 0;
  for (const auto& r : info.regions) {
    // previous is the end of the region before, so overlaps fail as well: a region at 0x1000 of
    // size 0x1000 needs the next base to be 0x2000 or more.
    EXPECT_GE(r.base, previous);  // in address order, as the maps list them
    EXPECT_EQ(r.state, md::kMemCommit);
    previous = r.base + r.size;
  }
  // info still holds the first dump's exception here, so the check below also fails if a read
  // leaves old entries in place.
  ASSERT_TRUE(readMinidump(writeDump(false), info, error)) << error;
  EXPECT_TRUE(info.exceptions.empty());
}

TEST(MinidumpTest, DamagedDumpsAreRefused) {
  const std::string good = writeDump(true);
  MinidumpInfo info;
  std::string error;
  // The cuts fall at different depths: 31 is one byte short of the 32-byte header, 40 ends inside
  // the first 12-byte directory entry, and the last size lacks one byte.
  for (size_t size : {size_t(0), size_t(4), size_t(31), size_t(40), good.size() / 2, good.size() - 1}) {
    EXPECT_FALSE(readMinidump(std::string_view(good).substr(0, size), info, error)) << size;
  }
  // Stores the value in little-endian order over four bytes of a fresh copy: 0x12345678 becomes 78
  // 56 34 12.
  auto patched = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(value >> (8 * i));
    return bytes;
  };
  EXPECT_FALSE(readMinidump(patched(0, 0x12345678), info, error));  // signature
  EXPECT_EQ(error, "not a minidump (no MDMP header)");
  EXPECT_FALSE(readMinidump(patched(8, 0xFFFFFFFF), info, error));  // stream count
  // So near the top of 32 bits that a directory end worked out in 32-bit arithmetic would wrap to
  // a small, believable offset.
  EXPECT_FALSE(readMinidump(patched(12, 0xFFFFFFF0), info, error));  // directory place
  EXPECT_FALSE(readMinidump(patched(md::kHeaderSize + 8, 0xFFFFFF00), info, error));  // first stream
  // The thread list claiming more threads than it holds.
  uint32_t threadList = 0;
  // Reads the first stream's offset back from its directory entry. The uint8_t cast keeps bytes of
  // 0x80 and above from being sign-extended over the others.
  for (int i = 0; i < 4; ++i) threadList |= uint32_t(uint8_t(good[md::kHeaderSize + 8 + size_t(i)])) << (8 * i);
  EXPECT_FALSE(readMinidump(patched(threadList, 1000), info, error));
  EXPECT_EQ(error, "stream 0 (ThreadListStream) is damaged");
}

}  // namespace
