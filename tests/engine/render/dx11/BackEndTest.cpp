#include <algorithm>
#include <cstring>
#include <fstream>

#include "engine/render/ShaderCode.h"
#include "engine/render/dx11/MaterialDX11.h"
#include "engine/render/dx11/ResourceDX11.h"
#include "platform/os/Time.h"
#include "tests/engine/render/dx11/Dx11TestSupport.h"

namespace {

using namespace Dx11Test;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const char* const kBindingEffect = R"(
float4x4 View : View;
float Gain = 0.5;
float4 Tint = float4(0.1, 0.2, 0.3, 0.4);
float2 Offset;
float4x4 Bones;
float4 Shade : color;
float4x4 Place : world;
Texture2D Map;
Texture1D Line;
float Own = 3;

VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = View * (Place * (Bones * vec4(Position, Gain + Offset.x + Own))); }
}
PixelShader PS {
  layout(location = 0) out vec4 Target;
  void main() { Target = Tint * Shade * texture(Map, vec2(0.5)); }
}
technique11 T { pass P { VertexShader = VS; PixelShader = PS; } }
)";

// Both effects share "Kept"; only the second has the colours and the scalar.
const char* const kFirstEffect = R"(
float4 Kept : color = {0.5, 0.5, 0.5, 1};
VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = vec4(Position, 1.0); }
}
PixelShader PS {
  layout(location = 0) out vec4 Target;
  void main() { Target = Kept; }
}
technique11 T { pass P { VertexShader = VS; PixelShader = PS; } }
)";

const char* const kSecondEffect = R"(
float4 Kept : Color = {0.9, 0.8, 0.7, 1};
float3 Tint : Color = {1, 0.5, 0.25};
float Glow : COLOR = 0.75;
float4 Plain = {0.1, 0.2, 0.3, 0.4};
float3 LightDiffuse : LightDiffuse = {1, 1, 1};
VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = vec4(Position, 1.0); }
}
PixelShader PS {
  layout(location = 0) out vec4 Target;
  void main() { Target = Kept * vec4(Tint * Glow * LightDiffuse, 1.0) + Plain; }
}
technique11 T { pass P { VertexShader = VS; PixelShader = PS; } }
)";

class BackEnd : public Dx11Fixture {
 protected:
  void SetUp() override {
    Dx11Fixture::SetUp();
    if (IsSkipped()) return;
    viewport = new ClearViewport;
    OpenDevice(viewport);
  }

  ClearViewport* viewport = nullptr;
};

