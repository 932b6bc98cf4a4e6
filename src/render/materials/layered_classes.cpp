// The 23 layered classes as data: identity, parameters, modes, textures, shader
// names and every pass, register by register.
#include "host/gfx/constants.h"
#include "render/materials/layered_shader.h"

namespace layered {
namespace {

using enum Role;
using C = TechniqueClass;
namespace gx = host::gfx;

// Parameter key of each role. KeyOf indexes this by the role's number, so the order must match the
// Role enum; a missing entry at the end would compile and read as key 0, which is a real key. Two
// roles share 0x600000c.
constexpr uint32_t kKeys[kRoleCount] = {
    0x0000000, 0x0000001, 0x0000002, 0x1000000, 0x1000001, 0x1000002, 0x1000004, 0x1000005,
    0x1000006, 0x4000000, 0x5000002, 0x5000003, 0x5000005, 0x5000006, 0x6000000, 0x6000002,
    0x6000003, 0x6000007, 0x6000009, 0x600000a, 0x600000c, 0x7000000, 0x600000c};

// Lanes.
constexpr Lane L(float v) { return Lane{Src::Lit, Colour0, 0, 0, v}; }
// A lane taken from one word of a parameter, scaled by mul and then offset by add. L fits the same
// form with a scale of 0 and its constant as the offset.
constexpr Lane W(Role r, uint8_t word, float mul = 1, float add = 0) { return Lane{Src::Word, r, word, mul, add}; }
// Takes no role or word: the alpha is not read from a parameter named here.
constexpr Lane kAlpha{Src::Alpha};
// Reads a Colour0 word through the Premul source. The ColSpecReflShader vertex lists use it for
// words 2 to 4 where other classes send the plain colour with C0.
constexpr Lane P(uint8_t word) { return Lane{Src::Premul, Colour0, word}; }
// A complementary pair that depends on the variant being drawn, not on a parameter. Sel sends
// both.
constexpr Lane kIs{Src::IsVariant}, kNot{Src::NotVariant};
// Float parameters hold their value in word 1, colours r, g, b, a in words 2..5 and
// vectors x..w in words 1..4.
constexpr Lane F(Role r) { return W(r, 1); }

// Steps.
constexpr Step VS(VsSlot s) { return Step{Op::SetVS, static_cast<uint8_t>(s)}; }
// PsSlot::None is a choice too: it selects fixed-function texture stages, which the stage steps
// after it then set up.
constexpr Step PS(PsSlot s) { return Step{Op::SetPS, static_cast<uint8_t>(s)}; }
// Four lanes into one vertex constant. The second field of the step tells the two constant files
// apart: 0 for vertex, 1 for pixel, as in Px, K and PK.
constexpr Step V(uint16_t reg, Lane x, Lane y, Lane z, Lane w) { return Step{Op::Const, 0, reg, Colour0, 0, {x, y, z, w}}; }
constexpr Step Px(uint16_t reg, Lane x, Lane y, Lane z, Lane w) { return Step{Op::Const, 1, reg, Colour0, 0, {x, y, z, w}}; }
// Asks for a constant by kind number instead of giving its lanes. Only the first register is
// named, so leave room after it: no list here names one of the five registers following a kind 20
// request.
constexpr Step K(uint16_t reg, uint32_t kind) { return Step{Op::Request, 0, reg, Colour0, kind}; }
// The pixel-side request. Kind 25 is the only one used, at register 1, 2 or 6 depending on which
// registers the class fills itself.
constexpr Step PK(uint16_t reg, uint32_t kind) { return Step{Op::Request, 1, reg, Colour0, kind}; }
// The texture transform of a role's texture. The register belongs to the vertex shader's layout
// and is independent of the sampler that Bind gives the same role.
constexpr Step T(uint16_t reg, Role r) { return Step{Op::TexTransform, 0, reg, r}; }
// The whole of Colour0, alpha included, as a vertex constant.
constexpr Step C0(uint16_t reg) { return V(reg, W(Colour0, 2), W(Colour0, 3), W(Colour0, 4), W(Colour0, 5)); }
constexpr Step C1(uint16_t reg) { return V(reg, W(Colour1, 2), W(Colour1, 3), W(Colour1, 4), W(Colour1, 5)); }
// Half of Colour2 with w at 0: a component of 0.8 is sent as 0.4, and the colour's own alpha is
// not sent.
constexpr Step H2(uint16_t reg) { return V(reg, W(Colour2, 2, 0.5f), W(Colour2, 3, 0.5f), W(Colour2, 4, 0.5f), L(0)); }
// The same halved colour for the pixel shader.
constexpr Step PH2(uint16_t reg) { return Px(reg, W(Colour2, 2, 0.5f), W(Colour2, 3, 0.5f), W(Colour2, 4, 0.5f), L(0)); }
// The variant as a pair of lanes, "not" in x and "is" in y. Swapping them would select the
// opposite case in each shader that reads it.
constexpr Step Sel(uint16_t reg) { return V(reg, kNot, kIs, L(0), L(0)); }
// Packs the specular colour and its power into one register; the power takes w, so Colour1's alpha
// is not sent.
constexpr Step Spec(uint16_t reg) { return V(reg, W(Colour1, 2), W(Colour1, 3), W(Colour1, 4), F(SpecPower)); }
// (k, k, k, alpha).
constexpr Step PA(uint16_t reg, float k) { return Px(reg, L(k), L(k), L(k), kAlpha); }
// (1, 1, 1, f).
constexpr Step PF(uint16_t reg, Role f) { return Px(reg, L(1), L(1), L(1), F(f)); }
// Strength s becomes (1.5s, 1.5s, 1.5s, 1 - 0.5s). At 0 that is (0, 0, 0, 1), at 1 it is (1.5,
// 1.5, 1.5, 0.5).
constexpr Step Bump(uint16_t reg) {
  Lane s = W(BumpStrength, 1, 1.5f);
  return Px(reg, s, s, s, W(BumpStrength, 1, -0.5f, 1));
}
// The unscaled strength in w alone. The bump classes with specular use this where the plain bump
// classes use Bump.
constexpr Step PB(uint16_t reg) { return Px(reg, L(0), L(0), L(0), F(BumpStrength)); }
// Binds a role's texture to sampler s. Each Bind needs a Reset of the same sampler in the pass's
// end list, or the texture stays bound for the next material.
constexpr Step Bind(uint8_t s, Role r) { return Step{Op::Bind, s, 0, r}; }
// Takes a sampler but no role, because the cube texture is not one of the material's parameters.
// The matching end step is None.
constexpr Step Cube(uint8_t s) { return Step{Op::Cube, s}; }
// Also without a role and also ended by None. The bump classes with specular use it in their pass
// without a lightmap.
constexpr Step NCube(uint8_t s) { return Step{Op::NormCube, s}; }
// Stands in for the environment texture in the lightmapped passes of Tex2MaskedSpecReflShader,
// whose end lists still reset that sampler under the Environment role.
constexpr Step Scene(uint8_t s) { return Step{Op::Scene, s}; }
// Undoes Bind, and needs the role as well as the sampler. End lists are shared between passes, so
// check every user before changing one.
constexpr Step Reset(uint8_t s, Role r) { return Step{Op::Reset, s, 0, r}; }
constexpr Step None(uint8_t s) { return Step{Op::Unbind, s}; }
// The state number travels in the 16-bit register field and the value in the 32-bit kind field, so
// a state number above 65535 would be cut short.
constexpr Step Tss(uint8_t s, uint32_t state, uint32_t v) { return Step{Op::Stage, s, static_cast<uint16_t>(state), Colour0, v}; }
// Same packing as Tss; a render state has no stage, so that field stays 0.
constexpr Step Rs(uint32_t state, uint32_t v) { return Step{Op::Render, 0, static_cast<uint16_t>(state), Colour0, v}; }
// Steps that need no operands.
constexpr Step kTF{Op::TextureFactor}, kNoVS{Op::NoVS}, kSrcRestore{Op::SrcRestore}, kSoftwareOff{Op::SoftwareOff};

// Short names for the stage states, so that each pass list below stays readable as a table.
constexpr uint32_t OP = gx::D3DTSS_COLOROP, A1 = gx::D3DTSS_COLORARG1, A2 = gx::D3DTSS_COLORARG2,
                   AOP = gx::D3DTSS_ALPHAOP, TTF = gx::D3DTSS_TEXTURETRANSFORMFLAGS,
                   TCI = gx::D3DTSS_TEXCOORDINDEX;
constexpr uint32_t MOD = gx::D3DTOP_MODULATE, MOD2X = gx::D3DTOP_MODULATE2X, SEL1 = gx::D3DTOP_SELECTARG1,
                   SEL2 = gx::D3DTOP_SELECTARG2, DISABLE = gx::D3DTOP_DISABLE;

// Packs mode numbers into a bit set: modes({0, 2}) is 1 + 4 = 5, and modes({0, 5, 6, 7, 8}) is 1 +
// 32 + 64 + 128 + 256 = 481. The result has 16 bits, so a mode has to lie between 0 and 15.
constexpr uint16_t modes(std::initializer_list<int> list) {
  uint16_t bits = 0;
  for (int m : list) bits = static_cast<uint16_t>(bits | 1u << m);
  return bits;
}

// LayeredColShader.
constexpr Step kColFF[] = {PS(PsSlot::None), Tss(0, OP, MOD2X), Tss(0, A1, gx::D3DTA_SPECULAR), Tss(0, AOP, SEL2), kTF};
// Vertex lists start by choosing the shader, then fill its registers. The numbers belong to that
// shader's layout, so they can't be changed without changing the .vsh file as well.
constexpr Step kColNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), C0(16), H2(17), K(18, 10), Sel(19)};
// Puts stage 0 back to texture times current for colour, and to modulate for alpha, and drops the
// vertex shader. Each state that kColFF changes on the stage has to be returned here.
constexpr Step kColNormalEnd[] = {kNoVS, Tss(0, OP, MOD), Tss(0, A1, gx::D3DTA_TEXTURE), Tss(0, AOP, MOD)};
// The same stage restore without the NoVS step, shared by the skinned and the palette pass.
constexpr Step kColSkinnedEnd[] = {Tss(0, OP, MOD), Tss(0, A1, gx::D3DTA_TEXTURE), Tss(0, AOP, MOD)};
// The lightmapped shader has its own layout: Colour0 sits at 12 and the variant pair at 13,
// against 16 and 19 in the normal pass.
constexpr Step kColLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), T(7, Lightmap), K(11, 10), C0(12), Sel(13)};
// Colour is 2 x lightmap x the vertex's specular colour, so a texel of 0.5 leaves that colour
// unchanged. Alpha comes from its second argument alone, which keeps the lightmap's alpha out of
// it.
constexpr Step kColLmP[] = {PS(PsSlot::None), Bind(0, Lightmap), Tss(0, OP, MOD2X), Tss(0, A2, gx::D3DTA_SPECULAR),
                            Tss(0, AOP, SEL2), kTF};
