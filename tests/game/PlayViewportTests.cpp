/*
 * Tests the viewport that draws a running level, and the list that a level's UI scene joins and
 * leaves. The fixture opens a level with an idle script, adds entities built from models made in
 * memory, and names one of them by message to give the view its camera. A level must be open
 * before an entity is added, and the tests add an entity before they name it. A frame is one
 * service update followed by one paint.
 */
#include "engine/asset/AssetManager.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/render/TextObject.h"
#include "engine/world/UIScene.h"
#include "tests/game/PlayTestSupport.h"

using namespace PlayTest;

namespace {

// Viewport::Option values are bit positions rather than masks: a value of 3 would give 8.
constexpr uint32_t Bit(Viewport::Option option) { return 1u << option; }

class PlayViewportTest : public PlayFixture {
 protected:
  // Both script hooks have empty bodies, so nothing in the level picks a camera. A failed ASSERT
  // leaves only this helper, not the calling test, and view then stays null.
  void OpenLevel() {
    WriteScript("Quiet", "function OnLevelInit() end function OnLevelUpdate() end");
    Open(WriteLevel("Quiet", "Quiet"));
    ASSERT_NE(frame->GetLevel(), nullptr);
    view = frame->GetPlayViewport();
  }
  // An entity of a model made here, with a camera when asked.
  Entity* AddEntity(const std::string& name, bool camera) {
    AssetManager* assets = GetService<AssetService>()->GetManager();
    if (assets->m_AssetPackageCont.empty()) assets->CreatePackage("Test");
    AssetEntityModel* asset = AssetEntityModel::CreateNew(name + "Model");
    auto* model = static_cast<EntityModel*>(asset->GetEntityModel());
    model->SetProperty(new EntityModelTransformProperty);
    if (camera) model->SetProperty(EntityModelCameraProperty::Create(nullptr));
    assets->m_AssetPackageCont.back()->AddAsset(asset);
    auto* entities = dynamic_cast<EntityManager*>(frame->GetLevel()->GetComponent(LevelComponent::Type::EntityManager));
    return entities->AddEntity(model, name);
  }
  // The message is delivered before the return, so a caller can check the view at once.
  void NameCamera(const std::string& name) {
    PostMsg(SimpleMsg1<std::string>::Create(MessageType::SetPlayViewportCameraEntity, name));
    Deliver();
  }
  // Valid only for an entity added with a camera: the property is cast and read without a null
  // check.
  Camera* PropertyCamera(Entity* entity) {
    auto* p = static_cast<EntityModelCameraProperty*>(entity->GetModel()->GetProperty(EntityModelProperty::Type::Camera));
    return p->GetCamera().Get();
  }
  // Frames drawn by the viewport from now on: runs passes until `count` paints went by.
  void DrawFrames(int count) {
    for (int i = 0; i < count; ++i) {
      manager->UpdateService();
      Paint();
    }
  }

