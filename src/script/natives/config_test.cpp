/*
 * Checks the copy from script configuration classes to engine settings by compiling small classes,
 * binding one and comparing the settings afterwards. One table holds the expected value of each
 * setting for the full sample and for a class with the required fields alone; further tests cover
 * conversions, clamping, noise textures, the sound mode and the fatal path. The settings are
 * shared by the whole process, so the fixture resets them around each test. A test changes static
 * fields through script methods and applies again to see the effect.
 */
#include "script/natives/config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "input/input_system.h"
#include "render/scene/gfx_engine.h"
#include "script/natives/native_test.h"
#include "sound/sound_system.h"
#include "vehicles/vehicle_settings.h"

namespace script::test {
namespace {

// The required options with the sample's values.
const char* const kRequiredFields =
    "  public static float shadow_detail = 0.5, object_detail = 0.5, texture_save_quality = 0.9;\n"
    "  public static float FFB_strength = 0.75, FFB_strength_emulated = 2.0;\n"
    "  public static int texture_format = 3, resource_loadrate = 8, ForceFeedBack = 0;\n"
    "  public static int mem_vertex_max = 65536, mem_vertex_min = 16384;\n"
    "  public static int mem_texture_max = 67108864, mem_texture_min = 4194304;\n"
    "  public static int mem_instance_max = 4096, mem_instance_min = 2048;\n";

// Declares no optional field, so whatever the table expects beyond the required options comes from
// built-in values or from a row's missing function.
const std::string kSparse = std::string("package t;\npublic class Sparse {\n") + kRequiredFields + "}\n";

// The named rows' options, set by the test.
const std::string kNamed = std::string(
                               "package t;\n"
                               "import java.util.resource.ResourceRef;\n"
                               "public class Named {\n") +
                           kRequiredFields +
                           "  public static float video_gamma = 2.0, steer_controller_range = 240;\n"
                           "  public static int MouseHelp, vehicle_detail_opp = 7;\n"
                           "  public static ResourceRef[] noise_texture;\n"
                           "  public static void quality(float q) { texture_save_quality = q; }\n"
                           "  public static void strength(float s) { FFB_strength = s; }\n"
                           "  public static void mouse(int m) { MouseHelp = m; }\n"
                           "  public static void noise(int a, int b, int c, int d, int e, int nullAt) {\n"
                           "    int[] ids = new int[5]; ids[0] = a; ids[1] = b; ids[2] = c; ids[3] = d; ids[4] = e;\n"
                           "    noise_texture = new ResourceRef[5];\n"
                           "    for (int i = 0; i < 5; i++) if (i != nullAt) {\n"
                           "      noise_texture[i] = new ResourceRef(); noise_texture[i].set(ids[i]);\n"
                           "    }\n"
                           "  }\n"
                           "}\n";

// Holds the fields of the first two table rows and stops there, which makes texture_format, the
// third row, the first one missed.
const char* const kMissing =
    "package t;\n"
    "public class Missing {\n"
    "  public static float shadow_detail, object_detail;\n"
    "}\n";

// Start-up compiles the three classes, but none is bound until a test asks for it, so one test can
// apply the same class several times with changed fields.
class ConfigOptions : public NativeTest {
protected:
  void SetUp() override {
    NativeTest::SetUp();
    // Another test may have left its values in the shared settings, and a copy does not reset what
    // its class does not mention.
    resetSettings();
    start({{"t.Sparse", kSparse}, {"t.Named", kNamed}, {"t.Missing", kMissing}});
  }
  void TearDown() override {
    // Unbinds before the base class tears down, so that the global pointer does not go on naming a
    // class of this test's machine.
    Config::bind(nullptr);
    resetSettings();
    NativeTest::TearDown();
  }
  // Assigning {} brings back the member defaults, which the sparse column of the table relies on.
  // Clearing initCalls lets a test count sound set-ups from 0, and both capabilities start as
  // absent.
  static void resetSettings() {
    GfxEngine& gfx = GfxEngine::instance();
    gfx.settings() = {};
    for (int i = 0; i < GfxEngine::kNoiseTextureCount; ++i) gfx.setNoiseTexture(i, 0);
    InputSystem::instance().settings() = {};
    vehicleSettings() = {};
    engineOptions() = {};
    SoundSystem::instance().initCalls.clear();
    SoundSystem::instance().setCaps(0, 0);
    SoundSystem::instance().setCaps(1, 0);
  }
  // Finding the class again does not restart it: values set by script methods between two calls
  // are still there for the next copy.
  void apply(const char* configClass) {
    Config::bind(vm->findClass(configClass));
    applyConfigOptions();
  }
};

RenderSettings& render() { return GfxEngine::instance().settings(); }
InputSettings& input() { return InputSystem::instance().settings(); }
// Dereferences the current resource engine unchecked, so it can be used only while the fixture has
// one.
res::BudgetSettings& budgets() { return res::ResourceEngine::current()->settings(); }

// Each setting of the table: its value after the sample's "init", and after a copy of
// the required options alone.
struct SettingCase {
  // Appears only in failure messages, so it need not be an exact field name; one entry adds
  // "(second)" because vstick_sensitivity fills two settings.
  const char* key;
  // A function, not a value, since the table is built before any copy has run; the setting is read
  // at the moment of comparison.
  double (*stored)();
  double sample;
  double sparse;
};

// The lambda captures nothing and so converts to the plain function pointer in SettingCase. The
// cast to double lets integers, floats and the 32-bit colour share one table, each held exactly.
#define SETTING(expr) [] { return double(expr); }
// Expected values are those after conversion: the required FFB_strength of 0.75 appears as 7500
// and texture_save_quality of 0.9 as 90. For an optional setting the last column is the built-in
// default, already in converted form.
const SettingCase kSettings[] = {
    {"shadow_detail", SETTING(render().shadowDetail), 0.5, 0.5},
    {"object_detail", SETTING(render().objectDetail), 0.5, 0.5},
    {"texture_format", SETTING(render().textureFormat), 3, 3},
    {"video_gamma", SETTING(render().gamma), 1.0, 1.3},
    {"dynamic_envmap", SETTING(render().dynamicEnvmap), 0, 1},
    {"postFX", SETTING(render().postFX), 0, 0},
    {"blur_factor", SETTING(render().blurFactor), 0.5, 1.0},
    {"noise_texture", SETTING(GfxEngine::instance().noiseTexture(0)), 0, 0},
    {"skidmark_max", SETTING(render().skidmarkMax), 512, 256},
    {"texture_save_quality", SETTING(render().textureSaveQuality), 90, 90},
    {"foliage_density", SETTING(engineOptions().foliageDensity), 0.75, 1.0},
    {"shadow_specular_factor", SETTING(render().shadowSpecularFactor), 0.8, 1.0},
    {"shadow_height", SETTING(render().shadowHeight), 0.1, 0.05},
    {"external_damage", SETTING(vehicleSettings().externalDamage), 0.5, 1},
    {"internal_damage", SETTING(vehicleSettings().internalDamage), 0.25, 1},
    {"deformation_r", SETTING(vehicleSettings().deformationR), 0.75, 1},
    {"deformation_d", SETTING(vehicleSettings().deformationD), 0.6, 1},
    {"deformation_texture", SETTING(engineOptions().deformationTexture), 1.0, 1.0},
    {"wheel_deformation", SETTING(vehicleSettings().wheelDeformation), 0.5, 1},
    {"wheel_deformation_friction", SETTING(vehicleSettings().wheelDeformationFriction), 2000, 5000},
    {"mem_vertex_max", SETTING(budgets().vertexMax), 65536, 65536},
    {"mem_vertex_min", SETTING(budgets().vertexMin), 16384, 16384},
    {"mem_texture_max", SETTING(budgets().textureMax), 67108864, 67108864},
    {"mem_texture_min", SETTING(budgets().textureMin), 4194304, 4194304},
    {"mem_instance_max", SETTING(budgets().instanceMax), 4096, 4096},
    {"mem_instance_min", SETTING(budgets().instanceMin), 2048, 2048},
    {"mem_sound_max", SETTING(budgets().soundMax), 4194304, 8388608},
    {"mem_sound_min", SETTING(budgets().soundMin), 2097152, 6291456},
    {"resource_loadrate", SETTING(budgets().loadRate), 8, 8},
    {"ForceFeedBack", SETTING(input().forceFeedback), 0, 0},
    {"FFB_strength", SETTING(input().ffbStrength), 7500, 7500},
    // Without its own option the effects follow the strength.
    {"FFB_strength_effects", SETTING(input().ffbStrengthEffects), 2500, 7500},
    {"FFB_offset_damper", SETTING(input().ffbOffsetDamper), 1000, 0},
    {"FFB_strength_emulated", SETTING(input().ffbStrengthEmulated), 0.01, 0.01},
    {"Joy_max_change", SETTING(input().joyMaxChange), 100, 50},
    {"Joy_near_range", SETTING(input().joyNearRange), 0.05, 0.02},
    {"Joy_near_smooth", SETTING(input().joyNearSmooth), 0.5, 0.3},
    {"air_density", SETTING(vehicleSettings().airDensity), 0.6, 1.0},
    {"MouseHelp", SETTING(engineOptions().mouseHelp), 0xFF00FF00u, 0xFF007F00u},
    {"steeringLock", SETTING(vehicleSettings().steeringLock), 0.9, 1},
    {"steer_controller_range", SETTING(vehicleSettings().steerControllerRange), 3.14159265, 4.18879},
    {"steer_controller_ref_speed", SETTING(vehicleSettings().steerControllerRefSpeed), 20, 27.7778},
    {"steer_controller_min_speed", SETTING(vehicleSettings().steerControllerMinSpeed), 1, 1.38889},
    {"steering_range_centering", SETTING(vehicleSettings().steeringRangeCentering), 0.3, 0.25},
    {"steering_ratio_smoothing", SETTING(vehicleSettings().steeringRatioSmoothing), 0.4, 0.5},
    {"tune_steering_ratio", SETTING(vehicleSettings().tuneSteeringRatio), 0, 1},
    {"steerhelp_turn", SETTING(vehicleSettings().steerhelpTurn), 0.5, 1},
    {"steerhelp_turn_scale", SETTING(vehicleSettings().steerhelpTurnScale), 0.2, 0.15},
    {"steerhelp_oversteer", SETTING(vehicleSettings().steerhelpOversteer), 1.5, 2},
    {"steerhelp_angvel_max", SETTING(vehicleSettings().steerhelpAngvelMax), 3.0, 3.5},
    {"esp_steer_scale", SETTING(vehicleSettings().espSteerScale), 0.25, 0},
    {"esp_angvel_scale", SETTING(vehicleSettings().espAngvelScale), 1.25, 1.5},
    {"esp_yaw_allowed", SETTING(vehicleSettings().espYawAllowed), 0.2, 0.1},
    {"esp_brake_level", SETTING(vehicleSettings().espBrakeLevel), 1.5, 2},
    {"esp_power_level", SETTING(vehicleSettings().espPowerLevel), 1.75, 2},
    {"dirt_level", SETTING(vehicleSettings().dirtLevel), 1e-5, 2e-5},
    // The sound options reach the sound system only (rows 60 and 61 go no further).
    {"Sound_Max_3D_channels", SETTING(SoundSystem::instance().initCalls.at(0).channels3D), 32, 256},
    {"head_move_steer", SETTING(vehicleSettings().headMoveSteer), 0.5, 1},
    {"head_move_vel", SETTING(vehicleSettings().headMoveVel), 0.75, 1},
    {"head_move_acc", SETTING(vehicleSettings().headMoveAcc), 0.25, 1},
    {"head_move_damping", SETTING(vehicleSettings().headMoveDamping), 0.8, 1},
    {"vstick_sensitivity", SETTING(vehicleSettings().vstickSensitivity), 5, 10},
    {"vstick_sensitivity (second)", SETTING(vehicleSettings().vstickSensitivity2), 10, 20},
    {"vstick_spring", SETTING(vehicleSettings().vstickSpring), 0.03, 0.02},
    {"replay_detail", SETTING(vehicleSettings().replayDetail), 0.005, 0.01},
    {"vehicle_detail_own", SETTING(vehicleSettings().vehicleDetailOwn), 2, 3},
    {"vehicle_detail_opp", SETTING(vehicleSettings().vehicleDetailOpp), 0, 1},
};
#undef SETTING

void expectSettings(bool sample) {
  for (const SettingCase& c : kSettings) {
    double expected = sample ? c.sample : c.sparse;
    // The tolerance is relative, one millionth of the expected value, so 2e-5 is held to 2e-11
    // while 27.7778 may be written with six digits. An expected 0 gives a tolerance of 0 and must
    // match exactly.
    EXPECT_NEAR(c.stored(), expected, std::fabs(expected) * 1e-6) << c.key;
  }
}

TEST_F(ConfigOptions, SampleConfigurationSetsEverySetting) {
  // The script's init has to run before the copy, which takes the fields as they stand at that
  // moment.
  run("java.util.Config", "init", "()V");
  apply("java.util.Config");
  expectSettings(true);
  EXPECT_TRUE(reports().empty());
}

TEST_F(ConfigOptions, RequiredOptionsAloneLeaveTheDefaults) {
  // Sound set-up takes place here too, with no sound field declared: the table finds the built-in
  // 256 channels in the first recorded init call.
  apply("t.Sparse");
  expectSettings(false);
  EXPECT_TRUE(reports().empty());
}

TEST_F(ConfigOptions, NamedConversions) {
  apply("t.Named");
  // The option is 2.0, and the inverse conversion stores 1 / 2.0.
  EXPECT_FLOAT_EQ(render().gamma, 0.5f);
  EXPECT_FLOAT_EQ(vehicleSettings().steerControllerRange, 4.18879f);
  // MouseHelp has no initialiser and so reads 0. The field is present, so this 0 replaces the
  // default colour, and it must not gain the top byte that other values get.
  EXPECT_EQ(engineOptions().mouseHelp, 0u) << "0 switches the hover text off";
  // The class sets vehicle_detail_opp to 7 but has no vehicle_detail_own, so the 7 must not arrive
  // and the default 1 stays.
  EXPECT_EQ(vehicleSettings().vehicleDetailOpp, 1) << "not read without vehicle_detail_own";
  EXPECT_EQ(vehicleSettings().vehicleDetailOwn, 3);
  run("t.Named", "mouse", "(I)V", {0x00FF0000});
  // Script arguments travel as raw 32-bit words, so a float is passed by its bits.
  run("t.Named", "strength", "(F)V", {bits(0.6f)});
  apply("t.Named");
  EXPECT_EQ(engineOptions().mouseHelp, 0xFFFF0000u);
  EXPECT_EQ(input().ffbStrengthEffects, 6000);
  // The effects setting already holds 6000 from the last copy. Only a missing function that runs
  // again at each copy brings it to 8000; merely keeping the setting would fail.
  run("t.Named", "strength", "(F)V", {bits(0.8f)});
  apply("t.Named");
  EXPECT_EQ(input().ffbStrengthEffects, 8000) << "follows the strength at every copy";
}

TEST_F(ConfigOptions, TextureSaveQualityIsClamped) {
  const struct {
    float quality;
    // The row scales by 100 before the clamp: 0.955 becomes about 95.5 and is cut to 95, while
    // 1e30 becomes 1e32, still finite in float, and ends at 100.
    int32_t stored;
  } cases[] = {{0.955f, 95}, {1e30f, 100}, {-1e30f, 0}, {NAN, 95}};
  for (const auto& c : cases) {
    // Set anew for each case, because the NaN case expects the earlier value to survive and the
    // case before it leaves 0.
    render().textureSaveQuality = 95;
    run("t.Named", "quality", "(F)V", {bits(c.quality)});
    apply("t.Named");
    EXPECT_EQ(render().textureSaveQuality, c.stored) << c.quality;
  }
  // Scaled by 10000 this is 1e34, far above the int range, so the clamp has to act before the
  // conversion to int.
  run("t.Named", "strength", "(F)V", {bits(1e30f)});
  apply("t.Named");
  EXPECT_EQ(input().ffbStrength, INT32_MAX) << "an int setting takes its type's range";
}

TEST_F(ConfigOptions, NoiseTexturesFillTheFirstThreeSlots) {
  std::vector<uint32_t> ids;
  // Five textures for three slots, so the last two elements must be ignored.
  for (int i = 0; i < 5; ++i) ids.push_back(addNode(res::RESOURCE_TEXTURE)->id());
  const struct {
    int32_t nullAt;
    // The index -1 matches no element, so the first case fills the whole array. The second runs on
    // the slots the first one filled, so the 0 expected in slot 1 shows that a null element clears
    // a slot and does not just skip it.
    uint32_t slots[3];
  } cases[] = {{-1, {ids[0], ids[1], ids[2]}}, {1, {ids[0], 0, ids[2]}}};
  for (const auto& c : cases) {
    std::vector<uint32_t> args = ids;
    args.push_back(uint32_t(c.nullAt));
    run("t.Named", "noise", "(IIIIII)V", args);
    apply("t.Named");
    for (int slot = 0; slot < 3; ++slot)
      EXPECT_EQ(GfxEngine::instance().noiseTexture(slot), c.slots[slot]) << "null at " << c.nullAt << ", slot " << slot;
  }
}

TEST_F(ConfigOptions, SoundModeFromTheHardwareOptions) {
  const char* const source =
      "package t;\npublic class Sound%d {\n%s"
      "  public static int Sound_3D_HW = %d, Sound_Mix_HW = %d, Sound_Max_3D_channels = 48;\n}\n";
  const struct {
    // Expected modes follow from the options: no mixing gives 3 whatever the 3D option says,
    // mixing without 3D gives 2, and both present give 0. The pair of 2s takes the capabilities
    // set below, 3D absent and mixing present, and so gives 2.
    int32_t hardware3D, mixing, mode;
  } cases[] = {{1, 0, 3}, {0, 1, 2}, {1, 1, 0}, {2, 2, 2}, {0, 0, 3}};
  res::ResourceNode* sound = addNode(res::RESOURCE_SOUND);
  // 3D hardware absent (kind 1), mixing present (kind 0).
  SoundSystem::instance().setCaps(0, 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    char text[1024];
    // The source is cut at 1023 characters if it grows past the buffer, so a longer
    // kRequiredFields needs a larger one.
    std::snprintf(text, sizeof text, source, int(i), kRequiredFields, cases[i].hardware3D, cases[i].mixing);
    writeFile("t/Sound" + std::to_string(i) + ".java", text);
  }
  // The sources are all written first and compiled together, so the loop below only binds and
  // copies.
  ASSERT_GE(vm->compileAll("t"), int(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    sound->setLoaded(1);
    // Frame numbers keep rising over the rounds: 1 and 5, then 11 and 15, and so on.
    engine.setFrame(uint32_t(10 * i + 1));
    sound->lock();
    engine.setFrame(uint32_t(10 * i + 5));
    // Without this the count checked below could still be that of an earlier round, as a round
    // whose init does not answer 1 flushes no sounds.
    engine.flush(0, res::RESOURCE_MESH);  // the figures of a flush that meets no sound
    apply(("t.Sound" + std::to_string(i)).c_str());
    const auto& calls = SoundSystem::instance().initCalls;
    // The calls add up within the test, and each copy must add exactly one.
    ASSERT_EQ(calls.size(), i + 1);
    EXPECT_EQ(calls.back().mode, cases[i].mode) << i;
    EXPECT_EQ(calls.back().channels3D, 48) << i;
    EXPECT_EQ(engine.flushStats().unloadExamined, i == 0 ? 1u : 0u)
        << "the cached sounds are flushed when init answers 1, at its first call";
  }
}

TEST_F(ConfigOptions, MissingRequiredOptionIsFatal) {
  // Bound outside the captured call, so the fatal text comes from the copy itself. It has to name
  // the missing field.
  Config::bind(vm->findClass("t.Missing"));
  std::string text = crvn::test::fatalText([] { applyConfigOptions(); });
  EXPECT_NE(text.find("texture_format"), std::string::npos) << text;
}

}  // namespace
}  // namespace script::test