TEST_F(BackEnd, EffectVariablesGetTheirBindingKindsAndDefaults) {
  Material* material = MakeEffectMaterial("Binding.fx", kBindingEffect);
  // The plain variant's table became the material's own.
  struct Expect { const char* name; uint32_t binding; int32_t group; };
  const Expect expected[] = {
      {"View", 10, 0}, {"Gain", 2, 0}, {"Tint", 5, 0}, {"Offset", 3, 0}, {"Bones", 35, 0},
      {"Shade", 6, 0}, {"Place", 9, 1}, {"Map", 7, 0}, {"Line", 0, 0}, {"Own", 2, 0},
  };
  for (const Expect& e : expected) {
    MaterialParam found;
    ASSERT_TRUE(material->params.FindByName(e.name, &found)) << e.name;
    EXPECT_EQ(found.binding, e.binding) << e.name;
    EXPECT_EQ(found.group, e.group) << e.name;
  }
  MaterialParam p;
  ASSERT_TRUE(material->params.FindByName("Tint", &p));
  EXPECT_EQ(p.value, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
  ASSERT_TRUE(material->params.FindByName("Own", &p));
  EXPECT_FLOAT_EQ(p.value[0], 3.0f);

  // A further variant lists only what the material's own table lacks.
  auto& own = material->params.groups[0];
  own.erase(std::remove_if(own.begin(), own.end(), [](const MaterialParam& q) { return q.name == "Tint"; }),
            own.end());
  CompiledMaterial* variant = material->CreateCompiledMaterial(1u << 3);
  ASSERT_NE(variant, nullptr);
  ASSERT_EQ(variant->params.groups[0].size(), 1u);
  EXPECT_TRUE(variant->params.groups[1].empty());
  EXPECT_EQ(variant->params.groups[0][0].name, "Tint");
  EXPECT_EQ(variant->params.groups[0][0].binding, 5u);
  EXPECT_EQ(variant->params.groups[0][0].value, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
  delete material;
}

TEST_F(BackEnd, SwitchingEffectsGivesNewColoursTheirDefaultsAndKeepsEditedValues) {
  auto ValueOf = [](const Material& material, const char* name) {
    MaterialParam p;
    EXPECT_TRUE(material.params.FindByName(name, &p)) << name;
    return p.value;
  };
  Material* material = MakeEffectMaterial("First.fx", kFirstEffect);
  EXPECT_EQ(ValueOf(*material, "Kept"), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}));
  material->params.groups[0][0].value = {0.2f, 0.4f, 0.6f, 1.0f};

  MakeEffectMaterial("Second.fx", kSecondEffect, material);
  ASSERT_EQ(material->shaderCodePath, "Second.fx");
  EXPECT_EQ(ValueOf(*material, "Kept"), (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f}))
      << "a colour the material already had keeps its value";
  EXPECT_EQ(ValueOf(*material, "Tint"), (std::array<float, 4>{1.0f, 0.5f, 0.25f, 0.0f}));
  EXPECT_EQ(ValueOf(*material, "Glow"), (std::array<float, 4>{0.75f, 0, 0, 0}));
  EXPECT_EQ(ValueOf(*material, "Plain"), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
  // The engine feeds a light's colour each draw; its source value is not the material's.
  EXPECT_EQ(ValueOf(*material, "LightDiffuse"), (std::array<float, 4>{0, 0, 0, 0}));

  // A further variant lists the colour the material lacks, again from its default.
  auto& own = material->params.groups[0];
  std::erase_if(own, [](const MaterialParam& q) { return q.name == "Tint"; });
  CompiledMaterial* variant = material->CreateCompiledMaterial(1u << 3);
  ASSERT_NE(variant, nullptr);
  ASSERT_EQ(variant->params.groups[0].size(), 1u);
  EXPECT_EQ(variant->params.groups[0][0].name, "Tint");
  EXPECT_EQ(variant->params.groups[0][0].value, (std::array<float, 4>{1.0f, 0.5f, 0.25f, 0.0f}));
  delete material;
}

TEST_F(BackEnd, ParameterSettingSkipsMissingVariablesAndWarnsOnceForAWrongType) {
  Material* material = MakeEffectMaterial("Binding.fx", kBindingEffect);
  auto* data = dynamic_cast<CompiledMaterialRendererDataDX11*>(material->FindCompiledMaterial(0)->GetRendererData());
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->effect, nullptr);

  auto param = [](const char* name, uint32_t binding, std::array<float, 4> value) {
    MaterialParam p;
    p.name = name;
    p.binding = binding;
    p.value = value;
    return p;
  };
  MaterialParamTable table;
  table.groups[0] = {param("Missing", 5, {1, 1, 1, 1}), param("View", 2, {1, 0, 0, 0}),
                     param("Tint", 5, {1, 2, 3, 4}), param("Gain", 2, {7, 0, 0, 0}),
                     param("Offset", 3, {5, 6, 0, 0}), param("Gone", 11, {}), param("Map", 7, {}),
                     param("Line", 7, {})};
  // A texture the asset manager would have to find is skipped; a colour buffer gets its
  // device texture at the first bind.
  table.groups[0].back().textureLocation.type = AssetLocation::kTextureType;
  RefPtr<SourceTexture> pixels(SourceTexture::CreateFromColorBuffer(Vec2I(2, 2), std::vector<uint8_t>(16, 255), 0));
  ASSERT_NE(pixels.Get(), nullptr);
  table.groups[0][6].texture = pixels;
  RenderTest::StartLog();
  EXPECT_TRUE(Dx11()->UpdateMaterialParam(nullptr, MaterialGlobalEnvironment(), data->effect, table, 0));
  const std::string log = RenderTest::LogText();
  EXPECT_EQ(Count(log, "[DX11Renderer::UpdateMaterialParam] Param[View] Setting Failed"), 1u) << log;
  EXPECT_EQ(Count(log, "Setting Failed"), 1u) << log;

  auto* pixelData = dynamic_cast<SourceTextureRendererDataDX11*>(pixels->GetRendererData());
  ASSERT_NE(pixelData, nullptr);
  EXPECT_NE(pixelData->view, nullptr);
  EXPECT_EQ(pixels->width, 2u);

  float tint[4] = {};
  data->effect->GetVariableByName("Tint")->AsVector()->GetFloatVector(tint);
  EXPECT_EQ(std::vector<float>(tint, tint + 4), (std::vector<float>{1, 2, 3, 4}));
  float gain = 0;
  data->effect->GetVariableByName("Gain")->AsScalar()->GetFloat(&gain);
  EXPECT_FLOAT_EQ(gain, 7.0f);
  float offset[2] = {};
  data->effect->GetVariableByName("Offset")->AsVector()->GetFloatVector(offset);
  EXPECT_FLOAT_EQ(offset[0], 5.0f);
  EXPECT_FLOAT_EQ(offset[1], 6.0f);
  delete material;
}

