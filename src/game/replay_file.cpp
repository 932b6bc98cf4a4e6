// The replay file: chunks of a 4-byte tag and a 32-bit length, in a data file.
#include <cmath>
#include <cstring>

#include "game/game_type.h"
#include "game/game_world.h"
#include "game/replay_manager.h"
#include "platform/messages.h"
#include "script/java_machine.h"
#include "script/natives/resource_data_file.h"

namespace {

// Tags are four raw bytes compared with memcmp; the first two arrays have no terminator, so string
// functions must not get them.
constexpr char kHeaderTag[4] = {'R', 'P', 'L', 'H'};
constexpr char kObjectTag[4] = {'R', 'P', 'L', 'O'};
constexpr char kEndTag[4] = {'E', 'O', 'F', 0};
constexpr uint32_t kHeaderLength = 8;
// The old header holds only the replay length, so loadChunk() assumes kOldVersion for it.
constexpr uint32_t kOldHeaderLength = 4;
constexpr uint32_t kObjectLength = 4;  // the category only: the kind's data has no length
constexpr uint32_t kPackCategory = 0;

bool writeChunkHead(ResourceDataFile& file, const char (&tag)[4], uint32_t length) {
  return file.writeBytes(tag, 4) == 4 && file.writeInt(int32_t(length)) == 4;
}

}  // namespace

// An object that cannot be saved ends the save at once, without the end tag. The other writes are
// judged together by writeFailed() at the end.
int32_t ReplayManager::save(ResourceDataFile& file) {
  if (!file.isOpen() || !file.writing()) return 0;
  writeChunkHead(file, kHeaderTag, kHeaderLength);
  file.writeInt(int32_t(kVersion));
  file.writeFloat(length);
  for (auto* n = objects.first(); n; n = objects.next(n))
    if (!saveObject(file, *static_cast<ReplayObject*>(n))) return 0;
  writeChunkHead(file, kEndTag, 0);
  return file.writeFailed() ? 0 : 1;
}

bool ReplayManager::saveObject(ResourceDataFile& file, ReplayObject& replay) {
  res::ResourceNode* type = replay.typeRef.target();
  uint32_t category = kPackCategory;
  // A type with a dynamic id is named by category, and only cars are accepted. A pack type, or no
  // type at all, keeps category 0 and is written as a reference.
  if (type && res::isDynamicId(type->id())) {
    category = GameWorld::instance().getInfo(replay.typeRef, kCategoryInfo, nullptr);
    if (category != kCarCategory) {
      RLWarning("save_replay: unsupported gametype category %d", int(category));
      return false;
    }
  }
  writeChunkHead(file, kObjectTag, kObjectLength);
  file.writeInt(int32_t(category));
  if (category == kPackCategory) file.writeRef(script::JavaMachine::current(), replay.typeRef);
  if (GameType* kind = replayType(replay)) kind->replaySave(&file, &replay);
  return true;
}

// Needs an idle manager and a file open for reading. Objects are added to those already held;
// result stays 1 when the data ends at a chunk border without an end tag.
int32_t ReplayManager::load(ResourceDataFile& file) {
  if (mode() != kIdle || !file.isOpen() || file.writing()) return 0;
  int32_t result = 1;
  while (loadChunk(file, result)) {
  }
  return result;
}

bool ReplayManager::loadChunk(ResourceDataFile& file, int32_t& result) {
  if (file.valuesLeft() == 0) return false;
  char tag[4];
  int32_t chunkLength = 0;
  if (!file.readBytes(tag, 4) || !file.readInt(chunkLength)) {
    RLWarning("Replay: file ends inside a chunk header");
    result = 0;
    return false;
  }
  if (std::memcmp(tag, kEndTag, 4) == 0) return false;
  auto stopLoading = [&](const char* why) {
    RLWarning("Replay: %s", why);
    result = 0;
    return false;
  };
  uint32_t size = uint32_t(chunkLength);
  if (std::memcmp(tag, kHeaderTag, 4) == 0) {
    if (size != kHeaderLength && size != kOldHeaderLength) return stopLoading("header of a wrong length");
    int32_t fileVersion = int32_t(kOldVersion);
    if (size == kHeaderLength && !file.readInt(fileVersion)) return stopLoading("file ends inside the header");
    float fileLength = 0;
    if (!file.readFloat(fileLength)) return stopLoading("file ends inside the header");
    // Checked before any member is set, so a refused header leaves the manager's values alone. NaN
    // passes a plain "< 0" test, hence isfinite.
    if (!std::isfinite(fileLength) || fileLength < 0) return stopLoading("header of a wrong replay length");
    // The unsigned comparison also refuses negative versions. With kVersion at 0x10100, a file of
    // 0x10200 stops here without a warning.
    if (uint32_t(fileVersion) > kVersion) {
      result = 0;
      return false;
    }
    version = uint32_t(fileVersion);
    length = fileLength;
    endTime = length + startTime;
    return true;
  }
  if (std::memcmp(tag, kObjectTag, 4) == 0) {
    // A longer size is allowed: the bytes beyond the category become the data length, so 1000
    // gives 996. Files from save() have 4 here, so their kinds get 0 and must find their own end.
    if (size < kObjectLength) return stopLoading("object chunk of a wrong length");
    if (!loadObject(file, size)) {
      result = 0;
      return false;
    }
    return true;
  }
  // Comparing as unsigned first keeps a huge length from turning into a negative skip.
  if (size > uint32_t(file.valuesLeft()) || !file.skip(int32_t(size))) return stopLoading("chunk past the end");
  return true;
}

bool ReplayManager::loadObject(ResourceDataFile& file, uint32_t size) {
  int32_t category = 0;
  if (!file.readInt(category)) {
    RLWarning("Replay: file ends inside an object chunk");
    return false;
  }
  if (category != int32_t(kPackCategory) && (category != int32_t(kCarCategory) || !carReplayLoader)) {
    RLWarning("Replay: object of unknown category %d", int(category));
    return false;
  }
  // readRef() answers a plain id, and 0 already means no type, so a missing reference has to be
  // caught beforehand.
  if (category == int32_t(kPackCategory) && file.valuesLeft() < 4) {
    RLWarning("Replay: file ends inside an object chunk");
    return false;
  }
  // The kind's data follows (after the type's reference) and cannot be longer than the file.
  res::ResourceId typeId = category == int32_t(kPackCategory) ? file.readRef(script::JavaMachine::current()) : 0;
  uint32_t dataLength = size - kObjectLength;
  if (dataLength > uint32_t(file.valuesLeft())) {
    RLWarning("Replay: object chunk past the end");
    return false;
  }
  auto* replay = new ReplayObject;
  // Set before the data loads, because addFrame() stretches the manager's length through it.
  replay->manager = this;
  replay->id = nextId++;
  replay->mode = ReplayObject::kPlaying;
  objects.pushBack(replay);
  bool loaded = true;
  if (category == int32_t(kPackCategory)) {
    replay->typeRef.setTyped(typeId, res::RESTYPE_GAME);
    // Without a usable type the object is kept and its data left unread; showObject() warns when
    // it is played.
    if (GameType* kind = replayType(*replay)) loaded = kind->replayLoad(&file, replay, int32_t(dataLength)) >= 0;
  } else {
    loaded = carReplayLoader(file, *replay, int32_t(dataLength));
  }
  if (!loaded) {
    RLWarning("Replay: object data does not fit the file");
    // The half-filled object is already in the list; deleting it also takes it out.
    delete replay;
    return false;
  }
  // addFrame() left the time at the last frame read.
  replay->time = 0;
  return true;
}
