/*
 * Exercises the file layer against real files: lookups ignoring case, saving, copying, moving and
 * deleting, slots, packed times and searches. The fixture empties the slot and search tables and
 * the path cache before each test and swaps in a sink that collects the reports. Tests can
 * therefore check the texts as well as the results, and also that some failures stay silent.
 */
#include "host/os/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/os/path_resolver.h"
#include "testsupport/test_support.h"

namespace host::os {
namespace {

// Global because the sink is a plain function pointer: only a lambda without captures converts to
// it, and that cannot reach a fixture member.
std::vector<std::string> gReports;

class OsFileTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The tables and the path cache are shared by the whole process, so leftovers of an earlier
    // test would shift slot numbers and lookups.
    OSFileInit();
    clearPathCache();
    gReports.clear();
    previous_ = setFileReportSink([](const char* text) { gReports.push_back(text); });
  }
  void TearDown() override {
    // Closes whatever a test left open, such as the full tables of the slot and search tests.
    OSFileInit();
    setFileReportSink(previous_);
    TempFolderTest::TearDown();
  }
  static void setMtime(const char* path, time_t seconds) {
    timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0);
  }
  FileReportSink previous_ = nullptr;
};

TEST_F(OsFileTest, MixedCaseLookupsFindTheFileOnDisk) {
  writeFile("Data/Cars/Audi.TXT", "audi");
  EXPECT_EQ(resolvePath("data/cars/audi.txt"), "Data/Cars/Audi.TXT");
  EXPECT_EQ(resolvePath("./DATA\\cars\\AUDI.txt"), "./Data/Cars/Audi.TXT");
  EXPECT_EQ(OSFileExists("DATA\\cars\\AUDI.txt"), 1);
  EXPECT_EQ(OSFileSize("data/CARS/audi.txt"), 4);
  // A new file goes into the existing folder, in the case it was asked for.
  EXPECT_EQ(resolvePath("data/cars/New.txt"), "Data/Cars/New.txt");
  // Only the part that exists takes its spelling from the disk; from "missing" on, the path stays
  // as asked.
  EXPECT_EQ(resolvePath("data/missing/x"), "Data/missing/x");
  EXPECT_EQ(OSFileExists("data/cars/none.txt"), 0);
}

TEST_F(OsFileTest, ExactSpellingWinsOverOtherCases) {
  writeFile("d/a.txt", "lower");
  writeFile("d/A.txt", "upper");
  // Both files exist, so the exact name decides, although the folder "D" still has to be found as
  // "d".
  EXPECT_EQ(resolvePath("D/A.txt"), "d/A.txt");
  EXPECT_EQ(resolvePath("D/a.txt"), "d/a.txt");
}

TEST_F(OsFileTest, OwnWritesKeepTheFolderCacheValid) {
  writeFile("Data/one.txt", "1");
  ASSERT_EQ(resolvePath("data/ONE.txt"), "Data/one.txt");
  // Makes sure that there is a cache to go stale; without it the checks below would prove little.
  ASSERT_GT(cachedFolderCount(), 0);
  ASSERT_EQ(OSSaveFile("data/Two.txt", "22", 2), 2);
  EXPECT_EQ(resolvePath("data/two.TXT"), "Data/Two.txt");
  // A file made from outside after the layer's own write is still seen.
  writeFile("Data/Outside.txt", "o");
  EXPECT_EQ(resolvePath("data/OUTSIDE.txt"), "Data/Outside.txt");
  // The other spelling must land in the existing "Two.txt" and shorten it from two bytes to one,
  // not make a second file.
  ASSERT_EQ(OSSaveFile("data/two.txt", "2", 1), 1);
  EXPECT_EQ(readFile("Data/Two.txt"), "2");
  ASSERT_EQ(OSMoveFile("DATA/two.txt", "data/Three.txt"), 0);
  EXPECT_EQ(resolvePath("data/three.txt"), "Data/Three.txt");
  EXPECT_EQ(OSFileExists("data/two.txt"), 0);
  ASSERT_EQ(OSDeleteFile("data/THREE.txt"), 0);
  EXPECT_EQ(OSFileExists("data/three.txt"), 0);
  // A change of case only renames.
  ASSERT_EQ(OSMoveFile("data/one.txt", "data/ONE.txt"), 0);
  EXPECT_EQ(resolvePath("data/one.txt"), "Data/ONE.txt");
}

