/*
 * Carries a part type from its creation text through loading to unloading. The creation text
 * leaves either a file name or a .cfg text taken from memory; loading then sets defaults, lets the
 * keyword table fill the fields, and places the slots relative to the reference body. That order
 * matters, because the lines read overwrite the defaults and the last step needs the bodies and
 * slots they made.
 */
#include "vehicles/part_type.h"

#include <cstring>

#include "game/memory_texts.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"
#include "vehicles/car_constants.h"
#include "vehicles/part_definition.h"
#include "vehicles/part_slots.h"
#include "vehicles/vehicle_helpers.h"

// The command table is filled when the first part type is made.
part::part() { fillCommandNames(partCommandNames(), kPartCommandNameList); }

part::~part() {
  part::unloadType();
  slots.release();
  stockParts.release();
}

// The count is raised here even when finishLoad returns early for a type without bodies, so it is
// nonzero after a load.
void part::loadType() {
  setDefaults();
  readDefinition();
  finishLoad();
  ++loadCount;
}

const CfgKeyword* part::keywords() const { return kPartKeywords; }

void part::readDefinition() {
  if (!configText.empty()) {
    ReadCfgBuffer(configText.data(), int32_t(configText.size()), keywords(), this);
    // Swapping with an empty string frees the buffer, which clear() need not do.
    std::string().swap(configText);
  } else if (!configName.empty() && configName != "-") {
    ReadCfgFile(configName.c_str(), keywords(), this);
  }
}

void part::configureType(const char* line) { ParseCfgLine(line, keywords(), this); }

void part::setDefaults() {
  damageFactor = 1.0f;
  internalDamageLimit = 10000000;
  wearFactor = 0.05f;
  deformation = 1.0f;
  category = 0;
  slotCount = 0;
  bodyCount = 0;
  visualCount = 0;
  meshEntryCount = 0;
  sharedVisualCount = 0;
  clickBody.kind = 0;
  // -1 stands for no body, as 0 is a valid index.
  rootBody = -1;
  multiBody = 0;
  rollbarCount = 0;
  wingCount = 0;
  steerBodyIndex = -1;
  currentTarget = -1;
  skinned = 0;
  skinConstants[0] = 0;
  skinConstants[1] = 0.4f;
  skinConstants[2] = 0;
  res::ResourceEngine* engine = res::ResourceEngine::current();
  material.secondSound.setTyped(engine ? engine->findByName(kSoundPack, 11) : 0, res::RESOURCE_SOUND);
}

void part::finishLoad() {
  if (bodyCount == 0) return;
  int32_t shaped = 0;
  for (int32_t i = 0; i < bodyCount; ++i)
    if (bodies[i].kind == kBodyPhysical || bodies[i].kind == kBodySensor) ++shaped;
  multiBody = shaped > 1 ? 1 : 0;
  if (rootBody == -1 && clickBody.shape.type) clickBody.shape.type->flags |= kTypeStatic;
  Vec3 c{};
  if (const BodyDef* reference = referenceBody(*this, c)) {
    for (IntrusiveListNode* n = slots.first(); n; n = slots.next(n)) {
      auto* slot = static_cast<SlotDef*>(n);
      // For an unrotated reference body, c = (1, 0, 0) moves a slot from (3, 0, 0) to (2, 0, 0). A
      // second run on the same slots would shift them again.
      slot->position = reference->rotation.rotate(slot->position - c);
      slot->rotation.preMultiply(reference->rotation);
    }
  }
  ++loadCount;
}

void part::unloadType() {
  std::string().swap(configText);
  releaseShape(clickBody.shape);
  for (BodyDef& body : bodies) {
    releaseShape(body.shape);
    body.renderType.release();
  }
  slots.release();
  slotCount = 0;
  for (WingDef& wing : wings) {
    wingDefHandles().remove(wing.handle);
    // Zeroed because the destructor unloads once more, and the old handle must not be removed
    // twice.
    wing.handle = 0;
  }
  loadCount = 0;
  GameType::unloadType();
}


void part::readCreationText(const char* text) {
  char name[256] = {};
  int32_t handle = 0;
  int32_t length = 0;
  RLScan(text ? text : "", "%255s %d %d", name, &handle, &length);
  configName = name;
  if (configName != "-") return;
  // The creation text names its .cfg text by handle, since an address does not fit in
  // the 32-bit field; the text becomes the type's.
  if (!takeMemoryText(static_cast<uint32_t>(handle), configText)) {
    RLWarning("Missing .cfg text: %s", text);
    return;
  }
  // Only a shorter length cuts the text: of 200 characters, a length of 120 keeps 120, while 500
  // or -1 keeps all 200.
  if (length >= 0 && static_cast<size_t>(length) < configText.size()) configText.resize(length);
}

GameType* CreatePartType(const char* text, res::ResourceNode* owner) {
  auto* type = new part;
  type->owner.setNode(owner);
  type->readCreationText(text);
  return type;
}
