/*
 * Runs the file API against real files in a temporary folder, with zip archives built on the spot.
 * The tests cover which source wins a load, how damaged or oversized data is refused, how handles
 * are reused and evicted, and what writing does to handles kept open. Many checks rely on exact
 * handle numbers or on the system layer's count of open files, so each test starts from fresh
 * tables. Loads are compared as text, with an error appearing as its code in angle brackets.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/archives.h"
#include "platform/endian.h"
#include "platform/flzd.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/zip_test_writer.h"
#include "testsupport/test_support.h"

namespace {

using crvn::test::writeZip;

class FileTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Both the packing in packed() and the unpacking in RLLoadFile come after this call.
    InitLZW();
    RLInitFileTables();
  }
  void TearDown() override {
    // Closes files that tests leave open, before the base class finishes with the folder.
    RLCloseFiles();
    TempFolderTest::TearDown();
  }
  // Loads into a new buffer; the text of the answer or "<code>".
  static std::string load(const char* path) {
    // Null asks RLLoadFile to allocate, so the buffer has to be freed here.
    void* buffer = nullptr;
    int size = RLLoadFile(path, &buffer);
    if (size < 0) return std::string("<").append(std::to_string(size)).append(">");
    std::string text(static_cast<char*>(buffer), size_t(size));
    std::free(buffer);
    return text;
  }
  static std::string numbered(int i) { return std::string("f").append(std::to_string(i)); }
  std::string packed(const std::string& text) {
    std::vector<char> block(text.size() + 1024);
    int n = LZW_pack(text.data(), int(text.size()), block.data(), int(block.size()), 11);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; a failed pack then
    // gives an empty text.
    EXPECT_GT(n, 0);
    return std::string(block.data(), size_t(n > 0 ? n : 0));
  }
};

TEST_F(FileTest, OverlayArchivesWinOverLooseFiles) {
  writeFile("data/cars.txt", "disk");
  writeFile("data/plain.txt", "plain disk");
  writeFile("database/x.txt", "database disk");
  // "base/x.txt" is a trap: cutting the plain prefix "data" off "database/x.txt" would leave
  // exactly this name and pick the wrong entry.
  ASSERT_TRUE(writeZip("data/overlay.zip", {{"cars.txt", "zip"}, {"base/x.txt", "wrong"}}));
  ASSERT_TRUE(writeZip("root.zip", {{"data/root.txt", "from the root"}}));
  RLInitArchives();
  EXPECT_EQ(load("data/cars.txt"), "zip");
  // A backslash and a leading "./" must lead to the same archive entry as the plain spelling.
  EXPECT_EQ(load("data\\cars.txt"), "zip");
  EXPECT_EQ(load("./data/cars.txt"), "zip");
  EXPECT_EQ(load("data/root.txt"), "from the root");
  EXPECT_EQ(load("data/plain.txt"), "plain disk");
  // The archive's folder matches only as a whole component.
  EXPECT_EQ(load("database/x.txt"), "database disk");
  // Names inside an archive compare exactly; the disk still ignores case.
  EXPECT_EQ(load("data/CARS.txt"), "disk");
  EXPECT_EQ(RLFileExists("data/root.txt"), 1);
  EXPECT_EQ(RLFileExists("data/cars.txt"), 1);
  EXPECT_EQ(RLFileExists("data/none.txt"), 0);
  EXPECT_EQ(load("data/none.txt"), "<-1>");
  void* none = nullptr;
  EXPECT_EQ(RLLoadFile(nullptr, &none), 0);
  EXPECT_EQ(none, nullptr);
  // Handle-based opens see the disk only.
  int h = RLOpenRead("data/cars.txt");
  char bytes[8] = {};
  // Eight bytes are asked for and four exist; the zeroed rest of the array ends the text.
  EXPECT_EQ(RLRead(h, bytes, 8), 4);
  EXPECT_STREQ(bytes, "disk");
}

TEST_F(FileTest, FirstArchiveInTheListWins) {
  ASSERT_TRUE(writeZip("b.zip", {{"same.txt", "b"}}));
  ASSERT_TRUE(writeZip("a.zip", {{"same.txt", "a"}, {"sub/deep.txt", "root a"}}));
  ASSERT_TRUE(writeZip("sub/a.zip", {{"deep.txt", "sub a"}, {"only.txt", "sub only"}}));
  ASSERT_TRUE(writeZip("sub/inner/z.zip", {{"z.txt", "z"}}));
  // Stays in the list of archives but must not stop the others from being searched.
  writeFile("broken.zip", "not an archive");
  RLInitArchives();
  EXPECT_EQ(overlayArchives().paths(),
            (std::vector<std::string>{"./a.zip", "./b.zip", "./broken.zip", "./sub/a.zip",
                                      "./sub/inner/z.zip"}));
  EXPECT_EQ(load("same.txt"), "a");
  // A folder's own archives come before its subfolders'.
  EXPECT_EQ(load("sub/deep.txt"), "root a");
  EXPECT_EQ(load("sub/only.txt"), "sub only");
  EXPECT_EQ(load("sub/inner/z.txt"), "z");
}

TEST_F(FileTest, CallerBuffersMustHoldTheFile) {
  writeFile("ten.txt", "0123456789");
  ASSERT_TRUE(writeZip("z/pack.zip", {{"five.txt", "01234"}}));
  RLInitArchives();
  char store[10];
  void* buffer = store;
  // An exact fit is accepted; the next call, one byte short, is refused.
  EXPECT_EQ(RLLoadFile("ten.txt", &buffer, 10), 10);
  EXPECT_EQ(buffer, static_cast<void*>(store));
  EXPECT_EQ(std::memcmp(store, "0123456789", 10), 0);
  EXPECT_EQ(RLLoadFile("ten.txt", &buffer, 9), kLoadTooLarge);
  EXPECT_EQ(RLLoadFile("z/five.txt", &buffer, 4), kLoadTooLarge);
  EXPECT_EQ(RLLoadFile("z/five.txt", &buffer, 5), 5);
  // The refused loads in between have not replaced the caller's pointer.
  EXPECT_EQ(buffer, static_cast<void*>(store));
}

// A central directory that claims sizes its entries cannot have: more than deflate
// can make of the compressed bytes, more than an int holds, and compressed bytes
// that the archive does not hold. Such an entry is damaged before any buffer is
// sized by it, a caller's buffer included.
TEST_F(FileTest, ImplausibleArchiveEntrySizesAreDamagedEntries) {
  // The order matters: the claims below are applied to the first three entries in turn, and ok.txt
  // keeps its true sizes. The 4000 equal characters deflate to very few bytes.
  ASSERT_TRUE(writeZip("z/a.zip", {{"big.txt", std::string(4000, 'x')},
                                   {"huge.txt", "h"},
                                   {"far.txt", "f"},
                                   {"ok.txt", "fine"}}));
  std::string zip = readFile("z/a.zip");
  struct Claim {
    uint32_t compressed;  // 0 keeps the written size
    uint32_t uncompressed;
  };
  // 256 MB from a few bytes; past INT_MAX; 1.8 GB from 2 MB the archive lacks.
  const Claim claims[] = {{0, 0x10000000u}, {0, 0x80000000u}, {2000000u, 0x70000000u}};
  size_t at = 0;
  for (const Claim& claim : claims) {
    // The signature of a central directory header in the zip format. Searching on from the last
    // hit reaches the next entry.
    at = zip.find("PK\x01\x02", at);
    ASSERT_NE(at, std::string::npos);
    auto* header = reinterpret_cast<uint8_t*>(&zip[at]);
    // In that header the compressed size lies at offset 20 and the uncompressed size at 24, both
    // little-endian.
    if (claim.compressed) WriteU32LE(header + 20, claim.compressed);
    WriteU32LE(header + 24, claim.uncompressed);
    at += 4;
  }
  writeFile("z/a.zip", zip);
  RLInitArchives();
  crvn::test::MessageCapture capture;
  char store[4096];
  for (const char* name : {"z/big.txt", "z/far.txt"}) {
    void* buffer = store;
    // big.txt claims far more than the 4096 bytes offered, yet the answer is -11 and not
    // kLoadTooLarge: the entry is judged before its size is compared with the buffer.
    EXPECT_EQ(RLLoadFile(name, &buffer, int(sizeof store)), -11) << name;
  }
  EXPECT_EQ(load("z/big.txt"), "<-11>");
  EXPECT_EQ(load("z/huge.txt"), "<-11>");
  // A damaged neighbour does not spoil the other entries of the archive.
  EXPECT_EQ(load("z/ok.txt"), "fine");
  // Two messages come from the loop and two from the loads of big.txt and huge.txt, so index 2
  // reports big.txt again.
  ASSERT_EQ(capture.messages.size(), 4u);
  EXPECT_EQ(capture.messages[0].text, "Read (big.txt in ./z/a.zip): damaged archive entry");
  EXPECT_EQ(capture.messages[1].text, "Read (far.txt in ./z/a.zip): damaged archive entry");
  EXPECT_EQ(capture.messages[3].text, "Read (huge.txt in ./z/a.zip): damaged archive entry");
}

TEST_F(FileTest, FlzdFilesUnpackIntoNewBuffersOnly) {
  std::string text;
  // Lines that repeat every seven steps give the packer something to shorten.
  for (int i = 0; i < 200; ++i) text += "wheel " + std::to_string(i % 7) + "\n";
  std::string block = packed(text);
  writeFile("class.bin", block);
  ASSERT_TRUE(writeZip("arc/a.zip", {{"class.bin", block}}));
  RLInitArchives();
  EXPECT_EQ(load("class.bin"), text);
  EXPECT_EQ(load("arc/class.bin"), text);
  // Large enough for the packed and the unpacked bytes together, so the refusal below cannot come
  // from lack of room.
  std::vector<char> store(block.size() + text.size());
  void* buffer = store.data();
  EXPECT_EQ(RLLoadFile("class.bin", &buffer, int(store.size())), kLoadPackedIntoGiven);
  EXPECT_EQ(buffer, static_cast<void*>(store.data()));
  // A damaged code stream, and a header claiming far more than a stream can hold.
  std::string damaged = block;
  // The header stays whole while the end of the stream is missing, so the failure shows only
  // during unpacking.
  damaged.resize(damaged.size() - 4);
  writeFile("damaged.bin", damaged);
  std::string huge = block;
  huge[11] = 0x40;
  writeFile("huge.bin", huge);
  EXPECT_EQ(load("damaged.bin"), "<-3>");
  EXPECT_EQ(load("huge.bin"), "<-3>");
}

// The semaphore slots still free, counted by taking them all.
int freeSemaphores() {
  std::vector<int> taken;
  for (int slot; (slot = RLSemCreate(0, 1, 0)) >= 0;) taken.push_back(slot);
  // Everything taken is given back, or the next count would come out too low.
  for (int slot : taken) RLSemDestroy(slot);
  return int(taken.size());
}

// Shutdown closes the files before the loader thread has stopped; the lock of the
// handle cache must outlive the loader, so closing the files leaves it.
TEST_F(FileTest, ClosingFilesKeepsTheLockUntilItIsFreed) {
  int before = freeSemaphores();
  RLCloseFiles();
  EXPECT_EQ(freeSemaphores(), before);
  RLFreeFileLock();
  // The lock occupies one semaphore slot, so freeing it gives back exactly one.
  EXPECT_EQ(freeSemaphores(), before + 1);
  // Creates the lock again, so that TearDown closes the files under it.
  RLInitFileTables();
}

TEST_F(FileTest, HandlesRunOutAndTheOldestFreeOneIsEvicted) {
  std::vector<int> handles;
  // One file more than there are handles: f0 to f31 for 31 slots.
  for (int i = 0; i <= kFileHandleCount; ++i) writeFile(numbered(i), std::to_string(i));
  for (int i = 0; i < kFileHandleCount; ++i) {
    handles.push_back(RLOpenRead(numbered(i).c_str()));
    ASSERT_NE(handles.back(), 0);
  }
  // With every handle in use nothing may be evicted, so the open fails.
  EXPECT_EQ(RLOpenRead("f31"), 0);
  // A closed read handle stays cached: the same path gets it back, at the start.
  char c = 0;
  ASSERT_EQ(RLRead(handles[5], &c, 1), 1);
  ASSERT_EQ(RLClose(handles[5]), 0);
  // The file is still open in the cache, but the closed handle must no longer reach it.
  EXPECT_EQ(RLRead(handles[5], &c, 1), -2);
  ASSERT_EQ(RLOpenRead("f5"), handles[5]);
  // The file holds a single byte that was already read, so this succeeds only if reopening went
  // back to the start.
  EXPECT_EQ(RLRead(handles[5], &c, 1), 1);
  EXPECT_EQ(c, '5');
  ASSERT_EQ(RLClose(handles[5]), 0);
  ASSERT_EQ(RLClose(handles[9]), 0);
  // f5 was opened after f9, so f9's handle goes first.
  EXPECT_EQ(RLOpenRead("f31"), handles[9]);
  // f30's own handle is in use and cannot be shared, so a second open needs another slot and
  // evicts f5.
  EXPECT_EQ(RLOpenRead("f30"), handles[5]);
  EXPECT_EQ(host::os::OSOpenFileCount(), kFileHandleCount);
  ASSERT_EQ(RLCloseNow(handles[0]), 0);
  ASSERT_EQ(RLCloseNow(handles[1]), 0);
  // RLCloseNow really closes the files, where RLClose left the count alone. It also makes room for
  // the two opens below.
  EXPECT_EQ(host::os::OSOpenFileCount(), kFileHandleCount - 2);
  // One path opened twice gets two handles.
  writeFile("twice", "t");
  int first = RLOpenRead("twice");
  int second = RLOpenRead("twice");
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_NE(first, second);
}

TEST_F(FileTest, WritesForgetCachedReadHandles) {
  writeFile("data/a.txt", "old");
  int h = RLOpenRead("data/a.txt");
  // Opened twice so that two handles of the path are left in the cache; the save has to close
  // both.
  int again = RLOpenRead("data/a.txt");
  ASSERT_EQ(RLFileSize(h), 3);
  RLClose(h);
  RLClose(again);
  ASSERT_EQ(RLSaveFile("data/a.txt", "newer", 5), 5);
  EXPECT_EQ(load("data/a.txt"), "newer");
  // The first handle stays in use, so the second round must take another slot. Had one old handle
  // survived the save, one of the rounds would report the old size 3.
  for (int i = 0; i < 2; ++i) {
    h = RLOpenRead("data/a.txt");
    EXPECT_EQ(RLFileSize(h), 5);
  }
  RLClose(h);
  int w = RLOpenWrite("data/a.txt");
  ASSERT_NE(w, 0);
  EXPECT_EQ(RLWrite(w, "w", 1), 1);
  EXPECT_EQ(RLClose(w), 0);
  // The five bytes of "newer" are gone, since opening for writing empties the file first.
  EXPECT_EQ(readFile("data/a.txt"), "w");
  int u = RLOpenUpdate("data/a.txt");
  // Goes to the end and answers the position before the move, which is 0 right after opening.
  EXPECT_EQ(RLSeek(u, 1, 0), 0);
  EXPECT_EQ(RLWrite(u, "x", 1), 1);
  RLClose(u);
  EXPECT_EQ(readFile("data/a.txt"), "wx");
  // Neither the file nor its folder exists yet; both are created.
  u = RLOpenUpdate("data/new/u.txt");
  ASSERT_NE(u, 0);
  RLClose(u);
  EXPECT_EQ(readFile("data/new/u.txt"), "");
}

TEST_F(FileTest, PositionedReadsKeepOneCachedHandleOpen) {
  writeFile("data/p.bin", "0123456789");
  int h = RLOpenRead("data/p.bin");
  char c = 0;
  ASSERT_EQ(RLRead(h, &c, 1), 1);
  int before = host::os::OSOpenFileCount();
  char buffer[8] = {};
  // The handle in use is left alone and keeps its position; the positioned reads share
  // one handle of their own, opened once.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RLReadAt("data\\p.bin", 6, buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(host::os::OSOpenFileCount(), before + 1);
  // The handle had read one byte before the positioned reads and goes on with the second.
  EXPECT_EQ(RLRead(h, &c, 1), 1);
  EXPECT_EQ(c, '1');
  RLClose(h);
  EXPECT_EQ(RLCachedFileSize("data/p.bin"), 10);
  // An offset past the end is not an error: it reads nothing.
  EXPECT_EQ(RLReadAt("data/p.bin", 12, buffer, 1), 0);
  // A write closes the kept handle: the new contents and size are read.
  ASSERT_EQ(RLSaveFile("data/p.bin", "ab", 2), 2);
  EXPECT_EQ(RLCachedFileSize("data/p.bin"), 2);
  EXPECT_EQ(RLReadAt("data/p.bin", 1, buffer, 8), 1);
  EXPECT_EQ(buffer[0], 'b');
  before = host::os::OSOpenFileCount();
  RLCloseCached("data/p.bin");
  // After the save only one handle of the path was opened again, so exactly one closes here.
  EXPECT_EQ(host::os::OSOpenFileCount(), before - 1);
  EXPECT_EQ(RLReadAt("missing.bin", 0, buffer, 1), -1);
  EXPECT_EQ(RLCachedFileSize("missing.bin"), -1);
  EXPECT_EQ(RLReadAt("", 0, buffer, 1), -1);
}

TEST_F(FileTest, SeeksAndBadHandles) {
  writeFile("f.txt", "0123456789");
  int h = RLOpenRead("f.txt");
  char c;
  EXPECT_EQ(RLSeek(h, 0, 4), 0);
  // From 4, two bytes on: answers 4 and stands at 6, so the read gives '6' and leaves position 7.
  EXPECT_EQ(RLSeek(h, 2, 2), 4);
  EXPECT_EQ(RLRead(h, &c, 1), 1);
  EXPECT_EQ(c, '6');
  // One byte before the end is position 9; the answer is the 7 reached by the last read.
  EXPECT_EQ(RLSeek(h, 1, -1), 7);
  EXPECT_EQ(RLRead(h, &c, 1), 1);
  EXPECT_EQ(c, '9');
  EXPECT_EQ(RLSeek(h, 3, 0), -1);
  // The last value is the number after h, which lies within the range but was never opened; the
  // others are outside it.
  for (int bad : {0, -1, kFileHandleCount + 1, h % kFileHandleCount + 1}) {
    EXPECT_EQ(RLSeek(bad, 0, 0), -1);
    EXPECT_EQ(RLFileSize(bad), -1);
    EXPECT_EQ(RLRead(bad, &c, 1), -2);
    EXPECT_EQ(RLWrite(bad, &c, 1), -1);
    EXPECT_EQ(RLClose(bad), -1);
  }
  EXPECT_EQ(RLOpenRead(""), 0);
  // One character more than a path may have.
  EXPECT_EQ(RLOpenRead(std::string(256, 'a').c_str()), 0);
}

TEST_F(FileTest, SavesCopiesAndMovesCreateFolders) {
  ASSERT_EQ(RLSaveFile("a/b/c.dat", "abc", 3), 3);
  EXPECT_EQ(readFile("a/b/c.dat"), "abc");
  EXPECT_EQ(RLCopyFile("a/b/c.dat", "x\\y\\copy.dat"), 0);
  EXPECT_EQ(readFile("x/y/copy.dat"), "abc");
  EXPECT_EQ(RLMoveFile("a/b/c.dat", "m/n/moved.dat"), 0);
  EXPECT_EQ(readFile("m/n/moved.dat"), "abc");
  EXPECT_EQ(RLFileExists("a/b/c.dat"), 0);
  // Mixed case reaches the existing folder instead of making a second one.
  EXPECT_EQ(RLSaveFile("M/N/Other.dat", "o", 1), 1);
  EXPECT_EQ(readFile("m/n/Other.dat"), "o");
  EXPECT_FALSE(std::filesystem::exists("M"));
  // The archives compare names exactly and hold no such entry, so this is the disk lookup ignoring
  // case.
  EXPECT_EQ(load("M\\n\\MOVED.DAT"), "abc");
  EXPECT_EQ(WriteRawFile("raw.bin", "rw", 2), 0);
  EXPECT_EQ(readFile("raw.bin"), "rw");
  // Unlike RLSaveFile above, this call makes no folders.
  EXPECT_EQ(WriteRawFile("nofolder/raw.bin", "rw", 2), -1);
}

TEST_F(FileTest, DeletingAMissingFileIsSilent) {
  crvn::test::MessageCapture capture;
  EXPECT_EQ(RLDeleteFile("none.txt"), -1);
  EXPECT_EQ(RLDeleteFile("no/such/none.txt"), -1);
  EXPECT_TRUE(capture.messages.empty());
  writeFile("full/f", "f");
  // A folder that still holds a file cannot be deleted and is reported, unlike a missing file.
  EXPECT_EQ(RLDeleteFile("full"), -1);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].level, kLevelWarning);
  EXPECT_EQ(capture.messages[0].text, "Delete (full): Directory not empty");
  EXPECT_EQ(RLDeleteFile("FULL/F"), 0);
  // Once its file is gone, the same call removes the folder.
  EXPECT_EQ(RLDeleteFile("full"), 0);
}

TEST_F(FileTest, FileTimesTwoAndFourSecondsApart) {
  writeFile("src.java", "s");
  writeFile("two.class", "c");
  writeFile("four.class", "c");
  uint32_t base = host::os::OSPackFileTime(1700000000);
  ASSERT_EQ(RLSetFileTime("src.java", base), 0);
  // Counts from the time that base unpacks to rather than from 1700000000, since packing may have
  // rounded it.
  int64_t seconds = host::os::OSUnpackFileTime(base);
  // UTIME_OMIT leaves the access time alone; the second element sets the modification time.
  timespec two[2] = {{0, UTIME_OMIT}, {time_t(seconds + 2), 0}};
  timespec four[2] = {{0, UTIME_OMIT}, {time_t(seconds + 4), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "two.class", two, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, "four.class", four, 0), 0);
  EXPECT_EQ(RLGetFileTime("src.java"), base);
  // Two seconds vanish in the packed form, so such a file counts as equally old; four seconds
  // show.
  EXPECT_EQ(RLGetFileTime("two.class"), base);
  EXPECT_NE(RLGetFileTime("four.class"), base);
  EXPECT_EQ(RLGetFileTime("none"), 0u);
}

TEST_F(FileTest, ListingsAreSortedIgnoringCase) {
  writeFile("d/beta.txt", "");
  writeFile("d/Alpha.txt", "");
  writeFile("d/gamma/x.txt", "");
  char name[256];
  int directory = -1;
  int listing = RLOpenDir("d\\*.*", name, &directory);
  ASSERT_GE(listing, 0);
  // The first entry was already handed out by RLOpenDir, so the loop starts with the second.
  std::vector<std::string> names{name};
  std::vector<int> flags{directory};
  while (RLNextDirEntry(listing, name, &directory) == 0) {
    names.push_back(name);
    flags.push_back(directory);
  }
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Alpha.txt", "beta.txt", "gamma"}));
  EXPECT_EQ(flags, (std::vector<int>{kDirectoryFlag, kDirectoryFlag, 0, 0, kDirectoryFlag}));
  EXPECT_EQ(RLCloseDir(listing), 0);
  // A listing number is good for one close; after that it answers as unused.
  EXPECT_EQ(RLCloseDir(listing), -1);
  EXPECT_EQ(RLNextDirEntry(listing, name, &directory), -1);
  EXPECT_EQ(RLOpenDir("d/*.jpg", name, &directory), -2);
  // All 32 can be opened, which also shows that the closed listing and the search without a match
  // left no slot taken.
  for (int i = 0; i < kListingCount; ++i) ASSERT_GE(RLOpenDir("d/*.*", name, &directory), 0);
  EXPECT_EQ(RLOpenDir("d/*.*", name, &directory), -1);
}

TEST_F(FileTest, FindFilesWalksFoldersDepthFirst) {
  writeFile("t/b.java", "");
  writeFile("t/a.java", "");
  writeFile("t/a.class", "");
  writeFile("t/sub/c.JAVA", "");
  writeFile("t/sub/deeper/d.java", "");
  writeFile("t/zz/e.java", "");
  // A folder whose name matches the pattern must not be listed as a file.
  std::filesystem::create_directory("t/dir.java");
  const char* patterns[] = {"/*.java"};
  std::vector<std::string> found;
  int count = 0;
  int bytes = RLFindFiles("t/", &found, &count, patterns, 1);
  std::vector<std::string> expected{"t/a.java", "t/b.java", "t/sub/c.JAVA",
                                    "t/sub/deeper/d.java", "t/zz/e.java"};
  EXPECT_EQ(found, expected);
  EXPECT_EQ(count, 5);
  int expectedBytes = 0;
  for (auto& p : expected) expectedBytes += int(p.size()) + 1;
  EXPECT_EQ(bytes, expectedBytes);
  // Without outputs the byte count stays the same, so a caller can ask for the size alone. The
  // missing "/" after the folder makes no difference either.
  EXPECT_EQ(RLFindFiles("t", nullptr, nullptr, patterns, 1), expectedBytes);
}

TEST(WorkingFolderPath, OnlyRelativePathsWithoutParentStepsOrControlsPass) {
  struct Case {
    std::string path;
    bool passes;
  };
  // The passing cases lie just inside the limits: dots as part of longer names and 255 characters.
  // Among the failing ones are ".." at the start, in the middle and at the end, a drive letter
  // without a separator, and 256 characters.
  const Case cases[] = {
      {"save/a.dat", true},   {"a\\b.rpk", true},     {"..x/y..", true},       {std::string(255, 'a'), true},
      {"", false},            {"../x.rpk", false},      {"a/../b", false},       {"a\\..", false},
      {"/abs.rpk", false},    {"\\abs.rpk", false},   {"C:x.rpk", false},      {"a\nb.rpk", false},
      {"a\x7f", false},      {std::string(256, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(RLIsWorkingFolderPath(c.path.c_str()), c.passes) << c.path;
  EXPECT_FALSE(RLIsWorkingFolderPath(nullptr));
}

}  // namespace
