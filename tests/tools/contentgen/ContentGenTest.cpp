// The content generator run as the developer runs it, and the skinned walkers it
// makes, loaded back through the engine and moved by their own motions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <unistd.h>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/Animation.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/ObjectFactory.h"
#include "engine/scene/Skinning.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/LevelService.h"
#include "game/ScriptProperty.h"
#include "tests/common/TestSupport.h"

using namespace Tamrin;

namespace {

namespace fs = std::filesystem;

// A root with the game's working folder and the texture sources the package imports.
void RunGenerator() {
  fs::create_directories("root/Exe");
  fs::create_directories("root/Data");
  fs::copy(TestSupport::SourceDir() / "Data/Texture", "root/Data/Texture", fs::copy_options::recursive);
  ASSERT_EQ(std::system((std::string(CONTENTGEN_PATH) + " root").c_str()), 0);
}

// The shipped binaries are the generator's output, byte for byte: the generator is the
// whole truth about them.
TEST(ContentGen, TheShippedContentIsWhatTheGeneratorMakes) {
  RunGenerator();
  for (const char* folder : {"Data/Package", "Data/Level", "Data/media"}) {
    for (const auto& entry : fs::directory_iterator(TestSupport::SourceDir() / folder)) {
      const fs::path made = fs::path("root") / folder / entry.path().filename();
      ASSERT_TRUE(fs::exists(made)) << made;
      EXPECT_TRUE(TestSupport::ReadFile(made) == TestSupport::ReadFile(entry.path())) << made << " differs";
    }
  }
}

class Walkers : public testing::Test {
 protected:
  void SetUp() override {
    RunGenerator();
    // As the game loads it: from its working folder, with every kind it holds known.
    ASSERT_EQ(chdir("root/Exe"), 0);
    RegisterSceneObjectFactory();
    RegisterAssetFactory();
    RegisterEntityModelPropertyFactory();
    RegisterScriptPropertyKind();
    RegisterLevelComponentFactory();
    m_manager.emplace();
    m_manager->AddService(std::make_unique<GraphicsSceneService>());
    m_manager->AddService(std::make_unique<PostalService>());
    m_manager->AddService(std::make_unique<EntityService>());
    m_manager->AddService(std::make_unique<AssetService>());
    m_manager->AddService(std::make_unique<LevelService>());
    m_assets = GetService<AssetService>()->GetManager();
    ASSERT_NE(m_assets->LoadPackage("../Data/Package/Default.apg"), nullptr);
  }
  void TearDown() override {
    if (m_manager) m_manager->Shutdown();
    ASSERT_EQ(chdir(TestSupport::WorkDir().c_str()), 0);
  }
  template <class T>
  T* Find(uint32_t type, const std::string& name) {
    return dynamic_cast<T*>(m_assets->FindAssetByName(type, name));
  }

  std::optional<ServiceManager> m_manager;
  AssetManager* m_assets = nullptr;
};

// Where a vertex of the figure's bone ends up after the bones' palette.
Vec3F Skinned(MeshObject& figure, const std::string& bone, const Vec3F& point) {
  const SkinningData& skin = *figure.GetSkinningData();
  const std::vector<Mat4F>& palette = *figure.UpdateBonePalette();
  for (size_t i = 0; i < skin.bones.size(); ++i)
    if (skin.bones[i].name == bone) {
      Vec3F out;
      Vec3TransformCoord(out, point, palette[i]);
      return out;
    }
  ADD_FAILURE() << "no bone " << bone;
  return point;
}

struct WalkerCase {
  const char* name;
  float height;
};

void PrintTo(const WalkerCase& c, std::ostream* os) { *os << c.name; }

class EachWalker : public Walkers, public testing::WithParamInterface<WalkerCase> {};

// At rest the figure stands as it was modelled; walking, its feet swing to and fro in
// turn while the torso stays; idling, nothing moves at any time.
TEST_P(EachWalker, StridesWhenWalkingAndStandsWhenIdle) {
  const WalkerCase c = GetParam();
  auto* graphAsset = Find<AssetSceneGraph>(AssetType::SceneGraph, c.name);
  auto* motions = Find<AssetAnimation>(AssetType::Animation, std::string(c.name) + "Motion");
  ASSERT_NE(graphAsset, nullptr);
  ASSERT_NE(motions, nullptr);
  const RefPtr<SceneObject> copy = graphAsset->GetSceneGraph()->Clone();
  auto* root = dynamic_cast<TopSceneNode*>(copy.Get());
  ASSERT_NE(root, nullptr);
  auto* figure = dynamic_cast<MeshObject*>(root->FindByName(std::string(c.name) + "Figure"));
  ASSERT_NE(figure, nullptr);
  ASSERT_NE(figure->GetSkinningData(), nullptr);
  root->Update();

  const Vec3F foot(-0.07f * c.height, -0.5f * c.height, 0);
  const Vec3F otherFoot(0.07f * c.height, -0.5f * c.height, 0);
  const Vec3F chest(0, 0.3f * c.height, 0);
  const Vec3F rest = Skinned(*figure, "LegL", foot);
  EXPECT_NEAR(rest.z, foot.z, 1e-4f);
  EXPECT_NEAR(rest.y, foot.y, 1e-4f);

  TopAnimSequenceNode* walk = motions->GetAnimManager()->FindSequence("Walk");
  TopAnimSequenceNode* idle = motions->GetAnimManager()->FindSequence("Idle");
  ASSERT_NE(walk, nullptr);
  ASSERT_NE(idle, nullptr);
  bool finished = false;
  // A quarter and three quarters of the stride: the left foot ahead, then behind.
  walk->Play(root, walk->duration / 4, true, finished);
  root->Update();
  const Vec3F ahead = Skinned(*figure, "LegL", foot);
  const Vec3F otherBehind = Skinned(*figure, "LegR", otherFoot);
  const Vec3F chestMid = Skinned(*figure, "Torso", chest);
  walk->Play(root, walk->duration * 3 / 4, true, finished);
  root->Update();
  const Vec3F behind = Skinned(*figure, "LegL", foot);
  EXPECT_GT(std::abs(ahead.z - behind.z), 0.3f * c.height) << "the foot swings";
  EXPECT_LT((ahead.z - rest.z) * (otherBehind.z - rest.z), 0.0f) << "the feet swing in turn";
  EXPECT_GT(ahead.y, foot.y) << "a swung foot rises";
  EXPECT_NEAR(chestMid.z, chest.z, 1e-4f);
  EXPECT_FALSE(finished) << "the walk loops";

  for (float t : {0.0f, 0.37f, 0.99f, 3.0f}) {
    idle->Play(root, t, true, finished);
    root->Update();
    const Vec3F still = Skinned(*figure, "LegL", foot);
    EXPECT_NEAR(still.z, rest.z, 1e-4f) << t;
    EXPECT_NEAR(still.y, rest.y, 1e-4f) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, EachWalker,
                         testing::Values(WalkerCase{"Character", 16.0f}, WalkerCase{"Guard", 14.0f}),
                         [](const testing::TestParamInfo<WalkerCase>& info) { return std::string(info.param.name); });

}  // namespace