TEST_F(OsFileTest, SaveCreatesFoldersAndReportsFailures) {
  ASSERT_EQ(OSSaveFile("a/b/c.dat", "xyz", 3), 3);
  EXPECT_EQ(readFile("a/b/c.dat"), "xyz");
  // Longer than one piece, so writeAll has to loop.
  std::string big(100000, 'q');
  EXPECT_EQ(OSSaveFile("a/big.dat", big.data(), int(big.size())), int(big.size()));
  EXPECT_EQ(readFile("a/big.dat"), big);
  EXPECT_TRUE(gReports.empty());
  writeFile("plain", "p");
  // "plain" is a file, so the open fails with ENOTDIR, not ENOENT, and no folders are made.
  EXPECT_EQ(OSSaveFile("plain/x.dat", "x", 1), -1);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0], "Save (plain/x.dat): Not a directory");
}

TEST_F(OsFileTest, CopyAndMoveCreateTheTargetFolder) {
  writeFile("src.txt", "hello");
  EXPECT_EQ(OSCopyFile("src.txt", "x/y/copy.txt"), 0);
  EXPECT_EQ(readFile("x/y/copy.txt"), "hello");
  EXPECT_EQ(OSMoveFile("x/y/copy.txt", "m/n/moved.txt"), 0);
  EXPECT_EQ(readFile("m/n/moved.txt"), "hello");
  EXPECT_EQ(OSFileExists("x/y/copy.txt"), 0);
  // Copying a file onto itself must not empty it.
  EXPECT_EQ(OSCopyFile("src.txt", "SRC.txt"), -1);
  EXPECT_EQ(readFile("src.txt"), "hello");
  EXPECT_EQ(OSMoveFile("none.txt", "q/r.txt"), -1);
  // The missing source must be noticed before the target folder is created.
  EXPECT_FALSE(std::filesystem::exists("q"));
  ASSERT_EQ(gReports.size(), 2u);
  EXPECT_EQ(gReports[0], "Copy (src.txt to SRC.txt): Invalid argument");
  EXPECT_EQ(gReports[1], "Move (none.txt to q/r.txt): No such file or directory");
}

TEST_F(OsFileTest, DeleteAnswersMissingFilesSilently) {
  EXPECT_EQ(OSDeleteFile("none.txt"), -1);
  // A missing folder is as silent as a missing file.
  EXPECT_EQ(OSDeleteFile("nofolder/none.txt"), -1);
  EXPECT_TRUE(gReports.empty());
  writeFile("full/f.txt", "f");
  std::filesystem::create_directory("empty");
  EXPECT_EQ(OSDeleteFile("empty"), 0);
  // rmdir refuses a folder that still has entries, and this failure is reported.
  EXPECT_EQ(OSDeleteFile("full"), -1);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0], "Delete (full): Directory not empty");
}

TEST_F(OsFileTest, SystemSlotsRunOut) {
  writeFile("f.txt", "0123456789");
  std::vector<int> slots;
  for (int i = 0; i < kSystemFileCount; ++i) slots.push_back(OSOpenRead("f.txt"));
  // Slots go out lowest first, so the last of 48 is 47.
  EXPECT_EQ(slots.back(), kSystemFileCount - 1);
  EXPECT_EQ(OSOpenRead("f.txt"), -2);
  EXPECT_EQ(OSOpenWrite("w.txt"), -1);
  // Fails like the line before but adds no report: the name of the error log is compared ignoring
  // case.
  EXPECT_EQ(OSOpenWrite("ERROR.LOG"), -1);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0], "OpenWrite (w.txt): too many files open");
  EXPECT_FALSE(std::filesystem::exists("w.txt"));
  // The same missing file gives -2 while the table is full and -1 once a slot is free, which shows
  // the order of the two checks.
  EXPECT_EQ(OSOpenRead("missing.txt"), -2);
  ASSERT_EQ(OSClose(slots[3]), 0);
  EXPECT_EQ(OSOpenRead("missing.txt"), -1);
  // The failed open before it must not have used up the freed slot 3.
  EXPECT_EQ(OSOpenRead("f.txt"), 3);
}

