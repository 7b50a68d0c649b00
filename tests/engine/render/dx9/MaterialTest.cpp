/*
 * Follows a material through the Direct3D 9 back end: flags and key become a macro list, the
 * effect source is compiled under it, and the effect's parameters become a table of bindings and
 * groups. Most tests build a material from effect text or a shipped effect, then look at a
 * compiled variant's renderer data, its parameter table or the log. The log is restarted just
 * before the step whose messages count, so a missing compile message means that cached bytes were
 * used.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/render/ShaderCode.h"
#include "engine/render/dx9/MaterialDX9.h"
#include "tests/engine/render/dx9/Dx9TestSupport.h"

namespace {

using namespace Dx9Test;

// Each parameter is one case for the binding table: matrices with and without a semantic, plain
// values of three sizes, a semantic that is not recognised (color), and a texture declared in two
// ways. Between them the two shaders read all ten parameters.
const char* const kBindingEffect = R"(
float4x4 View : View;
float Gain = 0.5;
float4 Tint = float4(0.1, 0.2, 0.3, 0.4);
float2 Offset;
float4x4 Bones;
float4 Shade : color;
float4x4 Place : world;
texture Map;
Texture2D Typed;
float4x4 Inverse : InvWorld;

VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = View * (Place * (Inverse * (Bones * vec4(Position, Gain + Offset.x)))); }
}
PixelShader PS {
  layout(location = 0) out vec4 Target;
  void main() { Target = Tint * Shade * texture(Map, vec2(0.5)) * texture(Typed, vec2(0.5)); }
}
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)";

class Materials : public Dx9Fixture {
 protected:
  void SetUp() override {
    Dx9Fixture::SetUp();
    if (IsSkipped()) return;
    viewport = new SceneViewport;
    OpenDevice(viewport);
  }
  SceneViewport* viewport = nullptr;
};

// The closing entry has a null name, from which no string may be built, so it becomes "<end>".
// That way the comparison covers the order of the macros and the end mark as well.
std::vector<std::string> MacroNames(const std::vector<D3DXMACRO>& macros) {
  std::vector<std::string> names;
  for (const D3DXMACRO& m : macros)
    names.push_back(m.Name ? std::string(m.Name) + "=" + m.Definition : std::string("<end>"));
  return names;
}

TEST_F(Materials, MacrosFollowTheKeyWithoutTheDirect3D11Entries) {
  CompiledMaterial compiled;
  Material owner(AssetLocation::MakeEmpty(0));
  // Blending mode 1 is what yields _SourceAlpha. Both flag macros come from the owner and not from
  // the key, so they lead the list in all three cases.
  owner.flags = Material::kLightEnable | (1u << Material::kBlendingModeShift);
  compiled.owner = &owner;
  // In the last key, bit 0 gives _LIGHT, 2 << 15 gives _CULL_MODE=2, bit 3 the vertex normal, 2 <<
  // 7 two UV channels, and bits 10 and 12 the diffuse and normal textures. Cull mode and channel
  // count are listed even when they are 0; the other key macros appear only when set.
  const struct {
    uint32_t key;
    std::vector<std::string> names;
  } cases[] = {
      {0, {"_LIGHT_ENABLE=1", "BLENDING_MODE=_SourceAlpha", "_CULL_MODE=0", "_NUM_UV_CHANNELS=0", "<end>"}},
      // Toon, depth test and write and the shader version (bits 23 to 29) define nothing here.
      {(1u << 29) | (1u << 24) | (1u << 23) | (3u << 25),
       {"_LIGHT_ENABLE=1", "BLENDING_MODE=_SourceAlpha", "_CULL_MODE=0", "_NUM_UV_CHANNELS=0", "<end>"}},
      {1u | (2u << 15) | (1u << 3) | (2u << 7) | (1u << 10) | (1u << 12),
       {"_LIGHT_ENABLE=1", "BLENDING_MODE=_SourceAlpha", "_LIGHT=1", "_CULL_MODE=2", "_HAS_VERTEX_NORMAL=1",
        "_UV_CHANNEL_0=1", "_NUM_UV_CHANNELS=2", "_DIFFUSE_TEXTURE=1", "_NORMAL_TEXTURE=1", "<end>"}},
  };
  for (const auto& c : cases) {
    compiled.key = c.key;
    CompiledMaterialRendererDataDX9 data;
    data.compiledMaterial = &compiled;
    std::vector<D3DXMACRO> macros;
    ASSERT_TRUE(data.InitMacros(&macros));
    EXPECT_EQ(MacroNames(macros), c.names) << "key " << std::hex << c.key;
  }
  // Without a compiled material there is no key or owner to read, so building the list has to
  // fail.
  CompiledMaterialRendererDataDX9 orphan;
  std::vector<D3DXMACRO> macros;
  EXPECT_FALSE(orphan.InitMacros(&macros));
}

TEST_F(Materials, OnlyPlainTexturesAndKnownSemanticsGetBindings) {
  Material* material = MakeEffectMaterial("Binding.fx", kBindingEffect);
  struct Expect {
    const char* name;
    uint32_t binding;
    int32_t group;
  };
  // A known semantic decides the binding: View and Place are both float4x4 but get 10 and 9, while
  // Bones, with no semantic, gets 35 for its type. The world and InvWorld semantics also move a
  // parameter to group 1. Binding 0 means none, as for the unknown semantic of Shade and the
  // Texture2D declaration of Typed.
  const Expect expected[] = {{"View", 10, 0},  {"Gain", 2, 0},  {"Tint", 5, 0},   {"Offset", 3, 0},
                             {"Bones", 35, 0}, {"Shade", 0, 0}, {"Place", 9, 1},  {"Map", 7, 0},
                             {"Typed", 0, 0},  {"Inverse", 40, 1}};
  for (const Expect& e : expected) {
    MaterialParam found;
    ASSERT_TRUE(material->params.FindByName(e.name, &found)) << e.name;
    EXPECT_EQ(found.binding, e.binding) << e.name;
    EXPECT_EQ(found.group, e.group) << e.name;
  }
  // No default values are read from the effect.
  MaterialParam tint;
  ASSERT_TRUE(material->params.FindByName("Tint", &tint));
  EXPECT_EQ(tint.value, (std::array<float, 4>{0, 0, 0, 0}));
  delete material;
}

TEST_F(Materials, AResetGivesEveryCompiledMaterialANewEffectWithTechniqueZero) {
  Material* material = MakeEffectMaterial("Binding.fx", kBindingEffect);
  // Key 0 is the plain variant.
  CompiledMaterial* compiled = material->FindCompiledMaterial(0);
  ASSERT_NE(compiled, nullptr);
  auto* data = dynamic_cast<CompiledMaterialRendererDataDX9*>(compiled->GetRendererData());
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->effect, nullptr);
  // The plain variant gave its table to the material; what the material lacks comes back.
  auto& own = material->params.groups[0];
  own.erase(std::remove_if(own.begin(), own.end(), [](const MaterialParam& q) { return q.name == "Tint"; }),
            own.end());
  // With Tint gone from the material and the variant's own table emptied, the single entry found
  // after the reset can only come from a table built anew.
  compiled->params.Clear();
  RenderTest::StartLog();
  ASSERT_TRUE(Dx9()->RecreateDevice({viewport}, true));
  ASSERT_NE(data->effect, nullptr);
  // Technique handles belong to one effect object, so the handle has to be fetched again from the
  // new effect and made current there.
  EXPECT_EQ(data->technique, data->effect->GetTechnique(0));
  EXPECT_EQ(data->effect->GetCurrentTechnique(), data->technique);
  ASSERT_EQ(compiled->params.groups[0].size(), 1u) << "the table is built again";
  EXPECT_EQ(compiled->params.groups[0][0].name, "Tint");
  // The bytes came from the cache: nothing was compiled.
  EXPECT_EQ(RenderTest::LogText().find("[CompiledMaterialRendererDataDX9::Compile]"), std::string::npos);
  delete material;
}

TEST_F(Materials, AnEditedSourceIsCompiledAgainWhateverTheModificationCheckSays) {
  const bool wasChecking = RenderService::CheckShaderModification();
  // The check is switched off so that the recompile below cannot be put down to it; the time stamp
  // alone must cause it.
  RenderService::SetCheckShaderModification(false);
  Material* material = MakeEffectMaterial("Edited.fx", kBindingEffect);
  CompiledMaterial* compiled = material->FindCompiledMaterial(0);
  ASSERT_NE(compiled, nullptr);
  ShaderCode* code = compiled->shaderCode;
  ASSERT_NE(code, nullptr);
  // The source now carries a later time than the cached bytes.
  code->time.dwLowDateTime += 10000000;
  // The file time is split in two 32-bit words counting 100 ns steps, so 10000000 is one second.
  // If the low word wrapped, it is now below the amount added and the carry goes up: 0xFFFFFFFF +
  // 10000000 leaves 9999999.
  if (code->time.dwLowDateTime < 10000000) ++code->time.dwHighDateTime;
  RenderTest::StartLog();
  CompiledMaterialRendererDataDX9 again;
  ASSERT_TRUE(again.Init(compiled));
  EXPECT_NE(RenderTest::LogText().find("[CompiledMaterialRendererDataDX9::Compile] ../Data/Shader/DX9/Edited.fx"),
            std::string::npos)
      << RenderTest::LogText();
  RenderTest::StartLog();
  // The first Init stored fresh bytes for the new time, so a second one over the same source finds
  // them and compiles nothing.
  CompiledMaterialRendererDataDX9 unchanged;
  ASSERT_TRUE(unchanged.Init(compiled));
  EXPECT_EQ(RenderTest::LogText().find("[CompiledMaterialRendererDataDX9::Compile]"), std::string::npos);
  RenderService::SetCheckShaderModification(wasChecking);
  delete material;
}

TEST_F(Materials, AnEffectThatDoesNotCompileLogsTheCompilerText) {
  RenderTest::StartLog();
  // The semicolon after Tint is missing, which breaks the parse.
  Material* material = MakeEffectMaterial("Broken.fx", "float4 Tint\ntechnique T { pass P { } }");
  // Either no variant is kept or the variant has no renderer data; both count as a failed compile.
  EXPECT_TRUE(material->GetCompiledMaterials().empty() ||
              material->GetCompiledMaterials().front()->GetRendererData() == nullptr);
  const std::string log = RenderTest::LogText();
  EXPECT_NE(log.find("[CompiledMaterialRendererDataDX9::Compile] D3DXCreateEffectCompiler[../Data/Shader/DX9/Broken.fx,"
                     "80004005] Failed\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[CompiledMaterialRendererDataDX9::Init] Compile Failed [../Data/Shader/DX9/Broken.fx]"),
            std::string::npos)
      << log;
  delete material;
}

TEST_F(Materials, TheShippedEffectsCompileForEveryKeyTheyMeet) {
  for (const char* name : {"Default.fx", "Text.fx", "TeleportClone.fx"}) {
    Material material(AssetLocation::MakeEmpty(0));
    material.SetShaderCodePath(name);
    // Bit 3 stands for normals and bit 6 for vertex colour; bits 7 and 10 together give one UV
    // channel with a diffuse texture.
    for (uint32_t key : {0u, 1u << 3, 1u << 6, (1u << 3) | (1u << 6), 1u << 20, (1u << 7) | (1u << 10)}) {
      CompiledMaterial* compiled = material.CreateCompiledMaterial(key);
      ASSERT_NE(compiled, nullptr) << name << " key " << key;
      // Renderer data that is not null is the sign that the effect compiled for this key.
      EXPECT_NE(compiled->GetRendererData(), nullptr) << name << " key " << key;
    }
  }
}

}  // namespace