// This pass changed the second colour argument, not the first as kColFF does, so that is the one
// returned to CURRENT.
constexpr Step kColLmEnd[] = {Reset(0, Lightmap), Tss(0, OP, MOD), Tss(0, A2, gx::D3DTA_CURRENT), Tss(0, AOP, MOD)};
// The skinned shaders begin with kind 14 at register 0 where the normal one has kinds 1 and 13,
// and this moves both colours down to 4 and 5.
constexpr Step kColSkinnedV[] = {VS(VsSlot::Skinned), K(0, 14), C0(4), H2(5), K(6, 10), K(7, 20), K(16, 6), Sel(22)};
// Differs from the skinned list in two places: kind 6 starts at 30 instead of 16, and the variant
// pair sits at 15 instead of 22.
constexpr Step kColPaletteV[] = {VS(VsSlot::Palette), K(0, 14), C0(4), H2(5), K(6, 10), K(7, 20), Sel(15), K(30, 6)};

// LayeredTexShader.
constexpr Step kTexNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), H2(17), K(18, 10)};
// One fixed-function stage: texture times vertex colour, doubled, so 0.8 x 0.5 x 2 gives 0.8.
constexpr Step kTexNormalP[] = {PS(PsSlot::None), Bind(0, Layer1), Tss(0, OP, MOD2X), kTF};
// Also ends the slot, skinned and palette passes, which bind the same texture to sampler 0 and
// change the same stage operation.
constexpr Step kTexNormalEnd[] = {Tss(0, OP, MOD), Reset(0, Layer1)};
// Layer 1 and the lightmap take registers 7 and 8, and samplers 0 and 1 in the list below.
constexpr Step kTexLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), T(7, Layer1), T(8, Lightmap), K(11, 10)};
// Stage 0 passes the texture through and stage 1 multiplies it by the lightmap and doubles:
// texture 0.8 with lightmap 0.5 gives 0.8. Vertex colour doesn't enter the colour result.
constexpr Step kTexLmP[] = {PS(PsSlot::None), Bind(0, Layer1), Bind(1, Lightmap), Tss(0, OP, SEL1), Tss(1, OP, MOD2X), kTF};
// Stage 1 has to be disabled again, otherwise the next single-stage material would also run it.
constexpr Step kTexLmEnd[] = {Reset(0, Layer1), Reset(1, Lightmap), Tss(0, OP, MOD), Tss(1, OP, DISABLE)};
// The slot layout is the only one in this class that sends Colour0, and the only list here with an
// Identity step, at register 17.
constexpr Step kTexSlotV[] = {VS(VsSlot::Slot), K(0, 14), K(4, 20), T(10, Layer1), C0(13), H2(14), K(16, 10),
                              {Op::Identity, 0, 17, Layer1}, K(22, 24)};
// The same four steps as kTexNormalP in another order, so kTexNormalEnd undoes them too.
constexpr Step kTexSlotP[] = {PS(PsSlot::None), Tss(0, OP, MOD2X), Bind(0, Layer1), kTF};
// Keeps the halved Colour2 at 5 as the Col class does, but leaves register 4 unset because no
// Colour0 is sent.
constexpr Step kTexSkinnedV[] = {VS(VsSlot::Skinned), K(0, 14), H2(5), K(6, 10), K(7, 20), T(13, Layer1), K(16, 6)};
constexpr Step kTexSkinnedP[] = {PS(PsSlot::None), Tss(0, OP, MOD2X), kTF, Bind(0, Layer1)};
// Kind 6 starts at 30 in the palette layouts, well clear of the texture transforms from 13 on.
constexpr Step kTexPaletteV[] = {VS(VsSlot::Palette), K(0, 14), H2(5), K(6, 10), K(7, 20), T(13, Layer1), K(30, 6)};
constexpr Step kTexPaletteP[] = {PS(PsSlot::None), kTF, Tss(0, OP, MOD2X), Bind(0, Layer1)};

// ColTexShader.
constexpr Step kColTexNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), C0(16), H2(17),
                                   K(18, 10), V(19, L(0), kIs, L(0), L(0))};
// Pixel register 0 is (0, 0, 0, alpha) here, while the Tex2 and Tex3 passes send (1, 1, 1, alpha).
// Register 7 carries the second layer's factor in w.
constexpr Step kColTexNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer2), PA(0, 0), PH2(1), PF(7, Factor2)};
// Used by the normal pass only; the palette pass has a longer end list of its own.
constexpr Step kReset0L2[] = {Reset(0, Layer2)};
// Layer 2 takes the register that layer 1 has in kTexLmV, since this class has no first texture.
constexpr Step kColTexLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), T(7, Layer2), T(8, Lightmap), K(11, 10),
                               C0(12), Sel(13)};
// As the normal pixel list, with the lightmap on sampler 1 and without the halved Colour2 in
// register 1.
constexpr Step kColTexLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer2), Bind(1, Lightmap), PA(0, 0), PF(7, Factor2)};
constexpr Step kReset01L2Lm[] = {Reset(0, Layer2), Reset(1, Lightmap)};
// Adds Colour0, the layer 2 transform and the variant pair to the palette layout. Its pixel side
// is the normal pass's list.
constexpr Step kColTexPaletteV[] = {VS(VsSlot::Palette), K(0, 14), C0(4), H2(5), K(6, 10), K(7, 20), T(13, Layer2),
                                    Sel(15), K(30, 6)};
// The one pass that ends with SoftwareOff, before the texture is released. The other palette
// passes do without it.
constexpr Step kColTexPaletteEnd[] = {kSoftwareOff, Reset(0, Layer2)};

// Tex2Shader.
constexpr Step kTex2NormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, Layer2),
                                 H2(17), K(18, 10)};
// Both layers are textures, so they fill samplers 0 and 1; the factor of the second goes to
// register 7.
constexpr Step kTex2NormalP[] = {PS(PsSlot::Normal), Bind(0, Layer1), Bind(1, Layer2), PA(0, 1), PF(7, Factor2)};
constexpr Step kReset01L1L2[] = {Reset(0, Layer1), Reset(1, Layer2)};
// Three transforms fill 7 to 9, which is why the request of kind 10 keeps its place at 11 in all
// the plain lightmapped lists.
constexpr Step kTex2LmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), T(7, Layer1), T(8, Layer2), T(9, Lightmap),
                             K(11, 10)};
// The lightmap goes after the layers, on sampler 2, and the halved Colour2 is sent to the pixel
// shader.
constexpr Step kTex2LmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer1), Bind(1, Layer2), Bind(2, Lightmap), PA(0, 1),
                             PH2(1), PF(7, Factor2)};
