#pragma once

#include <vector>

#include "engine/render/Material.h"
#include "engine/render/RendererData.h"
#include "platform/d3d9/D3DX9.h"

namespace Tamrin {

// One compiled material's effect on Direct3D 9; re-created around every device reset
// from the cached compiled bytes.
class CompiledMaterialRendererDataDX9 : public CompiledMaterialRendererData {
 public:
  CompiledMaterialRendererDataDX9() = default;
  ~CompiledMaterialRendererDataDX9() override;

  bool Init(CompiledMaterial* compiledMaterial);
  // The macro list of the compiled material's key and its material's flag word,
  // ended by a pair of nulls.
  bool InitMacros(std::vector<D3DXMACRO>* macros);
  CompiledShaderData* Compile(ShaderCode* code, CompiledMaterial* compiledMaterial,
                              const std::vector<D3DXMACRO>& macros);
  bool InitMaterialParamTable();

  bool IsDeviceDependent() override { return true; }
  bool OnBeforeDeviceReset() override;
  bool OnAfterDeviceReset() override { return Init(compiledMaterial); }

  ID3DXEffect* effect = nullptr;
  CompiledMaterial* compiledMaterial = nullptr;
  D3DXHANDLE technique = nullptr;

 private:
  void ReleaseEffect();
};

}  // namespace Tamrin
