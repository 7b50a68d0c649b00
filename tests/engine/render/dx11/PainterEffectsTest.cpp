/*
 * Compiles the effects used by the scene painter with macro lists built straight from
 * CompiledMaterialRendererDataDX11, and expects no compiler messages. Keys supplies the material
 * keys and the test crosses them with the effects and three flag values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/dx11/MaterialDX11.h"
#include "tests/common/TestSupport.h"

namespace {

using namespace Tamrin;

// Compiles the source with the macro list the back end builds for the key.
std::string CompileErrors(const std::string& source, uint32_t key, uint32_t materialFlags) {
  Material material(AssetLocation::MakeEmpty(0));
  material.flags = materialFlags;
  CompiledMaterial compiled;
  compiled.key = key;
  // The objects refer to each other by address, so all of them stay in this scope until the
  // compile is done.
  compiled.owner = &material;
  CompiledMaterialRendererDataDX11 data;
  // Has to be set before InitMacros, which builds nothing without a compiled material.
  data.compiledMaterial = &compiled;
  std::vector<D3D10_SHADER_MACRO> macros;
  data.InitMacros(&macros);
  ID3D10Blob* code = nullptr;
  ID3D10Blob* errors = nullptr;
  HRESULT hr = D3DX11CompileFromMemory(source.data(), source.size(), nullptr, macros.data(), nullptr, nullptr,
                                       "fx_5_0", 0, 0, nullptr, &code, &errors, nullptr);
  // Warnings are added even on success, so "" means a compile without messages.
  std::string text = SUCCEEDED(hr) ? "" : "failed";
  if (errors) text += std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
  if (code) code->Release();
  if (errors) errors->Release();
  return text;
}

// Every key bit alone, none, all, and the combinations the painter's passes make:
// light-buffer draws with shadow map, toon and occlusion; G-buffer and shadow-depth
// draws; wireframe scene draws.
std::vector<uint32_t> Keys() {
  std::vector<uint32_t> keys = {0, 0xffffffffu,
                                (1u << 0) | (1u << 2) | (1u << 14) | (1u << 29) | (1u << 19) | (3u << 23),
                                (1u << 0) | (1u << 1) | (3u << 23), (1u << 17) | (1u << 3) | (3u << 23),
                                (1u << 13) | (3u << 23), (1u << 20) | (3u << 23) | (4u << 25)};
  // The unsigned literal matters for bit 31, which a signed 1 could not hold.
  for (int bit = 0; bit < 32; ++bit) keys.push_back(1u << bit);
  return keys;
}

TEST(PainterEffects, EachCompilesForEveryKeyItMeets) {
  for (const char* name : {"Default.fx", "ShadowDepth.fx", "SSAO.fx", "LightBuffer_DirLight.fx",
                           "LightBuffer_PointLight.fx", "Blur.fx", "Copy.fx", "ColorBlurCombine.fx", "SkyBox.fx",
                           "Ocean.fx", "TeleportClone.fx"}) {
    const std::string source = TestSupport::ReadFile(TestSupport::SourceDir() / "Data/Shader/DX11" / name);
    // An unreadable file ends the whole test, leaving the effects after it untried.
    ASSERT_FALSE(source.empty()) << name;
    // 39 keys by 3 flag values make 117 compiles for an effect, 1287 for the eleven, which is
    // worth knowing before adding keys.
    for (uint32_t key : Keys())
      for (uint32_t flags : {0u, 1u, 3u})
        EXPECT_EQ(CompileErrors(source, key, flags), "") << name << std::hex << " key " << key << " flags " << flags;
  }
}

}  // namespace
