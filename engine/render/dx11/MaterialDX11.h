#pragma once

#include <string>
#include <vector>

#include "engine/render/Material.h"
#include "engine/render/RendererData.h"
#include "platform/d3d11/D3DX11.h"
#include "platform/d3d11/D3DX11Effect.h"

namespace Tamrin {

// One compiled material's effect on Direct3D 11.
class CompiledMaterialRendererDataDX11 : public CompiledMaterialRendererData {
 public:
  CompiledMaterialRendererDataDX11() = default;
  ~CompiledMaterialRendererDataDX11() override;

  bool Init(CompiledMaterial* compiledMaterial);
  // The macro list of the compiled material's key and its material's flag word,
  // ended by a pair of nulls.
  bool InitMacros(std::vector<D3D10_SHADER_MACRO>* macros);
  CompiledShaderData* Compile(CompiledMaterial* compiledMaterial, ShaderCode* code,
                              const std::vector<D3D10_SHADER_MACRO>& macros);
  bool InitMaterialParamTable();

  bool IsDeviceDependent() override { return true; }
  bool OnBeforeDeviceReset() override;
  bool OnAfterDeviceReset() override { return Init(compiledMaterial); }

  ID3DX11Effect* effect = nullptr;
  CompiledMaterial* compiledMaterial = nullptr;
  ID3DX11EffectTechnique* technique = nullptr;

 private:
  void ReleaseEffect();
};

}  // namespace Tamrin
