/*
 * Runs the render service inside a real service manager and postal service, with a recording fake
 * in place of a graphics back end. A recreate request, posted or direct, is held as a flag until
 * an UpdateService pass turns it into one RecreateDevice call, and the first device that comes
 * brings the font manager and default font. Further tests cover failed start-up, cache files
 * written at shutdown and the reload of changed shader sources. The service gets its renderer from
 * a plain function, so Start leaves the object in g_next before it adds the service.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/DefaultFontGlyphs.h"
#include "engine/render/Font.h"
#include "engine/render/RenderService.h"
#include "engine/render/ShaderCode.h"
#include "engine/render/Viewport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace {

using namespace Tamrin;
using RenderTest::FakeRenderer;

// A back end whose device comes when the test says so, recording what the service asks.
class ServiceRenderer : public FakeRenderer {
 public:
  // Whether a device comes follows deviceAvailable, so a test can refuse one request and grant the
  // next. The viewport count and force mark come after the name, so counting by the bare name
  // finds both kinds of call.
  bool RecreateDevice(const std::list<Viewport*>& viewports, bool force) override {
    calls.push_back("RecreateDevice:" + std::to_string(viewports.size()) + (force ? ":force" : ""));
    deviceCreated = deviceAvailable;
    return deviceCreated;
  }
  bool IsDeviceCreated() override { return deviceCreated; }
  RefPtr<RendererData> CreateTextureRendererData(Texture* texture) override {
    calls.push_back("CreateTextureRendererData:" + static_cast<SourceTexture*>(texture)->path);
    return nullptr;
  }
  // The renderer dies with the service, so what its shutdown saw is kept outside it.
  bool Shutdown() override {
    // Looked up before the base shutdown runs, so it tells what was on disk at the moment the
    // renderer was told to stop.
    cacheWrittenAtShutdown = std::filesystem::exists("../Data/Shader/DX11/A.fx.Cache");
    ++shutdowns;
    return FakeRenderer::Shutdown();
  }
  // Statics keep their values from test to test, so a test that reads them resets them first.
  static inline bool cacheWrittenAtShutdown = false;
  static inline int shutdowns = 0;
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    // With a start position of 0, rfind can match only at the beginning, and the comparison adds 0
    // or 1.
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  bool deviceAvailable = true;
  bool deviceCreated = false;
};

ServiceRenderer* g_next = nullptr;
// The exchange hands the renderer over once and leaves null, so a second call cannot give the same
// object to another owner.
Renderer* MakeNext() { return std::exchange(g_next, nullptr); }

class RenderServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    RenderTest::EnterExeFolder();
    // The shutdown test writes a cache file here without first creating a shader, so the folder
    // must exist.
    std::filesystem::create_directories("../Data/Shader/DX11");
    RenderTest::StartLog();
    manager = std::make_unique<ServiceManager>();
    // Added first, because the render service has its message handler registered with it.
    manager->AddService(std::make_unique<PostalService>());
  }
  void TearDown() override {
    // One test has already shut the manager down by this point, so a second call must be harmless.
    // The log closes last because removing the render service writes to it.
    manager->Shutdown();
    manager.reset();
    Log::Close();
  }
  // Returns null if the service failed to start. The renderer pointer is only borrowed and dies
  // with the service, so it must not be used after the manager shuts down.
  RenderService* Start() {
    renderer = new ServiceRenderer;
    g_next = renderer;
    manager->AddService(std::make_unique<RenderService>(&MakeNext));
    return GetService<RenderService>();
  }

  std::unique_ptr<ServiceManager> manager;
  ServiceRenderer* renderer = nullptr;
};

TEST_F(RenderServiceTest, RequestsOfOnePassMakeOneRecreationInTheNext) {
  RenderService* render = Start();
  ASSERT_NE(render, nullptr);
  Viewport a, b;
  render->GetViewports() = {&a, &b};
  PostMsg(SimpleMsg::Create(MessageType::RecreateDeviceRequest));
  PostMsg(SimpleMsg::Create(MessageType::RecreateDeviceRequest));
  manager->UpdateService();
  EXPECT_EQ(renderer->Count("RecreateDevice"), 1u);
  EXPECT_FALSE(render->IsRecreateRequested());
  manager->UpdateService();
  EXPECT_EQ(renderer->Count("RecreateDevice"), 1u);
  // The list holds raw pointers to this test's locals, and the service lives on until TearDown, so
  // the list is emptied before they go.
  render->GetViewports().clear();
}

TEST_F(RenderServiceTest, ARequestWithoutViewportsIsDropped) {
  RenderService* render = Start();
  render->RequestRecreate();
  manager->UpdateService();
  EXPECT_EQ(renderer->Count("RecreateDevice"), 0u);
  EXPECT_FALSE(render->IsRecreateRequested());
  Viewport a;
  render->GetViewports() = {&a};
  // Viewports that arrive later do not bring the dropped request back; it has to be made again.
  manager->UpdateService();
  EXPECT_EQ(renderer->Count("RecreateDevice"), 0u);
  render->GetViewports().clear();
}

TEST_F(RenderServiceTest, DefaultResourcesWaitForADeviceAndAreMadeOnce) {
  RenderService* render = Start();
  Viewport a;
  render->GetViewports() = {&a};
  renderer->deviceAvailable = false;
  render->RequestRecreate();
  manager->UpdateService();
  EXPECT_EQ(render->GetFontManager(), nullptr);

  // The device comes with a later request; only then is the font made.
  renderer->deviceAvailable = true;
  render->RequestRecreate();
  manager->UpdateService();
  ASSERT_NE(render->GetFontManager(), nullptr);
  FontManager* fonts = render->GetFontManager();
  render->RequestRecreate();
  manager->UpdateService();
  EXPECT_EQ(render->GetFontManager(), fonts);
  // All three requests reached the renderer, including the one refused a device.
  EXPECT_EQ(renderer->Count("RecreateDevice"), 3u);

  Font* font = fonts->FindFont("Default");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->glyphs.size(), std::size(kDefaultFontGlyphs));
  GlyphRect rect;
  ASSERT_TRUE(font->GetGlyph('0', &rect));
  EXPECT_EQ(rect, (GlyphRect{10, 60, 30, 95}));
  ASSERT_TRUE(font->GetGlyph('o', &rect));
  EXPECT_EQ(rect, (GlyphRect{483, 204, 507, 243}));
  ASSERT_TRUE(font->GetGlyph(' ', &rect));
  EXPECT_EQ(rect, (GlyphRect{10, 14, 25, 39}));
  EXPECT_EQ(FontManager::Get(), fonts);
  render->GetViewports().clear();
}

TEST_F(RenderServiceTest, AMissingFontTextureLeavesTheFontWithoutOne) {
  RenderService* render = Start();
  Viewport a;
  render->GetViewports() = {&a};
  render->RequestRecreate();
  manager->UpdateService();
  ASSERT_NE(render->GetFontManager(), nullptr);
  Font* font = render->GetFontManager()->FindFont("Default");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->texture.Get(), nullptr);
  // Without the file there is no texture to make device data for, yet the font is still registered
  // and can be found by name.
  EXPECT_EQ(renderer->Count("CreateTextureRendererData"), 0u);
  render->GetViewports().clear();
}

TEST_F(RenderServiceTest, AnExistingFontTextureGetsItsDeviceData) {
  // Only the file's existence matters: the fake renderer records the path and decodes nothing.
  TestSupport::WriteFile("../Data/Shader/DefaultFont.png", "not really an image");
  RenderService* render = Start();
  Viewport a;
  render->GetViewports() = {&a};
  render->RequestRecreate();
  manager->UpdateService();
  Font* font = render->GetFontManager()->FindFont("Default");
  ASSERT_NE(font->texture.Get(), nullptr);
  EXPECT_EQ(renderer->Count("CreateTextureRendererData:../Data/Shader/DefaultFont.png"), 1u);
  render->GetViewports().clear();
}

TEST_F(RenderServiceTest, InitFailuresLeaveNoServiceAndNoHandler) {
  struct Case { Renderer* (*creator)(); const char* logged; };
  const Case cases[] = {
      {nullptr, "[RenderService::OnInit] No Renderer Creator"},
      {[]() -> Renderer* { return nullptr; }, "[RenderService::OnInit] Renderer Creation Failed"},
  };
  // A null creator and a creator that returns null fail at different steps, each with its own
  // message. The log is started anew for each, so one case cannot pass on the other's text.
  for (const Case& c : cases) {
    RenderTest::StartLog();
    manager->AddService(std::make_unique<RenderService>(c.creator));
    EXPECT_EQ(GetService<RenderService>(), nullptr);
    // A handler left behind would be called for a service that no longer exists.
    EXPECT_EQ(GetService<PostalService>()->HandlerCount(MessageType::RecreateDeviceRequest), 0u);
    EXPECT_NE(RenderTest::LogText().find(c.logged), std::string::npos) << c.logged;
  }
}

TEST_F(RenderServiceTest, ShutdownWritesTheCachesBeforeTheRendererStops) {
  RenderService* render = Start();
  CompiledShaderDataCache& cache = renderer->GetCompiledShaderDataCache();
  CompiledShaderData* entry = cache.Add("../Data/Shader/DX11/A.fx", 1, 2);
  entry->code = {9, 8, 7};
  cache.Add("", 0, 5);
  ServiceRenderer::shutdowns = 0;
  ServiceRenderer::cacheWrittenAtShutdown = false;
  // Called here rather than left to TearDown so the results can be checked. The renderer is gone
  // afterwards, which is why only its statics are read.
  manager->Shutdown();

  EXPECT_EQ(ServiceRenderer::shutdowns, 1);
  EXPECT_TRUE(ServiceRenderer::cacheWrittenAtShutdown);
  ASSERT_TRUE(std::filesystem::exists("../Data/Shader/DX11/A.fx.Cache"));
  const std::string empty = TestSupport::ReadFile(".Cache");
  // The length is passed because the constructor without it stops at the first zero byte, which
  // would leave the string empty.
  const std::string expected("\0\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0\5\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);
  EXPECT_EQ(empty, expected);
  EXPECT_NE(RenderTest::LogText().find("[RenderService::OnRemove] Succeeded"), std::string::npos);
  (void)render;
}


TEST_F(RenderServiceTest, ReloadRebuildsRegisteredMaterialsFromNewerSources) {
  RenderService* render = Start();
  TestSupport::WriteFile("../Data/Shader/DX11/A.fx", "// a");
  auto* material = new Material(AssetLocation::MakeEmpty(0));
  material->SetShaderCodePath("A.fx");
  // The test never adds the material to this list; it is registered without a call from here, and
  // its deletion takes it out again.
  ASSERT_EQ(render->GetMaterials().size(), 1u);
  EXPECT_EQ(render->GetMaterials().front(), material);
  // The material may have been compiled already, so the reload is measured as growth from this
  // count.
  const size_t before = renderer->Count("InitCompiledMaterial");

  const auto source = std::filesystem::path("../Data/Shader/DX11/A.fx");
  // A step of one hour makes the source clearly newer, however coarse the file system's clock is.
  std::filesystem::last_write_time(source, std::filesystem::last_write_time(source) + std::chrono::hours(1));
  RenderTest::StartLog();
  render->ReloadMaterial();
  EXPECT_GT(renderer->Count("InitCompiledMaterial"), before);
  std::string log = RenderTest::LogText();
  EXPECT_LT(log.find("Reload All Material Start"), log.find("Reload All Material Finished")) << log;

  // A source that vanished stops the reload before any material.
  std::filesystem::remove(source);
  const size_t reloaded = renderer->Count("InitCompiledMaterial");
  // A fresh log, so the Finished line of the first reload cannot be found by the check below.
  RenderTest::StartLog();
  render->ReloadMaterial();
  EXPECT_EQ(renderer->Count("InitCompiledMaterial"), reloaded);
  log = RenderTest::LogText();
  EXPECT_NE(log.find("[RenderService::ReloadMaterial] ShaderCodeManager::Reload() Failed"), std::string::npos);
  EXPECT_EQ(log.find("Reload All Material Finished"), std::string::npos);

  delete material;
  EXPECT_TRUE(render->GetMaterials().empty());
}

}  // namespace
