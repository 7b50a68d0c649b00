/*
 * Checks the shader macros that CompiledMaterialRendererDataDX11 builds from a material key and
 * flags, then compiles the shipped effects with such lists. Both halves go through
 * RenderTest::WithMacros, which hands the built list to a callback: Build turns it into comparable
 * strings, CompileErrors passes it to the effect compiler and returns the messages. An empty
 * string from CompileErrors means success.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/render/dx11/MaterialDX11.h"
#include "tests/common/TestSupport.h"
#include "tests/engine/render/EffectCompileCases.h"

namespace {

using namespace Tamrin;
using Macros = std::vector<std::pair<std::string, std::string>>;

// Copies names and values into strings inside the callback, so the result does not depend on how
// long the list's own pointers live.
Macros Build(uint32_t key, uint32_t materialFlags) {
  return RenderTest::WithMacros<CompiledMaterialRendererDataDX11, D3D10_SHADER_MACRO, Macros>(
      key, materialFlags, [](std::vector<D3D10_SHADER_MACRO>& list, bool built) {
        EXPECT_TRUE(built);
        Macros out;
        EXPECT_FALSE(list.empty());
        // A failed EXPECT does not stop the code, and back() on an empty vector is undefined, so
        // this returns first.
        if (list.empty()) return out;
        // The compiler finds the end of the list by an entry with null name and definition. The
        // loop below leaves that entry out of the copy.
        EXPECT_EQ(list.back().Name, nullptr);
        EXPECT_EQ(list.back().Definition, nullptr);
        for (size_t i = 0; i + 1 < list.size(); ++i) out.emplace_back(list[i].Name, list[i].Definition);
        return out;
      });
}

TEST(Macros, KeyAndFlagsGiveTheListInItsOrder) {
  struct Case { uint32_t key, flags; Macros expected; };
  // Vectors compare element by element, so the order counts too. For example, key (2u << 7) | (2u
  // << 15) with flags 3 gives two UV channels and cull mode 2, while the flags put _LIGHT_ENABLE
  // and _ALPHA_BLENDING ahead of BLENDING_MODE.
  const std::vector<Case> cases = {
      {0, 0, {{"BLENDING_MODE", "_Additive"}, {"SHADER_VER_0", "1"}, {"_CULL_MODE", "0"}, {"_NUM_UV_CHANNELS", "0"}}},
      {4u << 25, 1u << 2,
       {{"BLENDING_MODE", "_SourceAlpha"}, {"SHADER_VER_4", "1"}, {"_CULL_MODE", "0"}, {"_NUM_UV_CHANNELS", "0"}}},
      {(2u << 7) | (2u << 15), 3,
       {{"_LIGHT_ENABLE", "1"}, {"_ALPHA_BLENDING", "1"}, {"BLENDING_MODE", "_Additive"}, {"SHADER_VER_0", "1"},
        {"_CULL_MODE", "2"}, {"_UV_CHANNEL_0", "1"}, {"_NUM_UV_CHANNELS", "2"}}},
      {(1u << 0) | (1u << 1) | (1u << 24) | (1u << 23) | (1u << 3) | (1u << 6) | (1u << 10) | (1u << 12) |
           (2u << 25) | (1u << 15),
       0,
       {{"BLENDING_MODE", "_Additive"}, {"_LIGHT", "1"}, {"SHADER_VER_2", "1"}, {"_CULL_MODE", "1"},
        {"_POINT_LIGHT", "1"}, {"_DEPTH_TEST", "1"}, {"_DEPTH_WRITE", "1"}, {"_HAS_VERTEX_NORMAL", "1"},
        {"_HAS_VERTEX_COLOR", "1"}, {"_NUM_UV_CHANNELS", "0"}, {"_DIFFUSE_TEXTURE", "1"}, {"_NORMAL_TEXTURE", "1"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Build(c.key, c.flags), c.expected) << std::hex << c.key;
}

TEST(Macros, WithoutACompiledMaterialNothingIsBuilt) {
  CompiledMaterialRendererDataDX11 data;
  std::vector<D3D10_SHADER_MACRO> list;
  // `compiledMaterial` was never set. InitMacros must report that by returning false and add
  // nothing, not even the closing null entry.
  EXPECT_FALSE(data.InitMacros(&list));
  EXPECT_TRUE(list.empty());
}

}  // namespace

namespace {

std::string ReadSource(const char* name) {
  return TestSupport::ReadFile(TestSupport::SourceDir() / "Data/Shader/DX11" / name);
}

// Compiles a shipped effect with the macro list of a key, as the back end does.
std::string CompileErrors(const std::string& source, uint32_t key, uint32_t materialFlags) {
  return RenderTest::WithMacros<CompiledMaterialRendererDataDX11, D3D10_SHADER_MACRO, std::string>(
      key, materialFlags, [&](std::vector<D3D10_SHADER_MACRO>& macros, bool) {
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        // "fx_5_0" compiles the file as a whole effect, so no entry point is named. This needs no
        // device.
        HRESULT hr = D3DX11CompileFromMemory(source.data(), source.size(), nullptr, macros.data(), nullptr,
                                             nullptr, "fx_5_0", 0, 0, nullptr, &code, &errors, nullptr);
        // A failure gives text even if the compiler returns no message. Warnings from a successful
        // compile are appended as well, so only a compile without messages yields "".
        std::string text = SUCCEEDED(hr) ? "" : "failed";
        if (errors)
          text += std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        // The caller owns both blobs, and either may be null depending on the outcome.
        if (code) code->Release();
        if (errors) errors->Release();
        return text;
      });
}

TEST(ShippedEffects, DefaultCompilesForEveryKeyBitAndBlendMode) {
  // Flags 6 and 7 carry bit 2, which selects _SourceAlpha in the list test above; the smaller
  // values leave it unset.
  RenderTest::ExpectShippedEffectsCompile(CompileErrors, "DX11", {"Default.fx"},
                                          RenderTest::KeysWithEachBit({(1u << 23) | (1u << 24) | (1u << 3) |
                                                                       (1u << 7) | (4u << 25)}),
                                          {0u, 1u, 2u, 3u, 6u, 7u});
}

// The painter's effects for the keys its passes make: light-buffer draws with shadow
// map, toon and occlusion; G-buffer and shadow-depth draws; wireframe scene draws.
TEST(PainterEffects, EachCompilesForEveryKeyItMeets) {
  const std::vector<uint32_t> keys = RenderTest::KeysWithEachBit(
      {(1u << 0) | (1u << 2) | (1u << 14) | (1u << 29) | (1u << 19) | (3u << 23),
       (1u << 0) | (1u << 1) | (3u << 23), (1u << 17) | (1u << 3) | (3u << 23), (1u << 13) | (3u << 23),
       (1u << 20) | (3u << 23) | (4u << 25)});
  RenderTest::ExpectShippedEffectsCompile(CompileErrors, "DX11",
                                          {"Default.fx", "ShadowDepth.fx", "SSAO.fx", "LightBuffer_DirLight.fx",
                                           "LightBuffer_PointLight.fx", "Blur.fx", "Copy.fx", "ColorBlurCombine.fx",
                                           "SkyBox.fx", "Ocean.fx", "TeleportClone.fx"},
                                          keys, {0u, 1u, 3u});
}

TEST(ShippedEffects, TextCompilesForTheKeysOfItsMesh) {
  const std::string source = ReadSource("Text.fx");
  // Stops here if the file could not be read, before the compiler is given an empty source.
  ASSERT_FALSE(source.empty());
  // The plain key, then one UV channel with bits 23 and 24, then the same with shader version 4.
  for (uint32_t key : {0u, (1u << 7) | (1u << 23) | (1u << 24), (1u << 7) | (1u << 23) | (1u << 24) | (4u << 25)})
    EXPECT_EQ(CompileErrors(source, key, 0), "") << std::hex << key;
}

}  // namespace
