#pragma once
#include <cstdint>
#include <string>

#include "resources/node_data_reader.h"

class GameType;
class GameTypePart;
namespace res {
class ResourceNode;
}

// Reads a game-type node's data into its type part: chunks ("ICLA", "XCLA", "ICFG",
// "XCFG", "LODA") and text lines ("script", "native", "lod_amp", "description"), read
// while the position lies more than 4 bytes before the end.
//
// A kind's factory gets the creation text "- <handle> <length>" of its .cfg text (a
// memory text, see memory_texts.h), or the empty text without one. A text the type did
// not take over by the end of its loadType is dropped. A later kind declaration
// replaces the type made earlier, which is deleted (it can have no instances yet).
class GameTypeLoader {
public:
  GameTypeLoader(GameTypePart& part, res::ResourceNode* node) : part_(part), node_(node) {}
  void run(const uint8_t* data, uint32_t length);

private:
  void readChunk(const res::NodeDataReader& reader);
  void readLine(const res::NodeDataReader& reader);
  void inlineCfg(const uint8_t* payload, uint32_t size);
  void externalCfg(const uint8_t* payload, uint32_t size, const char* lastLine);
  void scriptLine(const char* line);
  void nativeLine(const char* line);
  void descriptionLine(const char* line);
  // The factory's type for the kind, with the .cfg text when there is one; the type
  // is adopted by the node. Null when the factory answers none.
  GameType* makeType(const char* kind, const std::string* cfg);
  void adopt(GameType* type);

  GameTypePart& part_;
  res::ResourceNode* node_;
};