constexpr Step kReset012L1L2Lm[] = {Reset(0, Layer1), Reset(1, Layer2), Reset(2, Lightmap)};
// Unlike the normal pass, this sends Colour0 too, at register 4.
constexpr Step kTex2SkinnedV[] = {VS(VsSlot::Skinned), K(0, 14), C0(4), H2(5), K(6, 10), K(7, 20), T(13, Layer1),
                                  T(14, Layer2), K(16, 6)};
// kTex2NormalP plus the halved Colour2 in register 1. The palette pass uses this list as well.
constexpr Step kTex2SkinnedP[] = {PS(PsSlot::Normal), Bind(0, Layer1), Bind(1, Layer2), PA(0, 1), PH2(1),
                                  PF(7, Factor2)};
constexpr Step kTex2PaletteV[] = {VS(VsSlot::Palette), K(0, 14), C0(4), H2(5), K(6, 10), K(7, 20), T(13, Layer1),
                                  T(14, Layer2), K(30, 6)};

// ColTex2Shader.
constexpr Step kColTex2NormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, Layer3),
                                    C0(16), H2(17), K(18, 10), Sel(19)};
// The third layer's factor is also sent in z. With Factor2 0.5 and Factor3 0.25, register 6 is (1,
// 1, 0.25, 0.25) and register 7 is (1, 1, 0.25, 0.5).
constexpr Step kColTex2NormalP[] = {PS(PsSlot::Normal), Bind(0, Layer2), Bind(1, Layer3), PA(0, 0),
                                    Px(6, L(1), L(1), F(Factor3), F(Factor3)), Px(7, L(1), L(1), F(Factor3), F(Factor2))};
constexpr Step kReset01L2L3[] = {Reset(0, Layer2), Reset(1, Layer3)};
// Both texture layers and the lightmap take 7 to 9; the colour and the variant pair stay at 12 and
// 13, as in the other lightmapped colour lists.
constexpr Step kColTex2LmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), T(7, Layer2), T(8, Layer3),
                                T(9, Lightmap), K(11, 10), C0(12), Sel(13)};
// Here z stays 1: with the same factors as above, registers 6 and 7 are (1, 1, 1, 0.25) and (1, 1,
// 1, 0.5).
constexpr Step kColTex2LmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer2), Bind(1, Layer3), Bind(2, Lightmap),
                                PA(0, 0), PF(6, Factor3), PF(7, Factor2)};
constexpr Step kReset012L2L3Lm[] = {Reset(0, Layer2), Reset(1, Layer3), Reset(2, Lightmap)};

// Tex3Shader.
constexpr Step kTex3NormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, Layer2),
                                 T(15, Layer3), H2(17), K(18, 10)};
// Register 6 belongs to the third layer's factor and 7 to the second's, the same assignment as in
// the ColTex2 lists.
constexpr Step kTex3NormalP[] = {PS(PsSlot::Normal), Bind(0, Layer1), Bind(1, Layer2), Bind(2, Layer3), PA(0, 1),
                                 PF(6, Factor3), PF(7, Factor2)};
constexpr Step kReset012L1L2L3[] = {Reset(0, Layer1), Reset(1, Layer2), Reset(2, Layer3)};
// Four transforms fill 7 to 10, ending right below the kind 10 request at 11; this layout has no
// free register for another.
constexpr Step kTex3LmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), T(7, Layer1), T(8, Layer2), T(9, Layer3),
                             T(10, Lightmap), K(11, 10)};
// Uses samplers 0 to 3, so the end list must reset four.
constexpr Step kTex3LmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer1), Bind(1, Layer2), Bind(2, Layer3),
                             Bind(3, Lightmap), PA(0, 1), PF(6, Factor3), PF(7, Factor2)};
constexpr Step kReset0123L1L2L3Lm[] = {Reset(0, Layer1), Reset(1, Layer2), Reset(2, Layer3), Reset(3, Lightmap)};

// ColSpecReflShader: the render states come first in both steps.
#define CSR_BEGIN Rs(gx::D3DRS_SRCBLEND, gx::D3DBLEND_ONE), Rs(gx::D3DRS_SPECULARENABLE, 1)
// Undoes CSR_BEGIN: the source blend goes back to what it was and specular is turned off. Every
// end list of this class has to contain it, since every vertex list starts with CSR_BEGIN.
#define CSR_END kSrcRestore, Rs(gx::D3DRS_SPECULARENABLE, 0)
constexpr Step kCsrNormalV[] = {CSR_BEGIN, VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), K(16, 10),
                                V(17, P(2), P(3), P(4), L(0)), H2(18), Spec(19), Sel(20), K(21, 19)};
// The environment is the only texture, so it sits on sampler 0 and no cube is bound.
constexpr Step kCsrNormalP[] = {PS(PsSlot::Normal), Bind(0, Environment), PA(0, 0), PK(1, 25)};
// Shared by the normal, skinned and slot passes, which all draw with kCsrNormalP.
constexpr Step kCsrEnvEnd[] = {CSR_END, Reset(0, Environment)};
// Register 17 carries Colour0's own alpha in w, where the normal list sends 0. Colour1 goes out
// whole at 18, without the specular power.
constexpr Step kCsrLmV[] = {CSR_BEGIN, VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Lightmap), K(16, 10),
                            V(17, P(2), P(3), P(4), W(Colour0, 5)), C1(18), Sel(19), K(20, 19)};
// The lightmap on sampler 0 moves the environment to 2, with the cube between them. Register 0
// gets the plain Colour0 with its own alpha, not the pass alpha that PA sends.
constexpr Step kCsrLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Lightmap), Cube(1), Bind(2, Environment),
                            Px(0, W(Colour0, 2), W(Colour0, 3), W(Colour0, 4), W(Colour0, 5)), PK(1, 25)};
// The cube on sampler 1 was bound without a role, so None takes the place of Reset.
constexpr Step kCsrLmEnd[] = {CSR_END, Reset(0, Lightmap), None(1), Reset(2, Environment)};
// The slot layout starts at kind 14 and packs its constants lower, from 12 to 20.
constexpr Step kCsrSlotV[] = {CSR_BEGIN, VS(VsSlot::Slot), K(0, 14), K(4, 20), K(12, 10),
                              V(13, P(2), P(3), P(4), W(Colour0, 5)), H2(14), Spec(15), Sel(16), K(17, 19), K(20, 24)};
// Sends Colour0 unmodified at 4, not through the Premul lanes of the other three vertex lists.
constexpr Step kCsrSkinnedV[] = {CSR_BEGIN, VS(VsSlot::Skinned), K(0, 14), C0(4), H2(5), K(6, 10), K(7, 20), Spec(16),
                                 Sel(17), K(18, 19), K(21, 6)};
#undef CSR_BEGIN
#undef CSR_END

// TexSpecReflShader and TexMaskedSpecReflShader.
constexpr Step kTsrNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), K(15, 10), H2(17),
                                Spec(18), K(20, 19)};
// Layer, cube and environment on samplers 0, 1 and 2. The Tmsr normal pass binds the same three,
// so both share one end list.
constexpr Step kTsrNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer1), Cube(1), Bind(2, Environment), PA(0, 1), PK(1, 25)};
constexpr Step kTsrNormalEnd[] = {Reset(0, Layer1), None(1), Reset(2, Environment)};
// The lightmap's transform comes first, at 13, with layer 1 at 14, while the samplers below have
// the layer on 0 and the lightmap on 1. The two orders are separate; don't align one to the other.
constexpr Step kTsrLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Lightmap), T(14, Layer1),
                            K(16, 10), Spec(18), K(20, 19)};
// The lightmap pushes the cube to sampler 2 and the environment to 3.
constexpr Step kTsrLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer1), Bind(1, Lightmap), Cube(2), Bind(3, Environment),
                            PA(0, 1), PK(1, 25)};
constexpr Step kTsrLmEnd[] = {Reset(0, Layer1), Reset(1, Lightmap), None(2), Reset(3, Environment)};
// Kind 19 is placed at 17 and the kind 24 request, which only slot lists make, at 22.
constexpr Step kTsrSlotV[] = {VS(VsSlot::Slot), K(0, 14), K(4, 20), T(10, Layer1), K(12, 10), H2(14), Spec(16),
                              K(17, 19), K(22, 24)};
