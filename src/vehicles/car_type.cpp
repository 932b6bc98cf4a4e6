/*
 * Carries a car type through its life: defaults, the definition read over them, the finishing step
 * and the release of what it holds. Loading can happen again on the same object, so the defaults
 * reset counts and values, and finishing fills in the sounds that the definition left out. The end
 * of the file makes car types from their creation text and enters the vehicle kinds, natives and
 * replay loader in the game's tables.
 */
#include "vehicles/car_type.h"

#include <algorithm>
#include <cstring>

#include "game/game_packages.h"
#include "game/kind_table.h"
#include "game/replay_manager.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "resources/resource_engine.h"
#include "vehicles/car_definition.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_replay.h"
#include "vehicles/part_definition.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/part_natives.h"
#include "vehicles/vehicle_helpers.h"

car::car() = default;

// The qualified name states what holds in a destructor anyway: a virtual call there reaches no
// class derived from this one.
car::~car() { car::unloadType(); }

// The order matters: defaults set after the definition would wipe its values, and finishLoad looks
// for what is still empty once it has been read.
void car::loadType() {
  setDefaults();
  readDefinition();
  finishLoad();
}

const CfgKeyword* car::keywords() const { return kCarKeywords; }

namespace {

// Without a resource engine the id is 0.
res::ResourceId soundId(uint32_t localId) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  return engine ? engine->findByName(kSoundPack, localId) : 0;
}

void setSound(res::ResRef& handle, uint32_t localId) { handle.setTyped(soundId(localId), res::RESOURCE_SOUND); }

// An engine sound of the defaults: what a line of id, a, b, c, d, e gives.
void defaultEngineSound(SfxTable& table, uint32_t localId, float a, float b, float c) {
  // A table that already has an entry keeps its own sounds.
  if (table.count) return;
  EngineSoundEntry& e = table.entries[table.count++];
  setSound(e.sound, localId);
  // The pitch is the value over a at both ends: a = 5000, b = 1 and c = 1000000 give 0.0002 and
  // 200, which is a pitch of 1 at 5000.
  e.pitchLow = b / a;
  e.pitchHigh = c / a;
  e.low = b;
  e.high = c;
  e.volumeLow = e.volumeHigh = 1;
}

}  // namespace

void car::setDefaults() {
  readCameraOptions();
  centre = {};
  params.reset();
  loadCount = 0;
  part::setDefaults();
  damageFactor = 10;
  internalDamageLimit = 1e8f;
  wearFactor = 0.4f;
  category = 2;
  materialCount = 1;
  steerBodyIndex = -1;
  std::strcpy(gearLetters, "N123456R");
  osdItemCount = 0;
  // The position in this list picks the shared sound's slot, so entries may repeat but must not be
  // reordered.
  static const uint32_t shared[kSharedCarSounds] = {20, 112, 114, 114, 28, 6, 29, 6, 128, 115, 116};
  for (int i = 0; i < kSharedCarSounds; ++i) setSound(sharedCarSounds()[i], shared[i]);
  for (res::ResRef& tyre : tyreSounds) setSound(tyre, 13);
  setSound(furtherSounds[0], 25);
  velFactor[0] = velFactor[1] = 0;
  pitchBand[0] = pitchBand[1] = 0;
  std::fill(rollBand, rollBand + 3, 0.0f);
  pitchGain = rollGain = extraGain = 0;
  turn = {};
  seatCount = 0;
  driverSeat = -1;
  wheelCount = 0;
  carWingCount = 0;
  // The same numbers as the initialisers in the class, set again for a repeated load; change both
  // places together.
  const float help[6] = {1, 10, 1, 0, 3.15f, 0.01f};
  std::copy(help, help + 6, steerHelp);
  steerSpeed[0] = 50;
  steerSpeed[1] = 0.75f;
  steerSpeed[2] = 1;
  aiInfo.clear();
  dirtTextureCount = 0;
  dirtTextures.reset();
  mass = -1;
  carFlags = 0;
  // A fresh object drops what an earlier load left in the parameters; the sounds below can be set
  // once it exists.
  params = std::make_unique<CarParams>();
  setSound(params->gearWhine[0], 7);
  setSound(params->gearWhine[1], 9);
  setSound(params->roadSound, 27);
  setSound(params->ignitionSound, 10);
  setSound(params->horns[1], 21);
  params->hornPitch[1] = 1;
  setSound(params->gearChange[0], 23);
  setSound(params->gearChange[1], 24);
  std::copy(kDefaultTyre, kDefaultTyre + kTyreCoefficients, defaultTyre.c);
  rootPosition = {};
}

