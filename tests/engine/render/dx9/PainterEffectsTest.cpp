#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/dx9/MaterialDX9.h"
#include "tests/engine/render/EffectCompileCases.h"

namespace {

using namespace Tamrin;

// The compiler's errors for the source under the macros; "" when it compiled.
std::string CompileWith(const std::string& source, const std::vector<D3DXMACRO>& macros) {
  ID3DXEffectCompiler* compiler = nullptr;
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = D3DXCreateEffectCompiler(source.data(), UINT(source.size()), macros.data(), nullptr, 0, &compiler,
                                        &errors);
  std::string text;
  if (SUCCEEDED(hr) && compiler) {
    if (errors) errors->Release();
    errors = nullptr;
    ID3DXBuffer* code = nullptr;
    hr = compiler->CompileEffect(0, &code, &errors);
    if (code) code->Release();
    compiler->Release();
  }
  if (FAILED(hr)) text = "failed";
  if (errors) {
    text += static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return text;
}

// Compiles the source with the macro list this back end builds for the key.
std::string CompileErrors(const std::string& source, uint32_t key, uint32_t materialFlags) {
  return RenderTest::WithMacros<CompiledMaterialRendererDataDX9, D3DXMACRO, std::string>(
      key, materialFlags, [&](std::vector<D3DXMACRO>& macros, bool) { return CompileWith(source, macros); });
}

TEST(PainterEffects, EachCompilesForEveryKeyItMeets) {
  // The painter's own combinations: light-buffer draws with shadow map and occlusion,
  // G-buffer, shadow-depth, skinned and wireframe draws.
  const std::vector<uint32_t> keys = RenderTest::KeysWithEachBit(
      {(1u << 0) | (1u << 2) | (1u << 14) | (1u << 19), (1u << 0) | (1u << 1), (1u << 17) | (1u << 3), 1u << 13,
       (1u << 3) | (1u << 21) | (1u << 22) | (1u << 18), 1u << 20});
  RenderTest::ExpectShippedEffectsCompile(CompileErrors, "DX9",
                                          {"Default.fx", "ShadowDepth.fx", "SSAO.fx", "LightBuffer_DirLight.fx",
                                           "LightBuffer_PointLight.fx", "Blur.fx", "Copy.fx", "ColorBlurCombine.fx",
                                           "SkyBox.fx", "Ocean.fx"},
                                          keys, {0u, 1u, 3u});
}

}  // namespace
