/*
 * Builds the table of ground material records from the keyword lines of a cfg text and hands the
 * records out by index. The keyword handlers share one Reading, which carries the table, the pack
 * and the friction factor. A materials line creates the records, a material or params line chooses
 * which are selected, and the property lines after it write to the selected ones. Line order
 * therefore matters: a property line ahead of any selection changes nothing. Lookups from a
 * physics node go through groundMaterial(), which gives null where there is no record.
 */
#include "game/ground_materials.h"

#include <algorithm>
#include <string>

#include "game/cfg_reader.h"
#include "physics/physics_node.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "resources/resource_engine.h"
#include "resources/resource_pack.h"
#include "resources/resource_types.h"

const float kTyreTemplateRow[kTyreColumns] = {1.4f, 0, 1.49f, -0.0005f, 15.2f, 0, 0,    0,    0, 0,     0,    8000,
                                              1.0f, 0.0015f, 0.4f, 3000, 1000, 0,    0,    0, 0, 1.0f, 1.0f, 1.0f,
                                              0,    0,    10.0f, 0,    0.1f, 0,    0.5f, 0, 0, 1000, 0,    0};

MaterialTyreTable::MaterialTyreTable() {
  // A cfg line that sets one cell leaves the other 35 columns of its row at these template values.
  for (auto& row : rows) std::copy(kTyreTemplateRow, kTyreTemplateRow + kTyreColumns, row);
}

float SkidParticleSlot::evaluate(float a, float b) const {
  // Halfway through a's range u is 0.5 and squares to 0.25, so with c00 = c01 = 0 and c10 = c11 =
  // 1 the weight is 0.25 whatever b is. Inputs beyond the range take the value at its edge.
  float u = std::clamp((a - minA) / spanA, 0.0f, 1.0f);
  u *= u;
  const float v = std::clamp((b - minB) / spanB, 0.0f, 1.0f);
  // The first digit of a corner is the end of a's range, the second the end of b's: c10 holds for
  // a at its maximum and b at its minimum.
  return ((1 - u) * c00 + u * c10) * (1 - v) + ((1 - u) * c01 + u * c11) * v;
}

void SkidSoundSlot::set(res::ResRef& from, const float v[6]) {
  // The node must be read before the given reference is released, since an emptied reference has
  // no target to pass on.
  sound.setNode(from.target());
  from.release();
  std::copy(v, v + 6, values);
}

GroundMaterial::GroundMaterial() {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  // The default skid mark, which a skid_SM line replaces. Without an engine the reference stays
  // empty.
  if (engine) skidMarkType.setTyped(engine->findByName("particles.rpk", 10), res::RESTYPE_RENDER_OBJECT);
}

MaterialTyreTable& GroundMaterial::tyres() {
  // Records whose lines set no tyre value never get a table, so code reading tyreTable directly
  // must expect null.
  if (!tyreTable) tyreTable = std::make_unique<MaterialTyreTable>();
  return *tyreTable;
}

void GroundMaterial::clearAllSounds() {
  for (SkidSoundSlot& slot : skidSounds) slot.sound.release();
  // The count is also the index of the next free slot, so the next skid_SFX line starts again at
  // slot 0. The six values of each slot are left as they were.
  skidSoundCount = 0;
}

void GroundMaterials::make(int32_t count) {
  if (count < 1 || count > kMaxGroundMaterials)
    RLWarning("Ground materials: a table of %s records %s", std::to_string(count).c_str(),
              count < 1 ? "makes no table" : "is cut to 1024");
  // The old table goes even when the count is below 1, and with it the selection and every pointer
  // that material() gave out.
  clear();
  // Cut only after the warning, so that the message shows the number asked for: 2000 is reported
  // as 2000 and makes 1024 records.
  count = std::min(count, kMaxGroundMaterials);
  if (count < 1) return;
  records_ = std::make_unique<GroundMaterial[]>(size_t(count));
  elementCount_ = materialCount = count;
}

void GroundMaterials::clear() {
  records_.reset();
  elementCount_ = materialCount = 0;
}

GroundMaterial* GroundMaterials::material(int32_t index) const {
  // The bound is elementCount_, not the public materialCount, so writing to the latter cannot
  // widen the valid range.
  return records_ && index >= 0 && index < elementCount_ ? &records_[size_t(index)] : nullptr;
}

const GroundMaterial* groundMaterial(const PhysicsNode* node, int32_t index) {
  const PhysicsType* type = node ? node->type.type : nullptr;
  const GroundMaterials* table = type ? type->groundSurface.materials : nullptr;
  return table ? table->material(index) : nullptr;
}

