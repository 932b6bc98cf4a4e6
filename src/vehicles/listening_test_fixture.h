#pragma once
// An engine whose sound table starts empty and listens at the origin, for tests of
// what cars play.
#include "resources/resources_test_support.h"
#include "sound/sound_system.h"

class ListeningEngineTest : public res::test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    SoundSystem::instance().clearEntries();
    const float zero[3] = {0, 0, 0};
    SoundSystem::instance().setListener(zero, zero, zero, zero);
  }
  void TearDown() override {
    SoundSystem::instance().clearEntries();
    EngineTest::TearDown();
  }
};
