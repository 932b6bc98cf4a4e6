#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Writes .rpk packs for tests and for the sample data. The engine only reads packs.
//
// Layout written: "RPAK", version 0 2 0 0, the two dependency counts, 64-byte
// dependency records, the node table header and the entries in the order given,
// then each node's data in that order. Ids are pack-local: the high half indexes
// the dependency records (0 = this pack), the low half is the node index.
namespace rpk {

struct Dependency {
  std::string name;    // at most 55 characters
  uint32_t first = 0;  // kept words of the record
  uint32_t last = 0;
  bool second = false;  // counted in the second dependency count
};

struct Node {
  uint32_t id = 0;      // pack-local; the index may be any 1..65535, with gaps
  uint32_t parent = 0;  // pack-local; 0 is the root of the resource tree
  uint8_t type = 0;
  uint8_t flags = 0;  // bit 0 makes a bounds block follow the name
  std::string name;   // stored for every node, at most 255 bytes
  std::vector<uint8_t> data;
  bool hasBounds = false;  // sets flag bit 0
  float bounds[6] = {};    // box centre x, y, z, half extents x, y, z
  // Game-object data: the data are written as a word 0, the count of `embedded`, their
  // entries in the node table's format and then `data` (the object's chunks). The
  // embedded nodes' own data follow the object's, depth first; with `preloadEmbedded`
  // a "SUBT" chunk at the end of the object's chunks names the range they take.
  bool objectData = false;
  std::vector<Node> embedded;
  bool preloadEmbedded = false;
};

// Appends a chunk: the 4-byte tag, the u32 payload size and the payload.
void appendChunk(std::vector<uint8_t>& data, const std::string& tag, const std::vector<uint8_t>& payload);
// The length of a node's entry in the node table's format.
uint32_t entryLength(const Node& node);
// The entry in the node table's format, naming data at `dataOffset`.
void encodeEntry(std::vector<uint8_t>& out, const Node& node, uint32_t dataOffset);

// Where the parts of a built pack lie, for tests that damage it on purpose.
struct Layout {
  uint32_t tableHeader = 0;
  std::vector<uint32_t> entries;
  std::vector<uint32_t> data;
};

class PackWriter {
public:
  void addDependency(const Dependency& dep) { deps_.push_back(dep); }
  void addNode(const Node& node) { nodes_.push_back(node); }
  // Skips the checks, so that tests can write packs the engine must refuse.
  void allowBroken(bool allow) { allowBroken_ = allow; }

  // Checks the pack unless broken packs are allowed: node ids unique, with an index
  // other than 0 and a dependency index that exists; types that make nodes; names
  // and dependency names that fit; and a registrable parent chain: a parent in this
  // pack is an earlier node of the same type (the engine finds a node's parent by the
  // node's own type).
  bool build(std::vector<uint8_t>& out, std::string* error, Layout* layout = nullptr) const;
  bool writeFile(const std::string& path, std::string* error) const;

private:
  bool check(std::string* error) const;
  bool checkEmbedded(const Node& object, std::map<uint32_t, uint8_t>& typeOf, std::string* error) const;

  std::vector<Dependency> deps_;
  std::vector<Node> nodes_;
  bool allowBroken_ = false;
};

// The type names the engine knows by number (0..21), and the number of a name or
// decimal text; -1 when unknown.
const char* typeName(uint32_t type);
int typeNumber(const std::string& text);

}  // namespace rpk
