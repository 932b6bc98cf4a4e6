/*
 * Reads keyed text lines into the settings of cameras, lights and viewports. Each load walks its
 * data with a NodeDataReader and passes every line to an apply function, which looks the key up in
 * tables pairing names with destinations in the node's part, then tries the keys that need their
 * own parsing. Loads reset nothing first, so a setting without a line keeps its value, and a node
 * already loaded ignores another load until it is unloaded. Lights also need their resource pack
 * to translate texture ids, and a viewport creates its engine object once its lines are read.
 */
#include "resources/view_nodes.h"

#include <algorithm>
#include <cmath>

#include "platform/scan.h"
#include "platform/strings.h"
#include "render/scene/gfx_engine.h"
#include "resources/node_data_reader.h"
#include "resources/resource_engine.h"

namespace res {

namespace {

// fog_color: each channel clamped to 0..1 (NaN as 0) before it is scaled.
uint32_t clampedChannel(float v, int shift) {
  // NaN is tested first because std::clamp would hand it back unchanged. A channel of 2.0 is
  // clamped to 1.0 and gives 255.
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return static_cast<uint32_t>(floatToInt(c * 255)) << shift;
}

// lf_glow_color is not clamped: a channel goes through a wide integer (NaN as 0) and
// is kept to its own byte, so that no value reaches the next channel.
uint32_t byteChannel(float v, int shift) {
  // A channel of 2.0 becomes 510 (0x1FE) and keeps 0xFE, where clampedChannel would give 0xFF;
  // -1.0 becomes -255 and keeps 0x01.
  return (static_cast<uint32_t>(floatToInt(v * 255)) & 0xFF) << shift;
}

// The channel rule is a template argument, so both colour rules share one layout with alpha in the
// top byte: a = 1, r = 1, g = 0, b = 0 packs to 0xFFFF0000 under either.
template <uint32_t (*Channel)(float, int)>
uint32_t packArgb(float a, float r, float g, float b) {
  return Channel(a, 24) | Channel(r, 16) | Channel(g, 8) | Channel(b, 0);
}

void applyCameraLine(const NodeDataReader& reader, CameraPart& p) {
  // The tables point into the part passed in, so they are built anew for each call.
  const FloatField floats[] = {{"aspect", &p.aspect},         {"aov", &p.aov},         {"near", &p.nearPlane},
                               {"far", &p.farPlane},          {"fog_start", &p.fogStart}, {"fog_end", &p.fogEnd},
                               {"fog_enable", &p.fogEnable},  {"lod_bias", &p.lodBias}, {"lod_amp", &p.lodAmp}};
  const IntField ints[] = {{"ismirror", &p.isMirror}, {"occlusion", &p.occlusion}};
  if (reader.readKeyed(floats) || reader.readKeyed(ints)) return;
  if (reader.keyIs("fog_color")) {
    // The line gives red, green, blue, alpha, while packArgb takes alpha first. Channels the scan
    // does not fill stay 0.
    float r = 0, g = 0, b = 0, a = 0;
    RLScan(reader.line(), "%*s %f %f %f %f", &r, &g, &b, &a);
    p.fogColour = packArgb<clampedChannel>(a, r, g, b);
  }
}

struct NamedType {
  const char* name;
  LightType type;
};
constexpr NamedType kLightTypes[] = {{"directional", kLightDirectional}, {"point", kLightPoint},
                                     {"spot", kLightSpot},               {"fakepoint", kLightFakePoint},
                                     {"fakespot", kLightFakeSpot},       {"fakepoint_ref", kLightFakePointRef},
                                     {"fakespot_ref", kLightFakeSpotRef}};

void readLightType(const char* line, int32_t& type) {
  // The width of 31 in the scan leaves room for the terminator, so the two numbers must change
  // together. A name that is not in the table leaves the type as it was.
  char name[32] = {};
  if (RLScan(line, "%*s %31s", name) < 2) return;
  for (const NamedType& t : kLightTypes) {
    if (RLStrCmp(name, t.name, true) == 0) type = t.type;
  }
}

// The answer tells whether the key matched, not whether the numbers could be read, so the caller
// stops trying other keys either way. Any count but 3 reads four numbers, and v must have room for
// them.
bool readVector(const NodeDataReader& reader, const char* key, float* v, int count) {
  if (!reader.keyIs(key)) return false;
  if (count == 3) RLScan(reader.line(), "%*s %f %f %f", &v[0], &v[1], &v[2]);
  else RLScan(reader.line(), "%*s %f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
  return true;
}

// Alpha comes first here, unlike in fog_color: "diffuse 1 0.5 0 0" sets a to 1 and r to 0.5.
bool readColour(const NodeDataReader& reader, const char* key, Colour& c) {
  if (!reader.keyIs(key)) return false;
  RLScan(reader.line(), "%*s %f %f %f %f", &c.a, &c.r, &c.g, &c.b);
  return true;
}

// A pack-local texture id, translated and bound only to a texture node.
bool readTexture(const NodeDataReader& reader, const char* key, const ResourcePack& pack, ResRef& ref) {
  if (!reader.keyIs(key)) return false;
  int32_t local = 0;
  // When no number can be read the reference stays as it was, yet the line still counts as
  // handled.
  if (reader.intValue(&local)) ref.setTyped(pack.translateId(static_cast<uint32_t>(local)), RESOURCE_TEXTURE);
  return true;
}

bool readLightNumbers(const NodeDataReader& reader, LightPart& p) {
  LightValues& v = p.values;
  LensFlare& f = p.flare;
  // The keys are spelled as the data spells them, "lenght" included; a corrected spelling here
  // would no longer match such lines. lf_glow_size and lf_glow_maxsize fill the same field, so the
  // later line wins.
  const FloatField floats[] = {{"range", &v.range},
                               {"falloff", &v.falloff},
                               {"theta", &v.theta},
                               {"phi", &v.phi},
                               {"offsetZ", &v.offsetZ},
                               {"lf_glow_minsize", &f.glowMinSize},
                               {"lf_glow_maxsize", &f.glowMaxSize},
                               {"lf_glow_size", &f.glowMaxSize},
                               {"lf_ray_minwidth", &f.rayMinWidth},
                               {"lf_ray_maxwidth", &f.rayMaxWidth},
                               {"lf_ray_minlenght", &f.rayMinLength},
                               {"lf_ray_maxlenght", &f.rayMaxLength},
                               {"lf_ray_firstangle", &f.rayFirstAngle},
                               {"lf_ray_rotating", &f.rayRotating},
                               {"lf_flare_minsize", &f.flareMinSize},
                               {"lf_flare_maxsize", &f.flareMaxSize},
                               {"lf_flare_distance", &f.flareDistance},
                               {"lf_glow_offset", &f.glowOffset},
                               {"lf_minNdotV", &f.minNdotV},
                               {"lf_constant_attenuation", &f.flareAttenuation[0]},
                               {"lf_linear_attenuation", &f.flareAttenuation[1]},
                               {"lf_quadratic_attenuation", &f.flareAttenuation[2]}};
  int32_t* shadow = p.classes.shadowClasses;
  const IntField ints[] = {{"flipUV", &v.flipUV},
                           {"lit_sobj", &p.classes.litStaticObjects},
                           {"lit_dobj", &p.classes.litDynamicObjects},
                           {"shd_sc_sr", &shadow[0]},
                           {"shd_sc_dr", &shadow[1]},
                           {"shd_dc_sr", &shadow[2]},
                           {"shd_dc_dr", &shadow[3]},
                           {"lf_texturemode", &f.flareTextureMode},
                           {"lf_useNdotH", &f.useNdotH},
                           {"lf_glow_colortype", &f.glowColourType},
                           {"lf_ray_count", &f.rayCount},
                           {"lf_flare_count", &f.flareCount}};
  return reader.readKeyed(floats) || reader.readKeyed(ints);
}

void applyLightLine(const NodeDataReader& reader, const ResourcePack& pack, LightPart& p) {
  LightValues& v = p.values;
  // The chain stops at the first reader that knows the key, so the keys tested below it must not
  // appear in any of these readers.
  if (readLightNumbers(reader, p) || readColour(reader, "diffuse", v.diffuse) ||
      readColour(reader, "specular", v.specular) || readColour(reader, "ambient", v.ambient) ||
      readVector(reader, "position", v.position, 3) || readVector(reader, "direction", v.direction, 3) ||
      readVector(reader, "attenuation", v.attenuation, 3) || readVector(reader, "plane", v.plane, 4) ||
      readTexture(reader, "attH_texture", pack, p.attHTexture) ||
      readTexture(reader, "attV_texture", pack, p.attVTexture) ||
      readTexture(reader, "lf_texture", pack, p.flareTexture)) {
    return;
  }
  if (reader.keyIs("type")) {
    readLightType(reader.line(), v.lightType);
  } else if (reader.keyIs("lit_dynamic")) {
    // The default of 1 stands when intValue stores nothing. "lit_dynamic 0" sets kLightStatic and
    // any other number clears it; the other flag bits are kept.
    int32_t dynamic = 1;
    reader.intValue(&dynamic);
    v.lightFlags = dynamic == 0 ? v.lightFlags | kLightStatic : v.lightFlags & ~kLightStatic;
  } else if (reader.keyIs("iscolorable")) {
    // The key alone switches this on; whatever follows it is not read.
    p.isColourable = 1;
  } else if (reader.keyIs("lf_glow_color")) {
    // The order is alpha, red, green, blue, and channels the scan does not fill stay 0.
    float c[4] = {};
    RLScan(reader.line(), "%*s %f %f %f %f", &c[0], &c[1], &c[2], &c[3]);
    p.flare.glowColour = packArgb<byteChannel>(c[0], c[1], c[2], c[3]);
  }
}

void applyViewportLine(const NodeDataReader& reader, ViewportPart& p) {
  const FloatField floats[] = {{"left", &p.left}, {"top", &p.top}, {"width", &p.width}, {"height", &p.height}};
  const IntField ints[] = {{"priority", &p.priority}};
  if (!reader.readKeyed(floats)) reader.readKeyed(ints);
}

}  // namespace

// The parsed settings stay in the part; only the detail and the loaded state are cleared. The
// answer is 0 whether or not there was anything to unload.
int unloadSettings(ResourceNode* node) {
  if (!node->loaded()) return 0;
  node->detail = 0;
  node->setLoaded(0);
  return 0;
}

void CameraNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  NodeDataReader reader(id(), data, length, 0);
  while (reader.next()) applyCameraLine(reader, part_);
  setLoaded(1);
}

int LightPart::copyTo(TypePart* other) {
  // The cast is unchecked, so the caller must pass the part of another light.
  auto* to = static_cast<LightPart*>(other);
  to->values = values;
  to->classes = classes;
  to->flare = flare;
  // The flare texture is bound through setNode to the same target. The attenuation textures and
  // isColourable of the other part are left alone.
  to->flareTexture.setNode(flareTexture.target());
  return 1;
}

LightNode::~LightNode() {
  unload(0);
  // Released here directly, because unload returns early for a light that is not loaded.
  part_.attHTexture.release();
  part_.attVTexture.release();
}

int LightNode::unload(uint32_t) {
  if (!loaded()) return 0;
  part_.release();
  setUnloadedKeepingDetail();
  return 0;
}

void LightNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  parse(data, length);
  setLoaded(1);
}