  PlayViewport* view = nullptr;
};

TEST_F(PlayViewportTest, ANewViewportShowsSceneSkyBoxAndUIAndTheWindowAddsShadowAndSSAO) {
  PlayViewport* bare = PlayViewport::Create(nullptr, Vec2I(64, 64), nullptr);
  EXPECT_EQ(bare->options, Bit(Viewport::Scene) | Bit(Viewport::SkyBox) | Bit(Viewport::UI));
  delete bare;
  OpenLevel();
  // Absent keys read true.
  EXPECT_EQ(view->options, Bit(Viewport::Scene) | Bit(Viewport::SkyBox) | Bit(Viewport::UI) |
                               Bit(Viewport::Shadow) | Bit(Viewport::SSAO));
  EXPECT_EQ(view->level, frame->GetLevel());
  EXPECT_FALSE(view->GetSceneView().ShowHelpers);
}

TEST_F(PlayViewportTest, TheNamedEntitysCameraBecomesTheViewsWithTheViewportsAspect) {
  OpenLevel();
  Entity* eye = AddEntity("Eye", true);
  NameCamera("Eye");
  ASSERT_EQ(view->GetSceneView().GetCamera().Get(), PropertyCamera(eye));
  // The aspect is height over width: 120 / 160 = 0.75 here, and 720 / 1280 = 0.5625 after the
  // resize.
  EXPECT_FLOAT_EQ(PropertyCamera(eye)->params.aspect, 120.0f / 160.0f);
  view->SetSize(Vec2I(1280, 720));
  EXPECT_FLOAT_EQ(PropertyCamera(eye)->params.aspect, 0.5625f);
  // A minimised window keeps the last aspect.
  view->SetSize(Vec2I(0, 0));
  EXPECT_FLOAT_EQ(PropertyCamera(eye)->params.aspect, 0.5625f);
}

TEST_F(PlayViewportTest, AnEntityWithoutACameraIsReportedAndTheCameraStays) {
  OpenLevel();
  Entity* eye = AddEntity("Eye", true);
  AddEntity("Box", false);
  // Eye is named first so that there is a camera to keep when Box is turned down.
  NameCamera("Eye");
  NameCamera("Box");
  EXPECT_EQ(Count("[PlayViewport::SetCameraEntity] Entity[Box] has no Camera Property"), 1u);
  EXPECT_EQ(view->GetSceneView().GetCamera().Get(), PropertyCamera(eye));
}

TEST_F(PlayViewportTest, WithoutASwapChainTheFrameIsSkipped) {
  PlayViewport* bare = PlayViewport::Create(nullptr, Vec2I(64, 64), nullptr);
  bare->GetSceneView().SetCamera(RefPtr<Camera>(new Camera));
  bare->Draw();
  // The text holds the source line of the assert, so moving that assert in PlayViewport means
  // changing this string.
  EXPECT_EQ(Count("[Assert] m_spSwapChain [PlayViewport,49]"), 1u);
  delete bare;
}

class PlayViewportFPSTest : public PlayViewportTest {
 protected:
  void SetUp() override {
    // The settings are replaced before the base SetUp runs. No key in them turns the rate line
    // off.
    config = "Editor 0 FileLog 1 Fullscreen 0 Title FPS Resolution_Width 160 Resolution_Height 120";
    PlayViewportTest::SetUp();
  }
};

// Until a script names a camera entity nothing is drawn, not even the rate line.
TEST_F(PlayViewportFPSTest, TheRateLineComesOnlyWithACamera) {
  OpenLevel();
  DrawFrames(3);
  EXPECT_EQ(view->GetFPSText(), nullptr);
  AddEntity("Eye", true);
  NameCamera("Eye");
  // The text need not come with the first frame, so frames are drawn one at a time until it does.
  ASSERT_TRUE(PumpUntil([&] {
    DrawFrames(1);
    return view->GetFPSText() != nullptr;
  }));
  // With a start of 0, rfind can match only at the beginning, so this tests the prefix and leaves
  // the varying rate out.
  EXPECT_EQ(view->GetFPSText()->text.rfind("FPS : ", 0), 0u);
}

TEST_F(PlayViewportTest, WithShowFPSOffNoTextIsEverMade) {
  OpenLevel();
  AddEntity("Eye", true);
  NameCamera("Eye");
  DrawFrames(5);
  EXPECT_EQ(view->GetFPSText(), nullptr);
}

// ---- The level's UI scene

class UISceneTest : public PlayFixture {};

TEST_F(UISceneTest, ALevelsUISceneIsListedUntilRemovedOrDestroyed) {
  WriteScript("Quiet", "function OnLevelInit() end");
  const std::string path = WriteLevel("Quiet", "Quiet");
  LevelService* levels = GetService<LevelService>();
  UISceneService* ui = GetService<UISceneService>();
  Level* level = levels->CreateLevel(NewGuid(), path, false);
  ASSERT_NE(level, nullptr);
  auto* scene = dynamic_cast<UIScene*>(level->GetComponent(LevelComponent::Type::UIScene));
  ASSERT_NE(scene, nullptr);
  ASSERT_EQ(ui->GetUIScenes().size(), 1u);
  EXPECT_EQ(ui->GetUIScenes()[0], scene);
  levels->DestroyLevel(level->GetGuid());
  EXPECT_TRUE(ui->GetUIScenes().empty());

  // One deleted without OnRemove (a failed load, a replaced slot) leaves the list too.
  LevelComponent* loose = CreateLevelComponent(LevelComponent::Type::UIScene, nullptr);
  // Creating the component is enough to list it, even with a null level.
  EXPECT_EQ(ui->GetUIScenes().size(), 1u);
  delete loose;
  EXPECT_TRUE(ui->GetUIScenes().empty());
}


}  // namespace
