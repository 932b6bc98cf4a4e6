/*
 * Checks gathering and linking from three sides: linked code must equal assembled hand-written
 * code word for word, bad input must give an exact error text, and a linked shader pair must draw
 * the same pixels as a hand-written pair. The helpers turn sources into a linker, and fragment
 * names or assembler text into plain word vectors, releasing the buffers on the way. The linker
 * that gather returns belongs to the test, which releases it at its end.
 */
#include "host/gfxu/fragment_linker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "host/gfx/device_fixture.h"
#include "host/gfx/gl/gl_fixture.h"

namespace host::gfx::test {
namespace {

// A transform and a fog fragment for vertex shaders, a texture and a modulating
// fragment for pixel shaders, and a few that fail to link.
const char* const kFragments = R"(
// Clip-space position and the texture coordinates through.
fragment vs TransformVS
  in position, POSITION
  in uv, TEXCOORD0
  out clip, POSITION
  out uvOut, TEXCOORD0
  const WorldViewProj, 4, c0
  m4x4 clip, position, WorldViewProj
  mov uvOut.xy, uv
end

// Linear fog from the clip-space depth: (end - z) / (end - start).
fragment vs FogVS
  in clip, POSITION
  out fog, FOG
  const FogRange, 1, c4
  temp t
  add t.x, FogRange.y, -clip.z
  mul fog.x, t.x, FogRange.z
end

fragment ps TexturePS
  in uv, TEXCOORD0
  out colour, COLOR0
  sampler Sampler0, 2d
  texld colour, uv, Sampler0
end

fragment ps ModulatePS
  in colour, COLOR0
  out result, COLOR0
  const Tint, 1, c2
  def half, 0.5, 0.5, 0.5, 1
  mul result, colour, Tint
  mul result, result, half
end

fragment ps OrphanPS
  in shade, Shade
  out result, COLOR0
  mov result, shade
end

fragment ps SixteenPS
  out result, COLOR0
  temp a, b, c, d, e, f, g, h, i, j, k, l
  mov result, a
end
)";

using gfxu::Buffer;
using gfxu::FragmentHandle;
using gfxu::FragmentLinker;

// Takes over the caller's reference: the buffer is released here and must not be used afterwards.
// Null, which stands for no errors, becomes an empty string.
std::string text(Buffer* errors) {
  std::string out = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
  if (errors) errors->Release();
  return out;
}

FragmentLinker* gather(Device* device, const char* source) {
  Buffer* fragments = nullptr;
  Buffer* errors = nullptr;
  EXPECT_EQ(gfxu::GatherFragments(source, uint32_t(std::strlen(source)), nullptr, nullptr, 0, &fragments, &errors),
            D3D_OK);
  EXPECT_EQ(text(errors), "");
  FragmentLinker* linker = nullptr;
  EXPECT_EQ(gfxu::CreateFragmentLinker(device, 0, &linker), D3D_OK);
  // The expectations above don't stop the test, so a failed gather still gets here with no buffer;
  // the result is then a linker without fragments.
  if (fragments) {
    EXPECT_EQ(linker->AddFragments(fragments->words()), D3D_OK);
    fragments->Release();
  }
  return linker;
}

// Links the named fragments; the code's words, or empty with the error text.
std::vector<uint32_t> link(FragmentLinker* linker, const char* profile, std::vector<const char*> names,
                           std::string* errorText = nullptr) {
  std::vector<FragmentHandle> handles;
  // The order of the names is the order of the link, which decides which output feeds which input.
  // An unknown name gives a null handle, and LinkShader refuses it by its index.
  for (const char* name : names) handles.push_back(linker->GetFragmentHandleByName(name));
  Buffer* code = nullptr;
  Buffer* errors = nullptr;
  linker->LinkShader(profile, 0, handles.data(), uint32_t(handles.size()), &code, &errors);
  std::string message = text(errors);
  // A caller that passes no errorText expects the link to succeed, so any message fails the test
  // here.
  if (errorText) *errorText = message;
  else EXPECT_EQ(message, "");
  std::vector<uint32_t> words;
  if (code) words.assign(code->words().begin(), code->words().end());
  if (code) code->Release();
  return words;
}

// Assembler errors are not asked for; source that fails to assemble gives an empty vector, which
// then differs from the words of a successful link.
std::vector<uint32_t> assemble(const std::string& source) {
  Buffer* code = nullptr;
  gfxu::AssembleShader(source.data(), uint32_t(source.size()), nullptr, nullptr, 0, &code, nullptr);
  std::vector<uint32_t> words;
  if (code) words.assign(code->words().begin(), code->words().end());
  if (code) code->Release();
  return words;
}

using FragmentLinkerTest = DeviceFixture;

TEST_F(FragmentLinkerTest, LinksAreTheHandWrittenShadersWithTheirConstantTables) {
  FragmentLinker* linker = gather(device_, kFragments);
  EXPECT_EQ(linker->fragmentCount(), 6u);
  // The values take registers in order: clip r0, uvOut r1, fog r2 and the temporary t r3. FogVS
  // reads r0 because TransformVS was the last to write POSITION. Since clip and uvOut become
  // shader outputs, r0 and r1 stay occupied to the end and t can't reuse them. The closing moves
  // copy the outputs, and oT0 keeps the .xy mask because only those components were written.
  EXPECT_EQ(link(linker, "vs_2_0", {"TransformVS", "FogVS"}),
            assemble("vs_2_0\nconst WorldViewProj, c0, 4\nconst FogRange, c4, 1\ndcl_position v0\n"
                     "dcl_texcoord0 v1\nm4x4 r0, v0, c0\nmov r1.xy, v1\nadd r3.x, c4.y, -r0.z\n"
                     "mul r2.x, r3.x, c4.z\nmov oFog, r2.x\nmov oPos, r0\nmov oT0.xy, r1\n"));
  // Tint gets its preferred c2, and half, which names no register, lands in the free c0.
  // ModulatePS reads colour from r0 while writing result, so result needs r1. Its COLOR0 replaces
  // the one from TexturePS, which is why only r1 is moved to oC0.
  EXPECT_EQ(link(linker, "ps_2_0", {"TexturePS", "ModulatePS"}),
            assemble("ps_2_0\nconst Tint, c2, 1\nconst Sampler0, s0\ndef c0, 0.5, 0.5, 0.5, 1\ndcl t0\n"
                     "dcl_2d s0\ntexld r0, t0, s0\nmul r1, r0, c2\nmul r1, r1, c0\nmov oC0, r1\n"));

  VertexShader* shader = nullptr;
  FragmentHandle handles[] = {linker->GetFragmentHandleByName("TransformVS")};
  ASSERT_EQ(linker->LinkVertexShader("vs_2_0", 0, handles, 1, &shader, nullptr), D3D_OK);
  shader->Release();
  linker->Release();
}

TEST_F(FragmentLinkerTest, NamedLinksMacrosAndIndexedConstants) {
  FragmentLinker* linker = gather(device_, R"(
#define BONES 3
fragment vs SkinVS
  in position, POSITION
  in index, BLENDINDICES
  out world, WorldPos
  const Bones, BONES, c10
  mova a0.x, index.x
  m4x3 world.xyz, position, Bones[a0.x + 1]
  mov world.w, position.w
end
fragment vs ProjectVS
  in world, WorldPos
  out clip, POSITION
  const Projection, 4
  m4x4 clip, world, Projection
end
)");
  // BONES expands to 3 in the constant count. Bones starts at c10, so the index a0.x + 1 becomes
  // a0.x + 11. Projection has no preferred register and fits its four into c0 to c3. WorldPos only
  // connects the two fragments: world stays in r0 and no output register is written for it.
  EXPECT_EQ(link(linker, "vs_2_0", {"SkinVS", "ProjectVS"}),
            assemble("vs_2_0\nconst Bones, c10, 3\nconst Projection, c0, 4\ndcl_position v0\ndcl_blendindices v1\n"
                     "mova a0.x, v1.x\nm4x3 r0.xyz, v0, c[a0.x + 11]\nmov r0.w, v0.w\nm4x4 r1, r0, c0\nmov oPos, r1\n"));
  linker->Release();
}

TEST_F(FragmentLinkerTest, LinkErrorsAreText) {
  FragmentLinker* linker = gather(device_, kFragments);
  // Holds the same fragments at other addresses, so its handle for TexturePS must be refused even
  // though name and content match.
  FragmentLinker* other = gather(device_, kFragments);
  // Semantics are reported in upper case, so Shade reads SHADE. FogVS alone can take POSITION as a
  // shader input but leaves nothing to write to oPos. SixteenPS declares twelve temporaries, a to
  // l, and its output result makes thirteen, one over the limit.
  const struct {
    const char* profile;
    std::vector<FragmentHandle> handles;
    const char* error;
  } rows[] = {
      {"ps_2_0", {linker->GetFragmentHandleByName("TexturePS"), nullptr},
       "fragment handle 1 is not one of this linker's fragments\n"},
      {"ps_2_0", {other->GetFragmentHandleByName("TexturePS")},
       "fragment handle 0 is not one of this linker's fragments\n"},
      {"ps_2_0", {linker->GetFragmentHandleByName("OrphanPS")}, "OrphanPS: the input shade (SHADE) has no earlier output\n"},
      {"ps_2_0", {linker->GetFragmentHandleByName("TransformVS")}, "TransformVS: a vertex fragment\n"},
      {"vs_2_0", {linker->GetFragmentHandleByName("FogVS")}, "no fragment writes POSITION\n"},
      {"ps_2_0", {linker->GetFragmentHandleByName("SixteenPS")}, "SixteenPS: more than 12 temporaries are live\n"},
      {"ps_3_0", {linker->GetFragmentHandleByName("TexturePS")}, "not a profile the linker writes: ps_3_0\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    Buffer* code = nullptr;
    Buffer* errors = nullptr;
    EXPECT_NE(linker->LinkShader(row.profile, 0, row.handles.data(), uint32_t(row.handles.size()), &code, &errors), D3D_OK);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(text(errors), row.error);
  }
  other->Release();
  linker->Release();
}

TEST_F(FragmentLinkerTest, AssemblerErrorsNameTheFragmentLine) {
  FragmentLinker* linker = gather(device_, "fragment ps Bad\nout c, COLOR0\nnrm_x2 c, c\nend\n");
  std::string errors;
  EXPECT_TRUE(link(linker, "ps_2_0", {"Bad"}, &errors).empty());
  EXPECT_EQ(errors.rfind("Bad line 3: ", 0), 0u) << errors;
  linker->Release();
}

TEST(FragmentFileTest, DamagedFilesAreRefusedWithTheirLine) {
  // The number before the colon is the line of the refused statement. For the name declared twice
  // it is 3, the second declaration, not 2, the first.
  const struct {
    const char* source;
    const char* error;
  } rows[] = {
      {"mov r0, r1\n", "1: a statement outside a fragment: mov r0, r1\n"},
      {"fragment gs Name\nend\n", "1: fragment takes vs or ps and a name\n"},
      {"fragment vs A\nin x, POSITION\nout x, POSITION\nend\n", "3: the name x is declared twice in A\n"},
      {"fragment vs A\nsampler S\nend\n", "2: samplers belong to pixel fragments\n"},
      {"fragment ps A\nconst C, 0\nend\n", "2: not a constant count: 0\n"},
      {"fragment ps A\nconst C, 1, r2\nend\n", "2: not a constant register: r2\n"},
      {"fragment ps A\ndef k, 1, 2, x, 4\nend\n", "2: not a number: x\n"},
      {"fragment ps A\ndcl t0\nend\n", "2: inputs are declared with in and sampler\n"},
      {"fragment ps A\nin a0, COLOR0\nend\n", "2: a0 is the address register\n"},
      {"fragment ps A\n", "1: fragment A has no end\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source);
    Buffer* fragments = nullptr;
    Buffer* errors = nullptr;
    EXPECT_NE(gfxu::GatherFragments(row.source, uint32_t(std::strlen(row.source)), nullptr, nullptr, 0, &fragments, &errors),
              D3D_OK);
    EXPECT_EQ(fragments, nullptr);
    EXPECT_EQ(text(errors), row.error);
  }
}

// The pictures of a linked pair and of the hand-written pair, side by side.
class FragmentPictureTest : public gl::test::GlDeviceTest {
protected:
  std::vector<uint32_t> draw(VertexShader* vs, PixelShader* ps) {
    // The registers match the preferred ones in kFragments: matrix at c0, fog at c4, tint at pixel
    // c2. The identity matrix leaves positions unchanged. With fog y and z both 1 the factor is (1
    // - z) * 1, so it runs from 0.8 at the top edge (z 0.2) to 0.2 at the bottom (z 0.8), and the
    // blue fog colour grows downwards.
    const float wvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float fog[4] = {0, 1, 1, 0};
    const float tint[4] = {1, 0.5f, 0.25f, 1};
    device_->SetVertexShaderConstantF(0, wvp, 4);
    device_->SetVertexShaderConstantF(4, fog, 1);
    device_->SetPixelShaderConstantF(2, tint, 1);
    device_->SetVertexShader(vs);
    device_->SetPixelShader(ps);
    device_->SetTexture(0, texture_);
    device_->SetRenderState(D3DRS_FOGENABLE, 1);
    device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    struct V {
      float x, y, z, u, v;
    };
    const V v[4] = {{-1, 1, 0.2f, 0, 0}, {1, 1, 0.2f, 1, 0}, {-1, -1, 0.8f, 0, 1}, {1, -1, 0.8f, 1, 1}};
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    // Clearing to zero makes the two draws independent of each other and gives the test a known
    // blank picture to compare against.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    device_->BeginScene();
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK);
    device_->EndScene();
    // Unbinds the shaders and the texture so that the device is not left set to objects the test
    // releases later.
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetTexture(0, nullptr);
    return pixels(device_->backBuffer());
  }
  Texture* texture_ = nullptr;
};

TEST_F(FragmentPictureTest, LinkedPairsDrawAsTheHandWrittenOnes) {
  std::vector<uint32_t> texels(16 * 16);
  // Texel 1 is 0xFF010305: the channels step by 1, 3 and 5, so swapped channels or shifted
  // coordinates would show. From i = 254 the product exceeds 24 bits, but the carry falls into the
  // alpha byte, which the OR has already filled, so alpha stays FF.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000 | uint32_t(i * 0x010305);
  texture_ = texture(16, 16, D3DFMT_A8R8G8B8, texels.data());
  FragmentLinker* linker = gather(device_, kFragments);
  VertexShader* linkedVs = nullptr;
  FragmentHandle vsHandles[] = {linker->GetFragmentHandleByName("TransformVS"), linker->GetFragmentHandleByName("FogVS")};
  ASSERT_EQ(linker->LinkVertexShader("vs_2_0", 0, vsHandles, 2, &linkedVs, nullptr), D3D_OK);
  // The linker creates only vertex shaders itself, so the pixel code is linked to words and passed
  // to the device here.
  std::vector<uint32_t> psCode = link(linker, "ps_2_0", {"TexturePS", "ModulatePS"});
  PixelShader* linkedPs = nullptr;
  ASSERT_EQ(device_->CreatePixelShader(psCode, &linkedPs), D3D_OK);
  VertexShader* handVs = nullptr;
  PixelShader* handPs = nullptr;
  // Written with other registers than the linker picks, so pictures are compared and not code. Fog
  // is taken from v0.z instead of the transformed depth, which is equal only because draw sets an
  // identity matrix.
  ASSERT_EQ(device_->CreateVertexShader(assemble("vs_2_0\ndcl_position v0\ndcl_texcoord0 v1\nm4x4 oPos, v0, c0\n"
                                                 "mov oT0, v1\nadd r0.x, c4.y, -v0.z\nmul oFog, r0.x, c4.z\n"),
                                        &handVs),
            D3D_OK);
  ASSERT_EQ(device_->CreatePixelShader(assemble("ps_2_0\ndef c0, 0.5, 0.5, 0.5, 1\ndcl t0\ndcl_2d s0\n"
                                                "texld r0, t0, s0\nmul r0, r0, c2\nmul oC0, r0, c0\n"),
                                       &handPs),
            D3D_OK);
  std::vector<uint32_t> linked = draw(linkedVs, linkedPs);
  std::vector<uint32_t> hand = draw(handVs, handPs);
  EXPECT_EQ(linked, hand);
  // Two blank pictures would also be equal; this rules that out.
  EXPECT_NE(linked, std::vector<uint32_t>(linked.size(), 0)) << "something was drawn";
  for (Unknown* u : std::initializer_list<Unknown*>{linkedVs, linkedPs, handVs, handPs, linker}) u->Release();
}

}  // namespace
}  // namespace host::gfx::test
