/*
 * Copies static fields of a bound script class into the settings objects of the engine's
 * subsystems, driven by one table. A row of kConfigRows names a field, how it is read, how its
 * number is converted and which function stores it; applyConfigOptions walks the rows in order and
 * copyRow handles one of them. Row order carries meaning: some rows depend on what an earlier row
 * found or stored, and the sound system is set up between two rows. The reads go through one
 * shared class pointer, so the class must be bound first.
 */
#include "script/natives/config.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>

#include "input/input_system.h"
#include "render/scene/gfx_engine.h"
#include "resources/resource_engine.h"
#include "resources/resource_types.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "sound/sound_system.h"
#include "vehicles/vehicle_settings.h"

namespace {

// Null until bind is called; the next bind replaces it, and later reads then see the new class's
// fields.
script::Class* gConfigClass = nullptr;

}  // namespace

namespace Config {

void bind(script::Class* configClass) { gConfigClass = configClass; }
script::Class* boundClass() { return gConfigClass; }

int getInt(const char* field) { return script::vm_get_static_int_field(gConfigClass, field); }

float getFloat(const char* field) { return script::vm_get_static_float_field(gConfigClass, field); }

// Copies the units out of the machine's string entry into one static buffer shared by all fields,
// so two results cannot be held at once: a second successful call rewrites the text behind the
// first pointer. Having no current machine gives nullptr too.
const char16_t* getString(const char* field) {
  static std::u16string text;
  script::Ref string = script::vm_get_static_instance_field(gConfigClass, field);
  script::JavaMachine* machine = script::JavaMachine::current();
  const script::StringEntry* entry = machine ? machine->stringOf(string) : nullptr;
  if (!entry) return nullptr;
  text.assign(entry->text);
  return text.c_str();
}

bool hasField(const char* name, const char* signature) {
  return script::vm_fieldcheck(gConfigClass, name, signature) != 0;
}

}  // namespace Config

EngineOptions& engineOptions() {
  static EngineOptions options;
  return options;
}