TEST_F(BackEnd, AnEffectThatDoesNotCompileLogsTheCompilerTextAndLeavesNoData) {
  RenderTest::StartLog();
  Material* material = MakeEffectMaterial("Broken.fx", "float4 Tint\ntechnique11 T { pass P { } }");
  EXPECT_TRUE(material->GetCompiledMaterials().empty() ||
              material->GetCompiledMaterials().front()->GetRendererData() == nullptr);
  const std::string log = RenderTest::LogText();
  EXPECT_NE(log.find("[CompiledMaterialRendererDataDX11::Compile] D3DX11CompileFromMemory["), std::string::npos)
      << log;
  EXPECT_NE(log.find("[CompiledMaterialRendererDataDX11::Init] Compile Failed [../Data/Shader/DX11/Broken.fx]"),
            std::string::npos)
      << log;
  delete material;
}

TEST_F(BackEnd, ResizingKeepsTheSwapChainWhileItsViewsAreBound) {
  auto* chain = dynamic_cast<SwapChainDX11*>(viewport->GetSwapChain());
  ASSERT_NE(chain, nullptr);
  IDXGISwapChain* before = chain->GetDXGISwapChain();
  // Unchanged: nothing to do.
  EXPECT_TRUE(chain->Recreate(viewport, false));
  EXPECT_EQ(chain->GetDXGISwapChain(), before);

  Dx11()->SetRenderTargetGroup(chain->GetRenderTargetGroup());
  RenderTest::StartLog();
  viewport->SetSize(Vec2I(40, 24));
  EXPECT_TRUE(chain->Recreate(viewport, false));
  EXPECT_EQ(chain->GetDXGISwapChain(), before);
  EXPECT_EQ(chain->GetDesc().BufferDesc.Width, 40u);
  EXPECT_EQ(RenderTest::LogText().find("ResizeBuffers Failed"), std::string::npos);
  RefPtr<Texture> back = chain->GetRenderTargetGroup()->GetRenderTarget(0);
  EXPECT_EQ(back->width, 40u);
  EXPECT_EQ(back->height, 24u);
}

TEST_F(BackEnd, AResizeTheSwapChainRefusesBuildsItAnew) {
  auto* chain = dynamic_cast<SwapChainDX11*>(viewport->GetSwapChain());
  ASSERT_NE(chain, nullptr);
  // Someone else still holds the buffer, so it cannot be resized in place.
  ID3D11Texture2D* held = nullptr;
  ASSERT_EQ(chain->GetDXGISwapChain()->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&held)), S_OK);
  RenderTest::StartLog();
  viewport->SetSize(Vec2I(30, 20));
  EXPECT_TRUE(chain->Recreate(viewport, false));
  held->Release();
  EXPECT_NE(RenderTest::LogText().find("ResizeBuffers Failed"), std::string::npos);
  EXPECT_EQ(chain->GetDesc().BufferDesc.Width, 30u);
  EXPECT_EQ(chain->GetDesc().BufferDesc.Height, 20u);
  RefPtr<Texture> back = chain->GetRenderTargetGroup()->GetRenderTarget(0);
  ASSERT_NE(back.Get(), nullptr);
  EXPECT_EQ(back->width, 30u);
  EXPECT_TRUE(chain->Present(viewport));
}

