#pragma once
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/resource_engine.h"
#include "resources/sound_node.h"
#include "testsupport/test_support.h"
#include "tools/rpk/manifest.h"
#include "tools/rpk/pack_writer.h"

namespace res::test {

// Packs written into the working folder from manifests or writers.
struct PackFiles {
  static std::vector<uint8_t> build(const std::string& manifest, rpk::Layout* layout = nullptr, bool broken = false) {
    rpk::PackWriter writer;
    std::string error;
    EXPECT_TRUE(rpk::compileManifest(manifest, ".", writer, &error)) << error;
    writer.allowBroken(broken);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writer.build(bytes, &error, layout)) << error;
    return bytes;
  }
  // Through the file API, so that its cache of open files forgets the old file.
  static void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(RLSaveFile(path.c_str(), bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  }
  static void writePack(const std::string& path, const std::string& manifest, bool broken = false) {
    writeBytes(path, build(manifest, nullptr, broken));
  }
};

// A temporary working folder with the file tables and an initialised engine.
class EngineTest : public crvn::test::TempFolderTest, protected PackFiles {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    RLInitFileTables();
    engine.init();
  }
  void TearDown() override {
    engine.shutdown();
    RLCloseFiles();
    TempFolderTest::TearDown();
  }

  ResourceEngine engine;
};

// Gives a sound node a built sample with a sound of the sound system, as its text and
// file would.
inline SfxResource& giveSample(SoundNode& node, float volume = 1.0f, int32_t priority = 1,
                               float maxDistance = 1000.0f) {
  auto sample = std::make_unique<SfxResource>();
  sample->build();
  sample->sound = SoundSystem::instance().createSoundFromMemory("RIFF", 4, 0, 5.0f, maxDistance, "test.wav");
  sample->volume = volume;
  sample->priority = priority;
  sample->maxDistance = maxDistance;
  node.part().soundKind = CRT_SFX;
  node.part().sfx = std::move(sample);
  return *node.part().sfx;
}

}  // namespace res::test