// Same textures and constants as the normal pass; only the pixel shader slot differs.
constexpr Step kTsrSlotP[] = {PS(PsSlot::Slot), Bind(0, Layer1), Cube(1), Bind(2, Environment), PA(0, 1), PK(1, 25)};
// Mask words 1 and 4 and the mask factor each fill the w of a register of their own, 1 to 3. That
// takes register 1, so the kind 25 request moves to 6.
#define TMSR_PIXEL PA(0, 1), Px(1, L(1), L(1), L(1), W(Mask, 1)), Px(2, L(1), L(1), L(1), W(Mask, 4)), PF(3, MaskFactor), PK(6, 25)
// The masked class differs from TexSpecReflShader in its pixel constants only and reuses that
// class's vertex and end lists.
constexpr Step kTmsrNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer1), Cube(1), Bind(2, Environment), TMSR_PIXEL};
constexpr Step kTmsrLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer1), Bind(1, Lightmap), Cube(2),
                             Bind(3, Environment), TMSR_PIXEL};
#undef TMSR_PIXEL

// ColTexSpecReflShader and ColTexMaskedShader.
constexpr Step kCtsrNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), K(15, 10), C0(16),
                                 H2(17), Spec(18), Sel(19), K(20, 19)};
// Kind 25 is at register 6 here, not at 1 as in the Tsr lists, and the layer 2 factor is at 7.
constexpr Step kCtsrNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer2), Cube(1), Bind(2, Environment), PA(0, 0), PK(6, 25),
                                 PF(7, Factor2)};
constexpr Step kCtsrNormalEnd[] = {Reset(0, Layer2), None(1), Reset(2, Environment)};
// The extra transform at 14 shifts the kind 10 request to 16 and Colour0 to 17, so the halved
// Colour2 is left out of the vertex side and sent by the pixel list.
constexpr Step kCtsrLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, Lightmap),
                             K(16, 10), C0(17), Spec(18), Sel(19), K(20, 19)};
// Register 0 holds Colour0's rgb with the pass alpha, where the normal pass sends black.
constexpr Step kCtsrLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer2), Bind(1, Lightmap), Cube(2), Bind(3, Environment),
                             Px(0, W(Colour0, 2), W(Colour0, 3), W(Colour0, 4), kAlpha), PH2(1), PK(6, 25),
                             PF(7, Factor2)};
constexpr Step kCtsrLmEnd[] = {Reset(0, Layer2), Reset(1, Lightmap), None(2), Reset(3, Environment)};
// Packs the mask more tightly than TMSR_PIXEL: register 1 is (1, 1, mask word 2, mask factor) and
// register 2 has mask word 4 in w.
#define CTM_PIXEL PA(0, 0), Px(1, L(1), L(1), W(Mask, 2), F(MaskFactor)), Px(2, L(1), L(1), L(1), W(Mask, 4)), PK(6, 25), PF(7, Factor2)
constexpr Step kCtmNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer2), Cube(1), Bind(2, Environment), CTM_PIXEL};
// Binds the same samplers as kCtsrLmP, which lets both classes use kCtsrLmEnd.
constexpr Step kCtmLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer2), Bind(1, Lightmap), Cube(2), Bind(3, Environment),
                            CTM_PIXEL};
#undef CTM_PIXEL

// Tex2SpecReflShader and Tex2MaskedSpecReflShader (VF 1 and VF 0 lightmapped passes).
constexpr Step kT2srNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, Layer2),
                                 K(15, 10), H2(17), Spec(18), K(20, 19)};
// Serves both lightmapped passes of Tex2SpecReflShader; they differ only in their pixel and end
// lists.
constexpr Step kT2srLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, Layer2),
                             T(15, Lightmap), K(16, 10), Spec(18), K(20, 19)};
// kT2srLmV plus a kind 8 request at register 26, for the scene texture both masked lightmapped
// passes read.
constexpr Step kT2msrLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(26, 8), K(4, 13), K(7, 20), T(13, Layer1),
                              T(14, Layer2), T(15, Lightmap), K(16, 10), Spec(18), K(20, 19)};
// The constants are macros because three passes of the class share them and differ in textures
// only.
#define T2SR_PIXEL PA(0, 1), PK(1, 25), PF(7, Factor2)
// Register 2 is (1, 1, mask word 1, mask factor) and register 3 is (1, 1, mask word 2, mask word
// 4). Mask word 3 is not sent.
#define T2MSR_PIXEL PA(0, 1), PK(1, 25), Px(2, L(1), L(1), W(Mask, 1), F(MaskFactor)), Px(3, L(1), L(1), W(Mask, 2), W(Mask, 4)), PF(7, Factor2)
#define T2_NORMAL_TEX PS(PsSlot::Normal), Bind(0, Layer1), Bind(1, Layer2), Cube(2), Bind(3, Environment)
// Stops at sampler 2, so each pass can add its own cube, environment or scene texture from 3 on.
#define T2_LM_TEX PS(PsSlot::Lightmapped), Bind(0, Layer1), Bind(1, Layer2), Bind(2, Lightmap)
constexpr Step kT2srNormalP[] = {T2_NORMAL_TEX, T2SR_PIXEL};
constexpr Step kT2srNormalEnd[] = {Reset(0, Layer1), Reset(1, Layer2), None(2), Reset(3, Environment)};
// The larger lightmapped pass uses five samplers: two layers, lightmap, cube and environment.
constexpr Step kT2srLm1P[] = {T2_LM_TEX, Cube(3), Bind(4, Environment), T2SR_PIXEL};
constexpr Step kT2srLm1End[] = {Reset(0, Layer1), Reset(1, Layer2), Reset(2, Lightmap), None(3), Reset(4, Environment)};
// Leaves out the cube, which brings the environment down to sampler 3 and the pass to four
// textures.
constexpr Step kT2srLm0P[] = {T2_LM_TEX, Bind(3, Environment), T2SR_PIXEL};
constexpr Step kT2srLm0End[] = {Reset(0, Layer1), Reset(1, Layer2), Reset(2, Lightmap), Reset(3, Environment)};
constexpr Step kT2msrNormalP[] = {T2_NORMAL_TEX, T2MSR_PIXEL};
// Takes the scene on sampler 4, the place of the environment in kT2srLm1P, so that pass's end list
// fits here too.
constexpr Step kT2msrLm1P[] = {T2_LM_TEX, Cube(3), Scene(4), T2MSR_PIXEL};
// Projected coordinates make stage 3 divide by the last coordinate before sampling. The flag
// outlives the pass, so this one needs its own end list to turn it off.
constexpr Step kT2msrLm0P[] = {T2_LM_TEX, Scene(3), Tss(3, TTF, gx::D3DTTFF_PROJECTED), T2MSR_PIXEL};
constexpr Step kT2msrLm0End[] = {Reset(0, Layer1), Reset(1, Layer2), Reset(2, Lightmap), Reset(3, Environment),
                                 Tss(3, TTF, gx::D3DTTFF_DISABLE)};
#undef T2SR_PIXEL
#undef T2MSR_PIXEL
#undef T2_NORMAL_TEX
#undef T2_LM_TEX

// ColTex2SpecReflShader and ColTex2MaskedShader.
constexpr Step kCt2srNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, Layer3),
                                  K(15, 10), C0(16), H2(17), Spec(18), Sel(19), K(20, 19)};
// Shared by both lightmapped passes of ColTex2SpecReflShader and of ColTex2MaskedShader.
constexpr Step kCt2srLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, Layer3),
                              T(15, Lightmap), K(16, 10), C0(17), Spec(18), Sel(19), K(20, 19)};
#define CT2SR_PIXEL PA(0, 0), PK(1, 25), PF(6, Factor3), PF(7, Factor2)
// Same packing as T2MSR_PIXEL but with mask words 2, 3 and 4, plus the third layer's factor at
// register 6.
#define CT2M_PIXEL PA(0, 0), PK(1, 25), Px(2, L(1), L(1), W(Mask, 2), F(MaskFactor)), Px(3, L(1), L(1), W(Mask, 3), W(Mask, 4)), PF(6, Factor3), PF(7, Factor2)
#define CT2_NORMAL_TEX PS(PsSlot::Normal), Bind(0, Layer2), Bind(1, Layer3), Cube(2), Bind(3, Environment)
#define CT2_LM_TEX PS(PsSlot::Lightmapped), Bind(0, Layer2), Bind(1, Layer3), Bind(2, Lightmap)
constexpr Step kCt2srNormalP[] = {CT2_NORMAL_TEX, CT2SR_PIXEL};
constexpr Step kCt2srNormalEnd[] = {Reset(0, Layer2), Reset(1, Layer3), None(2), Reset(3, Environment)};
constexpr Step kCt2srLm1P[] = {CT2_LM_TEX, Cube(3), Bind(4, Environment), CT2SR_PIXEL};
constexpr Step kCt2srLm1End[] = {Reset(0, Layer2), Reset(1, Layer3), Reset(2, Lightmap), None(3), Reset(4, Environment)};
// The four-sampler form: no cube, and the environment directly after the lightmap.
constexpr Step kCt2srLm0P[] = {CT2_LM_TEX, Bind(3, Environment), CT2SR_PIXEL};
constexpr Step kCt2srLm0End[] = {Reset(0, Layer2), Reset(1, Layer3), Reset(2, Lightmap), Reset(3, Environment)};
constexpr Step kCt2mNormalP[] = {CT2_NORMAL_TEX, CT2M_PIXEL};
constexpr Step kCt2mLm1P[] = {CT2_LM_TEX, Cube(3), Bind(4, Environment), CT2M_PIXEL};
constexpr Step kCt2mLm0P[] = {CT2_LM_TEX, Bind(3, Environment), CT2M_PIXEL};
// Besides the four textures, this sets specular off, stage 3's transform off and its coordinate
// index to 3, which are the Direct3D defaults.
constexpr Step kCt2mLm0End[] = {Rs(gx::D3DRS_SPECULARENABLE, 0), Tss(3, TTF, gx::D3DTTFF_DISABLE), Tss(3, TCI, 3),
                                Reset(0, Layer2), Reset(1, Layer3), Reset(2, Lightmap), Reset(3, Environment)};
