#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/net_res_id.h"
#include "platform/math.h"

class Net_DynamicNode;
class Net_QEData;

// The byte forms of a car on the network: the state its owner publishes in the 20
// fields of its node, the collision and repair messages on that node, and the record
// that makes the remote copy. Every value little-endian, field by field.

// The owner's sample of a car.
struct CarNetUpdate {
  float time = 0;
  Vec3 position{};
  // A unit quaternion; only x, y, z travel, w's sign in state bit 6.
  Quat rotation{0, 0, 0, 1};
  Vec3 linearVel{}, angularVel{};
  float steering = 0;
  // The drive step's engineSpeed (rad/s), carried as its float bits.
  float engineValue = 0;
  // Bits 0-2 the gear, 3 the gear-change indicator, 4-5 the horn, 6 w < 0, 7 nitro.
  uint8_t state = 0;
  // throttle, brake, handbrake, clutch.
  float controls[4] = {};
};

constexpr int kCarNetFieldCount = 20;
constexpr size_t kCarUpdateSize = 59;
// The node's field types in their order (9: 4 bytes, 2: 2 bytes, 5 and 1: 1 byte).
constexpr int32_t kCarNetFieldTypes[kCarNetFieldCount] = {9, 9, 9, 9, 2, 2, 2, 9, 9, 9, 9, 9, 9, 9, 9, 5, 1, 1, 1, 1};
constexpr uint8_t kCarStateWNegative = 0x40;
constexpr uint8_t kCarStateNitro = 0x80;
constexpr float kQuatScale = 32766.0f;
constexpr float kControlScale = 127.0f;

// trunc(v x 127), kept to -127..127 so that values past 1 do not wrap.
int8_t carControlByte(float value);
// trunc(c x 32766) of a component of a unit quaternion, kept to the 16-bit range.
int16_t carQuatComponent(float component);
uint8_t carStateByte(int32_t gear, bool gearIndicator, int32_t hornState, bool wNegative, bool nitro);

// The 59 bytes of the fields; state bit 6 is taken from the rotation's w.
void encodeCarUpdate(const CarNetUpdate& update, std::span<uint8_t, kCarUpdateSize> out);
// False (nothing changed) when fewer than 59 bytes are given or a float is not finite.
// The rotation is rebuilt from x, y, z and bit 6, then normalised.
bool decodeCarUpdate(std::span<const uint8_t> in, CarNetUpdate& out);
// Declares the 20 fields on a node that has none.
void declareCarNetFields(Net_DynamicNode& node);
// Between the 59 bytes and the node's field storage; false when the node lacks a field.
bool storeCarUpdateFields(Net_DynamicNode& node, std::span<const uint8_t, kCarUpdateSize> bytes);
bool loadCarUpdateFields(Net_DynamicNode& node, std::span<uint8_t, kCarUpdateSize> out);

// Network messages on the car's node, told apart by their first byte.
constexpr uint8_t kCarMessageCollision = 1;
constexpr uint8_t kCarMessageCollisionAlt = 2;  // read like 1
constexpr uint8_t kCarMessageRepair = 3;
constexpr size_t kCarCollisionMessageSize = 36;
constexpr size_t kCarRepairMessageSize = 1;

struct CarCollisionMessage {
  uint8_t kind = kCarMessageCollision;
  // 0: apply the hit; other: only note its time.
  uint32_t word = 0;
  float impulse = 0;
  // In the car top body's frame.
  Vec3 point{}, normal{};
};

void encodeCarCollision(const CarCollisionMessage& message, std::span<uint8_t, kCarCollisionMessageSize> out);
// False when fewer than 36 bytes are given, the kind is not 1 or 2, or a float is not
// finite.
bool decodeCarCollision(std::span<const uint8_t> in, CarCollisionMessage& out);
// The message's kind byte; 0 for an empty message.
uint8_t carMessageKind(std::span<const uint8_t> in);

// What a remote copy of a car is made from.
struct CarCreateRecord {
  // The car's world-tree root.
  NetResId root;
  // The script's "netMakeId"; 0 without a script object.
  int32_t scriptId = 0;
  Vec3 position{};
  Vec3 ypr{};
  // UTF-8, from the script's "netMakeCreateInfo".
  std::string text;
};

// The entry's capacity: the text's length and room for the fixed parts.
constexpr uint32_t kCarCreateRecordRoom = 541;
void appendCarCreateRecord(Net_QEData& out, const CarCreateRecord& record);
// False, with a warning, when the bytes end before the fixed parts do or a float is not
// finite. The text ends at its zero or at the record's end.
bool readCarCreateRecord(std::span<const uint8_t> in, CarCreateRecord& out);
