/*
 * Pins the network byte forms of a car against fixed hex strings, then reads them back. Each
 * format is tried with a known value, with input that is too short and with values the decoder
 * must refuse or limit. knownState and kKnownStateHex describe the same sample and have to be
 * changed together, since several tests start from those bytes and overwrite some of them.
 */
#include "vehicles/car_net_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "net/net_node.h"
#include "net/net_qe_data.h"

namespace {

std::string hex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<uint8_t> unhex(const std::string& text) {
  std::vector<uint8_t> out;
  // Takes two digits per byte; a single digit left at the end is ignored.
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

CarNetUpdate knownState() {
  CarNetUpdate u;
  u.time = 1;
  u.position = {1, 2, 3};
  u.rotation = {0.5f, 0.5f, 0.5f, -0.5f};
  u.linearVel = {0.5f, 0, 0};
  u.angularVel = {0, 0, -1};
  u.steering = -0.5f;
  u.engineValue = 100;
  // The w sign is passed as false although the rotation's w is negative. This gives 0xab, and the
  // encoder has to add bit 6 to reach the expected 0xeb.
  u.state = carStateByte(3, true, 2, false, true);
  u.controls[0] = 1;
  u.controls[1] = 0.5f;
  u.controls[2] = 0;
  u.controls[3] = -1;
  return u;
}

// time, position, quaternion x y z, velocities, steering, engine, state, controls.
const char* const kKnownStateHex =
    "0000803f"
    "0000803f0000004000004040"
    "ff3fff3fff3f"
    "0000003f0000000000000000"
    "0000000000000000000080bf"
    "000000bf"
    "0000c842"
    "eb"
    "7f3f0081";

TEST(CarNetUpdate, KnownStateGivesGoldenBytesAndComesBack) {
  uint8_t bytes[kCarUpdateSize];
  encodeCarUpdate(knownState(), bytes);
  // Each quaternion component is 0.5 x 32766 = 16383 = 0x3fff, low byte first. The controls 1,
  // 0.5, 0 and -1 become 7f, 3f, 00 and 81.
  EXPECT_EQ(hex(bytes), kKnownStateHex);

  CarNetUpdate back;
  ASSERT_TRUE(decodeCarUpdate(bytes, back));
  EXPECT_EQ(back.time, 1);
  EXPECT_EQ(back.engineValue, 100);
  EXPECT_EQ(back.state, 0xeb);
  EXPECT_EQ(back.controls[3], -1.0f);
  const Quat q = back.rotation;
  EXPECT_NEAR(q.x, 0.5f, 1e-4f);
  EXPECT_NEAR(q.w, -0.5f, 1e-4f) << "w < 0 survives through bit 6";
  EXPECT_NEAR(q.lengthSq(), 1.0f, 1e-6f);
}

TEST(CarNetUpdate, NodeFieldsHoldTheFiftyNineBytes) {
  Net_DynamicNode node(35);
  declareCarNetFields(node);
  ASSERT_EQ(node.fieldCount(), kCarNetFieldCount);
  uint8_t none[kCarUpdateSize];
  EXPECT_FALSE(loadCarUpdateFields(node, none)) << "fields not allocated yet";
  node.allocFields(7);
  const std::vector<uint8_t> golden = unhex(kKnownStateHex);
  // The fixed-size span takes its length on trust, so the hex string must hold 59 bytes.
  ASSERT_TRUE(storeCarUpdateFields(node, std::span<const uint8_t, kCarUpdateSize>(golden.data(), kCarUpdateSize)));
  // Field 15 is the state byte and field 19 the last control, so a wrong width in any field before
  // them would show here.
  EXPECT_EQ(*static_cast<uint8_t*>(node.fieldPtr(15)), 0xeb);
  EXPECT_EQ(*static_cast<int8_t*>(node.fieldPtr(19)), -127);
  uint8_t back[kCarUpdateSize];
  ASSERT_TRUE(loadCarUpdateFields(node, back));
  EXPECT_EQ(hex(back), kKnownStateHex);
}

TEST(CarNetUpdate, QuantisedValuesAndTheirLimits) {
  // Truncation shows in -0.999: -126.87 becomes -126 and -32733.2 becomes -32733. Values past 1
  // stop at 127 and at 32767, the latter one above what a component of 1 gives.
  struct Case {
    float value;
    int control;
    int quat;
  } const cases[] = {
      {1.0f, 127, 32766},   {-1.0f, -127, -32766}, {0.5f, 63, 16383},  {-0.999f, -126, -32733},
      {2.0f, 127, 32767},   {-3.0f, -127, -32767}, {1e30f, 127, 32767}, {0, 0, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(carControlByte(c.value), c.control) << c.value;
    EXPECT_EQ(carQuatComponent(c.value), c.quat) << c.value;
  }
  // 32766 and -127 read back exactly.
  CarNetUpdate u;
  // With x = 1 nothing is left for w, so it comes back as 0 and normalising changes nothing.
  u.rotation = {1, 0, 0, 0};
  u.controls[1] = -1;
  uint8_t bytes[kCarUpdateSize];
  encodeCarUpdate(u, bytes);
  CarNetUpdate back;
  ASSERT_TRUE(decodeCarUpdate(bytes, back));
  EXPECT_EQ(back.rotation.x, 1.0f);
  EXPECT_EQ(back.rotation.w, 0.0f);
  EXPECT_EQ(back.controls[1], -1.0f);
}

TEST(CarNetUpdate, ShortOrNonFiniteBytesAreRefused) {
  std::vector<uint8_t> bytes = unhex(kKnownStateHex);
  CarNetUpdate out;
  // A marker value that must survive both refusals below.
  out.time = 7;
  EXPECT_FALSE(decodeCarUpdate(std::span(bytes).first(kCarUpdateSize - 1), out));
  // Position x follows the four bytes of time, so its highest byte is at 4 + 3.
  bytes[4 + 3] = 0x7f;  // position x: 0x7f80_0000, infinity
  bytes[4 + 2] = 0x80;
  bytes[4 + 1] = 0;
  bytes[4] = 0;
  EXPECT_FALSE(decodeCarUpdate(bytes, out));
  EXPECT_EQ(out.time, 7) << "a refused sample changes nothing";
  // Quaternion components past the unit ball rebuild a unit quaternion with w = 0.
  bytes = unhex(kKnownStateHex);
  // Bytes 16 to 21 hold x, y and z. Each becomes 0x7fff = 32767, slightly more than 1, so the
  // radicand is about -2. Bit 6 is still set and makes w a negative zero, which compares equal to
  // 0.
  for (int i = 16; i < 22; ++i) bytes[i] = i % 2 ? 0x7f : 0xff;
  ASSERT_TRUE(decodeCarUpdate(bytes, out));
  EXPECT_EQ(out.rotation.w, 0.0f);
  EXPECT_NEAR(out.rotation.lengthSq(), 1.0f, 1e-6f);
}

TEST(CarCollisionMessage, GoldenBytesRoundTripAndRefusals) {
  CarCollisionMessage m;
  m.impulse = 2;
  m.point = {1, 0, -1};
  m.normal = {0, 1, 0};
  uint8_t bytes[kCarCollisionMessageSize];
  encodeCarCollision(m, bytes);
  EXPECT_EQ(hex(bytes),
            "01000000" "00000000" "00000040" "0000803f00000000000080bf" "000000000000803f00000000");
  CarCollisionMessage back;
  ASSERT_TRUE(decodeCarCollision(bytes, back));
  EXPECT_EQ(back.impulse, 2);
  EXPECT_EQ(back.point.z, -1);
  EXPECT_EQ(back.normal.y, 1);
  EXPECT_EQ(carMessageKind(bytes), kCarMessageCollision);

  EXPECT_FALSE(decodeCarCollision(std::span(bytes).first(35), back));
  bytes[0] = kCarMessageCollisionAlt;
  // Byte 4 is the low byte of the word, after the kind and its three zero bytes.
  bytes[4] = 9;
  ASSERT_TRUE(decodeCarCollision(bytes, back)) << "kind 2 reads like 1";
  EXPECT_EQ(back.word, 9u);
  // Kind 3 is a valid message, the repair, but not a collision, so this decoder refuses it too.
  for (uint8_t kind : {0, 3, 4, 255}) {
    bytes[0] = kind;
    EXPECT_FALSE(decodeCarCollision(bytes, back)) << int(kind);
  }
  const uint8_t repair[kCarRepairMessageSize] = {kCarMessageRepair};
  EXPECT_EQ(carMessageKind(repair), 3);
  EXPECT_EQ(carMessageKind({}), 0);
}

struct RecordCase {
  const char* name;
  NetResId root;
  const char* prefix;  // the encoded id
};

TEST(CarCreateRecord, BothIdFormsRoundTripAndShortRecordsAreRefused) {
  const RecordCase cases[] = {
      {"known pack", {0x00050007, ""}, "07000500"},
      {"first use", {0x00050007, "cars.rpk"}, "ffffffff07000500636172732e72706b00"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    CarCreateRecord record{c.root, 42, {1, 2, 3}, {0.5f, 0, 0}, "abc"};
    Net_QEData entry(uint32_t(record.text.size()) + kCarCreateRecordRoom, nullptr);
    appendCarCreateRecord(entry, record);
    const std::span<const uint8_t> bytes(entry.data(), entry.length());
    // After the id come 42 as 2a000000, the position, the angles, and the text with its closing
    // zero.
    EXPECT_EQ(hex(bytes), std::string(c.prefix) + "2a000000" "0000803f0000004000004040" "0000003f0000000000000000" "61626300");

    CarCreateRecord back;
    ASSERT_TRUE(readCarCreateRecord(bytes, back));
    EXPECT_EQ(back.root.id, c.root.id);
    EXPECT_EQ(back.root.pack, c.root.pack);
    EXPECT_EQ(back.scriptId, 42);
    EXPECT_EQ(back.position.z, 3);
    EXPECT_EQ(back.ypr.x, 0.5f);
    EXPECT_EQ(back.text, "abc");

    // The id's length differs between the two forms; the 28 bytes are the script id and two
    // vectors.
    const size_t fixedEnd = c.root.encodedSize() + 28;
    // Cuts the record at every length short of the fixed part, inside the id as well as after it.
    for (size_t n = 0; n < fixedEnd; ++n) EXPECT_FALSE(readCarCreateRecord(bytes.first(n), back)) << n;
    // Two bytes of text are left and no zero, so the text is "ab" instead of a refusal.
    ASSERT_TRUE(readCarCreateRecord(bytes.first(fixedEnd + 2), back)) << "the text ends with the record";
    EXPECT_EQ(back.text, "ab");
  }
}

TEST(CarCreateRecord, FirstUseFormNeedsANamedPack) {
  NetResId id;
  // The marker and the id are followed at once by the name's closing zero.
  const std::vector<uint8_t> empty = unhex("ffffffff0700050000");
  EXPECT_EQ(readNetResId(empty, id), -1) << "an empty name";
  std::vector<uint8_t> unterminated = unhex("ffffffff07000500");
  unterminated.resize(unterminated.size() + NetResId::kMaxPackName + 1, 'a');
  EXPECT_EQ(readNetResId(unterminated, id), -1) << "no zero within 256 bytes";
  // Turning the last letter into the zero leaves a name of exactly kMaxPackName letters, the
  // longest accepted. The length read is 4 for the marker, 4 for the id, the name and its zero,
  // hence 9 + kMaxPackName.
  unterminated.back() = 0;
  EXPECT_EQ(readNetResId(unterminated, id), int(9 + NetResId::kMaxPackName));
}

}  // namespace