namespace {

// The sound options, which stay local to one copy.
struct SoundSetup {
  int32_t hardware3D = 2;
  int32_t mixingHardware = 2;
  int32_t max3DChannels = 256;
  int32_t max3DMixedChannels = 64;
  int32_t algorithm3D = 0;
};

// Scratch state of one applyConfigOptions run. As it is rebuilt for each run, an absent sound
// option falls back to its built-in value, whereas an absent option of a shared settings object
// leaves there what an earlier run stored.
struct CopyState {
  SoundSetup sound;
  bool testedFound = false;
};

// Carries one field from read to store; only the member matching the row's type is filled. A
// double holds every 32-bit integer and every float exactly, so the trip loses nothing.
struct ConfigValue {
  double number = 0;
  script::Ref object = 0;
};

// R: required, O: optional (a missing option keeps the setting), T: tested by type text,
// then required; AfterTested: required, read only when the row before was found.
enum class Read : uint8_t { kRequired, kOptional, kTested, kAfterTested };
enum class Type : uint8_t { kInt, kFloat, kObject };
enum class Conversion : uint8_t { kAsIs, kScale, kInverse, kAlpha };

using Store = void (*)(CopyState&, const ConfigValue&);
using Missing = void (*)(CopyState&);

// A tested row needs typeText; the others ignore it. The factor counts only with kScale, where it
// multiplies, and kInverse, where the value divides it. The missing function runs when the read
// finds nothing; without one the setting simply stays.
struct ConfigRow {
  const char* key;
  Read read;
  Type type;
  const char* typeText;  // of a tested read
  Conversion conversion;
  double factor;
  Store store;
  Missing missing = nullptr;
};

// Integer settings take float options through a clamp, so that no value converts
// out of range; NaN keeps the setting.
template <class T>
void assignWithin(T& out, double value, T low, T high) {
  // NaN fails both comparisons below and would reach T(value), which is undefined for it.
  if (std::isnan(value)) return;
  // Bounds are tested before the conversion, which cuts toward zero: 95.5 is stored as 95.
  if (value <= double(low)) out = low;
  else if (value >= double(high)) out = high;
  else out = T(value);
}
template <class T>
void assign(T& out, double value) {
  if constexpr (std::is_floating_point_v<T>) out = T(value);
  else assignWithin(out, value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

RenderSettings* render(CopyState&) { return &GfxEngine::instance().settings(); }
InputSettings* input(CopyState&) { return &InputSystem::instance().settings(); }
VehicleSettings* vehicle(CopyState&) { return &vehicleSettings(); }
EngineOptions* world(CopyState&) { return &engineOptions(); }
SoundSetup* sound(CopyState& s) { return &s.sound; }
// Null without a current resource engine. The value is then dropped in the store function, but the
// field has been read by that time, so a missing required one is still fatal.
res::BudgetSettings* budgets(CopyState&) {
  res::ResourceEngine* resources = res::ResourceEngine::current();
  return resources ? &resources->settings() : nullptr;
}

// Makes a plain function from a settings accessor and a member pointer, so that the constant table
// can hold it as a Store. The settings object is looked up at each store, and the member's type
// selects the path in assign.
template <auto Settings, auto Member>
void to(CopyState& s, const ConfigValue& v) {
  if (auto* settings = Settings(s)) assign(settings->*Member, v.number);
}

// The range is narrower than the member's type, hence a function of its own. The row scales first:
// 0.9 arrives as 90.
void toTextureSaveQuality(CopyState&, const ConfigValue& v) {
  assignWithin(GfxEngine::instance().settings().textureSaveQuality, v.number, 0, 100);
}

// One option feeds two settings: 0.5 gives 5 and 10.
void toVstick(CopyState&, const ConfigValue& v) {
  vehicleSettings().vstickSensitivity = float(v.number * 10);
  vehicleSettings().vstickSensitivity2 = float(v.number * 20);
}

// The first elements' texture nodes; a null element or an empty handle empties its slot.
void toNoiseTextures(CopyState&, const ConfigValue& v) {
  script::JavaMachine* machine = script::JavaMachine::current();
  // A null array leaves the slots as they are, unlike a null element. Slots beyond the end of a
  // short array also keep their textures.
  if (!machine || !v.object) return;
  int32_t length = int32_t(script::vm_get_native_ptr(v.object, script::vm_array_length_slot));
  for (int32_t i = 0; i < std::min(length, GfxEngine::kNoiseTextureCount); ++i) {
    script::Ref element = script::vm_get_array_element(v.object, i);
    auto* handle = element ? static_cast<res::ResRef*>(machine->getNative(element, script::kNativeResRef)) : nullptr;
    res::ResourceNode* node = handle ? handle->target() : nullptr;
    GfxEngine::instance().setNoiseTexture(i, node ? node->id() : 0);
  }
}

void effectsFollowStrength(CopyState&) {
  InputSettings& s = InputSystem::instance().settings();
  s.ffbStrengthEffects = s.ffbStrength;
}

using RS = RenderSettings;
using VS = VehicleSettings;
using IS = InputSettings;
using BS = res::BudgetSettings;
using Read::kAfterTested, Read::kOptional, Read::kRequired, Read::kTested;
using Type::kFloat, Type::kInt, Type::kObject;
using Conversion::kAlpha, Conversion::kAsIs, Conversion::kInverse, Conversion::kScale;

// Degrees to radians: 240 becomes about 4.18879.
constexpr double kDegrees = 0.017453292;
// Kilometres per hour to metres per second: 100 becomes about 27.7778.
constexpr double kKmh = 0.2777778;

// Keep these orders when editing: FFB_strength before FFB_strength_effects, which may copy it;
// vehicle_detail_opp after vehicle_detail_own, with no other tested row between them; and the five
// sound rows, indexes 56 to 60 counted from 0, before the sound set-up. An optional row must be
// kInt or kFloat, since readOption has no optional object read.
constexpr ConfigRow kConfigRows[] = {
    {"shadow_detail", kRequired, kFloat, nullptr, kAsIs, 1, to<render, &RS::shadowDetail>},
    {"object_detail", kRequired, kFloat, nullptr, kAsIs, 1, to<render, &RS::objectDetail>},
    {"texture_format", kRequired, kInt, nullptr, kAsIs, 1, to<render, &RS::textureFormat>},
    {"video_gamma", kTested, kFloat, "F", kInverse, 1, to<render, &RS::gamma>},
    {"dynamic_envmap", kOptional, kInt, nullptr, kAsIs, 1, to<render, &RS::dynamicEnvmap>},
    {"postFX", kOptional, kInt, nullptr, kAsIs, 1, to<render, &RS::postFX>},
    {"blur_factor", kOptional, kFloat, nullptr, kAsIs, 1, to<render, &RS::blurFactor>},
    {"noise_texture", kTested, kObject, "[Ljava.util.resource.ResourceRef;", kAsIs, 1, toNoiseTextures},
    {"skidmark_max", kOptional, kInt, nullptr, kAsIs, 1, to<render, &RS::skidmarkMax>},
    {"texture_save_quality", kRequired, kFloat, nullptr, kScale, 100, toTextureSaveQuality},
    {"foliage_density", kOptional, kFloat, nullptr, kAsIs, 1, to<world, &EngineOptions::foliageDensity>},
    {"shadow_specular_factor", kOptional, kFloat, nullptr, kAsIs, 1, to<render, &RS::shadowSpecularFactor>},
    {"shadow_height", kOptional, kFloat, nullptr, kAsIs, 1, to<render, &RS::shadowHeight>},
    {"external_damage", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::externalDamage>},
    {"internal_damage", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::internalDamage>},
    {"deformation_r", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::deformationR>},
    {"deformation_d", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::deformationD>},
    {"deformation_texture", kOptional, kFloat, nullptr, kAsIs, 1, to<world, &EngineOptions::deformationTexture>},
    {"wheel_deformation", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::wheelDeformation>},
    {"wheel_deformation_friction", kOptional, kFloat, nullptr, kScale, 5000, to<vehicle, &VS::wheelDeformationFriction>},
    {"mem_vertex_max", kRequired, kInt, nullptr, kAsIs, 1, to<budgets, &BS::vertexMax>},
    {"mem_vertex_min", kRequired, kInt, nullptr, kAsIs, 1, to<budgets, &BS::vertexMin>},
    {"mem_texture_max", kRequired, kInt, nullptr, kAsIs, 1, to<budgets, &BS::textureMax>},
    {"mem_texture_min", kRequired, kInt, nullptr, kAsIs, 1, to<budgets, &BS::textureMin>},
    {"mem_instance_max", kRequired, kInt, nullptr, kAsIs, 1, to<budgets, &BS::instanceMax>},
    {"mem_instance_min", kRequired, kInt, nullptr, kAsIs, 1, to<budgets, &BS::instanceMin>},
    {"mem_sound_max", kOptional, kInt, nullptr, kAsIs, 1, to<budgets, &BS::soundMax>},
    {"mem_sound_min", kOptional, kInt, nullptr, kAsIs, 1, to<budgets, &BS::soundMin>},
    {"resource_loadrate", kRequired, kInt, nullptr, kAsIs, 1, to<budgets, &BS::loadRate>},
    {"ForceFeedBack", kRequired, kInt, nullptr, kAsIs, 1, to<input, &IS::forceFeedback>},
    {"FFB_strength", kRequired, kFloat, nullptr, kScale, 10000, to<input, &IS::ffbStrength>},
    {"FFB_strength_effects", kOptional, kFloat, nullptr, kScale, 10000, to<input, &IS::ffbStrengthEffects>,
     effectsFollowStrength},
    {"FFB_offset_damper", kOptional, kFloat, nullptr, kScale, 10000, to<input, &IS::ffbOffsetDamper>},
    {"FFB_strength_emulated", kRequired, kFloat, nullptr, kScale, 0.005, to<input, &IS::ffbStrengthEmulated>},
    {"Joy_max_change", kOptional, kFloat, nullptr, kScale, 50, to<input, &IS::joyMaxChange>},
    {"Joy_near_range", kOptional, kFloat, nullptr, kAsIs, 1, to<input, &IS::joyNearRange>},
    {"Joy_near_smooth", kOptional, kFloat, nullptr, kAsIs, 1, to<input, &IS::joyNearSmooth>},
    {"air_density", kOptional, kFloat, nullptr, kScale, 0.5, to<vehicle, &VS::airDensity>},
    {"MouseHelp", kOptional, kInt, nullptr, kAlpha, 1, to<world, &EngineOptions::mouseHelp>},
    {"steeringLock", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::steeringLock>},
    {"steer_controller_range", kOptional, kFloat, nullptr, kScale, kDegrees, to<vehicle, &VS::steerControllerRange>},
    {"steer_controller_ref_speed", kOptional, kFloat, nullptr, kScale, kKmh, to<vehicle, &VS::steerControllerRefSpeed>},
    {"steer_controller_min_speed", kOptional, kFloat, nullptr, kScale, kKmh, to<vehicle, &VS::steerControllerMinSpeed>},
    {"steering_range_centering", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::steeringRangeCentering>},
    {"steering_ratio_smoothing", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::steeringRatioSmoothing>},
    {"tune_steering_ratio", kOptional, kInt, nullptr, kAsIs, 1, to<vehicle, &VS::tuneSteeringRatio>},
    {"steerhelp_turn", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::steerhelpTurn>},
    {"steerhelp_turn_scale", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::steerhelpTurnScale>},
    {"steerhelp_oversteer", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::steerhelpOversteer>},
    {"steerhelp_angvel_max", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::steerhelpAngvelMax>},
    {"esp_steer_scale", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::espSteerScale>},
    {"esp_angvel_scale", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::espAngvelScale>},
    {"esp_yaw_allowed", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::espYawAllowed>},
    {"esp_brake_level", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::espBrakeLevel>},
    {"esp_power_level", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::espPowerLevel>},
    {"dirt_level", kOptional, kFloat, nullptr, kScale, 2e-5, to<vehicle, &VS::dirtLevel>},
    {"Sound_3D_HW", kOptional, kInt, nullptr, kAsIs, 1, to<sound, &SoundSetup::hardware3D>},
    {"Sound_Mix_HW", kOptional, kInt, nullptr, kAsIs, 1, to<sound, &SoundSetup::mixingHardware>},
    {"Sound_Max_3D_channels", kOptional, kInt, nullptr, kAsIs, 1, to<sound, &SoundSetup::max3DChannels>},
    {"Sound_Max_3D_mixed_channels", kOptional, kInt, nullptr, kAsIs, 1, to<sound, &SoundSetup::max3DMixedChannels>},
    {"Sound_Alg_3D", kOptional, kInt, nullptr, kAsIs, 1, to<sound, &SoundSetup::algorithm3D>},
    {"head_move_steer", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::headMoveSteer>},
    {"head_move_vel", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::headMoveVel>},
    {"head_move_acc", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::headMoveAcc>},
    {"head_move_damping", kOptional, kFloat, nullptr, kAsIs, 1, to<vehicle, &VS::headMoveDamping>},
    {"vstick_sensitivity", kOptional, kFloat, nullptr, kAsIs, 1, toVstick},
    {"vstick_spring", kOptional, kFloat, nullptr, kScale, 0.02, to<vehicle, &VS::vstickSpring>},
    {"replay_detail", kOptional, kFloat, nullptr, kInverse, 0.01, to<vehicle, &VS::replayDetail>},
    {"vehicle_detail_own", kTested, kInt, "I", kAsIs, 1, to<vehicle, &VS::vehicleDetailOwn>},
    {"vehicle_detail_opp", kAfterTested, kInt, nullptr, kAsIs, 1, to<vehicle, &VS::vehicleDetailOpp>},
};
// Adding or removing a row stops the build here, the moment to check kSoundSetUpRow, a plain index
// that does not move with the rows. It must stay past the last sound row; today it names
// head_move_steer. Swapped rows go unnoticed, as only the count is tested.
static_assert(std::size(kConfigRows) == 70);
// The sound set-up runs before this row, once the sound options are read.
constexpr size_t kSoundSetUpRow = 61;

// In float, as the options are: 0.7 x 10000 is 7000.
double converted(const ConfigRow& row, double value) {
  switch (row.conversion) {
    // The float nearest 0.7 lies slightly below it, so a product in double would be about
    // 6999.9999 and an integer setting would cut it to 6999. The float product rounds to 7000.
    case kScale: return float(value) * float(row.factor);
    // The factor is the dividend: a video_gamma of 2 stores 0.5.
    case kInverse: return float(row.factor) / float(value);
    // Sets the top byte and keeps the rest, so 0x00FF0000 becomes 0xFFFF0000, while 0 stays 0. The
    // step through int32_t keeps the bit pattern of a negative option, which a direct conversion
    // from double to unsigned would not guarantee.
    case kAlpha: return value != 0 ? double(uint32_t(int32_t(value)) | 0xFF000000u) : 0;
    case kAsIs: break;
  }
  return value;
}

// The option's value; false when it is missing (a missing required option is fatal in
// the accessors).
bool readOption(const ConfigRow& row, CopyState& state, ConfigValue& out) {
  switch (row.read) {
    // The find calls tell absence by their result, so a missing field returns false here instead
    // of ending in a fatal accessor.
    case kOptional:
      if (row.type == kInt) {
        int32_t value = 0;
        if (!script::vm_find_static_int_field(gConfigClass, row.key, &value)) return false;
        out.number = value;
      } else {
        float value = 0;
        if (!script::vm_find_static_float_field(gConfigClass, row.key, &value)) return false;
        out.number = value;
      }
      return true;
    // The check comes before the read because the accessor below is fatal on a missing field. Its
    // result is also kept for a kAfterTested row, until the next tested row overwrites it.
    case kTested:
      state.testedFound = Config::hasField(row.key, row.typeText);
      if (!state.testedFound) return false;
      break;
    // No check of its own: once the tested row was found, this field is required.
    case kAfterTested:
      if (!state.testedFound) return false;
      break;
    case kRequired: break;
  }
  if (row.type == kObject) out.object = script::vm_get_static_instance_field(gConfigClass, row.key);
  else if (row.type == kInt) out.number = Config::getInt(row.key);
  else out.number = Config::getFloat(row.key);
  return true;
}

// Store functions run only for a value that was really read, so an absent option cannot write the
// 0 that ConfigValue starts with.
void copyRow(const ConfigRow& row, CopyState& state) {
  ConfigValue value;
  if (!readOption(row, state, value)) {
    if (row.missing) row.missing(state);
    return;
  }
  value.number = converted(row, value.number);
  row.store(state, value);
}

// A capability option of 2 asks the hardware. The mode's bit 0 means no mixing
// hardware (which leaves no 3D hardware either), bit 1 no 3D hardware.
void setUpSound(const SoundSetup& setup) {
  SoundSystem& sound = SoundSystem::instance();
  int32_t hardware3D = setup.hardware3D == 2 ? sound.getCaps(1) : setup.hardware3D;
  int32_t mixing = setup.mixingHardware == 2 ? sound.getCaps(0) : setup.mixingHardware;
  // With both options at 2, no 3D hardware and mixing present, hardware3D is 0 and mixing is 1, so
  // the mode is 0 | 2 = 2. Without mixing the mode is 3 whatever hardware3D holds.
  int32_t mode = (mixing == 0 ? 3 : 0) | (hardware3D == 0 ? 2 : 0);
  if (sound.init(mode, setup.max3DChannels) != 1) return;
  // A new sound system: the cached sounds load again on it.
  if (res::ResourceEngine* resources = res::ResourceEngine::current()) resources->flush(1, res::RESOURCE_SOUND);
}

}  // namespace

// Works on the live settings row by row and resets nothing first, so an optional field absent from
// a newly bound class keeps the value of the previous copy. Config::bind must come before it. Each
// call also initialises the sound system again.
void applyConfigOptions() {
  CopyState state;
  for (size_t i = 0; i < std::size(kConfigRows); ++i) {
    // Tested before the row is copied, so the sound options are complete while this row and the
    // later ones are still to come.
    if (i == kSoundSetUpRow) setUpSound(state.sound);
    copyRow(kConfigRows[i], state);
  }
}
