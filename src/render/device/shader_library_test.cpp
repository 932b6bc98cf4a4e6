/*
 * Tests the shader library through a real shader.dat in a temporary folder: good files are packed,
 * written, loaded and searched, and damaged ones must leave just the records before the damage.
 * The fixture collects the debugger output, so a case can also check whether a load reported an
 * error or stayed silent. The library is shared by the whole process, so the fixture empties it
 * after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/os/debug_output.h"
#include "platform/endian.h"
#include "platform/file.h"
#include "platform/flzd.h"
#include "render/device/shader_library.h"
#include "testsupport/test_support.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace {

using Sources = std::vector<shaderlib::Source>;
constexpr const char* kInvalid = "Error: Invalid ShaderLib file!";

class ShaderLibraryTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Comes before the first packing or unpacking of a test.
    InitLZW();
    previous_ = host::os::setDebugOutputObserver(
        [this](const std::string&, const std::string& text) { lines.push_back(text); });
  }
  void TearDown() override {
    // The observer captures this fixture, so it has to go before the fixture does.
    host::os::setDebugOutputObserver(previous_);
    FreeShaderLib();
    TempFolderTest::TearDown();
  }
  // Through the file layer, which keeps its handle cache valid.
  void write(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(RLSaveFile("shader.dat", bytes.data(), int(bytes.size())), int(bytes.size()));
  }
  // The unpacked data packed as shader.dat.
  void writePacked(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> packed(data.size() * 2 + 64);
    int size = LZW_pack(data.data(), int(data.size()), packed.data(), int(packed.size()), 12);
    ASSERT_GT(size, 0);
    packed.resize(size_t(size));
    write(packed);
  }
  // The marker keeps a missing name apart from a source whose text is empty.
  std::string source(const char* name) {
    int length = -1;
    const char* text = FindShaderSource(name, &length);
    return text ? std::string(text, size_t(length)) : "<none>";
  }
  std::vector<std::string> lines;

private:
  host::os::DebugOutputObserver previous_;
};

TEST_F(ShaderLibraryTest, SourcesAreFoundByNameIgnoringCaseNewestFirst) {
  write(shaderlib::packLibrary({{"blur.psh", "ps_2_0\n"}, {"Blur.vsh", "vs_2_0\n"}, {"BLUR.psh", "ps_1_4\n"}}));
  LoadShaderLib();
  EXPECT_EQ(shaderLibrary().size(), 3u);
  EXPECT_EQ(source("BLUR.PSH"), "ps_1_4\n") << "the later record wins";
  EXPECT_EQ(source("blur.vsh"), "vs_2_0\n");
  EXPECT_EQ(source("blur.fx"), "<none>");
  // Starting from -1 shows that a failed lookup writes the 0 itself.
  int length = -1;
  EXPECT_EQ(FindShaderSource("missing", &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(lines.empty());
  FreeShaderLib();
  EXPECT_EQ(source("blur.vsh"), "<none>");
}

TEST_F(ShaderLibraryTest, DamagedFilesAreRefusedOrCutShort) {
  std::vector<uint8_t> good = shaderlib::libraryData({{"a.vsh", "one"}, {"b.psh", "two"}});
  std::vector<uint8_t> lowerTag = good;
  lowerTag[0] = 'i', lowerTag[1] = 's', lowerTag[2] = 'h', lowerTag[3] = 'd';
  std::vector<uint8_t> badTag = good;
  badTag[0] = 'X';
  // One byte short: the last length still says 3 but only 2 bytes follow, so only the first record
  // stays.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> noZero = good;
  noZero.resize(noZero.size() + 3, 'n');  // a last name without its zero byte
  std::vector<uint8_t> wrapping = good;
  const uint8_t huge[] = {'c', 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x'};  // 4 GiB - 1 past a few bytes
  // The good data is 30 bytes, so this text starts at 36. In 32 bits 36 + 0xFFFFFFFF wraps to 35,
  // which lies inside the 37 bytes and would pass; in 64 bits the length is compared with the 1
  // byte left and refused.
  wrapping.insert(wrapping.end(), std::begin(huge), std::end(huge));
  const struct {
    const char* name;
    const std::vector<uint8_t>* data;
    size_t records;
    bool message;
  } rows[] = {
      {"ishd in lower case", &lowerTag, 2, false}, {"another tag", &badTag, 0, true},
      {"a truncated last text", &truncated, 1, true}, {"a name without its zero", &noZero, 2, true},
      {"a length wrapping 32 bits", &wrapping, 2, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    lines.clear();
    writePacked(*row.data);
    LoadShaderLib();
    EXPECT_EQ(shaderLibrary().size(), row.records);
    EXPECT_EQ(lines, row.message ? std::vector<std::string>{kInvalid} : std::vector<std::string>{});
  }
  // The last row's load kept its two good records, so the failing loads below also show that old
  // records are dropped.
  EXPECT_EQ(source("a.vsh"), "one");

  // Missing, not FLZD, or unpacking to more than the cap: silently empty.
  lines.clear();
  RLDeleteFile("shader.dat");
  LoadShaderLib();
  EXPECT_EQ(shaderLibrary().size(), 0u);
  // Valid library data, but written without packing.
  write(good);
  LoadShaderLib();
  EXPECT_EQ(shaderLibrary().size(), 0u);
  std::vector<uint8_t> tooLarge{'F', 'L', 'Z', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 12};
  WriteU32LE(&tooLarge[4], 4);
  // An announced unpacked size one byte over the cap.
  WriteU32LE(&tooLarge[8], uint32_t(ShaderLibrary::kMostUnpackedBytes + 1));
  write(tooLarge);
  LoadShaderLib();
  EXPECT_EQ(shaderLibrary().size(), 0u);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
