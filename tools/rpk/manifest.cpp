/*
 * Turns manifest text into calls on a PackWriter, and the bytes of a pack back into manifest text.
 * compileManifest goes line by line: data lines are copied raw, the others are split by tokenize
 * and handed to the parser that their first word selects. A node is held back while embed, chunk
 * and data lines add to it, and goes to the writer when the next node line or the end of the text
 * is reached. dumpPack walks the dependency records and then the node table, testing that each
 * part fits before reading it, and writes values in forms that the parsers above it read back.
 */
#include "tools/rpk/manifest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace rpk {

namespace {

struct Token {
  std::string key;  // empty for a bare word
  std::string value;
};

// The value 0 to 15 of a hex digit in either case, or -1, which callers test before combining two
// digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a line into words and key=value pairs; values may be quoted.
bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string* error) {
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return true;
    Token token;
    // Quoted and bare pieces of a word collect in the same string, so a value may be partly
    // quoted: name=a"b c" gives "ab c".
    std::string* into = &token.value;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      char c = line[i];
      // Only an unquoted "=" reaches this test, and once a key is set later ones belong to the
      // value: name=a=b has the key "name" and the value "a=b".
      if (c == '=' && token.key.empty() && into == &token.value) {
        token.key = token.value;
        token.value.clear();
        ++i;
      } else if (c == '"') {
        // Inside quotes blanks and "=" are plain characters. The loop stops on the closing quote
        // without consuming it, or at the end of the line.
        for (++i; i < line.size() && line[i] != '"'; ++i) {
          if (line[i] != '\\') {
            *into += line[i];
          } else if (i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
            *into += line[++i];
          } else if (i + 3 < line.size() && line[i + 1] == 'x' && hexDigit(line[i + 2]) >= 0 &&
                     hexDigit(line[i + 3]) >= 0) {
            *into += static_cast<char>(hexDigit(line[i + 2]) * 16 + hexDigit(line[i + 3]));
            // Leaves i on the second hex digit; the loop's own ++i then steps past it. "\x41" thus
            // adds the one byte 0x41.
            i += 3;
          } else {
            *error = "bad escape in a quoted value";
            return false;
          }
        }
        if (i >= line.size()) {
          *error = "a quoted value does not end";
          return false;
        }
        ++i;
      } else {
        *into += c;
        ++i;
      }
    }
    tokens.push_back(token);
  }
}

// Reads a whole 32-bit number and leaves value untouched on failure. The base is chosen here
// rather than by strtoull, so "010" is ten and not octal eight.
bool parseNumber(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, text.rfind("0x", 0) == 0 ? 16 : 10);
  // strtoull accepts a sign and would wrap "-1" to a huge value, hence the test of the first
  // character. A number too long for 64 bits comes back as the largest value and fails the range
  // test.
  if (*end || v > 0xFFFFFFFFull || text[0] == '-' || text[0] == '+') return false;
  value = static_cast<uint32_t>(v);
  return true;
}

bool parseBounds(const std::string& text, float* bounds) {
  std::stringstream in(text);
  std::string part;
  int n = 0;
  while (std::getline(in, part, ',')) {
    // Refuses a seventh part before it is stored, since bounds holds six floats. A failure may
    // leave the first few already written.
    if (n == 6 || part.empty()) return false;
    char* end = nullptr;
    bounds[n++] = std::strtof(part.c_str(), &end);
    if (*end) return false;
  }
  return n == 6;
}