#undef CT2SR_PIXEL
#undef CT2M_PIXEL
#undef CT2_NORMAL_TEX
#undef CT2_LM_TEX

// The bump classes.
constexpr Step kTbNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, BumpMap), K(16, 10)};
// Colour constants first, then the scaled strength at register 2. The bump map always follows the
// texture layers on the next sampler.
constexpr Step kTbNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer1), Bind(1, BumpMap), PA(0, 1), PH2(1), Bump(2)};
constexpr Step kReset01L1B[] = {Reset(0, Layer1), Reset(1, BumpMap)};
// The lightmap's transform follows the bump map's at 15, and the kind 10 request moves from 16 to
// 17.
constexpr Step kTbLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, BumpMap),
                           T(15, Lightmap), K(17, 10)};
// The lightmapped pass leaves out the halved Colour2 that the normal one sends.
constexpr Step kTbLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer1), Bind(1, BumpMap), Bind(2, Lightmap), PA(0, 1), Bump(2)};
constexpr Step kReset012L1BLm[] = {Reset(0, Layer1), Reset(1, BumpMap), Reset(2, Lightmap)};

constexpr Step kTbsNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, BumpMap), K(16, 10),
                                H2(18), C1(19)};
// The strength goes to register 1 and the kind 25 request to 2, the register that Bump fills in
// the class without specular.
constexpr Step kTbsNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer1), Bind(1, BumpMap), NCube(2), PA(0, 1), PB(1), PK(2, 25)};
constexpr Step kTbsNormalEnd[] = {Reset(0, Layer1), Reset(1, BumpMap), None(2)};
constexpr Step kTbsLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, BumpMap),
                            T(15, Lightmap), K(17, 10), C1(19)};
// Sampler 2 holds the lightmap, so no cube is bound, and the end list of the plain bump class
// fits.
constexpr Step kTbsLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer1), Bind(1, BumpMap), Bind(2, Lightmap), PA(0, 1), PB(1),
                            PK(2, 25)};

// Colour0 and the variant pair follow the kind 10 request, at 17 and 18; with a lightmap
// everything from that request on moves up by one.
constexpr Step kCtbNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, BumpMap),
                                K(16, 10), C0(17), Sel(18)};
constexpr Step kCtbNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer2), Bind(1, BumpMap), PA(0, 0), PH2(1), Bump(2)};
constexpr Step kReset01L2B[] = {Reset(0, Layer2), Reset(1, BumpMap)};
constexpr Step kCtbLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, BumpMap),
                            T(15, Lightmap), K(17, 10), C0(18), Sel(19)};
constexpr Step kCtbLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer2), Bind(1, BumpMap), Bind(2, Lightmap), PA(0, 0), Bump(2)};
constexpr Step kReset012L2BLm[] = {Reset(0, Layer2), Reset(1, BumpMap), Reset(2, Lightmap)};

constexpr Step kCtbsNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, BumpMap),
                                 K(16, 10), C0(17), H2(18), C1(19), Sel(20)};
// Register 7 is (0, 0, 0, factor) here, not the (1, 1, 1, factor) that PF sends in the other
// classes with a second layer.
constexpr Step kCtbsNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer2), Bind(1, BumpMap), NCube(2), PA(0, 0), PB(1), PK(2, 25),
                                 Px(7, L(0), L(0), L(0), F(Factor2))};
constexpr Step kCtbsNormalEnd[] = {Reset(0, Layer2), Reset(1, BumpMap), None(2)};
// Has no room for the halved Colour2 between 18 and 20: Colour0, Colour1 and the variant pair fill
// them.
constexpr Step kCtbsLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, BumpMap),
                             T(15, Lightmap), K(17, 10), C0(18), C1(19), Sel(20)};
constexpr Step kCtbsLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer2), Bind(1, BumpMap), Bind(2, Lightmap), PA(0, 0), PB(1),
                             PK(2, 25), Px(7, L(0), L(0), L(0), F(Factor2))};

constexpr Step kT2bNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, Layer2),
                                T(15, BumpMap), K(16, 10)};
// Register 0 starts from black although the first layer is a texture; Tex2Shader sends white
// there.
constexpr Step kT2bNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer1), Bind(1, Layer2), Bind(2, BumpMap), PA(0, 0), PH2(1),
                                Bump(2), PF(7, Factor2)};
constexpr Step kReset012L1L2B[] = {Reset(0, Layer1), Reset(1, Layer2), Reset(2, BumpMap)};
// Four transforms fill 13 to 16, right up to the kind 10 request at 17. The other lightmapped bump
// layouts keep that request at 17 even with one transform fewer.
constexpr Step kT2bLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, Layer2),
                            T(15, BumpMap), T(16, Lightmap), K(17, 10)};
constexpr Step kT2bLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer1), Bind(1, Layer2), Bind(2, BumpMap), Bind(3, Lightmap),
                            PA(0, 0), Bump(2), PF(7, Factor2)};
constexpr Step kReset0123L1L2BLm[] = {Reset(0, Layer1), Reset(1, Layer2), Reset(2, BumpMap), Reset(3, Lightmap)};

constexpr Step kT2bsNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, Layer2),
                                 T(15, BumpMap), K(16, 10), H2(18), C1(19)};
// With two layers and the bump map on samplers 0 to 2, the cube moves to 3, so the end list
// unbinds 3 and not 2.
constexpr Step kT2bsNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer1), Bind(1, Layer2), Bind(2, BumpMap), NCube(3),
                                 PA(0, 0), PB(1), PK(2, 25), PF(7, Factor2)};
constexpr Step kT2bsNormalEnd[] = {Reset(0, Layer1), Reset(1, Layer2), Reset(2, BumpMap), None(3)};
constexpr Step kT2bsLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer1), T(14, Layer2),
                             T(15, BumpMap), T(16, Lightmap), K(17, 10), C1(19)};
// Register 0 holds Colour0's rgb with the pass alpha, unlike the normal pass, which sends black.
constexpr Step kT2bsLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer1), Bind(1, Layer2), Bind(2, BumpMap), Bind(3, Lightmap),
                             Px(0, W(Colour0, 2), W(Colour0, 3), W(Colour0, 4), kAlpha), PB(1), PK(2, 25), PF(7, Factor2)};

constexpr Step kCt2bNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, Layer3),
                                 T(15, BumpMap), K(16, 10), C0(17), Sel(18)};
// Uses registers 0, 1, 2, 6 and 7: alpha, halved Colour2, strength, and the factors of the third
// and second layers.
constexpr Step kCt2bNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer2), Bind(1, Layer3), Bind(2, BumpMap), PA(0, 0), PH2(1),
                                 Bump(2), PF(6, Factor3), PF(7, Factor2)};
constexpr Step kReset012L2L3B[] = {Reset(0, Layer2), Reset(1, Layer3), Reset(2, BumpMap)};
constexpr Step kCt2bLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, Layer3),
                             T(15, BumpMap), T(16, Lightmap), K(17, 10), C0(18), Sel(19)};
// Keeps the halved Colour2, which the lightmapped passes of the other plain bump classes leave
// out.
constexpr Step kCt2bLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer2), Bind(1, Layer3), Bind(2, BumpMap), Bind(3, Lightmap),
                             PA(0, 0), PH2(1), Bump(2), PF(6, Factor3), PF(7, Factor2)};
constexpr Step kReset0123L2L3BLm[] = {Reset(0, Layer2), Reset(1, Layer3), Reset(2, BumpMap), Reset(3, Lightmap)};

constexpr Step kCt2bsNormalV[] = {VS(VsSlot::Normal), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, Layer3),
                                  T(15, BumpMap), K(16, 10), C0(17), H2(18), C1(19), Sel(20)};
