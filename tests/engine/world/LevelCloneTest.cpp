/*
 * Writes a settings file, loads it into a level, clones that level under a second GUID and
 * compares the copy's components with the values written. A second test hands CopyTo a component
 * of another kind, then null, and looks for the report in the log. WorldFixture supplies the file,
 * log and scene helpers that both tests lean on.
 */
#include "engine/world/SettingsComponents.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace WorldTest {
namespace {

using Kind = LevelComponent::Type;

class LevelCloneTest : public WorldFixture {};

template <class T>
T* Component(const Level& level, uint32_t kind) {
  // The cast gives null when the component stored under this kind is not a T; callers dereference
  // the result unchecked.
  return dynamic_cast<T*>(level.GetComponent(kind));
}

TEST_F(LevelCloneTest, CloneCopiesTheSettingsUnderTheNewGuid) {
  SettingsValues v;
  v.script = std::string("boss");
  v.color[2] = 0.125f;
  v.dimmer = 0.9f;
  v.skyGuid = MakeGuid(77);
  v.skyIndex = 2;
  v.translation[0] = 5.0f;
  v.oceanEnable = 1;
  v.ocean[0] = 1.5f;
  v.ocean[1] = 3.0f;
  v.ocean[2] = 4.0f;
  WriteBytes("src.lvl", LevelFile({}, v));
  Level source(MakeGuid(1), "source");
  ASSERT_TRUE(source.Load("src.lvl"));

  std::unique_ptr<Level> copy(source.Clone(MakeGuid(2)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetGuid(), MakeGuid(2));
  EXPECT_EQ(copy->GetName(), "source");
  EXPECT_EQ(copy->GetPath(), "src.lvl");
  EXPECT_FALSE(copy->IsFrozen());
  EXPECT_FALSE(copy->IsPaused());
  // A component still pointing at the source would dangle once the source is deleted, so all
  // eleven kinds are checked.
  for (uint32_t kind = 0; kind < 11; ++kind) EXPECT_EQ(copy->GetComponent(kind)->GetLevel(), copy.get());
  EXPECT_EQ(Component<LevelSetting>(*copy, Kind::LevelSetting)->scriptName, "boss");
  EXPECT_FLOAT_EQ(Component<LightingConfig>(*copy, Kind::LightingConfig)->color.z, 0.125f);
  EXPECT_FLOAT_EQ(Component<LightingConfig>(*copy, Kind::LightingConfig)->dimmer, 0.9f);
  EXPECT_EQ(Component<SkyBox>(*copy, Kind::SkyBox)->texture,
            Component<SkyBox>(source, Kind::SkyBox)->texture);
  EXPECT_FLOAT_EQ(Component<SkyBox>(*copy, Kind::SkyBox)->translation.x, 5.0f);
  auto* ocean = Component<OceanComp>(*copy, Kind::OceanComp);
  EXPECT_TRUE(ocean->Enable);
  EXPECT_FLOAT_EQ(ocean->Position, 1.5f);
  EXPECT_FLOAT_EQ(ocean->WaveHeight, 3.0f);
  EXPECT_FLOAT_EQ(ocean->PatchDist, 4.0f);
  EXPECT_EQ(LevelScenes().size(), 2u);
}

TEST_F(LevelCloneTest, CopyToAnotherKindReportsAndCopiesNothing) {
  StartLog();
  Level level(MakeGuid(1), "a");
  LevelSetting setting(&level);
  setting.scriptName = std::string("s");
  LightingConfig lighting(&level);
  // CopyTo returns true even when it refuses, so only the log and the untouched dimmer show that
  // nothing was copied.
  EXPECT_TRUE(setting.CopyTo(&lighting));
  EXPECT_TRUE(setting.CopyTo(nullptr));
  EXPECT_FLOAT_EQ(lighting.dimmer, 0.5f);
  const std::string log = LogText();
  EXPECT_NE(log.find("pDest->GetType() == GetType()"), std::string::npos) << log;
  EXPECT_NE(log.find("pDest"), std::string::npos);
}

}  // namespace
}  // namespace WorldTest