// Appends to bytes rather than replacing them. Empty text is valid and adds nothing, which lets a
// chunk with an empty payload be written as "hex=".
bool parseHex(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hexDigit(text[i]);
    int lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

// Data files come from below the manifest's folder only.
bool readDataFile(const std::string& folder, const std::string& path, std::vector<uint8_t>& bytes,
                  std::string* error) {
  std::filesystem::path relative(path);
  bool escapes = relative.is_absolute() || path.empty();
  // Looks at whole path components, so "a/../b" is refused while a name such as "a..b" passes.
  for (const auto& part : relative) escapes = escapes || part == "..";
  if (escapes) {
    *error = "file= must name a file below the manifest's folder: " + path;
    return false;
  }
  // A folder opens as a stream and then fails the first read with an exception; a
  // name cut short by a zero byte names the manifest's folder itself.
  std::filesystem::path full = std::filesystem::path(folder) / relative;
  std::error_code ignored;
  std::ifstream file;
  if (path.find('\0') == std::string::npos && std::filesystem::is_regular_file(full, ignored)) {
    file.open(full, std::ios::binary);
  }
  // Replaces the contents of bytes, unlike parseHex, so a file= after a hex= on the same line
  // discards the hex bytes.
  if (file) bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // A stream that was never opened still counts as good above and just yields no bytes; is_open is
  // what tells a missing file from an empty one.
  if (!file.is_open() || file.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

// Expects the name as the second word, then fields in any order. A name containing "=" must be
// quoted, or tokenize would make it a key.
bool parseDependency(const std::vector<Token>& tokens, Dependency& dep, std::string* error) {
  if (tokens.size() < 2 || !tokens[1].key.empty()) {
    *error = "dep needs a pack name";
    return false;
  }
  dep.name = tokens[1].value;
  for (size_t i = 2; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    bool ok = (t.key == "first" && parseNumber(t.value, dep.first)) ||
              (t.key == "last" && parseNumber(t.value, dep.last)) || (t.key.empty() && t.value == "second");
    if (t.key.empty() && t.value == "second") dep.second = true;
    if (!ok) {
      *error = "bad dep field: " + (t.key.empty() ? t.value : t.key);
      return false;
    }
  }
  return true;
}

// Reads a node line, or an embed line once parseEmbed has removed its in= field; the first word is
// not looked at here. The id must come second and the other fields may follow in any order. Id and
// parent are only checked as numbers: whether they fit the pack is decided when the writer builds
// it.
bool parseNode(const std::vector<Token>& tokens, const std::string& folder, Node& node, std::string* error) {
  if (tokens.size() < 2 || !tokens[1].key.empty() || !parseNumber(tokens[1].value, node.id)) {
    *error = "node needs an id";
    return false;
  }
  bool typed = false;
  for (size_t i = 2; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    uint32_t n = 0;
    bool ok = true;
    if (t.key == "parent") {
      ok = parseNumber(t.value, node.parent);
    } else if (t.key == "type") {
      int type = typeNumber(t.value);
      ok = type >= 0;
      // An unknown type is -1 and becomes 255 in this cast, but ok is already false and the node
      // is dropped below.
      node.type = static_cast<uint8_t>(type);
      typed = true;
    } else if (t.key == "flags") {
      ok = parseNumber(t.value, n) && n <= 255;
      node.flags = static_cast<uint8_t>(n);
    } else if (t.key == "name") {
      node.name = t.value;
    } else if (t.key == "bounds") {
      ok = parseBounds(t.value, node.bounds);
      node.hasBounds = true;
    } else if (t.key == "hex") {
      ok = parseHex(t.value, node.data);
    } else if (t.key == "file") {
      if (!readDataFile(folder, t.value, node.data, error)) return false;
    } else if (t.key.empty() && t.value == "object") {
      node.objectData = true;
    } else if (t.key.empty() && t.value == "subt") {
      node.preloadEmbedded = true;
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "bad node field: " + (t.key.empty() ? t.value : t.key);
      return false;
    }
  }
  // Type 0 is the default of a Node, so a missing type= has to be tracked separately from the
  // value.
  if (!typed) *error = "node needs a type";
  return typed;
}

constexpr size_t kTagSize = 4;

// "chunk TAG hex=BYTES" or "chunk TAG file=PATH": tag, u32 size and payload appended
// to the node's data.
bool parseChunk(const std::vector<Token>& tokens, const std::string& folder, Node& node, std::string* error) {
  // Exactly three words, so a chunk has one source. The size test counts characters after
  // unescaping: a tag written "AB\x00\x00" has four.
  if (tokens.size() != 3 || !tokens[1].key.empty() || tokens[1].value.size() != kTagSize) {
    *error = "chunk needs a four-character tag and hex= or file=";
    return false;
  }
  std::vector<uint8_t> payload;
  const Token& source = tokens[2];
  if (source.key == "file") {
    if (!readDataFile(folder, source.value, payload, error)) return false;
  } else if (source.key != "hex" || !parseHex(source.value, payload)) {
    *error = "bad chunk field: " + (source.key.empty() ? source.value : source.key);
    return false;
  }
  if (payload.size() > 0xFFFFFFFFull - node.data.size()) {
    *error = "chunk too large";
    return false;
  }
  appendChunk(node.data, tokens[1].value, payload);
  return true;
}

// The embedded node of that id anywhere below the node, or null.
Node* findEmbedded(Node& node, uint32_t id) {
  for (Node& e : node.embedded) {
    if (e.id == id) return &e;
    if (Node* found = findEmbedded(e, id)) return found;
  }
  return nullptr;
}

// "embed ID [in=ID] ...": an entry of the node's object data, or of an earlier embedded
// node's; answers the new node, which takes the data lines that follow.
Node* parseEmbed(std::vector<Token> tokens, const std::string& folder, Node& top, std::string* error) {
  // 0 stands for "no in= given", so in=0 puts the entry directly in the top node. The tokens are
  // taken by value because the in= field is cut out of them below.
  uint32_t inId = 0;
  for (size_t i = 2; i < tokens.size(); ++i) {
    if (tokens[i].key != "in") continue;
    if (!parseNumber(tokens[i].value, inId)) {
      *error = "bad embed field: in";
      return nullptr;
    }
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
    // Only the first in= is removed; a second one stays in the list and parseNode refuses it as a
    // bad field.
    break;
  }
  Node embedded;
  if (!parseNode(tokens, folder, embedded, error)) return nullptr;
  // Without a parent, or with parent=0, the node gets the id of the node it is embedded in: "embed
  // 7 in=5 type=1" gets parent 5.
  if (embedded.parent == 0) embedded.parent = inId ? inId : top.id;
  Node* into = inId ? findEmbedded(top, inId) : &top;
  if (!into) {
    *error = "embed in=" + std::to_string(inId) + " names no earlier embedded node";
    return nullptr;
  }
  // Entries are written only for a node marked as object data, and the writer's check refuses
  // embedded nodes without the mark, so the mark is set even if the line lacked the word.
  into->objectData = true;
  into->embedded.push_back(embedded);
  // The push_back may have moved the earlier siblings, so pointers to them are stale. The caller
  // replaces its current pointer with this one at once.
  return &into->embedded.back();
}

}  // namespace

bool compileManifest(const std::string& text, const std::string& folder, PackWriter& writer, std::string* error) {
  std::stringstream in(text);
  std::string line;
  // The parsers write their error without a null test, so they get this string; failAt alone deals
  // with a null error from the caller.
  std::string reason;
  Node node;
  Node* current = &node;  // the node that takes the data lines
  bool haveNode = false;
  int lineNumber = 0;
  auto failAt = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Handled before tokenize, so quotes, backslashes and "#" in a data line are kept as they are.
    // The ">" must be the first character of the line.
    if (!line.empty() && line[0] == '>') {
      if (!haveNode) return failAt("a data line before any node");
      // One blank after ">" is a separator and is dropped; further blanks are data. ">  a" adds "
      // a" and a newline, and ">" alone adds just a newline.
      size_t from = line.size() > 1 && line[1] == ' ' ? 2 : 1;
      current->data.insert(current->data.end(), line.begin() + from, line.end());
      current->data.push_back('\n');
      continue;
    }
    std::vector<Token> tokens;
    if (!tokenize(line, tokens, &reason)) return failAt(reason);
    // The first word can be an empty quoted value; index 0 of an empty string is then its
    // terminating zero, and the line ends up as unknown.
    if (tokens.empty() || tokens[0].value[0] == '#') continue;
    if (tokens[0].key.empty() && tokens[0].value == "dep") {
      Dependency dep;
      if (!parseDependency(tokens, dep, &reason)) return failAt(reason);
      writer.addDependency(dep);
    } else if (tokens[0].key.empty() && tokens[0].value == "chunk") {
      if (!haveNode) return failAt("a chunk before any node");
      if (!parseChunk(tokens, folder, *current, &reason)) return failAt(reason);
    } else if (tokens[0].key.empty() && tokens[0].value == "embed") {
      if (!haveNode) return failAt("an embed before any node");
      current = parseEmbed(tokens, folder, node, &reason);
      if (!current) return failAt(reason);
    } else if (tokens[0].key.empty() && tokens[0].value == "node") {
      // The previous node is complete only now, and addNode takes a copy. If a later line fails,
      // the writer keeps what was already added.
      if (haveNode) writer.addNode(node);
      node = Node{};
      // Needed after an embed: current then points into the embedded nodes that the assignment
      // above has just destroyed.
      current = &node;
      if (!parseNode(tokens, folder, node, &reason)) return failAt(reason);
      haveNode = true;
    } else {
      return failAt("unknown line: " + line);
    }
  }
  // The last node has no node line after it to hand it over.
  if (haveNode) writer.addNode(node);
  return true;
}

namespace {

// Little-endian reads from a pack by absolute offset. The vector is held by reference and must
// outlive the decoder. The reads do no range test, so has must be asked first.
class Decoder {
public:
  explicit Decoder(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  // Offsets and lengths in a pack are 32-bit, so 64-bit sums of them cannot wrap and let an
  // oversized range pass.
  bool has(uint64_t at, uint64_t n) const { return at + n <= bytes_.size(); }
  uint32_t u32(uint64_t at) const {
    const uint8_t* p = bytes_.data() + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  float f32(uint64_t at) const {
    uint32_t bits = u32(at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  const uint8_t* at(uint64_t offset) const { return bytes_.data() + offset; }

private:
  const std::vector<uint8_t>& bytes_;
};

std::string number(uint32_t v) {
  char buffer[16];
  // From 0x10000 on, an id has a dependency index in its high half, which hex shows: 0x10002 is
  // index 2 in dependency 1, while 65538 would hide that.
  std::snprintf(buffer, sizeof buffer, v < 0x10000 ? "%u" : "0x%X", v);
  return buffer;
}

std::string quoted(const std::string& text) {
  // Text stays bare only if tokenize would return it unchanged as one word. Empty text needs
  // quotes, or a bare word would vanish from the line.
  bool plain = !text.empty();
  for (unsigned char c : text) plain = plain && c > 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '=';
  if (plain) return text;
  std::string out = "\"";
  // The unsigned type matters: a signed char from 0x80 up would print as a sign-extended number.
  // Each escape has exactly two digits, so byte 1 followed by "2" is written "\x012" and reads
  // back as those two characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A carriage return is left out because compileManifest strips one from the end of a line; data
// holding one outside a chunk are dumped as hex.
bool isTextByte(uint8_t c) { return c == '\t' || (c >= 0x20 && c < 0x7F); }

bool isTagByte(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string hexText(const uint8_t* data, uint64_t length) {
  std::string out;
  char buffer[4];
  for (uint64_t k = 0; k < length; ++k) {
    std::snprintf(buffer, sizeof buffer, "%02x", data[k]);
    out += buffer;
  }
  return out;
}

// The size of a chunk at the position (a tag of capitals and digits, a size that
// fits), or -1. Whatever it takes for a chunk is written back byte for byte.
int64_t chunkAt(const uint8_t* data, uint64_t at, uint64_t length) {
  // The caller keeps at below length, so the unsigned difference cannot wrap. 8 is the tag and the
  // size word.
  if (length - at < 8) return -1;
  for (size_t k = 0; k < kTagSize; ++k) {
    // A tag that appendChunk padded with a zero byte fails here, and dataLines then gives up on
    // the whole data, which are dumped as hex.
    if (!isTagByte(data[at + k])) return -1;
  }
  uint64_t size = uint64_t(data[at + 4]) | uint64_t(data[at + 5]) << 8 | uint64_t(data[at + 6]) << 16 |
                  uint64_t(data[at + 7]) << 24;
  return size <= length - at - 8 ? int64_t(size) : -1;
}

// The data as "> " lines and chunk lines; false when some piece is neither a printable
// line ending in "\n" nor a chunk.
bool dataLines(const uint8_t* data, uint64_t length, std::string& out) {
  for (uint64_t at = 0; at < length;) {
    int64_t size = chunkAt(data, at, length);
    if (size >= 0) {
      out += "chunk ";
      out.append(reinterpret_cast<const char*>(data + at), kTagSize);
      out += " hex=" + hexText(data + at + 8, uint64_t(size)) + "\n";
      at += 8 + uint64_t(size);
      continue;
    }
    uint64_t end = at;
    while (end < length && isTextByte(data[end])) ++end;
    // The compiler ends each data line with a newline, so text without one at the end could not be
    // reproduced by a ">" line.
    if (end == length || data[end] != '\n') return false;
    out += ">";
    if (end > at) {
      out += ' ';
      out.append(reinterpret_cast<const char*>(data + at), end - at);
    }
    out += "\n";
    at = end + 1;
  }
  return true;
}

}  // namespace

bool dumpPack(const std::vector<uint8_t>& pack, std::string& text, std::string* error) {
  Decoder d(pack);
  auto damaged = [&](const std::string& why) {
    if (error) *error = "damaged pack: " + why;
    return false;
  };
  if (!d.has(0, 16)) return damaged("the header is cut short");
  std::ostringstream out;
  // An unexpected header is noted as a comment line and the dump goes on; only parts that do not
  // fit are errors.
  if (std::memcmp(d.at(0), "RPAK\0\2\0\0", 8) != 0) out << "# the header is not RPAK version 0 2 0 0\n";
  uint64_t countA = d.u32(8);
  uint64_t countB = d.u32(12);
  uint64_t at = 16;
  if (!d.has(at, (countA + countB) * 64)) return damaged("the dependency records do not fit");
  for (uint64_t i = 0; i < countA + countB; ++i, at += 64) {
    const char* name = reinterpret_cast<const char*>(d.at(at + 4));
    // Each record is a word, 56 bytes of name and a word. The zero must lie within the 56 bytes,
    // or building a string from the name would read beyond them.
    if (!std::memchr(name, 0, 56)) return damaged("a dependency name has no end");
    out << "dep " << quoted(name);
    if (d.u32(at)) out << " first=0x" << std::hex << d.u32(at) << std::dec;
    if (d.u32(at + 60)) out << " last=0x" << std::hex << d.u32(at + 60) << std::dec;
    if (i >= countA) out << " second";
    out << "\n";
  }
  if (!d.has(at, 16)) return damaged("the node table header is cut short");
  uint64_t tableSize = d.u32(at);
  uint32_t entryCount = d.u32(at + 4);
  at += 16;
  uint64_t tableEnd = at + tableSize;
  if (!d.has(at, tableSize)) return damaged("the node table does not fit");
  for (uint32_t i = 0; i < entryCount; ++i) {
    // 23 bytes are the fixed part of an entry, ending in the name length at offset 22, so this
    // test must come before that byte is read.
    if (at + 23 > tableEnd) return damaged("entry " + std::to_string(i) + " does not fit");
    uint32_t nameLength = *d.at(at + 22);
    uint8_t flags = *d.at(at + 9);
    // A five-byte name with bounds gives 23 + 5 + 48 = 76 bytes.
    uint64_t length = 23 + nameLength + ((flags & 1) ? 48 : 0);
    if (at + length > tableEnd) return damaged("entry " + std::to_string(i) + " does not fit");
    uint32_t dataOffset = d.u32(at + 14);
    uint32_t dataLength = d.u32(at + 18);
    if (!d.has(dataOffset, dataLength)) return damaged("the data of entry " + std::to_string(i) + " lie outside");
    out << "node " << number(d.u32(at + 4));
    if (d.u32(at)) out << " parent=" << number(d.u32(at));
    const char* type = typeName(*d.at(at + 8));
    out << " type=" << (type ? std::string(type) : std::to_string(*d.at(at + 8)));
    if (flags) out << " flags=0x" << std::hex << int(flags) << std::dec;
    if (nameLength) out << " name=" << quoted(std::string(reinterpret_cast<const char*>(d.at(at + 23)), nameLength));
    if (flags & 1) {
      out << " bounds=";
      for (int k = 0; k < 6; ++k) {
        char buffer[32];
        // Nine significant digits are enough for strtof to give back the same float.
        std::snprintf(buffer, sizeof buffer, "%.9g", d.f32(at + 23 + nameLength + 4 * k));
        out << (k ? "," : "") << buffer;
      }
    }
    std::string lines;
    // Converted before the node line ends, because the result decides its last field: data that
    // are not lines go on it as hex=, the others follow below it. Empty data yield neither. After
    // a failure lines may hold a partial result, which is not used.
    bool asLines = dataLines(d.at(dataOffset), dataLength, lines);
    if (dataLength && !asLines) out << " hex=" << hexText(d.at(dataOffset), dataLength);
    out << "\n";
    if (asLines) out << lines;
    at += length;
  }
  // The caller's text is set only here, so a damaged pack leaves it unchanged.
  text = out.str();
  return true;
}

}  // namespace rpk