void car::finishLoad() {
  // After unloadType there are no parameters, and the code below dereferences them.
  if (!params) setDefaults();
  CarParams& p = *params;
  defaultEngineSound(p.engineUp, 3, 5000, 1, 1000000);
  defaultEngineSound(p.engineDown, 2, 2500, 1, 1000000);
  if (p.impacts.count == 0) {
    EngineSoundEntry& e = p.impacts.entries[p.impacts.count++];
    setSound(e.sound, 26);
    e.pitchLow = 0;
    e.pitchHigh = 100;
    e.low = 0;
    e.high = 100;
    e.volumeLow = e.volumeHigh = 1;
  }
  // Horn 1 stands in for horn 3 if neither 2 nor 3 was given.
  if (!p.horns[2] && !p.horns[3]) {
    p.horns[3] = p.horns[1];
    p.hornPitch[3] = p.hornPitch[1];
  }
  part::finishLoad();
  if (slotCount > 0) carFlags |= kCarOwnParams;
  if (rootBody >= 0) rootPosition = bodies[rootBody].position;
  for (int32_t i = 0; i < wheelCount; ++i) {
    // The power factors are worked into the wheels and then set to 1, so finishing twice scales
    // once: a brake of 1000 at power 1.5 becomes 1500 and stays there.
    wheels[i].brake *= p.brakePower;
    wheels[i].handbrake *= p.handbrakePower;
  }
  p.brakePower = p.handbrakePower = 1;
  // Roll bars name wheels by number; those outside the wheels are skipped at use.
  for (int32_t i = 0; i < p.rollbarCount; ++i) {
    const int32_t* w = p.rollbars[i].wheels;
    if (w[0] < 0 || w[0] >= wheelCount || w[1] < 0 || w[1] >= wheelCount)
      RLWarning("Invalid .cfg line ignored: rollbar %d %d", w[0], w[1]);
  }
  ++loadCount;
}

void car::unloadType() {
  part::unloadType();
  // Walks the whole array, not just the first wheelCount entries.
  for (WheelDef& wheel : wheels) {
    releaseShape(wheel.shape);
    releaseShape(wheel.boneShape);
  }
  for (MaterialDef& m : materials) m.renderType.release();
  params.reset();
  aiInfo.clear();
  dirtTextures.reset();
  // The count goes to 0 together with the array, so no loop over it can index freed textures.
  dirtTextureCount = 0;
  dirtTexture.release();
  loadCount = 0;
}

void car::readCameraOptions() {
  cameraLookAhead = configFloat("camera_look_ahead", cameraLookAhead);
  cameraGoBehind = configFloat("camera_go_behind", cameraGoBehind);
  cameraGoAbove = configFloat("camera_go_above", cameraGoAbove);
  // The other options fall back on their present value, but this one is scaled after reading: as
  // its own fallback it would shrink with each call, from 2 to 0.4.
  cameraDistance = configFloat("camera_distance", 0) * 0.2f;
  cameraFov = configFloat("camera_FOV", cameraFov);
}

// The type comes back without loadType having been called here; just its creation text and the
// camera options have been read.
GameType* CreateCarType(const char* text, res::ResourceNode* owner) {
  auto* type = new car;
  type->owner.setNode(owner);
  type->readCreationText(text);
  type->readCameraOptions();
  fillCommandNames(carCommandNames(), kCarCommandNameList);
  return type;
}

void registerVehicleKinds() {
  setKindFactory("car", CreateCarType);
  setKindFactory("part", CreatePartType);
  installPartNatives(InitPartNatives);
  installChassisNatives(InitChassisNatives);
  ReplayManager::carReplayLoader = car_replay::load;
}
