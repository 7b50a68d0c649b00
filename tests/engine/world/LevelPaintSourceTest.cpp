/*
 * Checks what LevelPaintSource hands to the painter. The first test loads a level, changes its
 * lighting, sky and ocean components directly, reads them back through the source and then lets
 * DrawOcean create a renderer. The second builds the source on a null level, where each getter has
 * to report that nothing is there.
 */
#include "engine/scene/SkyOceanDrawing.h"
#include "engine/world/LevelPaintSource.h"
#include "engine/world/SettingsComponents.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace WorldTest {
namespace {

using Kind = LevelComponent::Type;

class LevelPaintSourceTest : public WorldFixture {};

TEST_F(LevelPaintSourceTest, HandsThePainterTheLevelsSettingsAndStateSlots) {
  WriteBytes("sea.lvl", LevelFile({}, SettingsValues()));
  Level level(MakeGuid(1), "sea");
  ASSERT_TRUE(level.Load("sea.lvl"));
  auto* lighting = dynamic_cast<LightingConfig*>(level.GetComponent(Kind::LightingConfig));
  auto* sky = dynamic_cast<SkyBox*>(level.GetComponent(Kind::SkyBox));
  auto* ocean = dynamic_cast<OceanComp*>(level.GetComponent(Kind::OceanComp));
  // The pointers are dereferenced from here on, so a missing component has to stop the test.
  ASSERT_TRUE(lighting && sky && ocean);
  lighting->color = Vec3F(0.5f, 1.0f, 0.25f);
  lighting->dimmer = 0.5f;
  sky->texture.index = 4;
  sky->translation = Vec3F(1, 2, 3);
  ocean->Enable = true;
  ocean->Position = -2.0f;
  ocean->WaveHeight = 0.5f;
  ocean->PatchDist = 8.0f;

  LevelPaintSource source(&level);
  EXPECT_EQ(source.GetLightingConfig(), lighting);
  Vec3F ambient;
  ASSERT_TRUE(source.GetAmbient(ambient));
  // Ambient is the colour scaled by the dimmer: 0.5 * 0.5 = 0.25, 1.0 * 0.5 = 0.5 and 0.25 * 0.5 =
  // 0.125.
  EXPECT_FLOAT_EQ(ambient.x, 0.25f);
  EXPECT_FLOAT_EQ(ambient.y, 0.5f);
  EXPECT_FLOAT_EQ(ambient.z, 0.125f);
  SkyBoxSettings skySettings;
  ASSERT_TRUE(source.GetSkyBox(skySettings));
  EXPECT_EQ(skySettings.texture, sky->texture);
  EXPECT_FLOAT_EQ(skySettings.translation.z, 3.0f);
  // The settings carry the address of the component's own slot, not a copy, so state stored while
  // drawing stays with the component.
  EXPECT_EQ(skySettings.drawing, &sky->drawingObject);
  OceanSettings oceanSettings;
  ASSERT_TRUE(source.GetOcean(oceanSettings));
  EXPECT_TRUE(oceanSettings.enable);
  EXPECT_FLOAT_EQ(oceanSettings.position, -2.0f);
  EXPECT_FLOAT_EQ(oceanSettings.waveHeight, 0.5f);
  EXPECT_FLOAT_EQ(oceanSettings.patchDist, 8.0f);
  EXPECT_EQ(oceanSettings.renderer, &ocean->renderer);

  // The ocean's renderer lands in its component, which deletes it with itself.
  MaterialGlobalEnvironment environment;
  DrawOcean(oceanSettings, nullptr, environment, nullptr);
  EXPECT_NE(dynamic_cast<OceanRenderer*>(ocean->renderer), nullptr);
}

TEST_F(LevelPaintSourceTest, WithoutALevelNothingIsThere) {
  LevelPaintSource source(nullptr);
  Vec3F ambient;
  SkyBoxSettings sky;
  OceanSettings ocean;
  // The pointer getter answers null and the filling getters answer false, so callers must test the
  // result before they read the output.
  EXPECT_EQ(source.GetLightingConfig(), nullptr);
  EXPECT_FALSE(source.GetAmbient(ambient));
  EXPECT_FALSE(source.GetSkyBox(sky));
  EXPECT_FALSE(source.GetOcean(ocean));
  EXPECT_FLOAT_EQ(source.GetTotalTime(), 0.0f);
}

}  // namespace
}  // namespace WorldTest