TEST_F(BackEnd, GoingFullScreenChangesOnlyTheStateAndTheNextResizeResizes) {
  auto* chain = dynamic_cast<SwapChainDX11*>(viewport->GetSwapChain());
  ASSERT_NE(chain, nullptr);
  const UINT width = chain->GetDesc().BufferDesc.Width;
  viewport->fullScreen = true;
  viewport->SetSize(Vec2I(50, 30));
  EXPECT_TRUE(chain->Recreate(viewport, false));
  DXGI_SWAP_CHAIN_DESC desc{};
  chain->GetDXGISwapChain()->GetDesc(&desc);
  EXPECT_FALSE(desc.Windowed);
  EXPECT_EQ(chain->GetDesc().BufferDesc.Width, width);
  EXPECT_TRUE(chain->Recreate(viewport, false));
  EXPECT_EQ(chain->GetDesc().BufferDesc.Width, 50u);
  EXPECT_EQ(chain->GetDesc().BufferDesc.Height, 30u);
  viewport->fullScreen = false;
  EXPECT_TRUE(chain->Recreate(viewport, false));
  chain->GetDXGISwapChain()->GetDesc(&desc);
  EXPECT_TRUE(desc.Windowed);
}

TEST_F(BackEnd, ASecondRecreationPostsAgainAndKeepsTheDevice) {
  ID3D11Device* device = Dx11()->GetDevice();
  EXPECT_EQ(Dx11()->GetShaderVersion(), 4);
  EXPECT_NE(Dx11()->GetDefaultMaterial(), nullptr);
  // Deliver the message of the first creation before counting.
  Pass();
  size_t posted = 0;
  auto* post = GetService<PostalService>();
  post->AddHandler(MessageType::DeviceRecreated, &posted, [](void* n, Message*) {
    ++*static_cast<size_t*>(n);
    return false;
  });
  EXPECT_TRUE(Dx11()->RecreateDevice({}, false));
  EXPECT_TRUE(Dx11()->RecreateDevice(render->GetViewports(), true));
  Pass();
  EXPECT_EQ(posted, 2u);
  EXPECT_EQ(Dx11()->GetDevice(), device);
  post->RemoveHandler(MessageType::DeviceRecreated, &posted);
}

TEST_F(BackEnd, ClearNeedsAGroupAndNeverClearsTheStencilAlone) {
  Dx11()->SetRenderTargetGroup(nullptr);
  EXPECT_FALSE(Dx11()->Clear(Renderer::kClearColor, 0, 1, 0));
  RefPtr<RenderTargetGroup> group = viewport->GetSwapChain()->GetRenderTargetGroup();
  Dx11()->SetRenderTargetGroup(group);
  EXPECT_TRUE(Dx11()->Clear(Renderer::kClearStencil, 0, 1, 0));
  EXPECT_TRUE(Dx11()->ClearRenderTarget(0xff00ff00u, 0));
  EXPECT_FALSE(Dx11()->ClearRenderTarget(0xff00ff00u, uint32_t(group->renderTargets.size())));
}

TEST_F(BackEnd, MeshBuffersFollowTheIndexLists) {
  struct Case { std::vector<uint16_t> i16; std::vector<uint32_t> i32; uint32_t vertices, count, format; bool indexed; };
  const Case cases[] = {
      {{0, 1, 2, 2, 1, 3}, {}, 4, 6, 57, true},
      {{}, {0, 1, 2}, 3, 3, 42, true},
      {{}, {}, 9, 0, 57, false},
  };
  for (const Case& c : cases) {
    RefPtr<Mesh> mesh(new Mesh);
    mesh->primitiveType = PrimitiveType::TriangleList;
    mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
    mesh->vertexData.SetData(std::vector<uint8_t>(c.vertices * 12, 0));
    mesh->indices16 = c.i16;
    mesh->indices32 = c.i32;
    TestMeshObject object(mesh);
    EXPECT_TRUE(Dx11()->Draw(&object, MaterialGlobalEnvironment()));
    auto* data = dynamic_cast<MeshRendererDataDX11*>(mesh->GetRendererData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->vertexCount, c.vertices);
    EXPECT_EQ(data->indexCount, c.count);
    EXPECT_EQ(data->indexFormat, c.format);
    EXPECT_EQ(data->indexBuffer != nullptr, c.indexed);
    EXPECT_EQ(data->topology, 4u);
  }
}

