/*
 * Runs a music set over a temporary folder with a test clock, so that both the track list and the
 * starting track are known. The tests compare returned indexes with the track names announced
 * through the track-change channel, which shows whether a call really started something.
 */
#include "sound/music_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sound/track_change.h"
#include "testsupport/test_support.h"

namespace {

class Music : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (const char* file : {"m/b.wav", "m/a.ogg", "m/c.mp3", "m/notes.txt", "m/sub/d.ogg"}) writeFile(file, "x");
    clock.advanceMs(1);  // the starting track: 1 modulo 4
    // The pending track name lives outside the set, so one left by an earlier test is taken away
    // first.
    drop();
  }
  // The name of the track that started since the last ask, "-" for none.
  static std::string started() {
    std::optional<std::string> name;
    return sound::takeTrackChange(name) ? name.value_or("") : "-";
  }
  static void drop() { started(); }
  crvn::test::ScopedTestClock clock;
};

TEST_F(Music, TracksPlayInTheirFolderOrder) {
  MusicSet set("m");
  // Patterns are searched in turn within a folder, so the .mp3 comes before the .wav despite its
  // later name; notes.txt matches none.
  EXPECT_EQ(set.tracks(), (std::vector<std::string>{"m/a.ogg", "m/c.mp3", "m/b.wav", "m/sub/d.ogg"}));
  EXPECT_EQ(set.track(), 1);
  EXPECT_EQ(set.mode(), MusicSet::kRandom);
  EXPECT_FALSE(set.playing());
  EXPECT_EQ(set.play(), 1);
  EXPECT_TRUE(set.playing());
  EXPECT_EQ(started(), "m/c.mp3");
  EXPECT_EQ(set.prev(), 0);
  // 0 - 1 gives -1, which play() turns into 4 - 1 = 3.
  EXPECT_EQ(set.prev(), 3) << "wraps to the last";
  EXPECT_EQ(set.next(), 0) << "and back to the first";
  EXPECT_EQ(set.setTrack(4), 0) << "the count plays the first";
  EXPECT_EQ(set.setTrack(5), -1);
  EXPECT_EQ(set.findTrack("sub/"), 3);
  EXPECT_EQ(started(), "m/sub/d.ogg");
  EXPECT_EQ(set.findTrack("nowhere"), 4) << "the count, nothing changed";
  EXPECT_EQ(set.track(), 3);
  EXPECT_EQ(started(), "-");
}

TEST_F(Music, SilenceStopsAndRisingFromItPlays) {
  MusicSet set("m");
  set.play();
  drop();
  EXPECT_EQ(set.setVolume(0.005f), 1.0f);
  EXPECT_FALSE(set.playing());
  EXPECT_EQ(set.volume(), 0.0f);
  EXPECT_EQ(set.play(), -1);
  EXPECT_EQ(set.setTrack(0), -1);
  EXPECT_EQ(set.setVolume(0.5f), 0.0f);
  EXPECT_TRUE(set.playing());
  // Track 1 is still the current one, since silencing does not touch the index.
  EXPECT_EQ(started(), "m/c.mp3");
  EXPECT_EQ(set.setVolume(0.7f), 0.5f);
  EXPECT_EQ(started(), "-") << "playing already";
  MusicSet empty("none");
  EXPECT_TRUE(empty.tracks().empty());
  EXPECT_EQ(empty.play(), -1);
  EXPECT_EQ(empty.findTrack("a"), -1);
}

}  // namespace
