/*
 * Builds the bytes of game type and game object data piece by piece. Apart from the plain text
 * lines, the methods lay out a payload and pass it to chunk, which appends it to bytes under a
 * four-character tag. They return the object itself so that calls can be chained, and the order of
 * the calls is the order of the data.
 */
#include "tools/rpk/game_data.h"

#include "platform/flzd.h"
#include "tools/rpk/byte_out.h"
#include "tools/rpk/pack_writer.h"

namespace rpk {

namespace {

// Low byte first. Only the low 16 bits are kept, so an index written this way must be below 65536.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> textBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

// Appends raw text with no chunk around it, ended by a bare newline, unlike the CR LF pairs of
// settings.
GameTypeData& GameTypeData::line(const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back('\n');
  return *this;
}

GameTypeData& GameTypeData::chunk(const std::string& tag, const std::vector<uint8_t>& payload) {
  appendChunk(bytes, tag, payload);
  return *this;
}

GameTypeData& GameTypeData::className(const std::string& name) { return chunk("XCLA", textBytes(name + '\0')); }

// The payload is the kind, a zero byte and then the text, packed or as it is. An empty text takes
// the plain branch even when packing is asked for.
GameTypeData& GameTypeData::inlineCfg(const std::string& kind, const std::string& cfg, bool packed) {
  std::vector<uint8_t> payload = textBytes(kind);
  payload.push_back(0);
  if (packed && !cfg.empty()) {
    InitLZW();
    // Twice the input plus 64 bytes leaves room for text that grows when packed: 100 bytes get a
    // buffer of 264. The resize afterwards cuts it to the packed size.
    std::vector<uint8_t> block(cfg.size() * 2 + 64);
    int n = LZW_pack(cfg.data(), static_cast<int>(cfg.size()), block.data(), static_cast<int>(block.size()),
                     kFlzdClassWidth);
    block.resize(n > 0 ? size_t(n) : 0);
    payload.insert(payload.end(), block.begin(), block.end());
  } else {
    payload.insert(payload.end(), cfg.begin(), cfg.end());
  }
  return chunk("ICFG", payload);
}

GameTypeData& GameTypeData::externalCfg(const std::string& kind) { return chunk("XCFG", textBytes(kind + '\0')); }

GameTypeData& GameTypeData::lodAmp(float value) {
  std::vector<uint8_t> payload;
  // Stores the float's bit pattern, low byte first, so 1.0 becomes 00 00 80 3F.
  putFloat(payload, value);
  return chunk("LODA", payload);
}

GameObjectData& GameObjectData::chunk(const std::string& tag, const std::vector<uint8_t>& payload) {
  appendChunk(bytes, tag, payload);
  return *this;
}

GameObjectData& GameObjectData::settings(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // The length is given because the tag ends in a zero byte, at which a plain C string would stop
  // after three characters.
  return chunk(std::string("RSD\0", 4), textBytes(text));
}

// The tag chooses the layout: PHY3 has 16-bit indexes, the others 32-bit ones, and PHYS adds 12
// zero bytes to each triangle.
GameObjectData& GameObjectData::collisionMesh(const std::string& tag, const std::vector<CollisionTriangle>& triangles,
                                              const std::vector<float>& vertices) {
  std::vector<uint8_t> payload;
  putU32(payload, static_cast<uint32_t>(triangles.size()));
  for (const CollisionTriangle& t : triangles) {
    putU32(payload, t.material);
    for (uint32_t i : t.index) {
      if (tag == "PHY3")
        put16(payload, i);
      else
        putU32(payload, i);
    }
    if (tag == "PHYS") payload.resize(payload.size() + 12, 0);
  }
  // Counts vertices, not floats: 12 floats make 4. The list must hold whole triples, since the
  // loop below writes every float.
  putU32(payload, static_cast<uint32_t>(vertices.size() / 3));
  for (float f : vertices) putFloat(payload, f);
  return chunk(tag, payload);
}

// Starts with a zero word and the group count. POLY leaves out the format word, and only POL5 has
// 16-bit indexes.
GameObjectData& GameObjectData::polygonGroups(const std::string& tag, const std::vector<PolygonGroup>& groups) {
  std::vector<uint8_t> payload;
  putU32(payload, 0);
  putU32(payload, static_cast<uint32_t>(groups.size()));
  for (const PolygonGroup& g : groups) {
    putU32(payload, g.value);
    // Written as given and not checked against the vertex data, so the caller must keep the two in
    // agreement.
    putU32(payload, g.vertexCount);
    putU32(payload, static_cast<uint32_t>(g.indices.size() / 3));
    if (tag != "POLY") putU32(payload, g.format);
    payload.insert(payload.end(), g.vertices.begin(), g.vertices.end());
    for (uint32_t i : g.indices) {
      if (tag == "POL5")
        put16(payload, i);
      else
        putU32(payload, i);
    }
  }
  return chunk(tag, payload);
}

GameObjectData& GameObjectData::mapInfo(const uint32_t (&values)[5]) {
  std::vector<uint8_t> payload;
  for (uint32_t v : values) putU32(payload, v);
  return chunk("MNFO", payload);
}

// No count is stored, so three indexes make a payload of just 12 bytes.
GameObjectData& GameObjectData::extents(const std::vector<uint32_t>& indexes) {
  std::vector<uint8_t> payload;
  for (uint32_t v : indexes) putU32(payload, v);
  return chunk("EXTP", payload);
}

GameObjectData& GameObjectData::subtree(uint32_t offset, uint32_t length) {
  std::vector<uint8_t> payload;
  putU32(payload, offset);
  putU32(payload, length);
  return chunk("SUBT", payload);
}

}  // namespace rpk
