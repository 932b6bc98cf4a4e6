/*
 * Checks the vehicle frame codec by encoding frames, reading them back from memory and comparing
 * both sizes and values. Most tests start from a frame at rest, whose size is known, and change
 * only the fields they are about. Others patch the encoded bytes directly, relying on the wheels
 * being the last thing in a frame, or build an old frame by hand. One test also checks that
 * writing to a data file allocates nothing.
 */
#include "game/vehicle_replay_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "script/natives/resource_data_file.h"
#include "testsupport/allocation_counter.h"

namespace {

// Velocities, analog values and controls stay zero, so the encoder leaves them all out. The
// rotation has unit length (0.36 + 0.64 = 1).
VehicleReplayFrame atRest(int wheels) {
  VehicleReplayFrame f;
  f.time = 1.5f;
  f.position = {1, 2, 3};
  f.rotation = {0, 0, 0.6f, 0.8f};
  f.state = 0xDEADBEEF;
  f.wheelCount = uint8_t(wheels);
  return f;
}

std::vector<uint8_t> encoded(const VehicleReplayFrame& f) {
  VehicleFrameBytes bytes;
  return {bytes, bytes + encodeVehicleFrame(f, bytes)};
}

// Reading must use up exactly the bytes written; a field that one side handles and the other does
// not would show here even if the values happened to agree.
VehicleReplayFrame roundTrip(const VehicleReplayFrame& f) {
  std::vector<uint8_t> bytes = encoded(f);
  MemoryFrameSource source(bytes.data(), bytes.size());
  VehicleReplayFrame back;
  EXPECT_TRUE(readVehicleFrame(source, VehicleReplayFrame::kVersion, back));
  EXPECT_EQ(source.position(), bytes.size());
  return back;
}

TEST(VehicleReplayFrame, AFrameAtRestTakesItsFixedBytesAndSixPerWheel) {
  for (int n : {0, 1, 4, 8}) {
    // In order: time, position, rotation, presence byte, control bits, state and wheel count,
    // which is 39 bytes before the wheels.
    EXPECT_EQ(encoded(atRest(n)).size(), size_t(4 + 12 + 16 + 1 + 1 + 4 + 1 + 6 * n)) << n;
    VehicleReplayFrame back = roundTrip(atRest(n));
    EXPECT_EQ(back.state, 0xDEADBEEFu);
    EXPECT_EQ(back.wheelCount, n);
    EXPECT_EQ(back.rotation.z, 0.6f);
  }
}

TEST(VehicleReplayFrame, VelocitiesAnalogValuesAndControlsTravelWhenPresent) {
  VehicleReplayFrame f = atRest(2);
  f.linearVelocity = {0, 0, 5};
  f.angularVelocity = {0.001f, 0, 0};  // below the presence test: dropped
  f.analog[1] = -3;
  f.controls[2] = 100;
  f.controls[5] = -127;
  f.twoBit = 3;
  f.fourBit = 9;
  // Beyond the fixed fields there are 12 bytes of linear velocity, 2 analog bytes although only
  // one is nonzero, 2 nonzero controls and 12 bytes for two wheels: 67 in all.
  EXPECT_EQ(encoded(f).size(), size_t(4 + 12 + 16 + 1 + 12 + 2 + 1 + 2 + 4 + 1 + 12));
  VehicleReplayFrame back = roundTrip(f);
  EXPECT_EQ(back.linearVelocity.z, 5.0f);
  EXPECT_EQ(back.angularVelocity.x, 0.0f);
  EXPECT_EQ(back.analog[1], -3);
  EXPECT_EQ(back.controls[2], 100);
  EXPECT_EQ(back.controls[5], -127);
  EXPECT_EQ(back.controls[0], 0);
  EXPECT_EQ(back.twoBit, 3);
  EXPECT_EQ(back.fourBit, 9);
}

TEST(VehicleReplayFrame, WheelValuesSaturateAndReadBackFinite) {
  VehicleReplayFrame f = atRest(4);
  f.wheel1[0] = 300;  // 300 / -2 = -150: limited to -127
  f.wheel3[0] = 1000000;
  f.wheel2[1] = std::numeric_limits<float>::quiet_NaN();
  f.wheel2[2] = 1e30f;
  f.wheel1[3] = -std::numeric_limits<float>::infinity();
  f.wheel4[3] = 1.5f;
  f.wheel5[3] = 100;
  f.wheel6[3] = 0x1234;
  f.wheel5[1] = 6000;  // 300 in the byte: 254, not its low byte 44
  f.wheel3[2] = 999999;
  f.wheel4[2] = -0.5f;
  std::vector<uint8_t> bytes = encoded(f);
  // Four wheels of six bytes end the frame, so wheel i starts at byte 6 * i from here.
  const uint8_t* wheels = bytes.data() + bytes.size() - 24;
  EXPECT_EQ(int8_t(wheels[0]), -127);
  EXPECT_EQ(wheels[2], 255);
  EXPECT_EQ(wheels[6 + 1], 0);  // NaN as 0
  // Wheel 3's first value: minus infinity divided by -2 is plus infinity, limited to 127 and read
  // back as -254.
  EXPECT_EQ(int8_t(wheels[18]), 127);
  VehicleReplayFrame back = roundTrip(f);
  EXPECT_EQ(back.wheel1[0], 254.0f);
  EXPECT_EQ(back.wheel3[0], 1000000.0f);
  EXPECT_TRUE(std::isfinite(back.wheel2[1]));
  EXPECT_EQ(back.wheel2[2], 2.54f);
  // The byte 254 times 20; the wrapped byte 44 would have read back as 880.
  EXPECT_EQ(back.wheel5[1], 5080.0f);
  EXPECT_EQ(back.wheel3[2], 2.54f);  // below "none", so never read back as none
  EXPECT_EQ(back.wheel4[2], 0.0f);
  EXPECT_EQ(back.wheel1[3], -254.0f);
  EXPECT_FLOAT_EQ(back.wheel4[3], 1.5f);
  EXPECT_EQ(back.wheel5[3], 100.0f);
  EXPECT_EQ(back.wheel6[3], 0x34);
  EXPECT_EQ(controlByte(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(controlByte(-1.0f), -127);
}

TEST(VehicleReplayFrame, EveryWheelByteReadBackWritesItselfAgain) {
  VehicleReplayFrame f = atRest(1);
  std::vector<uint8_t> bytes = encoded(f);
  // Points into the encoded frame, so the loop changes the wheel in place. The sixth byte is left
  // at 0.
  uint8_t* wheel = bytes.data() + bytes.size() - 6;
  // 255 means no contact for the distance, and caps the others at 254; the drive
  // accumulator's -128 is limited to -127.
  for (int b = 0; b < 255; ++b) {
    for (int i = 0; i < 5; ++i) wheel[i] = uint8_t(b);
    // As a signed byte 128 is -128, which would read back as 256 and be written as -127, a
    // different byte.
    if (b == 128) wheel[0] = 127;
    MemoryFrameSource source(bytes.data(), bytes.size());
    VehicleReplayFrame back;
    ASSERT_TRUE(readVehicleFrame(source, VehicleReplayFrame::kVersion, back));
    std::vector<uint8_t> again = encoded(back);
    EXPECT_EQ(again, bytes) << b;
  }
}

// Appends the float's bits low byte first, the order in which FrameReader puts them together.
void put(std::vector<uint8_t>& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(bits >> (8 * i)));
}

TEST(VehicleReplayFrame, OlderVersionsReadWithoutWheelsOrFromFloats) {
  std::vector<uint8_t> bytes = encoded(atRest(0));
  bytes.pop_back();  // the wheel count, which 0x1030000 does not have
  MemoryFrameSource source(bytes.data(), bytes.size());
  VehicleReplayFrame back;
  ASSERT_TRUE(readVehicleFrame(source, 0x1030000, back));
  EXPECT_EQ(source.position(), bytes.size());
  EXPECT_EQ(back.state, 0xDEADBEEFu);

  std::vector<uint8_t> old;
  // Time, position, rotation, linear velocity and angular velocity, all as plain floats without a
  // presence byte.
  for (float v : {2.0f, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 7.0f}) put(old, v);
  for (float c : {0.5f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) put(old, c);
  // The first word carries fourBit in its low four bits (4 of 0x1234); the second is the state.
  for (uint32_t w : {0x1234u, 0xCAFEu})
    for (int i = 0; i < 4; ++i) old.push_back(uint8_t(w >> (8 * i)));
  MemoryFrameSource oldSource(old.data(), old.size());
  ASSERT_TRUE(readVehicleFrame(oldSource, 0xF0000, back));
  EXPECT_EQ(oldSource.position(), old.size());
  EXPECT_EQ(back.time, 2.0f);
  EXPECT_EQ(back.linearVelocity.x, 4.0f);
  EXPECT_EQ(back.angularVelocity.z, 7.0f);
  EXPECT_EQ(back.controls[0], 63);
  EXPECT_EQ(back.controls[1], -127);
  EXPECT_EQ(back.controls[5], 127);
  EXPECT_EQ(back.fourBit, 4);
  EXPECT_EQ(back.state, 0xCAFEu);
  EXPECT_EQ(back.twoBit, 0);
}

TEST(VehicleReplayFrame, WritingAFrameAllocatesNothing) {
  ResourceDataFile file;
  if (file.open("/dev/null", 1) != 1) GTEST_SKIP() << "no /dev/null";
  VehicleReplayFrame f = atRest(VehicleReplayFrame::kMaxWheels);
  // This first write is not counted, so whatever it may set up stays out of the total.
  ASSERT_TRUE(writeVehicleFrame(file, f));
  crvn::test::gAllocations = 0;
  crvn::test::gCounting = true;
  bool written = writeVehicleFrame(file, f);
  // Counting stops before the expectations, so that nothing they allocate is counted.
  crvn::test::gCounting = false;
  EXPECT_TRUE(written);
  EXPECT_EQ(crvn::test::gAllocations, 0);
}

TEST(VehicleReplayFrame, OtherVersionsManyWheelsAndShortFramesFail) {
  std::vector<uint8_t> bytes = encoded(atRest(1));
  VehicleReplayFrame back;
  // In turn: zero, just below the first version with a presence byte, above the written version,
  // between two versions, and below the old float version.
  for (uint32_t version : {0u, 0x1000000u, 0x1050000u, 0x1018000u, 0xE0000u}) {
    MemoryFrameSource source(bytes.data(), bytes.size());
    EXPECT_FALSE(readVehicleFrame(source, version, back)) << std::hex << version;
  }
  // Every cut is tried, from no bytes at all to one byte short.
  for (size_t n = 0; n < bytes.size(); ++n) {
    MemoryFrameSource source(bytes.data(), n);
    EXPECT_FALSE(readVehicleFrame(source, VehicleReplayFrame::kVersion, back)) << n;
  }
  // The count byte stands just before the single wheel's six bytes, hence 7 from the end; 9 is one
  // more than allowed.
  bytes[bytes.size() - 7] = 9;
  // With 48 more bytes there is data for all nine wheels (54 bytes), so only the count can make
  // the read fail.
  bytes.resize(bytes.size() + 6 * 8);
  MemoryFrameSource source(bytes.data(), bytes.size());
  EXPECT_FALSE(readVehicleFrame(source, VehicleReplayFrame::kVersion, back));
}

}  // namespace
