#pragma once
#include <string>
#include <vector>

#include "resources/resource_engine.h"
#include "testsupport/test_support.h"
#include "tools/rpk/manifest.h"
#include "tools/rpk/pack_writer.h"

namespace res::test {

// A temporary working folder with an initialised engine; packs are written into
// the folder from manifests or writers.
class EngineTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    engine.init();
  }
  void TearDown() override {
    engine.shutdown();
    TempFolderTest::TearDown();
  }

  std::vector<uint8_t> build(const std::string& manifest, rpk::Layout* layout = nullptr, bool broken = false) {
    rpk::PackWriter writer;
    std::string error;
    EXPECT_TRUE(rpk::compileManifest(manifest, ".", writer, &error)) << error;
    writer.allowBroken(broken);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writer.build(bytes, &error, layout)) << error;
    return bytes;
  }
  void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
  }
  void writePack(const std::string& path, const std::string& manifest, bool broken = false) {
    writeBytes(path, build(manifest, nullptr, broken));
  }

  ResourceEngine engine;
};

}  // namespace res::test
