/*
 * Loads sample vehicle definitions and compares their dumps with stored text. The fixture first
 * writes a sound pack on top of the physics test world, then the test builds an object of the
 * right kind for each sample, loads it and compares the whole dump at once.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "physics/physics_test_support.h"
#include "tools/rpk/manifest.h"
#include "tools/rpk/pack_writer.h"
#include "vehicles/car_type.h"
#include "vehicles/type_dump.h"

namespace {

// Binary mode keeps line ends as they are stored. A file that cannot be opened gives an empty
// string.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A "sound.rpk" with a sound node at every local id that the defaults name.
class SampleTypes : public physics::test::WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    std::string manifest;
    for (int id : {2, 3, 7, 9, 10, 11, 13, 20, 21, 23, 24, 25, 26, 27})
      manifest += "node " + std::to_string(id) + " type=RESOURCE_SOUND\n> sourcefile s" + std::to_string(id) + ".wav\n";
    rpk::PackWriter writer;
    std::string error;
    // An ASSERT here ends the set-up, and the streamed error tells which step of building the pack
    // failed.
    ASSERT_TRUE(rpk::compileManifest(manifest, ".", writer, &error)) << error;
    ASSERT_TRUE(writer.writeFile("sound.rpk", &error)) << error;
  }
};

// The sample car and parts against the text cfgdump gave when they were written.
TEST_F(SampleTypes, MatchTheirDumps) {
  struct Sample {
    const char* file;
    bool isPart;
    const char* golden;
  };
  for (Sample s : {Sample{"cars/coupe.cfg", false, "coupe.txt"}, {"parts/wheel.cfg", true, "wheel.txt"},
                   {"parts/bonnet.cfg", true, "bonnet.txt"}, {"parts/lamp.cfg", true, "lamp.txt"}}) {
    SCOPED_TRACE(s.file);
    // The kind has to be settled before loading, because dumpVehicleType tells a car from a part
    // by the dynamic type.
    std::unique_ptr<part> type;
    if (s.isPart)
      type = std::make_unique<part>();
    else
      type = std::make_unique<car>();
    type->configName = std::string(CRVN_SAMPLE_DIR) + "/" + s.file;
    type->loadType();
    std::string golden = readText(std::string(CRVN_VEHICLES_TESTDATA) + "/" + s.golden);
    // A missing expected file shows up here instead of as a difference in every line.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(dumpVehicleType(*type), golden);
  }
}

}  // namespace
