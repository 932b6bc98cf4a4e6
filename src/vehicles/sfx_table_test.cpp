/*
 * Checks which layers of a sound table play at a given value, and how loud and at what frequency.
 * The fixture turns plain layer records into a table with freshly registered sound nodes, plays it
 * once and finds the outcome among the sound system's entries. The single test runs a list of
 * named cases through that helper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "resources/node_creation.h"
#include "sound/sound_system.h"
#include "vehicles/listening_test_fixture.h"
#include "vehicles/vehicle_records.h"

namespace {

// The field order matters, as the cases below fill it with plain brace lists.
struct Layer {
  float low, high;
  float volumeLow, volumeHigh;
  float pitchLow, pitchHigh;
  // False leaves the table entry without a node, which is how a case makes a gap in the table.
  bool sound = true;
};

// What one layer played: its volume and frequency factor, or nothing.
struct Played {
  bool plays;
  float volume = 0;
  float frequency = 0;
};

class Layered : public ListeningEngineTest {
protected:
  // Plays a table of the layers (scale 2, so h is twice the value) and answers what
  // each layer played.
  std::vector<Played> play(const std::vector<Layer>& layers, float h, const Vec3* position = nullptr) {
    // Clears what an earlier case started, so that the search below finds the sounds of this call.
    SoundSystem::instance().clearEntries();
    SfxTable table;
    table.scale = 2.0f;
    table.count = int32_t(layers.size());
    std::vector<res::ResourceId> ids;
    for (size_t i = 0; i < layers.size(); ++i) {
      auto* node = static_cast<res::SoundNode*>(res::registerDynamic(nullptr, res::RESOURCE_SOUND, 0));
      // Marking the node loaded and giving it a sample lets it play without a sound file.
      node->setLoaded(1);
      res::test::giveSample(*node);
      // The id is kept for a layer without a sound as well, so results and layers stay matched by
      // index.
      ids.push_back(node->id());
      const Layer& l = layers[i];
      EngineSoundEntry& e = table.entries[i];
      if (l.sound) e.sound.setNode(node);
      e.low = l.low;
      e.high = l.high;
      e.volumeLow = l.volumeLow;
      e.volumeHigh = l.volumeHigh;
      e.pitchLow = l.pitchLow;
      e.pitchHigh = l.pitchHigh;
    }
    // The table multiplies by its scale again, so an h of 2750 goes in as 1375 and is compared
    // with the bounds as 2750.
    table.play(nullptr, h / table.scale, 1.0f, 0, position, 4, 0, nullptr, nullptr, 1.0f);
    std::vector<Played> out;
    for (res::ResourceId id : ids) {
      Played p{false};
      for (int i = 0; i < SoundSystem::kEntryCount; ++i) {
        const SoundSystem::SoundEntry& e = SoundSystem::instance().entry(i);
        // No owner is passed to play, and the entry is recognised by the id of the layer's sound
        // node.
        if (e.playing && e.ownerKey == id) p = {true, e.start.volume, e.start.frequency};
      }
      out.push_back(p);
    }
    return out;
  }
};

// At 2750 the overlap 2500..3000 is half crossed, so both layers weigh ease(0.5) = 0.5. At 2500
// the upper layer weighs ease(0) = 0 and does not start, while the lower one still has ease(1) =
// 1. Bounds that merely touch at 3000 are no overlap, since the comparison of the ends is strict,
// and both layers keep weight 1.
TEST_F(Layered, TheValuePicksAndCrossFadesTheLayers) {
  // The one case with a position; the others pass null and skip the audibility test.
  const Vec3 farAway{500, 0, 0};
  struct Case {
    const char* name;
    std::vector<Layer> layers;
    float h;
    std::vector<Played> expected;
    const Vec3* position = nullptr;
  } cases[] = {
      {"overlapping neighbours at the middle of the overlap",
       {{0, 3000, 1, 1, 1, 1}, {2500, 6000, 1, 1, 1, 1}},
       2750,
       {{true, 0.5f, 1}, {true, 0.5f, 1}}},
      {"volume and pitch between the ends", {{0, 1000, 0, 1, 1, 2}}, 250, {{true, 0.25f, 1.25f}}},
      {"outside every range", {{0, 3000, 1, 1, 1, 1}}, 4000, {{false}}},
      {"equal ends play at their low end", {{1000, 1000, 0.8f, 0.2f, 1.5f, 3}}, 1000, {{true, 0.8f, 1.5f}}},
      {"a first empty layer ends the walk",
       {{0, 3000, 1, 1, 1, 1, false}, {0, 3000, 1, 1, 1, 1}},
       1000,
       {{false}, {false}}},
      {"an empty next layer is no neighbour",
       {{0, 3000, 1, 1, 1, 1}, {2500, 6000, 1, 1, 1, 1, false}},
       2750,
       {{true, 1, 1}, {false}}},
      {"a zero-width overlap weighs 1",
       {{0, 3000, 1, 1, 1, 1}, {3000, 6000, 1, 1, 1, 1}},
       3000,
       {{true, 1, 1}, {true, 1, 1}}},
      {"an overlap's start weighs 0", {{0, 3000, 1, 1, 1, 1}, {2500, 6000, 1, 1, 1, 1}}, 2500,
       {{true, 1, 1}, {false}}},
      {"out of hearing", {{0, 3000, 1, 1, 1, 1}}, 1000, {{false}}, &farAway},
  };
  for (const Case& c : cases) {
    const std::vector<Played> got = play(c.layers, c.h, c.position);
    // Ends the test on a mismatch, because the loop below indexes both lists.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].plays, c.expected[i].plays) << c.name << " layer " << i;
      // The numbers mean something only when the layer was expected to play and did; a
      // disagreement is already reported above.
      if (!got[i].plays || !c.expected[i].plays) continue;
      EXPECT_FLOAT_EQ(got[i].volume, c.expected[i].volume) << c.name << " layer " << i;
      EXPECT_FLOAT_EQ(got[i].frequency, c.expected[i].frequency) << c.name << " layer " << i;
      // Equal ends would give 0 / 0 if the place between them were computed without a check.
      EXPECT_FALSE(std::isnan(got[i].volume) || std::isnan(got[i].frequency)) << c.name;
    }
  }
}

}  // namespace
