/*
 * Gives material tests a device with a material library at a chosen shader level, and holds on to
 * the materials they make. A test calls createAtLevel first, because library() and the creation
 * helpers work through the device layer set up there. Materials from create, createStandIn and
 * fromData pass through keep into one list, which TearDown empties before the base class's own
 * teardown runs.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/device/c3dlow_fixture.h"
#include "render/materials/complex_material.h"
#include "render/materials/generic_material.h"
#include "render/materials/layered_shader.h"
#include "render/materials/material_form_writer.h"
#include "render/materials/material_library.h"
#include "render/materials/material_shader.h"
#include "render/materials/material_test_params.h"
#include "render/materials/render_material.h"
#include "render/materials/special_shader.h"
#include "render/materials/stand_in_shader.h"

namespace materials::test {

// A device layer with the material library at a shader level, and materials that
// are destroyed with the test.
class MaterialTest : public c3dlow::test::C3DLowTest {
protected:
  void TearDown() override {
    // Fixture members are destroyed only after TearDown returns, so without this the materials
    // would outlive the base teardown.
    owned.clear();
    C3DLowTest::TearDown();
  }
  void createAtLevel(int level, const char* profile = "sm2") {
    make(profile);
    // Set before CreateDevice, so that the layer is in place while the device is being created.
    low->setMaterialLayer(MaterialLibrary::layer());
    ASSERT_EQ(low->CreateDevice(640, 480, 32, 1, 0, level), C3DLow::kCreated);
  }
  void changeLevel(int level) {
    low->shaderLevel = level;
    low->SetShaderLevel();
  }
  MaterialLibrary& library() { return *low->materialLibrary(); }
  RenderMaterial* keep(RenderMaterial* m) {
    if (m) owned.emplace_back(m);
    return m;
  }
  RenderMaterial* create(uint32_t typeId, const std::vector<MaterialParam>& params = {},
                         uint32_t flags = 0) {
    return keep(low->CreateMaterial(typeId, params.empty() ? nullptr : params.data(),
                                    static_cast<int32_t>(params.size()), flags));
  }
  // A material whose only technique is the recording stand-in.
  RenderMaterial* createStandIn(const std::vector<MaterialParam>& params = {}, uint32_t flags = 0) {
    RenderMaterial* m = create(52, params, flags);
    // The chain built by creation goes first, since the next line overwrites both pointers to it.
    // Creation must have succeeded: m is used unchecked.
    m->DestroyTechniques();
    m->techniques = m->currentTechnique = new StandInShader(TechniqueClass::IntoShadowTextureShader, *m);
    m->techniques->Attach(m);
    return m;
  }
  RenderMaterial* fromData(const MaterialFormWriter& w, uint32_t extraFlags = 0) {
    return keep(low->CreateMaterialFromData(w.bytes().data(), w.bytes().size(), extraFlags));
  }
  static StandInShader& standIn(MaterialShader* t) { return *static_cast<StandInShader*>(t); }
  static const char* classOf(const MaterialShader* t) {
    if (dynamic_cast<const GenericMaterialShader*>(t)) return TechniqueClassName(TechniqueClass::GenericMaterialShader);
    if (dynamic_cast<const ComplexMaterialShader*>(t)) return TechniqueClassName(TechniqueClass::ComplexMaterialShader);
    // One C++ class serves several technique classes here, so the name comes from the descriptor
    // and not from the type.
    if (auto* l = dynamic_cast<const LayeredShader*>(t)) return TechniqueClassName(l->desc.cls);
    if (auto* s = dynamic_cast<const SpecialShader*>(t)) return TechniqueClassName(s->desc.cls);
    // What matched no cast above is taken for a StandInShader unchecked, so t must not be null.
    return TechniqueClassName(static_cast<const StandInShader*>(t)->cls);
  }
  static const char* classOf(const RenderMaterial& m) { return classOf(m.techniques); }
  static int32_t intParam(const RenderMaterial& m, uint32_t key) {
    int32_t at = m.FindExact(key);
    // -1 stands for a missing key, but a stored 0xFFFFFFFF reads the same.
    return at < 0 ? -1 : static_cast<int32_t>(m.params[static_cast<size_t>(at)].words[0]);
  }

  std::vector<std::unique_ptr<RenderMaterial>> owned;
};

}  // namespace materials::test
