/*
 * Drives materials end to end on a device: tests build them from parameter lists or serialized
 * bytes at a chosen technique level, then check parameters, flags, technique classes, device
 * states and library textures. Drawing tests follow the order BeginMaterial, BeginMaterialPass,
 * EndMaterial and read the states back from the device. Expected serialized copies come from
 * MaterialFormWriter, so layouts are compared byte for byte. Where a test must see what a
 * technique was told, StandInShader records the calls it receives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/gfx/device.h"
#include "platform/endian.h"
#include "render/materials/material_fixture.h"

namespace materials::test {
namespace {

namespace g = host::gfx;

// Reads four little-endian bytes at a byte offset into the serialized copy. Nothing checks the
// range, so the copy must reach offset + 4. The first record starts at 12, right after the header.
uint32_t keyOfRecord(const RenderMaterial& m, size_t offset) {
  return ReadU32LE(m.serialized.data() + offset);
}

TEST_F(MaterialTest, NoParametersGiveExactlyThoseTheTechniqueAdded) {
  createAtLevel(1);
  RenderMaterial* m = create(97);
  EXPECT_STREQ(classOf(*m), "RimShader");
  ASSERT_EQ(m->paramCount(), 8);
  // Compared index by index, so the order in which the technique adds its parameters is part of
  // the expectation, not just the set of keys.
  const uint32_t keys[] = {0x7000000, 0x6000000, 0x0000000, 0x0000002, 0x1000001, 0x0000001, 0x1000000, 0x1000008};
  for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(m->params[i].key, keys[i]) << i;
  EXPECT_EQ(m->params[0].words[0], 0xFFFFFFFFu);
  EXPECT_EQ(m->techniques->owner, m);
  EXPECT_EQ(&m->techniques->params[0], m->params.data());
  EXPECT_TRUE(m->serialized.empty());
  // Additions that move the list leave the technique reading the moved one.
  for (uint32_t i = 0; i < 64; ++i) m->AddInt(0x5000100 + i, int32_t(i));
  EXPECT_EQ(&m->techniques->params[0], m->params.data());
  // The 64 additions follow the 8 technique parameters, so the last one sits at index 8 + 63 = 71
  // and has key 0x5000100 + 0x3F = 0x500013F.
  EXPECT_EQ(m->techniques->params[71].key, 0x500013Fu);
}

TEST_F(MaterialTest, OldLightmapKeyIsReadAsTheLightmapAndKeptInTheCopy) {
  createAtLevel(1);
  RenderMaterial* m = fromData(MaterialFormWriter(0, 0, 1).texture(0x6000004, 2, 0, 3));
  ASSERT_NE(m, nullptr);
  // FindExact gives an index, or a negative number when the key is absent. The live list knows
  // only the new key, while the serialized copy below still holds the old one.
  EXPECT_GE(m->FindExact(0x6000007), 0);
  EXPECT_LT(m->FindExact(0x6000004), 0);
  EXPECT_EQ(keyOfRecord(*m, 12), 0x6000004u);
  // A 12-byte header plus one 32-byte texture record.
  EXPECT_EQ(m->serialized.size(), 12u + 32u);
}

// Factory 1 presets 0x5000002 to 5 at this level (see FactoryPresetsOfLevelOne). The data says 8,
// so a preset that overwrote loaded values would show up here.
TEST_F(MaterialTest, ValueFromDataSurvivesTheTechniquesDefault) {
  createAtLevel(1);
  RenderMaterial* m = fromData(MaterialFormWriter(1, 0, 1).one(0x5000002, 8));
  EXPECT_STREQ(classOf(*m), "Tex2Shader");
  EXPECT_EQ(intParam(*m, 0x5000002), 8);
}

TEST_F(MaterialTest, AlphaReference) {
  createAtLevel(2);
  // The flag alone gives the default reference 56, the flag with a parameter takes the parameter's
  // 128, and a parameter without the flag leaves the reference at 0.
  struct Case {
    uint32_t flags;
    bool withParam;
    int32_t alphaRef;
  } cases[] = {{RenderMaterial::kAlphaTested, false, 56},
               {RenderMaterial::kAlphaTested, true, 128},
               {0, true, 0}};
  for (const Case& c : cases) {
    std::vector<MaterialParam> ps;
    if (c.withParam) ps.push_back(intOf(0x5000000, 128));
    EXPECT_EQ(create(0, ps, c.flags)->alphaRef, c.alphaRef);
  }
}

// Bit 0x20 appears for loaded materials whether the alpha-test flag stands in the data or in the
// load argument. A material made directly gets the reference value 56 but not the bit.
TEST_F(MaterialTest, AlphaTestedFromDataBitOnlyFromData) {
  createAtLevel(2);
  EXPECT_TRUE(fromData(MaterialFormWriter(0, RenderMaterial::kAlphaTested, 0))->flags & 0x20);
  EXPECT_TRUE(fromData(MaterialFormWriter(0, 0, 0), RenderMaterial::kAlphaTested)->flags & 0x20);
  EXPECT_FALSE(fromData(MaterialFormWriter(0, 0, 0))->flags & 0x20);
  RenderMaterial* made = create(0, {}, RenderMaterial::kAlphaTested);
  EXPECT_EQ(made->alphaRef, 56);
  EXPECT_FALSE(made->flags & 0x20);
}

TEST_F(MaterialTest, FlagValueAndItsRuntimeFlag) {
  createAtLevel(2);
  RenderMaterial* m = create(0, {intOf(0x5000008, 3)});
  EXPECT_EQ(m->flagValue, 3);
  // The whole flag word is compared, so the value may set bit 0 and nothing else. The creation
  // flag below reaches the same bit without a parameter.
  EXPECT_EQ(m->flags, 1u);
  EXPECT_EQ(create(0, {}, RenderMaterial::kFlagValueSet)->flags, 1u);
}

TEST_F(MaterialTest, KeptSerializedFormHoldsOnlyTheCallersParameters) {
  createAtLevel(1);
  RenderMaterial* m = create(5, {intOf(0x5000001, 4)}, RenderMaterial::kKeepSerialized | 0x2000000);
  // The expected header carries 0x2000000 but not kKeepSerialized: that flag asks for the copy and
  // is not itself written into it.
  std::vector<uint8_t> expected = MaterialFormWriter(5, 0x2000000, 1).one(0x5000001, 4).bytes();
  EXPECT_EQ(m->serialized, expected);
  // The live list also holds what the technique added, which is why it is longer than the single
  // parameter in the copy.
  EXPECT_GT(m->paramCount(), 1);
}

TEST_F(MaterialTest, ManyParametersFromDataGrowTheConstructionList) {
  createAtLevel(2);
  MaterialFormWriter w(0, 0, 70);
  for (uint32_t i = 0; i < 70; ++i) w.one(0x5000100 + i, static_cast<int32_t>(i));
  RenderMaterial* m = fromData(w);
  ASSERT_NE(m, nullptr);
  // The 70 loaded parameters stay and the technique's own are added to them; none of the loaded
  // keys may coincide with a technique key for this sum to hold.
  EXPECT_EQ(m->paramCount(), 70 + ComplexMaterialShader::kParamCount);
  EXPECT_EQ(intParam(*m, 0x5000100 + 69), 69);
  // A header count of 1025 gives null instead of a material.
  EXPECT_EQ(fromData(MaterialFormWriter(0, 0, 1025)), nullptr);
}

TEST_F(MaterialTest, CutDataMakesTheMaterialOfTheRecordsRead) {
  createAtLevel(1);
  std::vector<uint8_t> bytes = MaterialFormWriter(0, 0, 2).one(0x5000001, 4).f(0x1000001, {1}).bytes();
  // Dropping one byte leaves the second record incomplete. The first must still load, and the
  // incomplete one must not appear with partial values.
  bytes.pop_back();
  RenderMaterial* m = keep(low->CreateMaterialFromData(bytes.data(), bytes.size(), 0));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(intParam(*m, 0x5000001), 4);
  EXPECT_LT(m->FindExact(0x1000001), 0);
  // The input header announced 2 records; the copy is expected to say 1, so its count matches what
  // was actually read.
  EXPECT_EQ(m->serialized, MaterialFormWriter(0, 0, 1).one(0x5000001, 4).bytes());
}

TEST_F(MaterialTest, SerializedCopyNamesTexturesByTechniqueSlot) {
  createAtLevel(1);
  RenderMaterial* m = fromData(MaterialFormWriter(0, 0, 1).texture(0x6000000, 1, 7, 3, 2, 2, 0.5f, 0));
  // The stand-in lists the main texture in slot 0.
  EXPECT_EQ(keyOfRecord(*m, 12 + 8), 0u);
  // The data gave a scale of 2 and an offset of 0.5, yet the copy stores the neutral 1 and 0. The
  // live parameter checked below keeps the scale of 2 and the 7 from the data.
  EXPECT_EQ(ReadF32LE(m->serialized.data() + 12 + 16), 1.0f);
  EXPECT_EQ(ReadF32LE(m->serialized.data() + 12 + 24), 0.0f);
  const MaterialParam& live = m->params[static_cast<size_t>(m->FindExact(0x6000000))];
  EXPECT_EQ(live.words[3], 7u);
  EXPECT_EQ(live.scaleU(), 2.0f);
  EXPECT_TRUE(live.flags() & MaterialParam::kUvTransform);
}

TEST_F(MaterialTest, ResolveTexturesTakesTheRightKindFromTheTable) {
  createAtLevel(1);
  Texture* plain = low->CreateTexture(4, 4, 1, 3);
  CubeTexture* cube = low->CreateCubeTexture(4, 1, 3);
  MaterialParam tex = MaterialParam::textureParamWithKey(0x6000001, nullptr);
  MaterialParam wrongKind = MaterialParam::textureParamWithKey(0x6000002, nullptr);
  MaterialParam outside = MaterialParam::textureParamWithKey(0x6000003, nullptr);
  MaterialParam cubeParam;
  cubeParam.key = 0x7000000;
  // A texture parameter carries its table index in words[2], a cube parameter in words[0]. Index 1
  // holds the cube, so the second texture key stays null, and index 5 lies outside the two-entry
  // table.
  tex.words[2] = 0;
  wrongKind.words[2] = 1;
  outside.words[2] = 5;
  cubeParam.words[0] = 1;
  RenderMaterial* m = create(0, {tex, wrongKind, outside, cubeParam});
  BaseTexture* table[] = {plain, cube};
  m->ResolveTextures(table, 2);
  EXPECT_EQ(m->FindTexture(0x6000001), plain);
  EXPECT_EQ(m->FindTexture(0x6000002), nullptr);
  EXPECT_EQ(m->FindTexture(0x6000003), nullptr);
  EXPECT_EQ(m->FindTexture(0x7000000), cube);
  // The fixture's materials go first, so none of them is left pointing at the textures deleted
  // next.
  owned.clear();
  delete plain;
  delete cube;
}

TEST_F(MaterialTest, DrawProtocolSetsAndRestoresTheMaterialStates) {
  createAtLevel(2);
  RenderMaterial* m =
      createStandIn({intOf(0x5000000, 90)}, RenderMaterial::kAlphaTested | RenderMaterial::kTwoSided);
  // The return value is the number of passes to draw; 0 means that nothing should be drawn.
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  uint32_t v = 0;
  device().GetRenderState(g::D3DRS_ALPHAREF, &v);
  EXPECT_EQ(v, 90u);
  device().GetRenderState(g::D3DRS_ALPHATESTENABLE, &v);
  EXPECT_EQ(v, 1u);
  device().GetRenderState(g::D3DRS_CULLMODE, &v);
  EXPECT_EQ(v, g::D3DCULL_NONE);
  EXPECT_EQ(low->technique, m->techniques);
  EXPECT_EQ(low->dirtyBits, 0xFFFFu);
  EXPECT_EQ(low->BeginMaterialPass(m, 0), 1);
  EXPECT_EQ(low->pass, 0);
  low->EndMaterial(m);
  device().GetRenderState(g::D3DRS_ALPHATESTENABLE, &v);
  EXPECT_EQ(v, 0u);
  device().GetRenderState(g::D3DRS_CULLMODE, &v);
  // The cull mode goes back to the one held in low->cullMode, not to a fixed constant, so a
  // two-sided material does not disturb the surrounding state.
  EXPECT_EQ(v, low->cullMode);
  EXPECT_EQ(low->technique, nullptr);
  EXPECT_EQ(low->materialMode, -1);
  const StandInShader& t = standIn(m->techniques);
  EXPECT_EQ(t.call(t.callCount - 1).op, StandInShader::Op::BeginPass);
  // EndMaterial closes the technique with BeginPass(-1), which must be the last call it sees.
  // Techniques therefore have to accept -1 as the end signal.
  EXPECT_EQ(t.call(t.callCount - 1).argument, -1);
  EXPECT_EQ(low->BeginMaterialPass(nullptr, 0), 0);
}

TEST_F(MaterialTest, TwoMatrixModeSkinsEveryPassInFixedFunction) {
  createAtLevel(2);
  RenderMaterial* m = create(0);
  // Zeroed matrices are enough, because only the blend state is examined.
  Mat44 bones[2] = {};
  const uint16_t indices[2] = {0, 1};
  low->SetBoneMatrices(bones, 2);
  low->SetBoneIndices(indices, 2);
  ASSERT_EQ(low->BeginMaterial(m, 1), 1);
  low->BeginMaterialPass(m, 0);
  uint32_t blend = 0;
  device().GetRenderState(g::D3DRS_VERTEXBLEND, &blend);
  // One stored weight blends two matrices, as the second weight is one minus the first.
  // EndMaterial must switch blending off again or later geometry would be skinned too.
  EXPECT_EQ(blend, g::D3DVBF_1WEIGHTS);
  low->EndMaterial(m);
  device().GetRenderState(g::D3DRS_VERTEXBLEND, &blend);
  EXPECT_EQ(blend, 0u);
}

TEST_F(MaterialTest, ParaboloidStateDrawsTheLastTechniqueInItsMode) {
  createAtLevel(2);
  RenderMaterial* m = create(76);
  // A second technique is linked behind the first so that drawing the last one can be told apart
  // from drawing the first.
  m->techniques->next = new StandInShader(TechniqueClass::LayeredTexShader, *m);
  m->techniques->next->Attach(m);
  low->paraboloidState = 1;
  low->BeginMaterial(m, 5);
  const StandInShader& last = standIn(m->techniques->next);
  EXPECT_EQ(low->technique, m->techniques->next);
  EXPECT_EQ(last.call(last.callCount - 1).op, StandInShader::Op::SetMode);
  // The caller asked for mode 5, but paraboloid state 1 replaces it with mode 10. State 2 gives
  // mode 11 further down, even with the technique level set to 0.
  EXPECT_EQ(last.call(last.callCount - 1).argument, 10);
  low->EndMaterial(m);
  low->paraboloidState = 2;
  low->techniqueLevel = 0;
  low->BeginMaterial(m, 0);
  EXPECT_EQ(last.mode, 11);
  low->EndMaterial(m);
}

TEST_F(MaterialTest, DepthShadowModeDrawsThePassesOfTheSharedMaterial) {
  createAtLevel(2);
  RenderMaterial* shared = library().depthShadowMaterial;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->currentTechnique, shared->techniques);
  EXPECT_STREQ(classOf(*shared), "DepthShadowProjectionShader");
  RenderMaterial* m = create(97);
  // The material's own technique is not used in mode 9: the 4 passes reported belong to the
  // library's shared material.
  ASSERT_EQ(low->BeginMaterial(m, 9), 4);
  EXPECT_EQ(low->BeginMaterialPass(m, 2), 1);
  // The projector's pass: camera-space positions project the texture on stage 0.
  uint32_t index = 0;
  device().GetTextureStageState(0, g::D3DTSS_TEXCOORDINDEX, &index);
  EXPECT_EQ(index, g::D3DTSS_TCI_CAMERASPACEPOSITION);
  low->EndMaterial(m);
  device().GetTextureStageState(0, g::D3DTSS_TEXCOORDINDEX, &index);
  EXPECT_EQ(index, 0u);
  RenderMaterial* tested = create(97, {}, RenderMaterial::kAlphaTested);
  ASSERT_EQ(low->BeginMaterial(tested, 9), 4);
  // For an alpha-tested material the count is still 4, but pass 0 answers 0. Callers must look at
  // each pass result and not rely on the count alone.
  EXPECT_EQ(low->BeginMaterialPass(tested, 0), 0);
  low->EndMaterial(tested);
}

TEST_F(MaterialTest, ValidateRunsEveryPassAndTheEnd) {
  createAtLevel(2);
  RenderMaterial* m = createStandIn();
  EXPECT_TRUE(MaterialShader::Validate(*m->techniques, 0));
  const StandInShader& t = standIn(m->techniques);
  // The closing -1 as last recorded argument proves that validation went past the passes to the
  // end call.
  EXPECT_EQ(t.call(t.callCount - 1).argument, -1);
}

TEST_F(MaterialTest, WithoutTheLibraryNothingDraws) {
  make();
  // The device is created directly, without the library that createAtLevel provides. Materials
  // still get techniques, but beginning one gives 0 passes, and EndMaterial must cope with that
  // refused begin.
  ASSERT_EQ(low->CreateDevice(640, 480, 32, 1, 0, 2), C3DLow::kCreated);
  RenderMaterial* m = create(0);
  ASSERT_NE(m->techniques, nullptr);
  EXPECT_EQ(low->BeginMaterial(m, 0), 0);
  low->EndMaterial(m);
  // Power 20 falls in the range of cube 1 when the library is present (see SpecularCubeByPower);
  // here the answer is null.
  EXPECT_EQ(low->GetSpecularCube(20), nullptr);
}

// Technique that counts its destructions in the caller's integer and owns an optional inner
// technique. The counter is held by reference, so it must outlive every instance, clones included.
class Counted final : public MaterialShader {
public:
  explicit Counted(int& destroyed, MaterialShader* inner = nullptr) : destroyed(destroyed), inner(inner) {}
  ~Counted() override {
    ++destroyed;
    delete inner;
  }
  int32_t SetMode(int32_t) override { return 1; }
  int32_t BeginPass(int32_t) override { return 1; }
  // The clone shares the counter but gets no inner technique; copying the pointer would make both
  // objects delete it.
  MaterialShader* Clone() const override { return new Counted(destroyed); }
  void GetTextureInfo(TextureUseRecord&, int32_t) override {}
  int& destroyed;
  MaterialShader* inner;
};

TEST_F(MaterialTest, DestroyReleasesTechniquesThroughTheirDestructors) {
  createAtLevel(2);
  RenderMaterial* m = create(80);
  int destroyed = 0;
  // The factory's techniques are released first, since the next line overwrites the only pointer
  // to the chain.
  m->DestroyTechniques();
  m->techniques = new Counted(destroyed, new Counted(destroyed));
  m->Destroy();
  // One count for the outer technique and one for the inner, which is reached only if the outer's
  // own destructor runs.
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(m->techniques, nullptr);
  EXPECT_EQ(m->paramCount(), 0);
}

TEST_F(MaterialTest, CloneHasItsOwnCopiesAndAChainInTheSameOrder) {
  createAtLevel(1);
  RenderMaterial* m = fromData(MaterialFormWriter(2, 0, 1).one(0x5000001, 1));
  m->techniques->next = new StandInShader(TechniqueClass::LayeredTexShader, *m);
  TextureAnimWriter w(1);
  w.entry(0x6000000, 0, 1, {{0.5f, 0, 1, 1}});
  m->SetAnimation(ReadTextureAnim(w.bytes().data(), w.bytes().size()));
  RenderMaterial* c = keep(m->Clone());
  EXPECT_NE(c->params.data(), m->params.data());
  EXPECT_EQ(c->serialized, m->serialized);
  ASSERT_NE(c->textureAnim, nullptr);
  EXPECT_NE(c->textureAnim.get(), m->textureAnim.get());
  // The frames are equal by value while the blocks are different objects, so changing one
  // material's animation cannot reach the other.
  EXPECT_EQ(c->textureAnim->entries[0].frames, m->textureAnim->entries[0].frames);
  ASSERT_NE(c->techniques->next, nullptr);
  // Names are checked by position: a clone that pushed each copy to the front would reverse the
  // chain and change which technique comes first.
  EXPECT_STREQ(classOf(c->techniques), "Tex2Shader");
  EXPECT_STREQ(classOf(c->techniques->next), "LayeredTexShader");
  // Each copied technique must point at the clone and its list; one still tied to the original
  // would read the wrong parameters, or freed ones once the original is gone.
  for (MaterialShader* t = c->techniques; t; t = t->next) {
    EXPECT_EQ(t->owner, c);
    EXPECT_EQ(&t->params[0], c->params.data());
  }
}

TEST_F(MaterialTest, MaxBonesComeFromTheBestTechniqueAtMostForty) {
  createAtLevel(2);
  RenderMaterial* m = createStandIn();
  standIn(m->techniques).maxBones = 60;
  // 60 is cut to the limit of 40, while 12 below passes through unchanged.
  EXPECT_EQ(m->GetMaxBones(), 40);
  standIn(m->techniques).maxBones = 12;
  EXPECT_EQ(m->GetMaxBones(), 12);
}

TEST_F(MaterialTest, TextureAnimTransformOfASlot) {
  createAtLevel(2);
  RenderMaterial* m = create(0);
  TextureAnimWriter w(1);
  w.entry(0x6000000, 0, 2, {{0, 0, 1, 1}, {0.25f, 0.5f, 2, 4}});
  m->SetAnimation(std::unique_ptr<TextureAnimBlock>(low->CreateTextureAnim(w.bytes().data(), w.bytes().size())));
  float uo, vo, us, vs;
  // The second frame is in effect, as the scales 2 and 4 show. The offsets work out to 0.5 - 1.5 =
  // -1 for u and 0 + 0.5 = 0.5 for v.
  m->GetTextureAnimTransform(3, 0, uo, vo, us, vs);
  EXPECT_EQ(us, 2);
  EXPECT_EQ(vs, 4);
  EXPECT_FLOAT_EQ(uo, 0.5f - 0.75f * 2);
  EXPECT_FLOAT_EQ(vo, 0.0f * 4 + 0.5f);
  // Slot 1 has no animation entry and gets the identity: scale 1, offset 0.
  m->GetTextureAnimTransform(3, 1, uo, vo, us, vs);
  EXPECT_EQ(us, 1);
  EXPECT_EQ(uo, 0);
}

TEST_F(MaterialTest, TextureInfoOfTheFirstTechnique) {
  createAtLevel(2);
  RenderMaterial* m = create(0);
  TextureUseRecord r;
  m->GetTextureInfo(r, 0x3F);
  // 0xC1 and 0x3E share no bits and fill the low byte, so the whole value is 0x2FF.
  EXPECT_EQ(r.vdf, 0xC1 | 0x3E | 0x200);
  EXPECT_EQ(r.slotCount, 1);
  EXPECT_EQ(r.keys[0], 0x6000000);
  TextureUseRecord none;
  AddTextureUseNone(none, 1);
  AddTextureUseNoneWithoutBit(none, 2);
  // Two slots are marked as unused with -1, but only a single bit ends up in vdf.
  EXPECT_EQ(none.vdf, 0x400);
  EXPECT_EQ(none.slots[1], -1);
  EXPECT_EQ(none.slots[2], -1);
}

TEST_F(MaterialTest, LevelChangeRebuildsLiveMaterialsForTheNewLevel) {
  createAtLevel(2);
  std::vector<RenderMaterial*> live;
  for (int i = 0; i < 4; ++i) live.push_back(create(24, {intOf(0x5000001, i)}));
  // A clone joins the list because it must be rebuilt on a level change just like a material made
  // by the factory.
  RenderMaterial* cloned = keep(live[0]->Clone());
  live.push_back(cloned);
  struct Step {
    int level;
    const char* cls;
  } steps[] = {{1, "TexBumpShader"}, {2, "ComplexMaterialShader"}, {0, "GenericMaterialShader"}};
  for (const Step& s : steps) {
    changeLevel(s.level);
    for (RenderMaterial* m : live) {
      // Class and generation are read after BeginMaterial, so the test does not depend on whether
      // a rebuild happens during the level change or at the first draw.
      ASSERT_EQ(low->BeginMaterial(m, 0), 1);
      EXPECT_STREQ(classOf(*m), s.cls);
      EXPECT_EQ(m->generation, library().generation());
      low->BeginMaterialPass(m, 0);
      low->EndMaterial(m);
    }
  }
  // The caller's value 3 has come through three rebuilds, so techniques are replaced without
  // losing caller parameters.
  EXPECT_EQ(intParam(*live[3], 0x5000001), 3);
}

TEST_F(MaterialTest, LibraryStepsInOrder) {
  std::vector<const char*> steps;
  MaterialLibrary::setTrace(&steps);
  createAtLevel(1);
  changeLevel(0);
  // The trace target is a static pointer to a local vector and must be cleared before the vector
  // goes out of scope.
  MaterialLibrary::setTrace(nullptr);
  // Converted to strings so that the comparison is by text and not by pointer.
  std::vector<std::string> got(steps.begin(), steps.end());
  std::vector<std::string> expected = {"LoadShaderLib", "SetFVF", "CreateSpecularCubes", "CreateNormalisationCube",
                                       "CreateAlphaRamp", "CreateSpotTexture", "LoadFamily"};
  for (int c = 0; c < kLayeredClassCount; ++c) {
    expected.push_back(TechniqueClassName(static_cast<TechniqueClass>(static_cast<int>(kFirstLayeredClass) + c)));
  }
  std::vector<std::string> specials = {"LoadSpecialSets", "TexAnimGlowShader", "TexVCShader", "WaterShader",
                                       "IntoShadowTextureShader", "IntoShadowTexturePalSkinnedShader",
                                       "IntoDepthShadowTextureShader", "ChassisShader", "BreakableGlassShader",
                                       "TreeShader", "FoamShader", "RimShader", "SpriteShader",
                                       "SpriteRotateShader", "TriangleShader", "ProjectedShadowShader"};
  expected.insert(expected.end(), specials.begin(), specials.end());
  expected.push_back("CreateDepthShadowMaterial");
  // The level change: the layered family goes, then the generic one comes.
  expected.push_back("DestroyLookupTextures");
  expected.push_back("UnloadFamily");
  for (int c = 0; c < kLayeredClassCount; ++c) {
    expected.push_back(TechniqueClassName(static_cast<TechniqueClass>(static_cast<int>(kFirstLayeredClass) + c)));
  }
  // Unloading visits the special classes in the same order as loading, not in reverse; only the
  // heading step differs.
  specials[0] = "UnloadSpecialSets";
  expected.insert(expected.end(), specials.begin(), specials.end());
  for (const char* s : {"DestroyDepthShadowMaterial", "DestroySpotTexture", "FreeShaderLib", "LoadShaderLib"}) {
    expected.push_back(s);
  }
  // The trace runs on into loading level 0, so only the part up to the second LoadShaderLib is
  // compared. The size check matters because resize would pad a short trace with empty strings.
  ASSERT_GE(got.size(), expected.size());
  got.resize(expected.size());
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(library().genericFamilyActive);
  EXPECT_FALSE(library().complexFamilyActive);
}

TEST_F(MaterialTest, FamilySwitchesFollowTheLevelAndTheCaps) {
  struct Case {
    const char* profile;
    int level;
    bool generic, complex;
  } cases[] = {{"sm2", 0, true, false}, {"sm2", 1, false, false}, {"sm2", 2, false, true}};
  for (const Case& c : cases) {
    createAtLevel(c.level, c.profile);
    EXPECT_EQ(library().genericFamilyActive, c.generic) << c.level;
    EXPECT_EQ(library().complexFamilyActive, c.complex) << c.level;
    // Every row uses the same device profile, so the differing shader versions come from the
    // level: vertex 1.1 needs level 1, pixel 2.0 needs level 2.
    EXPECT_EQ(library().VSVersionAtLeast(1, 1), c.level > 0);
    EXPECT_EQ(library().PSVersionAtLeast(2, 0), c.level > 1);
  }
}

TEST_F(MaterialTest, FactoryPresetsOfLevelOne) {
  createAtLevel(1);
  EXPECT_EQ(intParam(*create(2), 0x5000002), 8);
  // A value from the caller takes precedence over the factory's preset of 8.
  EXPECT_EQ(intParam(*create(2, {intOf(0x5000002, 3)}), 0x5000002), 3);
  EXPECT_EQ(intParam(*create(1), 0x5000002), 5);
  RenderMaterial* masked = create(21);
  EXPECT_STREQ(classOf(*masked), "Tex2MaskedSpecReflShader");
  ASSERT_GE(masked->paramCount(), 3);
  EXPECT_EQ(masked->params[0].key, 0x5000002u);
  EXPECT_EQ(masked->params[1].key, 0x4000000u);
  EXPECT_EQ(masked->params[1].wordF(2), 1.0f);
  EXPECT_EQ(masked->params[2].key, 0x1000006u);
  RenderMaterial* tex2 = create(55);
  EXPECT_EQ(intParam(*tex2, 0x5000002), 7);
  // The variable starts at 0, so a lookup that finds nothing fails the comparison.
  float half = 0;
  tex2->GetFloat(0x1000004, half);
  EXPECT_EQ(half, 0.5f);
  RenderMaterial* fallback = create(99);
  EXPECT_STREQ(classOf(*fallback), "LayeredColShader");
  ASSERT_EQ(fallback->paramCount(), 3);
  EXPECT_EQ(fallback->params[1].key, 0x6000007u);
}

TEST_F(MaterialTest, SpecularCubeByPower) {
  createAtLevel(2);
  struct Case {
    float power;
    int cube;
  } cases[] = {{11.9f, 0}, {12, 1}, {23.9f, 1}, {24, 2}, {47.9f, 2}, {48, 3}, {500, 3}};
  // The lower bounds 12, 24 and 48 are inclusive: 11.9 still takes cube 0 and 12 takes cube 1. The
  // null check keeps two missing cubes from comparing equal.
  for (const Case& c : cases) {
    ASSERT_NE(library().specularCubes[c.cube], nullptr);
    EXPECT_EQ(low->GetSpecularCube(c.power), library().specularCubes[c.cube]) << c.power;
  }
}

TEST_F(MaterialTest, BindCubeTextureBindsTheCubeOrUnbinds) {
  createAtLevel(2);
  CubeTexture* cube = library().normalisationCube;
  ASSERT_NE(cube, nullptr);
  low->BindCubeTexture(3, cube);
  g::BaseTexture* bound = nullptr;
  device().GetTexture(3, &bound);
  EXPECT_EQ(bound, cube->deviceTexture);
  // GetTexture adds a reference to the texture it returns, which has to be given back here.
  if (bound) bound->Release();
  EXPECT_EQ(low->local().stageFilter[3], 2);
  low->BindCubeTexture(3, nullptr);
  device().GetTexture(3, &bound);
  EXPECT_EQ(bound, nullptr);
}

// The byte a channel value is stored as in an 8-bit format.
int byteOf(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// Reference formula for the spot texture. At the centre r is 1 and the result 1.25, which byteOf
// clamps to 255.
float spotAt(float u, float v) {
  float x = (u - 0.5f) * 0.65f, y = (v - 0.5f) * 0.65f;
  // Left of the centre the distance counts four times, so on the middle row the light ends near u
  // = 0.31, while on the right it reaches the edge.
  if (x < 0) x *= 4;
  float r = std::max(0.0f, 1 - 2 * std::sqrt(x * x + y * y));
  float f = std::pow(r, 4.0f) * 1.25f;
  // The edge factor is 1 at u = 0.05 and 0 at the border, so it joins without a step; at u = 0.97
  // on the other side it is 20 * 0.03 = 0.6.
  if (u < 0.05f) f *= 20 * u;
  if (u > 0.95f) f *= 20 * (1 - u);
  return f;
}

// Returns 0 when the lock fails, which looks like a transparent black texel. The row offset uses
// the pitch because rows may be padded beyond width * 4.
uint32_t texelOf(Texture& t, int x, int y) {
  g::LockedRect r;
  if (!t.LockForRead(r)) return 0;
  uint32_t v;
  std::memcpy(&v, static_cast<const std::byte*>(r.pBits) + y * r.Pitch + x * 4, 4);
  t.UnlockRead();
  return v;
}

TEST_F(MaterialTest, LookupTexturesFollowTheirFormulas) {
  createAtLevel(2);
  Texture& spot = *library().spotTexture;
  for (float u : {0.5f, 0.02f, 0.97f}) {
    int x = static_cast<int>(u * 256);
    // The formula is evaluated at the texel centre: u = 0.5 selects x = 128, whose centre is 128.5
    // / 256. A difference of 1 is allowed for rounding.
    float cu = (x + 0.5f) / 256, cv = 128.5f / 256;
    uint32_t texel = texelOf(spot, x, 128);
    EXPECT_NEAR(static_cast<int>(texel & 0xFF), byteOf(spotAt(cu, cv)), 1) << u;
    EXPECT_EQ(texel >> 24, 0xFFu);
  }
  EXPECT_GT(texelOf(spot, 128, 128) & 0xFF, 250u);  // 1.25 at the centre, held to 1
  Texture& ramp = *library().alphaRamp;
  uint32_t mid = texelOf(ramp, 128, 0);
  EXPECT_NEAR(static_cast<int>(mid >> 24), byteOf(128.5f / 256), 1);
  EXPECT_EQ(mid & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
}  // namespace materials::test