// The lines of a ground's cfg file.
namespace ground_cfg {
namespace {

constexpr uint32_t kSharedIdBase = 0xFFFF0000;

// The state of one read() call, reaching the handlers as a void pointer. It lives on the stack of
// read(), so no handler may keep its address.
struct Reading {
  GroundMaterials& set;
  res::ResourcePack* pack;
  float groundFriction;
};

Reading& reading(void* object) { return *static_cast<Reading*>(object); }

template <typename Action>
void forSelected(void* object, Action action) {
  GroundMaterials& set = reading(object).set;
  for (int32_t i = 0; i < set.elementCount(); ++i) {
    // Dereferenced without a check because every index below elementCount() has a record.
    GroundMaterial& m = *set.material(i);
    if (m.selected()) action(m);
  }
}

// Ids from 0xFFFF0000 name a node of the shared pack, smaller ones one of the ground's pack.
void bind(res::ResRef& ref, uint32_t id, const char* sharedPack, uint32_t type, const Reading& r) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  res::ResourceId node = 0;
  // For example 0xFFFF000A asks the shared pack for its node 10, while 0x0000000A is translated by
  // the ground's own pack.
  if (id >= kSharedIdBase) node = engine ? engine->findByName(sharedPack, id & 0xFFFF) : 0;
  else if (r.pack) node = r.pack->translateId(id);
  // An id that resolves to nothing empties the reference rather than keeping the old one, so such
  // a skid_SM line also removes the constructor's default mark.
  if (node) ref.setTyped(node, type);
  else ref.release();
}

void parseMaterials(char* line, void* object) {
  int32_t count = 0;
  // A line without a readable number keeps the present table.
  if (RLScan(CfgArguments(line), "%d", &count) == 1) reading(object).set.make(count);
}

void parseMaterial(char* line, void* object) {
  // Stays -1 when the line has no index, and material() then finds no record to select.
  int32_t index = -1;
  char name[kMaterialNameSize] = {};
  RLScan(CfgArguments(line), "%d %31s", &index, name);
  GroundMaterials& set = reading(object).set;
  // Selection by index is exclusive. It is cleared before the lookup, so after an index outside
  // the table the following property lines change nothing.
  for (int32_t i = 0; i < set.elementCount(); ++i) set.material(i)->selectFlags &= ~1u;
  if (GroundMaterial* m = set.material(index)) {
    RLStrCpyN(m->name, name, kMaterialNameSize);
    m->selectFlags |= 1u;
  }
}

void parseParams(char* line, void* object) {
  char name[kMaterialNameSize] = {};
  RLScan(CfgArguments(line), "%31s", name);
  GroundMaterials& set = reading(object).set;
  for (int32_t i = 0; i < set.elementCount(); ++i) {
    GroundMaterial& m = *set.material(i);
    // Several records may share a name, and all of them then take the property lines that follow.
    // A name that no record has leaves none selected.
    if (!RLStrCmp(m.name, name, true)) m.selectFlags |= 1u;
    else m.selectFlags &= ~1u;
  }
}

void parseFriction(char* line, void* object) {
  float value = 0;
  if (RLScan(CfgArguments(line), "%f", &value) != 1) return;
  // With a ground friction of 0.5 a line value of 1.2 is stored as 0.6. A pacdata line for the
  // same column stores its value unscaled.
  const float scaled = value * reading(object).groundFriction;
  forSelected(object, [&](GroundMaterial& m) { m.tyres().rows[0][kTyreFrictionColumn] = scaled; });
}

void parseRollres(char* line, void* object) {
  float value = 0;
  if (RLScan(CfgArguments(line), "%f", &value) != 1) return;
  // Only row 0 changes; the other fifteen tyre kinds keep their rolling value until a pacdata line
  // sets it.
  forSelected(object, [&](GroundMaterial& m) { m.tyres().rows[0][kTyreRollingColumn] = value; });
}

void parseCollcoeff(char* line, void* object) {
  float value = 0;
  if (RLScan(CfgArguments(line), "%f", &value) != 1) return;
  forSelected(object, [&](GroundMaterial& m) { m.collCoeff = value; });
}

void parsePacdata(char* line, void* object) {
  int32_t row = 0, column = 0;
  float value = 1.0f;
  RLScan(CfgArguments(line), "%d %d %f", &row, &column, &value);
  // Checked before the write because both numbers index the array directly. A line that leaves out
  // the value writes 1.0.
  if (row < 0 || row >= kTyreKinds || column < 0 || column >= kTyreColumns) {
    RLWarning("Invalid .cfg line ignored: pacdata %d %d", row, column);
    return;
  }
  forSelected(object, [&](GroundMaterial& m) { m.tyres().rows[row][column] = value; });
}

void parseType(char* line, void* object) {
  int32_t value = 0;
  RLScan(CfgArguments(line), "%d", &value);
  forSelected(object, [&](GroundMaterial& m) { m.surfaceType = value; });
}

// A slot whose id did not resolve counts as free, so the next skid_PS line may overwrite it.
bool filled(const SkidParticleSlot& slot) { return slot.particles.target() && slot.particles.target()->id() != 0; }

void parseSkidParticles(char* line, void* object) {
  uint32_t id = 0;
  // With these default corners the weight follows b alone, from 0 at minB to 1 at maxB.
  float c00 = 0, c01 = 1.0f, c10 = 0, c11 = 1.0f, minA = 0.1f, maxA = 50.0f, minB = 0.1f, maxB = 1.0f, extra = 0.5f;
  if (RLScan(CfgArguments(line), "%x %f %f %f %f %f %f %f %f %f", &id, &c00, &c01, &c10, &c11, &minA, &maxA, &minB,
             &maxB, &extra) < 1)
    return;
  const Reading& r = reading(object);
  forSelected(object, [&](GroundMaterial& m) {
    // The first line fills slot 0 and the second slot 1; when both are filled, a further line is
    // dropped for that record.
    SkidParticleSlot& slot = filled(m.skidParticles[0]) ? m.skidParticles[1] : m.skidParticles[0];
    if (filled(slot)) return;
    bind(slot.particles, id, "particles.rpk", res::RESTYPE_RENDER_OBJECT, r);
    slot.minA = minA;
    slot.maxA = maxA;
    // evaluate() divides by the stored spans, so they must change together with the limits; the
    // defaults give 50 - 0.1 = 49.9.
    slot.spanA = maxA - minA;
    slot.minB = minB;
    slot.maxB = maxB;
    slot.spanB = maxB - minB;
    slot.extra = extra;
    slot.c00 = c00;
    slot.c01 = c01;
    slot.c10 = c10;
    slot.c11 = c11;
  });
}

void parseSkidMark(char* line, void* object) {
  uint32_t id = 0, colour = 0xFF000000;
  float width1 = 0.2f, width2 = 3.3f;
  // Only the id is required; missing fields take the defaults above, not the record's earlier
  // values.
  if (RLScan(CfgArguments(line), "%x %x %f %f", &id, &colour, &width1, &width2) < 1) return;
  const Reading& r = reading(object);
  forSelected(object, [&](GroundMaterial& m) {
    bind(m.skidMarkType, id, "particles.rpk", res::RESTYPE_RENDER_OBJECT, r);
    m.skidMarkColor = colour;
    m.skidMarkWidth[0] = width1;
    m.skidMarkWidth[1] = width2;
  });
}

void parseSkidMarkColor(char* line, void* object) {
  uint32_t colour = 0xFF000000;
  RLScan(CfgArguments(line), "%x", &colour);
  forSelected(object, [&](GroundMaterial& m) { m.skidMarkColor = colour; });
}

void parseSkidSound(char* line, void* object) {
  uint32_t id = 0;
  float v[6] = {0.9f, 1.1f, 0.1f, 10.0f, 1.0f, 1.0f};
  if (RLScan(CfgArguments(line), "%x %f %f %f %f %f %f", &id, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) < 1) return;
  const Reading& r = reading(object);
  forSelected(object, [&](GroundMaterial& m) {
    if (m.skidSoundCount >= kSkidSoundSlots) return;
    // Made anew for each record because set() empties it; a shared one would serve only the first
    // selected record.
    res::ResRef sound;
    bind(sound, id, "sound.rpk", res::RESOURCE_SOUND, r);
    if (!sound) RLWarning("Invalid SFX ignored in scm: %08x", id);
    m.skidSounds[m.skidSoundCount++].set(sound, v);
  });
}

void parseForceFeedback(char* line, void* object) {
  int32_t effect = 0;
  float p1 = 1.0f, p2 = 1.0f, p3 = 20.0f;
  RLScan(CfgArguments(line), "%d %f %f %f", &effect, &p1, &p2, &p3);
  forSelected(object, [&](GroundMaterial& m) {
    m.ffEffect = effect;
    // The third number of the line goes first: "3 0.5 0.8 25" stores effect 3 and the parameters
    // 25, 0.5, 0.8.
    m.ffParams[0] = p3;
    m.ffParams[1] = p1;
    m.ffParams[2] = p2;
  });
}

void parseTyreBump(char* line, void* object) {
  int32_t bump = 0;
  // These differ from a new record's values: a line with only the bump number changes the middle
  // one from 10 to 1.
  float v[3] = {0.0f, 1.0f, 0.0f};
  RLScan(CfgArguments(line), "%d %f %f %f", &bump, &v[0], &v[1], &v[2]);
  forSelected(object, [&](GroundMaterial& m) {
    m.tyreBump = bump;
    std::copy(v, v + 3, m.tyreBumpValues);
  });
}

const CfgKeyword kGroundKeywords[] = {
    {"materials", parseMaterials},     {"material", parseMaterial},   {"params", parseParams},
    {"friction", parseFriction},       {"rollres", parseRollres},     {"collcoeff", parseCollcoeff},
    {"pacdata", parsePacdata},         {"type", parseType},           {"skid_PS", parseSkidParticles},
    {"skid_SM", parseSkidMark},        {"skid_SMcolor", parseSkidMarkColor}, {"skid_SFX", parseSkidSound},
    {"FF_effect", parseForceFeedback}, {"tire_bump", parseTyreBump},  {"eof", nullptr},
};

}  // namespace
}  // namespace ground_cfg

void GroundMaterials::read(const char* text, int32_t size, res::ResourcePack* pack, float groundFriction) {
  // Nothing is cleared here, so a text without a materials line edits the records already present.
  ground_cfg::Reading r{*this, pack, groundFriction};
  ReadCfgBuffer(text, size, ground_cfg::kGroundKeywords, &r);
}
