#include "sound/track_change.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A sound thread telling of tracks while the main thread takes them: each take sees
// a whole name, and the last one told is taken once.
TEST(TrackChange, AnotherThreadsNamesArriveWholeAndOnce) {
  std::optional<std::string> name;
  sound::takeTrackChange(name);
  std::atomic<bool> done{false};
  std::thread music([&] {
    for (int i = 0; i < 2000; ++i) sound::notifyTrackChange(i % 2 ? "music/long track name.ogg" : "b");
    sound::notifyTrackChange("last");
    done = true;
  });
  while (!done) {
    if (sound::takeTrackChange(name)) {
      EXPECT_TRUE(*name == "b" || *name == "music/long track name.ogg" || *name == "last") << *name;
    }
  }
  music.join();
  if (sound::takeTrackChange(name)) {
    EXPECT_EQ(name, "last");
  }
  EXPECT_FALSE(sound::takeTrackChange(name));
  sound::notifyTrackChange(nullptr);
  ASSERT_TRUE(sound::takeTrackChange(name));
  EXPECT_FALSE(name.has_value());
}

}  // namespace