void LightNode::parse(const uint8_t* data, uint32_t length) {
  ResourceEngine* engine = ResourceEngine::current();
  const ResourcePack* pack = engine ? engine->packOf(id()) : nullptr;
  // load still marks the light loaded after this early return, so its lines are not tried again
  // until it has been unloaded.
  if (!pack || !data || length == 0) return;
  NodeDataReader reader(id(), data, length, 0);
  while (reader.next()) applyLightLine(reader, *pack, part_);
}

// Takes the first entry afresh each time instead of stepping on from a deleted one. The loop ends
// only because deleteObject takes the entry off the chain.
void ViewportPart::release() {
  GfxEngine& engine = GfxEngine::instance();
  while (LinkListEntry* viewport = viewports.first(kChain1)) deleteObject(engine, viewport);
}

ViewportNode::~ViewportNode() {
  unload(0);
  // Covers viewports attached while the node was not loaded; after a real unload the chain is
  // already empty and this does nothing.
  part_.release();
  part_.target.release();
}

int ViewportNode::unload(uint32_t) {
  // Must come before unloadSettings, which clears the loaded state that this test reads.
  if (loaded()) part_.release();
  return unloadSettings(this);
}

void ViewportNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  NodeDataReader reader(id(), data, length, 0);
  while (reader.next()) applyViewportLine(reader, part_);
  // Created only after the last line, so that it sees the complete position, size and priority.
  GfxEngine::instance().createViewport(this, part_);
  setLoaded(1);
}

}  // namespace res
