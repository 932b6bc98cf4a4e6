#pragma once
#include <cstdint>

#include "render/materials/material_factory.h"
#include "render/materials/material_shader.h"

struct TechniqueClassState;

// What answers for a technique class until the class itself is built: it adds the
// parameters the framework reads (main colour, main texture, second colour), draws
// one pass binding the main texture with the main colour as texture factor, delegates
// render mode 9 to the shared depth-shadow material, and records its calls (the last
// kLogSize, without allocating).
class StandInShader final : public MaterialShader {
public:
  enum class Op : uint8_t { SetMode, BeginPass, GetTechnique, GetMaxBones, Clone, GetTextureInfo, Attach };
  struct Call {
    Op op;
    int32_t argument;
  };
  static constexpr int kLogSize = 32;

  StandInShader(TechniqueClass cls, RenderMaterial& material);

  int32_t SetMode(int32_t mode) override;
  int32_t BeginPass(int32_t pass) override;
  MaterialShader* GetTechnique(int32_t level) override;
  int32_t GetMaxBones() override;
  MaterialShader* Clone() const override;
  void GetTextureInfo(TextureUseRecord& record, int32_t vertexFlags) override;
  void Attach(RenderMaterial* material) override;

  TechniqueClass cls;
  int32_t mode = 0;
  int32_t maxBones = 0;
  int32_t colorIndex = -1;
  int32_t textureIndex = -1;
  // The library state of the class the technique was built with.
  const TechniqueClassState* state = nullptr;
  // Calls made, and the last kLogSize of them (call i at i % kLogSize).
  mutable uint64_t callCount = 0;
  mutable Call calls[kLogSize] = {};

  const Call& call(uint64_t i) const { return calls[i % kLogSize]; }

private:
  StandInShader(const StandInShader&) = default;
  void record(Op op, int32_t argument) const;
};
