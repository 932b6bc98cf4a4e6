/*
 * Turns the data of a game-type node into its script class, native type, detail scale and
 * description. GameTypeNode::load runs the reader over the data once; each chunk or text line goes
 * to its handler, and the handlers that declare a kind meet in makeType. There the .cfg text is
 * put into the memory texts, the factory is called with its name, and adopt hands the new type to
 * the node. Order in the data matters: a later entry replaces an earlier one, and an XCFG chunk
 * depends on the text line read before it.
 */
#include "game/game_type_loader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/game_nodes.h"
#include "game/game_type.h"
#include "game/kind_table.h"
#include "game/memory_texts.h"
#include "platform/endian.h"
#include "platform/file.h"
#include "platform/flzd.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "script/java_machine.h"

namespace {

// The values are positions in the tag list that run gives the reader, so both must keep the same
// order.
enum Chunk { kICLA, kXCLA, kICFG, kXCFG, kLODA };
// The loader reads while more than this many bytes are left.
constexpr uint32_t kTail = 4;
// The "%255s" scans can write 256 bytes with the ending zero, so this must not drop below 256.
constexpr int kWordSize = res::kLineBufferSize;

// The first word of a payload that need not end in a zero byte.
bool payloadWord(const uint8_t* payload, uint32_t size, char (&word)[kWordSize]) {
  char text[kWordSize] = {};
  // Copies one byte less than the buffer holds, so the zero fill ends the text even when the
  // payload is longer.
  std::memcpy(text, payload, size < kWordSize - 1 ? size : kWordSize - 1);
  word[0] = 0;
  return RLScan(text, "%255s", word) == 1;
}

// The whole file, or false when it cannot be read.
bool loadFileText(const char* path, std::string& text) {
  void* buffer = nullptr;
  int size = RLLoadFile(path, &buffer);
  // An empty file counts as read even without a buffer; it gives an empty text, not a missing one.
  if (size < 0 || (size > 0 && !buffer)) return false;
  text.assign(static_cast<const char*>(buffer), size_t(size));
  std::free(buffer);
  return true;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void GameTypeLoader::run(const uint8_t* data, uint32_t length) {
  res::NodeDataReader reader(node_->id(), data, length, kTail, {"ICLA", "XCLA", "ICFG", "XCFG", "LODA"});
  while (reader.next()) {
    // A negative chunk number means that the reader stands on a text line.
    if (reader.chunk() >= 0)
      readChunk(reader);
    else
      readLine(reader);
  }
}

void GameTypeLoader::readChunk(const res::NodeDataReader& reader) {
  const uint8_t* payload = reader.payload();
  const uint32_t size = reader.payloadSize();
  // Without a current machine the class chunks leave scriptClass as it was.
  script::JavaMachine* machine = script::JavaMachine::current();
  char word[kWordSize];
  switch (reader.chunk()) {
    case kICLA:
      if (machine) part_.scriptClass = machine->addClass(payload, size);
      break;
    case kXCLA:
      if (!payloadWord(payload, size, word))
        RLWarning("Missing class: %s", node_->name());
      else if (machine)
        part_.scriptClass = machine->findClass(word);
      break;
    case kICFG:
      inlineCfg(payload, size);
      break;
    case kXCFG:
      externalCfg(payload, size, reader.line());
      break;
    case kLODA:
      // A payload too short for a float is ignored and the present scale stays.
      if (size >= 4) part_.lodAmp = ReadF32LE(payload);
      break;
  }
}

void GameTypeLoader::readLine(const res::NodeDataReader& reader) {
  float lodAmp = 0;
  if (reader.keyIs("script"))
    scriptLine(reader.line());
  else if (reader.keyIs("native"))
    nativeLine(reader.line());
  else if (reader.keyIs("lod_amp") && reader.floatValue(&lodAmp))
    part_.lodAmp = lodAmp;
  else if (reader.keyIs("description"))
    descriptionLine(reader.line());
}

// A kind name ending with a zero byte, then the kind's .cfg text, FLZD-packed or not.
void GameTypeLoader::inlineCfg(const uint8_t* payload, uint32_t size) {
  // The search for the zero byte also makes the name usable as a C string: without one, findKind
  // could read past the payload.
  const auto* end = static_cast<const uint8_t*>(std::memchr(payload, 0, size));
  if (!end) return;
  const char* kind = reinterpret_cast<const char*>(payload);
  if (findKind(kind) < 0) return;
  const uint8_t* cfg = end + 1;
  // With "car", its zero byte and "mass 1\n" the payload has 11 bytes and the text starts at 4,
  // which leaves 7.
  const uint32_t cfgSize = size - uint32_t(cfg - payload);
  GameType* type = nullptr;
  if (cfgSize == 0) {
    type = makeType(kind, nullptr);
  } else {
    std::string text;
    // A size above 0 marks packed text, which must then unpack to exactly that many bytes;
    // otherwise the bytes are taken as plain text.
    const int unpacked = LZW_expand_size(cfg, int(cfgSize));
    if (unpacked > 0) {
      text.resize(size_t(unpacked));
      if (LZW_unpack(cfg, int(cfgSize), text.data(), unpacked, kFlzdClassWidth) != unpacked)
        RLFatal("Invalid .cfg for %s", kind);
    } else {
      text.assign(reinterpret_cast<const char*>(cfg), cfgSize);
    }
    type = makeType(kind, &text);
  }
  if (!type) RLWarning("Cannot create gametype: %s/%s", kind, node_->name());
}

// The kind name; the .cfg file is the third word of the last line read before.
void GameTypeLoader::externalCfg(const uint8_t* payload, uint32_t size, const char* lastLine) {
  char kind[kWordSize];
  if (!payloadWord(payload, size, kind) || findKind(kind) < 0) return;
  char file[kWordSize] = {};
  GameType* type = nullptr;
  // RLScan counts skipped words too, so "cfg car a.cfg" answers 3 although one word is stored. The
  // key word is not checked: the third word of whatever line came last is taken as the file.
  if (RLScan(lastLine, "%*s %*s %255s", file) >= 3 && file[0]) {
    std::string text;
    if (!loadFileText(file, text)) RLFatal("Missing .cfg: %s", file);
    type = makeType(kind, &text);
  } else {
    type = makeType(kind, nullptr);
  }
  if (!type) RLFatal("Cannot create gametype: %s/%s", kind, node_->name());
}

// Accepts a class name or a path to a .class file. "t.Plain" goes to findClass whole because its
// last dot is not followed by "class"; "a/b/C.class" is cut into folder "a/b" and class "C";
// "Top.class" becomes "Top".
void GameTypeLoader::scriptLine(const char* line) {
  char value[kWordSize] = {};
  if (RLScan(line, "%*s %255s", value) < 2 || !value[0]) {
    RLWarning("Missing class: %s", node_->name());
    return;
  }
  script::JavaMachine* machine = script::JavaMachine::current();
  if (!machine) return;
  char* dot = std::strrchr(value, '.');
  if (!dot || std::strcmp(dot + 1, "class") != 0) {
    part_.scriptClass = machine->findClass(value);
    return;
  }
  *dot = 0;
  char* separator = nullptr;
  // Keeps the last separator of either sort, so paths that mix them split correctly.
  for (char* c = value; *c; ++c)
    if (isSeparator(*c)) separator = c;
  // Without a folder the class lies in the working folder, outside any package.
  if (!separator) {
    part_.scriptClass = machine->findClass(value);
    return;
  }
  *separator = 0;
  part_.scriptClass = machine->findClassInFolder(value, separator + 1);
}

// An unknown kind is passed over without a message. A file that cannot be read gives a warning and
// leaves a type made by an earlier line in place.
void GameTypeLoader::nativeLine(const char* line) {
  char kind[kWordSize] = {};
  char file[kWordSize] = {};
  if (RLScan(line, "%*s %255s", kind) < 2 || findKind(kind) < 0) return;
  if (RLScan(line, "%*s %*s %255s", file) < 3 || !file[0]) {
    makeType(kind, nullptr);
    return;
  }
  std::string text;
  if (!loadFileText(file, text)) {
    RLWarning("Missing .cfg: %s", file);
    return;
  }
  makeType(kind, &text);
}

// The line lost its line end when it was read: all of the rest behind the key word
// is kept.
void GameTypeLoader::descriptionLine(const char* line) {
  // Stops at the blank behind the key word and keeps it: "description Two words" is stored as "
  // Two words".
  const char* rest = line;
  while (*rest == ' ' || *rest == '\t') ++rest;
  while (*rest && *rest != ' ' && *rest != '\t') ++rest;
  part_.description = std::make_unique<std::string>(rest);
}

// A null cfg gives the factory an empty text, while an empty but present cfg is still registered
// as a memory text of length 0.
GameType* GameTypeLoader::makeType(const char* kind, const std::string* cfg) {
  uint32_t handle = 0;
  std::string creation;
  if (cfg) {
    const size_t length = cfg->size();
    handle = putMemoryText(*cfg);
    creation = memoryTextName(handle, length);
  }
  GameType* type = createGameType(kind, creation.c_str(), node_);
  if (type) adopt(type);
  // Must come after adopt, since loadType may be the place where the type takes its text.
  if (handle) dropMemoryText(handle);
  return type;
}

// Deletes the earlier type unless the factory answered the same object again. The owner is set
// before loadType, so that the type can already reach its node there.
void GameTypeLoader::adopt(GameType* type) {
  if (part_.gameType != type) delete part_.gameType;
  part_.gameType = type;
  if (type->owner.target() != node_) type->owner.setNode(node_);
  type->loadType();
}

// A second load of a loaded node does nothing; unload clears the flag, after which the data is
// read afresh.
void GameTypeNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  GameTypeLoader(part_, this).run(data, length);
  setLoaded(1);
  detail = 1.0f;
}

int GameTypeNode::unload(uint32_t) {
  if (!loaded()) return 0;
  part_.release();
  setLoaded(0);
  return 0;
}