constexpr Step kCt2bsNormalP[] = {PS(PsSlot::Normal), Bind(0, Layer2), Bind(1, Layer3), Bind(2, BumpMap), NCube(3),
                                  PA(0, 0), PB(1), PK(2, 25), PF(6, Factor3), PF(7, Factor2)};
constexpr Step kCt2bsNormalEnd[] = {Reset(0, Layer2), Reset(1, Layer3), Reset(2, BumpMap), None(3)};
constexpr Step kCt2bsLmV[] = {VS(VsSlot::Lightmapped), K(0, 1), K(4, 13), K(7, 20), T(13, Layer2), T(14, Layer3),
                              T(15, BumpMap), T(16, Lightmap), K(17, 10), C0(18), C1(19), Sel(20)};
// The same constants as the normal pass; the lightmap replaces the cube on sampler 3.
constexpr Step kCt2bsLmP[] = {PS(PsSlot::Lightmapped), Bind(0, Layer2), Bind(1, Layer3), Bind(2, BumpMap),
                              Bind(3, Lightmap), PA(0, 0), PB(1), PK(2, 25), PF(6, Factor3), PF(7, Factor2)};

// Parameters in the order they are added.
constexpr Role kColParams[] = {Colour0, Lightmap, Colour2};
// A role that any pass of a class reads has to be in its list, for example SpecPower for the Spec
// step. The reverse doesn't hold: no pass list here reads SpecLevel.
constexpr Role kCsrParams[] = {Colour0, Colour1, SpecPower, Reflection, Environment, SpecLevel, Colour2, Lightmap};
// Tile settings are only taken by this class and, without Tile itself, by Tex2Shader.
constexpr Role kTexParams[] = {Layer1, Lightmap, Colour2, Colour0, Tile, Tile5, Tile6};
constexpr Role kTsrParams[] = {Layer1, Reflection, Lightmap, SpecLevel, Colour0, Colour1, SpecPower, Colour2, Environment};
constexpr Role kTmsrParams[] = {Layer1, Reflection, Lightmap, SpecLevel, Colour1, Colour0, SpecPower, Colour2,
                                Environment, MaskFactor, Mask};
constexpr Role kTbParams[] = {Lightmap, Colour0, Layer1, Colour2, BumpMap, BumpStrength};
constexpr Role kTbsParams[] = {Colour0, Layer1, Lightmap, Colour2, BumpMap, BumpStrength, Colour1, SpecPower};
constexpr Role kCtParams[] = {Colour0, Layer2, Lightmap, Colour2, Mode2, Factor2};
constexpr Role kCtsrParams[] = {Lightmap, Reflection, Environment, Layer2, Colour0, Mode2, Factor2, SpecLevel,
                                Colour1, SpecPower, Colour2};
constexpr Role kCtmParams[] = {Lightmap, Reflection, Environment, Layer2, Colour0, Mode2, Factor2, SpecLevel,
                               Colour1, SpecPower, Colour2, MaskFactor, Mask};
constexpr Role kCtbParams[] = {Colour0, Layer2, Lightmap, BumpMap, Colour2, Mode2, Factor2, BumpStrength};
constexpr Role kCtbsParams[] = {Colour0, Layer2, Lightmap, BumpMap, Colour2, Mode2, Factor2, BumpStrength, Colour1,
                                SpecPower};
// Lists the first layer twice, once under its own role and once as Layer1Rekeyed.
constexpr Role kT2Params[] = {Colour0, Layer1, Layer2, Lightmap, Colour2, Mode2, Factor2, Layer1Rekeyed, Tile5, Tile6};
constexpr Role kT2srParams[] = {Lightmap, Reflection, Environment, Layer1, Layer2, Colour0, Colour2, Mode2, Factor2,
                                SpecLevel, Colour1, SpecPower};
constexpr Role kT2msrParams[] = {Lightmap, Reflection, Environment, Layer1, Layer2, Colour0, Colour2, Mode2, Factor2,
                                 SpecLevel, Colour1, SpecPower, MaskFactor, Mask};
constexpr Role kT2bParams[] = {Colour0, Layer1, Layer2, Lightmap, BumpMap, Colour2, Mode2, Factor2, BumpStrength};
constexpr Role kT2bsParams[] = {Colour0, Layer1, Layer2, Lightmap, BumpMap, Colour2, Mode2, Factor2, BumpStrength,
                                Colour1, SpecPower};
constexpr Role kCt2Params[] = {Colour0, Layer2, Layer3, Lightmap, Colour2, Mode2, Factor2, Mode3, Factor3};
constexpr Role kCt2srParams[] = {Colour0, Layer2, Layer3, Lightmap, Colour2, Mode2, Factor2, Mode3, Factor3,
                                 Reflection, Environment, SpecLevel, Colour1, SpecPower};
constexpr Role kCt2mParams[] = {Colour0, Layer2, Layer3, Lightmap, Colour2, Mode2, Factor2, Mode3, Factor3,
                                Reflection, Environment, SpecLevel, Colour1, SpecPower, MaskFactor, Mask};
constexpr Role kCt2bParams[] = {Colour0, Layer2, Layer3, BumpMap, Lightmap, Colour2, Mode2, Factor2, Mode3, Factor3,
                                BumpStrength};
constexpr Role kCt2bsParams[] = {Colour0, Layer2, Layer3, BumpMap, Lightmap, Colour2, Mode2, Factor2, Mode3, Factor3,
                                 BumpStrength, Colour1, SpecPower};
constexpr Role kTex3Params[] = {Colour0, Layer1, Layer2, Layer3, Lightmap, Colour2, Mode2, Factor2, Mode3, Factor3};

// Textures recorded, the lightmap last.
constexpr Role kTexLm[] = {Lightmap};
// Names are the layers present, B for the bump map and Lm for the lightmap. Environment, cube and
// scene textures are not recorded.
constexpr Role kTexL1Lm[] = {Layer1, Lightmap};
constexpr Role kTexL1BLm[] = {Layer1, BumpMap, Lightmap};
constexpr Role kTexL2Lm[] = {Layer2, Lightmap};
constexpr Role kTexL2BLm[] = {Layer2, BumpMap, Lightmap};
constexpr Role kTexL1L2Lm[] = {Layer1, Layer2, Lightmap};
constexpr Role kTexL1L2BLm[] = {Layer1, Layer2, BumpMap, Lightmap};
constexpr Role kTexL2L3Lm[] = {Layer2, Layer3, Lightmap};
constexpr Role kTexL2L3BLm[] = {Layer2, Layer3, BumpMap, Lightmap};
constexpr Role kTexL1L2L3Lm[] = {Layer1, Layer2, Layer3, Lightmap};

// Both bits of the two single-bit values in the table: 0x8000000 of ColSpecReflShader and
// 0x10000000 of ColTexShader.
constexpr uint32_t kBoth = 0x18000000;

// Joins vertex, pixel and end steps into one pass. The spans don't own the steps; they stay valid
// because the lists are namespace-scope constants. A pass left as {} in the table has three empty
// lists.
constexpr Pass pass(std::span<const Step> v, std::span<const Step> p, std::span<const Step> e) { return {v, p, e}; }

