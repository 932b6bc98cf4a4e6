#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Builders of the data of game-type nodes (type 8) and game objects (type 1): text lines
// and chunks in the order added. A game object's embedded nodes are Node::embedded of
// the pack writer (its data then go to Node::data with Node::objectData set).
namespace rpk {

class GameTypeData {
public:
  // A text line; "\n" is appended.
  GameTypeData& line(const std::string& text);
  GameTypeData& chunk(const std::string& tag, const std::vector<uint8_t>& payload);
  // "ICLA": a class image.
  GameTypeData& classImage(const std::vector<uint8_t>& image) { return chunk("ICLA", image); }
  // "XCLA": a class name.
  GameTypeData& className(const std::string& name);
  // "ICFG": the kind, a zero byte and the .cfg text, FLZD-packed when asked.
  GameTypeData& inlineCfg(const std::string& kind, const std::string& cfg, bool packed);
  // "XCFG": the kind; the file is the third word of the line before.
  GameTypeData& externalCfg(const std::string& kind);
  // "LODA": the detail scale.
  GameTypeData& lodAmp(float value);

  std::vector<uint8_t> bytes;
};

struct CollisionTriangle {
  uint32_t material = 0;
  uint32_t index[3] = {};
};

struct PolygonGroup {
  uint32_t value = 0;
  uint32_t format = 0;  // the VDF word ("POL4", "POL5"); "POLY" vertices are 56 bytes
  std::vector<uint8_t> vertices;  // vertex count x the vertex size
  uint32_t vertexCount = 0;
  std::vector<uint32_t> indices;  // index triples
};

class GameObjectData {
public:
  GameObjectData& chunk(const std::string& tag, const std::vector<uint8_t>& payload);
  // "RSD": settings lines, each with "\r\n".
  GameObjectData& settings(const std::vector<std::string>& lines);
  // "PHYS" (28-byte triangles), "PHY2" (16) or "PHY3" (10, 16-bit indexes).
  GameObjectData& collisionMesh(const std::string& tag, const std::vector<CollisionTriangle>& triangles,
                                const std::vector<float>& vertices);
  // "POLY", "POL4" or "POL5" (16-bit indexes).
  GameObjectData& polygonGroups(const std::string& tag, const std::vector<PolygonGroup>& groups);
  // "MNFO": the five values.
  GameObjectData& mapInfo(const uint32_t (&values)[5]);
  // "EXTP": dependency indexes.
  GameObjectData& extents(const std::vector<uint32_t>& indexes);
  // "SUBT": a range of the pack file.
  GameObjectData& subtree(uint32_t offset, uint32_t length);

  std::vector<uint8_t> bytes;
};

}  // namespace rpk