TEST_F(OsFileTest, SlotReadsSeeksAndWrites) {
  writeFile("f.txt", "0123456789");
  int s = OSOpenRead("f.txt");
  ASSERT_GE(s, 0);
  char buffer[16] = {};
  EXPECT_EQ(OSSize(s), 10);
  EXPECT_EQ(OSSeek(s, 4), 0);
  // Asks for 16 bytes from position 4 of 10 and gets the 6 that are left.
  EXPECT_EQ(OSRead(s, buffer, 16), 6);
  EXPECT_STREQ(buffer, "456789");
  EXPECT_EQ(OSTell(s), 10);
  char at[4] = {};
  EXPECT_EQ(OSReadAt(s, 2, at, 3), 3);
  EXPECT_STREQ(at, "234");
  EXPECT_EQ(OSReadAt(s, 9, at, 3), 1);
  EXPECT_EQ(OSReadAt(s, -1, at, 1), -2);
  // Still 10: the reads at a position have not moved the file position.
  EXPECT_EQ(OSTell(s), 10);
  // The slot was opened for reading only, so the system refuses the write.
  EXPECT_EQ(OSWrite(s, "x", 1), -1);
  EXPECT_EQ(gReports.back(), "Write: Bad file descriptor");
  EXPECT_EQ(OSClose(s), 0);
  EXPECT_EQ(OSRead(s, buffer, 1), -2);
  EXPECT_EQ(OSReadAt(s, 0, buffer, 1), -2);
  EXPECT_EQ(OSClose(s), -1);
  int w = OSOpenWrite("out/w.txt");
  ASSERT_GE(w, 0);
  EXPECT_EQ(OSWrite(w, "abc", 3), 3);
  EXPECT_EQ(OSClose(w), 0);
  EXPECT_EQ(readFile("out/w.txt"), "abc");
  // Opening for writing keeps the contents.
  w = OSOpenWrite("out/w.txt");
  EXPECT_EQ(OSSize(w), 3);
  // Written at position 0 over the "a"; "bc" stays.
  EXPECT_EQ(OSWrite(w, "X", 1), 1);
  OSClose(w);
  EXPECT_EQ(readFile("out/w.txt"), "Xbc");
  EXPECT_EQ(OSOpenRead("out"), -1);
}

TEST_F(OsFileTest, FileTimesHaveFourSecondResolution) {
  writeFile("a", "a");
  writeFile("b", "b");
  writeFile("c", "c");
  time_t base = 1700000000;  // a multiple of 4
  setMtime("a", base);
  // Two seconds more fall into the same four-second step as base, four seconds more into the next.
  setMtime("b", base + 2);
  setMtime("c", base + 4);
  EXPECT_NE(OSFileTime("a"), 0u);
  EXPECT_EQ(OSFileTime("a"), OSFileTime("b"));
  EXPECT_NE(OSFileTime("a"), OSFileTime("c"));
  EXPECT_EQ(OSFileTime("C"), OSFileTime("c"));
  EXPECT_EQ(OSFileTime("missing"), 0u);
  // 2023-11-14 22:13:20 UTC
  uint32_t packed = OSPackFileTime(base);
  // 43 is 2023 less 1980.
  EXPECT_EQ(packed >> 15, uint32_t((43 << 9) | (11 << 5) | 14));
  // The last 10 is 20 seconds halved. It is even, so the dropped bit loses nothing and the
  // unpacked time equals base exactly.
  EXPECT_EQ((packed & 0x7FFF) << 1, uint32_t((22 << 11) | (13 << 5) | 10) & ~1u);
  EXPECT_EQ(OSUnpackFileTime(packed), base);
  // 1970 lies before the first year that can be packed.
  EXPECT_EQ(OSPackFileTime(0), 0u);
  EXPECT_EQ(OSSetFileTime("b", OSFileTime("c")), 0);
  EXPECT_EQ(OSFileTime("b"), OSFileTime("c"));
  EXPECT_EQ(OSSetFileTime("missing", packed), -1);
}

TEST_F(OsFileTest, SearchesAreSortedAndIgnoreCase) {
  writeFile("s/b.ZIP", "");
  writeFile("s/A.zip", "");
  writeFile("s/c.txt", "");
  std::filesystem::create_directory("s/d.zip");
  char name[kMaxNameLength + 1];
  int directory = -1;
  int slot = OSFindFirst("S\\*.zip", name, &directory);
  ASSERT_GE(slot, 0);
  std::vector<std::string> found{name};
  EXPECT_EQ(directory, 0);
  while (OSFindNext(slot, name, &directory) == 0) found.push_back(name);
  // By plain byte order "A.zip" would also come first; the mask test is what "b.ZIP" checks, and
  // "c.txt" must be left out.
  EXPECT_EQ(found, (std::vector<std::string>{"A.zip", "b.ZIP", "d.zip"}));
  // Belongs to "d.zip", the last entry: the call that ended the loop left the outputs untouched.
  EXPECT_EQ(directory, kDirectoryFlag);
  EXPECT_EQ(OSFindNext(slot, name, &directory), -3);
  EXPECT_EQ(OSFindClose(slot), 0);
  EXPECT_EQ(OSFindClose(slot), -2);
  EXPECT_EQ(OSFindNext(kSearchCount, name, &directory), -1);
  EXPECT_EQ(OSFindFirst("s/*.jpg", name, &directory), -2);
  EXPECT_EQ(OSFindFirst("none/*.*", name, &directory), -2);
  // None of these is closed, so the table is full afterwards.
  for (int i = 0; i < kSearchCount; ++i) ASSERT_GE(OSFindFirst("s/*.*", name, &directory), 0);
  EXPECT_EQ(OSFindFirst("s/*.*", name, &directory), -1);
}

}  // namespace
}  // namespace host::os