// Normal, Lightmapped, LightmappedAlt, Skinned, Palette, Slot.
constexpr ClassDesc kClasses[kLayeredClassCount] = {
    {C::LayeredColShader, 85, 0, C::LayeredColShader, C::LayeredColShader, false, kColParams, kEveryModeButNine, kTexLm,
     Tangent::No, Bones::None, "COL", true,
     {"Layered_Normal.vsh", "Layered_Lightmapped.vsh", "Layered_Skinned.vsh", nullptr, "Layered_PalSkinned.vsh"},
     {},
     Tables::None, Variant::None,
     {pass(kColNormalV, kColFF, kColNormalEnd), pass(kColLmV, kColLmP, kColLmEnd), {},
      pass(kColSkinnedV, kColFF, kColSkinnedEnd), pass(kColPaletteV, kColFF, kColSkinnedEnd), {}}},
    {C::ColSpecReflShader, 86, 0x8000000, C::LayeredColShader, C::LayeredColShader, true, kCsrParams, modes({0, 1, 2}),
     kTexLm, Tangent::WithLightmap, Bones::PaletteWithShaders11, "COL", false,
     {"LayeredVSpecularReflection_Normal.vsh", "LayeredSpecularReflection_Lightmapped.vsh",
      "LayeredVSpecularReflection_Skinned.vsh", "LayeredVSpecularReflection_Slot.vsh"},
     {nullptr, "ColSpecularReflection_Normal0.psh", "colSpecularReflection_Lightmapped0.psh"},
     Tables::None, Variant::None,
     {pass(kCsrNormalV, kCsrNormalP, kCsrEnvEnd), pass(kCsrLmV, kCsrLmP, kCsrLmEnd), {},
      pass(kCsrSkinnedV, kCsrNormalP, kCsrEnvEnd), {}, pass(kCsrSlotV, kCsrNormalP, kCsrEnvEnd)}},
    {C::LayeredTexShader, 0, 0, C::LayeredTexShader, C::LayeredTexShader, false, kTexParams, kEveryModeButNine, kTexL1Lm,
     Tangent::No, Bones::Palette, "TEX", false,
     {"layered_Normal.vsh", "layered_Lightmapped.vsh", "Layered_Skinned.vsh", "layered_Slot.vsh",
      "layered_PalSkinned.vsh"},
     {},
     Tables::None, Variant::None,
     {pass(kTexNormalV, kTexNormalP, kTexNormalEnd), pass(kTexLmV, kTexLmP, kTexLmEnd), {},
      pass(kTexSkinnedV, kTexSkinnedP, kTexNormalEnd), pass(kTexPaletteV, kTexPaletteP, kTexNormalEnd),
      pass(kTexSlotV, kTexSlotP, kTexNormalEnd)}},
    {C::TexSpecReflShader, 0, kBoth, C::LayeredTexShader, C::LayeredTexShader, true, kTsrParams, modes({0, 2}),
     kTexL1Lm, Tangent::Yes, Bones::PaletteWithShaders11, "TEX", false,
     {"LayeredSpecularReflection_Normal.vsh", "LayeredSpecularReflection_Lightmapped.vsh", nullptr,
      "LayeredSpecularReflection_Slot.vsh"},
     {nullptr, "TexSpecularReflection_Normal0.psh", "TexSpecularReflection_Lightmapped0.psh",
      "TexSpecularReflection_Slot0.psh"},
     Tables::None, Variant::None,
     {pass(kTsrNormalV, kTsrNormalP, kTsrNormalEnd), pass(kTsrLmV, kTsrLmP, kTsrLmEnd), {}, {}, {},
      pass(kTsrSlotV, kTsrSlotP, kTsrNormalEnd)}},
    {C::TexMaskedSpecReflShader, 0, kBoth, C::LayeredTexShader, C::LayeredTexShader, true, kTmsrParams, modes({0}),
     kTexL1Lm, Tangent::Yes, Bones::None, "TEXMASKED", false,
     {"LayeredSpecularReflection_Normal.vsh", "layeredSpecularReflection_Lightmapped.vsh"},
     {nullptr, "TexMaskedSpecularReflection_Normal0.psh", "TexMaskedSpecularReflection_Lightmapped0.psh"},
     Tables::None, Variant::None,
     {pass(kTsrNormalV, kTmsrNormalP, kTsrNormalEnd), pass(kTsrLmV, kTmsrLmP, kTsrLmEnd)}},
    {C::TexBumpShader, 0, kBoth, C::LayeredTexShader, C::LayeredTexShader, true, kTbParams, modes({0}), kTexL1BLm,
     Tangent::Yes, Bones::None, "TEX", false,
     {"layeredBump_normal.vsh", "layeredBump_lightmapped.vsh"},
     {nullptr, "texbump_normal0.psh", "texbump_lightmapped0.psh"},
     Tables::None, Variant::None,
     {pass(kTbNormalV, kTbNormalP, kReset01L1B), pass(kTbLmV, kTbLmP, kReset012L1BLm)}},
    {C::TexBumpSpecShader, 0, kBoth, C::TexSpecReflShader, C::LayeredTexShader, true, kTbsParams, modes({0}),
     kTexL1BLm, Tangent::Yes, Bones::None, "TEX", false,
     {"layeredBumpSpecular_normal.vsh", "layeredBumpSpecular_lightmapped.vsh"},
     {nullptr, "texbumpspecular_normal0.psh", "texbumpspecular_lightmapped0.psh"},
     Tables::None, Variant::None,
     {pass(kTbsNormalV, kTbsNormalP, kTbsNormalEnd), pass(kTbsLmV, kTbsLmP, kReset012L1BLm)}},
    {C::ColTexShader, 87, 0x10000000, C::LayeredTexShader, C::ColTexShader, false, kCtParams, modes({0, 5, 6, 7, 8}),
     kTexL2Lm, Tangent::No, Bones::None, "COLTEX", false,
     {"layered_Normal.vsh", "layered_Lightmapped.vsh", nullptr, nullptr, "layered_PalSkinned.vsh"},
     {nullptr, "coltex_Normal0.psh", "coltex_Lightmapped0.psh"},
     Tables::TwoLayer, Variant::None,
     {pass(kColTexNormalV, kColTexNormalP, kReset0L2), pass(kColTexLmV, kColTexLmP, kReset01L2Lm), {}, {},
      pass(kColTexPaletteV, kColTexNormalP, kColTexPaletteEnd), {}}},
    {C::ColTexSpecReflShader, 88, kBoth, C::ColTexShader, C::ColTexShader, true, kCtsrParams, modes({0}), kTexL2Lm,
     Tangent::Yes, Bones::None, "COLTEX", false,
     {"layeredSpecularReflection_Normal.vsh", "layeredSpecularReflection_Lightmapped.vsh"},
     {nullptr, "coltexSpecularReflection_Normal0.psh", "coltexSpecularReflection_Lightmapped0.psh"},
     Tables::TwoLayer, Variant::None,
     {pass(kCtsrNormalV, kCtsrNormalP, kCtsrNormalEnd), pass(kCtsrLmV, kCtsrLmP, kCtsrLmEnd)}},
    {C::ColTexMaskedShader, 89, kBoth, C::ColTexSpecReflShader, C::ColTexShader, true, kCtmParams, modes({0}),
     kTexL2Lm, Tangent::Yes, Bones::None, "COLTEXMASKED", false,
     {"layeredSpecularReflection_Normal.vsh", "layeredSpecularReflection_Lightmapped.vsh"},
     {nullptr, "coltexMaskedSpecularReflection_Normal0.psh", "coltexMaskedSpecularReflection_Lightmapped0.psh"},
     Tables::TwoLayer, Variant::None,
     {pass(kCtsrNormalV, kCtmNormalP, kCtsrNormalEnd), pass(kCtsrLmV, kCtmLmP, kCtsrLmEnd)}},
    {C::ColTexBumpShader, 90, kBoth, C::ColTexShader, C::ColTexShader, true, kCtbParams, modes({0}), kTexL2BLm,
     Tangent::Yes, Bones::None, "COLTEX", false,
     {"layeredBump_Normal.vsh", "layeredBump_Lightmapped.vsh"},
     {nullptr, "coltexbump_Normal0.psh", "coltexbump_Lightmapped0.psh"},
     Tables::TwoLayer, Variant::None,
     {pass(kCtbNormalV, kCtbNormalP, kReset01L2B), pass(kCtbLmV, kCtbLmP, kReset012L2BLm)}},
    {C::ColTexBumpSpecShader, 91, kBoth, C::ColTexSpecReflShader, C::ColTexShader, true, kCtbsParams, modes({0}),
     kTexL2BLm, Tangent::Yes, Bones::None, "COLTEX", false,
     {"layeredBumpSpecular_Normal.vsh", "layeredBumpSpecular_Lightmapped.vsh"},
     {nullptr, "coltexbumpSpecular_Normal0.psh", "coltexbumpSpecular_Lightmapped0.psh"},
     Tables::TwoLayer, Variant::None,
     {pass(kCtbsNormalV, kCtbsNormalP, kCtbsNormalEnd), pass(kCtbsLmV, kCtbsLmP, kReset012L2BLm)}},
    {C::Tex2Shader, 0, 0, C::Tex2Shader, C::Tex2Shader, false, kT2Params, modes({0, 1, 5, 6, 7, 8}), kTexL1L2Lm,
     Tangent::No, Bones::None, "TEX2", false,
     {"layered_Normal.vsh", "layered_Lightmapped.vsh", "Layered_Skinned.vsh", nullptr, "layered_PalSkinned.vsh"},
     {nullptr, "tex2_Normal0.psh", "tex2_Lightmapped0.psh"},
     Tables::TwoLayer, Variant::None,
     {pass(kTex2NormalV, kTex2NormalP, kReset01L1L2), pass(kTex2LmV, kTex2LmP, kReset012L1L2Lm), {},
      pass(kTex2SkinnedV, kTex2SkinnedP, kReset01L1L2), pass(kTex2PaletteV, kTex2SkinnedP, kReset01L1L2), {}}},
    {C::Tex2SpecReflShader, 0, kBoth, C::Tex2Shader, C::Tex2Shader, true, kT2srParams, modes({0}), kTexL1L2Lm,
     Tangent::Yes, Bones::None, "TEX2", false,
     {"layeredSpecularReflection_Normal.vsh", "layeredSpecularReflection_Lightmapped.vsh", nullptr, nullptr, nullptr,
      "layeredVSpecularReflection_Lightmapped.vsh"},
     {nullptr, "tex2SpecularReflection_Normal0.psh", "tex2SpecularReflection_Lightmapped1.psh", nullptr,
      "tex2SpecularReflection_Lightmapped0.psh"},
     Tables::TwoLayer, Variant::Tex2,
     {pass(kT2srNormalV, kT2srNormalP, kT2srNormalEnd), pass(kT2srLmV, kT2srLm1P, kT2srLm1End),
      pass(kT2srLmV, kT2srLm0P, kT2srLm0End)}},
    {C::Tex2MaskedSpecReflShader, 0, kBoth, C::Tex2SpecReflShader, C::Tex2Shader, true, kT2msrParams, modes({0}),
     kTexL1L2Lm, Tangent::Yes, Bones::None, "TEX2MASKED", false,
     {"layeredSpecularReflection_Normal.vsh", "layeredSpecularReflection_Lightmapped.vsh", nullptr, nullptr, nullptr,
      "layeredVSpecularReflection_Lightmapped.vsh"},
     {nullptr, "tex2MaskedSpecularReflection_Normal0.psh", "tex2MaskedSpecularReflection_Lightmapped1.psh", nullptr,
      "tex2MaskedSpecularReflection_Lightmapped0.psh"},
     Tables::TwoLayer, Variant::Tex2,
     {pass(kT2srNormalV, kT2msrNormalP, kT2srNormalEnd), pass(kT2msrLmV, kT2msrLm1P, kT2srLm1End),
      pass(kT2msrLmV, kT2msrLm0P, kT2msrLm0End)}},
    {C::Tex2BumpShader, 0, kBoth, C::Tex2Shader, C::Tex2Shader, true, kT2bParams, modes({0}), kTexL1L2BLm,
     Tangent::Yes, Bones::None, "TEX2", false,
     {"layeredBump_Normal.vsh", "layeredBump_Lightmapped.vsh"},
     {nullptr, "tex2bump_Normal0.psh", "tex2bump_Lightmapped0.psh"},
     Tables::TwoLayer, Variant::None,
     {pass(kT2bNormalV, kT2bNormalP, kReset012L1L2B), pass(kT2bLmV, kT2bLmP, kReset0123L1L2BLm)}},
    {C::Tex2BumpSpecShader, 0, kBoth, C::Tex2SpecReflShader, C::Tex2Shader, true, kT2bsParams, modes({0}),
     kTexL1L2BLm, Tangent::Yes, Bones::None, "TEX2", false,
     {"layeredBumpSpecular_Normal.vsh", "layeredBumpSpecular_Lightmapped.vsh"},
     {nullptr, "tex2bumpSpecular_Normal0.psh", "tex2bumpSpecular_Lightmapped0.psh"},
     Tables::TwoLayer, Variant::None,
     {pass(kT2bsNormalV, kT2bsNormalP, kT2bsNormalEnd), pass(kT2bsLmV, kT2bsLmP, kReset0123L1L2BLm)}},
    {C::ColTex2Shader, 92, kBoth, C::Tex2Shader, C::ColTex2Shader, false, kCt2Params, modes({0}), kTexL2L3Lm,
     Tangent::No, Bones::None, "COLTEX2", false,
     {"layered_Normal.vsh", "layered_Lightmapped.vsh"},
     {nullptr, "coltex2_Normal0.psh", "coltex2_Lightmapped0.psh"},
     Tables::ThreeLayer, Variant::None,
     {pass(kColTex2NormalV, kColTex2NormalP, kReset01L2L3), pass(kColTex2LmV, kColTex2LmP, kReset012L2L3Lm)}},
    {C::ColTex2SpecReflShader, 93, kBoth, C::ColTex2Shader, C::ColTex2Shader, true, kCt2srParams, modes({0}),
     kTexL2L3Lm, Tangent::Yes, Bones::None, "COLTEX2", false,
     {"layeredSpecularReflection_Normal.vsh", "layeredSpecularReflection_Lightmapped.vsh", nullptr, nullptr, nullptr,
      "layeredVSpecularReflection_Lightmapped.vsh"},
     {nullptr, "coltex2SpecularReflection_Normal0.psh", "coltex2SpecularReflection_Lightmapped1.psh", nullptr,
      "coltex2SpecularReflection_Lightmapped0.psh"},
     Tables::ThreeLayer, Variant::ColTex2,
     {pass(kCt2srNormalV, kCt2srNormalP, kCt2srNormalEnd), pass(kCt2srLmV, kCt2srLm1P, kCt2srLm1End),
      pass(kCt2srLmV, kCt2srLm0P, kCt2srLm0End)}},
    {C::ColTex2MaskedShader, 94, kBoth, C::ColTex2SpecReflShader, C::ColTex2Shader, true, kCt2mParams, modes({0}),
     kTexL2L3Lm, Tangent::Yes, Bones::None, "COLTEX2MASKED", false,
     {"layeredSpecularReflection_Normal.vsh", "layeredSpecularReflection_Lightmapped.vsh", nullptr, nullptr, nullptr,
      "layeredVSpecularReflection_Lightmapped.vsh"},
     {nullptr, "coltex2MaskedSpecularReflection_Normal0.psh", "coltex2MaskedSpecularReflection_Lightmapped1.psh",
      nullptr, "coltex2MaskedSpecularReflection_Lightmapped0.psh"},
     Tables::ThreeLayer, Variant::ColTex2,
     {pass(kCt2srNormalV, kCt2mNormalP, kCt2srNormalEnd), pass(kCt2srLmV, kCt2mLm1P, kCt2srLm1End),
      pass(kCt2srLmV, kCt2mLm0P, kCt2mLm0End)}},
    {C::ColTex2BumpShader, 95, kBoth, C::ColTex2Shader, C::ColTex2Shader, true, kCt2bParams, modes({0}),
     kTexL2L3BLm, Tangent::Yes, Bones::None, "COLTEX2", false,
     {"layeredBump_Normal.vsh", "layeredBump_Lightmapped.vsh"},
     {nullptr, "coltex2Bump_Normal0.psh", "coltex2Bump_Lightmapped0.psh"},
     Tables::ThreeLayer, Variant::None,
     {pass(kCt2bNormalV, kCt2bNormalP, kReset012L2L3B), pass(kCt2bLmV, kCt2bLmP, kReset0123L2L3BLm)}},
    {C::ColTex2BumpSpecShader, 96, kBoth, C::ColTex2SpecReflShader, C::ColTex2Shader, true, kCt2bsParams, modes({0}),
     kTexL2L3BLm, Tangent::Yes, Bones::None, "COLTEX2", false,
     {"layeredBumpSpecular_Normal.vsh", "layeredBumpSpecular_Lightmapped.vsh"},
     {nullptr, "coltex2BumpSpecular_Normal0.psh", "coltex2BumpSpecular_Lightmapped0.psh"},
     Tables::ThreeLayer, Variant::None,
     {pass(kCt2bsNormalV, kCt2bsNormalP, kCt2bsNormalEnd), pass(kCt2bsLmV, kCt2bsLmP, kReset0123L2L3BLm)}},
    {C::Tex3Shader, 0, kBoth, C::Tex2Shader, C::Tex3Shader, false, kTex3Params, modes({0}), kTexL1L2L3Lm,
     Tangent::No, Bones::None, "TEX3", false,
     {"layered_Normal.vsh", "layered_Lightmapped.vsh"},
     {nullptr, "tex3_Normal0.psh", "tex3_Lightmapped0.psh"},
     Tables::ThreeLayer, Variant::None,
     {pass(kTex3NormalV, kTex3NormalP, kReset012L1L2L3), pass(kTex3LmV, kTex3LmP, kReset0123L1L2L3Lm)}},
};

// Describe finds a descriptor by position, so entry i must hold the class kFirstLayeredClass + i.
// A row left out or swapped makes this false and stops the build.
constexpr bool inLoadOrder() {
  for (int i = 0; i < kLayeredClassCount; ++i) {
    if (static_cast<int>(kClasses[i].cls) != static_cast<int>(kFirstLayeredClass) + i) return false;
  }
  return true;
}
static_assert(inLoadOrder(), "one descriptor per layered class, in the order of TechniqueClass");

}  // namespace

// Valid for layered classes only: the class number minus the first one is used as an index without
// a range check. The reference is to constant data that lasts for the whole program.
const ClassDesc& Describe(TechniqueClass c) {
  return kClasses[static_cast<int>(c) - static_cast<int>(kFirstLayeredClass)];
}

// Role to parameter key, by the role's position in kKeys. Two roles can give the same key, so a
// key can't be mapped back to one role.
uint32_t KeyOf(Role r) { return kKeys[static_cast<int>(r)]; }

}  // namespace layered
