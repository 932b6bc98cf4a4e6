#pragma once
#include <gtest/gtest.h>

#include <string>

#include "host/gfx/system.h"
#include "host/gfx/test_hooks.h"

namespace host::gfx::test {

// A system object and a device over one profile; everything made must be released by
// the test, so that the device's own release answers 0.
class DeviceFixture : public ::testing::Test {
protected:
  void useProfile(const char* name) {
    tearDownDevice();
    setProfileSetting(name);
    system_ = create();
    ASSERT_NE(system_, nullptr);
    PresentParameters params;
    params.Windowed = 1;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    ASSERT_EQ(system_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING,
                                    &params, &device_),
              D3D_OK);
  }
  void SetUp() override { useProfile("sm2"); }
  void TearDown() override {
    tearDownDevice();
    setProfileSetting("");
    testHooks() = {};
  }
  void tearDownDevice() {
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u) << "resources left behind";
    }
    if (system_) {
      EXPECT_EQ(system_->Release(), 0u);
    }
    device_ = nullptr;
    system_ = nullptr;
  }
  // The last line of the device log, or "" when it is empty.
  std::string lastLog() const {
    const auto& lines = device_->log().lines();
    return lines.empty() ? std::string() : lines.back();
  }

  System* system_ = nullptr;
  Device* device_ = nullptr;
};

}  // namespace host::gfx::test