TEST_F(BackEnd, AColourBufferWithoutAPixelFormatIsRefused) {
  RenderTest::StartLog();
  ID3D11Texture2D* texture = nullptr;
  const uint8_t pixels[12] = {};
  EXPECT_TRUE(FAILED(Dx11()->CreateTextureFromColorBuffer(&texture, pixels, Vec2I(3, 1), 0, 0)));
  EXPECT_EQ(texture, nullptr);
  EXPECT_NE(RenderTest::LogText().find("[DX11Renderer::CreateTextureFromColorBuffer] Texture Creation Failed. [3,1]"),
            std::string::npos);
}

TEST_F(BackEnd, AGroupOfRenderTargetsGetsViewsAndADepthBufferOfItsSize) {
  RefPtr<RenderTargetTexture> color = RenderTargetTexture::Create({32, 16, 0}, TextureFormat::R8G8B8A8);
  RefPtr<RenderTargetGroup> group(new RenderTargetGroup(0x0001));
  group->renderTargets.push_back(color);
  EXPECT_TRUE(Dx11()->SetRenderTargetGroup(group));
  auto* data = dynamic_cast<RenderTargetTextureRendererDataDX11*>(color->GetRendererData());
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data->renderTargetView, nullptr);
  EXPECT_NE(data->shaderResourceView, nullptr);
  RefPtr<Texture> depth = group->GetDepthStencil();
  ASSERT_NE(depth.Get(), nullptr);
  auto* depthData = dynamic_cast<DepthStencilTextureRendererDataDX11*>(depth->GetRendererData());
  ASSERT_NE(depthData, nullptr);
  EXPECT_NE(depthData->depthStencilView, nullptr);
  EXPECT_EQ(depthData->desc.Width, 32u);
  EXPECT_EQ(depthData->desc.Height, 16u);
  EXPECT_TRUE(Dx11()->Clear(Renderer::kClearColor | Renderer::kClearDepth, 0xff102030u, 1.0f, 0));
  Dx11()->SetRenderTargetGroup(nullptr);
}

// Starts of the engine one after another in the same folders, as the program runs.
class ShaderCache : public Dx11Fixture {
 protected:
  void Restart(const char* config) {
    if (frame) frame->Destroy();
    frame = nullptr;
    wxTheApp->Yield(true);
    manager->Shutdown();
    manager.reset();
    TestSupport::WriteFile("Config.ini", std::string(TestSupport::kQuietConfig) + config);
    RenderTest::StartLog();
    manager = std::make_unique<ServiceManager>();
    manager->GetConfig().LoadINI("Config.ini");
    manager->AddService(std::make_unique<PostalService>());
    manager->AddService(std::make_unique<RenderService>(CreateDX11Renderer));
    render = GetService<RenderService>();
    OpenFrame(new ClearViewport);
    Pass();
  }
  static constexpr const char* kCompiled = "[CompiledMaterialRendererDataDX11::Compile] ../Data/Shader/DX11/Default.fx";
};

TEST_F(ShaderCache, ASecondStartCompilesNothingAndANewerSourceRecompilesOnlyWhenChecked) {
  Restart("CheckShaderModification 0\n");
  EXPECT_EQ(Count(RenderTest::LogText(), kCompiled), 1u) << RenderTest::LogText();
  Restart("CheckShaderModification 0\n");
  EXPECT_TRUE(std::filesystem::exists("../Data/Shader/DX11/Default.fx.Cache"));
  EXPECT_EQ(Count(RenderTest::LogText(), kCompiled), 0u) << RenderTest::LogText();

  // An edited source: ignored until the check is on.
  const auto source = std::filesystem::path("../Data/Shader/DX11/Default.fx");
  std::filesystem::last_write_time(source, std::filesystem::last_write_time(source) + std::chrono::hours(1));
  Restart("CheckShaderModification 0\n");
  EXPECT_EQ(Count(RenderTest::LogText(), kCompiled), 0u);
  Restart("CheckShaderModification 1\n");
  EXPECT_EQ(Count(RenderTest::LogText(), kCompiled), 1u) << RenderTest::LogText();
  Restart("CheckShaderModification 1\n");
  EXPECT_EQ(Count(RenderTest::LogText(), kCompiled), 0u) << RenderTest::LogText();
}

}  // namespace
