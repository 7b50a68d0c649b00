/*
 * Drives the painter's shadow depth pass with a recording renderer and inspects the events it
 * leaves. Run culls the view first and then renders the shadow depth, after which the tests look
 * at the light's shadow map, the batches drawn and the restored render target. The pass creates,
 * replaces or deletes the map on the light itself, so a test reads the map pointer again after
 * each Run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/Light.h"
#include "tests/engine/scene/PainterTestSupport.h"

namespace SceneTest {
namespace {

class ShadowPassTest : public testing::Test {
 protected:
  void SetUp() override {
    RenderTest::EnterExeFolder();
    // The effect files must exist before a pass asks for them. Their content is only a placeholder
    // text.
    TestSupport::WriteFile("../Data/Shader/DX11/ShadowDepth.fx", "effect");
    TestSupport::WriteFile("../Data/Shader/DX11/Plain.fx", "effect");
    plain = std::make_unique<Material>(AssetLocation::MakeEmpty(0));
    plain->SetShaderCodePath("Plain.fx");
    view.SetCamera(MakeViewCamera());
    view.Shadow = true;
    // The scene takes the owning reference a few lines below; this raw pointer stays valid as long
    // as the scene keeps the light.
    sun = new DirectionalLight;
    sun->castShadow = true;
    sun->Update();
    scene.AddSceneObject(RefPtr<SceneObject>(sun), true);
    renderer.SetRenderTargetGroup(MakePaintTarget(64, 32));
    renderer.SetViewportSize(Vec2I(64, 32));
  }
  MeshObject* AddMesh(Vec3F at, Vec3F half) {
    RefPtr<MeshObject> object(new MeshObject(Mesh::CreateQuad()));
    object->materialInstance.AssignMaterial(plain.get());
    object->worldBound = MakeBound(at, half);
    object->worldMatrix = Translation(at.x, at.y, at.z);
    scene.AddSceneObject(object, false);
    return object.Get();
  }
  // The cull comes first because it fills the lists the painter works from. Events are cleared
  // after it, so what remains was recorded by the shadow pass alone, and the first event can be
  // checked by index.
  void Run() {
    Culler culler;
    view.Cull(culler, &scene);
    renderer.events.clear();
    painter.RenderShadowDepth(view, &scene);
  }
  // Joins the objects of all batches in drawing order. An object drawn in two batches appears
  // twice.
  std::vector<RenderMeshObject*> Casters() const {
    std::vector<RenderMeshObject*> out;
    for (const RenderEvent& e : renderer.events)
      if (e.kind == RenderEvent::Batch) out.insert(out.end(), e.objects.begin(), e.objects.end());
    return out;
  }

  RecordingRenderer renderer;
  // Declared before the scene, and so destroyed after it, because the scene's meshes refer to this
  // material.
  std::unique_ptr<Material> plain;
  GraphicsScene scene{nullptr};
  SceneView view;
  DefaultScenePainter painter;
  DirectionalLight* sun = nullptr;
};

TEST_F(ShadowPassTest, MapIsClearedDrawnAndTheOldTargetRestored) {
  MeshObject* caster = AddMesh(Vec3F(0, 0, 0), Vec3F(1, 1, 1));
  RefPtr<RenderTargetGroup> before = renderer.GetCurrentRenderTargetGroup();
  Run();
  ASSERT_NE(sun->m_spShadowMap, nullptr);
  ShadowMap* map = sun->m_spShadowMap;
  EXPECT_EQ(map->width, 1024u);
  // The back end makes the map's own depth-stencil: none is supplied.
  EXPECT_TRUE(map->renderTargetGroup->useDepthStencil);
  EXPECT_FALSE(map->renderTargetGroup->depthStencilSupplied);
  ASSERT_GE(renderer.events.size(), 4u);
  EXPECT_EQ(renderer.events[0].kind, RenderEvent::Bind);
  EXPECT_EQ(renderer.events[0].group, map->renderTargetGroup.Get());
  EXPECT_EQ(renderer.events[1].kind, RenderEvent::Clear);
  EXPECT_EQ(renderer.events[1].flags, uint32_t(Renderer::kClearColor | Renderer::kClearDepth));
  EXPECT_EQ(Casters(), std::vector<RenderMeshObject*>{caster});
  for (const RenderEvent& e : renderer.events)
    if (e.kind == RenderEvent::Batch) {
      EXPECT_EQ(e.env.renderFlags, 49u);
      ExpectMatNear(e.view, map->shadowCamera->view);
    }
  // The pass draws into a 1024-wide map, so both the target and the 64 by 32 viewport have to be
  // put back for whatever is painted next.
  EXPECT_EQ(renderer.GetCurrentRenderTargetGroup().Get(), before.Get());
  EXPECT_EQ(renderer.viewportWidth, 64);
  EXPECT_EQ(renderer.viewportHeight, 32);
  // The caster keeps its own material after the override.
  EXPECT_EQ(caster->materialInstance.GetMaterial(), plain.get());
}

// Either switch, the view's or the light's own, makes the next pass delete the map, and switching
// shadows on again builds a new one.
TEST_F(ShadowPassTest, ShadowsOffDeleteTheMap) {
  Run();
  ASSERT_NE(sun->m_spShadowMap, nullptr);
  view.Shadow = false;
  Run();
  EXPECT_EQ(sun->m_spShadowMap, nullptr);
  view.Shadow = true;
  Run();
  ASSERT_NE(sun->m_spShadowMap, nullptr);
  sun->castShadow = false;
  Run();
  EXPECT_EQ(sun->m_spShadowMap, nullptr);
  EXPECT_TRUE(Casters().empty());
}

TEST_F(ShadowPassTest, ResolutionChangeMakesANewMap) {
  Run();
  // The pass compares the light's size with its map, so the change takes effect at the next Run
  // and the viewport follows it.
  sun->shadowMapWidth = sun->shadowMapHeight = 512;
  Run();
  ASSERT_NE(sun->m_spShadowMap, nullptr);
  EXPECT_EQ(sun->m_spShadowMap->renderTargetTexture->width, 512u);
  EXPECT_EQ(sun->m_spShadowMap->renderTargetTexture->height, 512u);
  bool viewportSet = false;
  for (const RenderEvent& e : renderer.events)
    viewportSet |= e.kind == RenderEvent::Viewport && e.size.x == 512 && e.size.y == 512;
  EXPECT_TRUE(viewportSet);
}

TEST_F(ShadowPassTest, FitCameraCoversTheCasterSphere) {
  // A light turned to look straight down: its third column is (0, -1, 0).
  Mat4F down = Mat4F::Identity();
  down.m[1][1] = 0;
  down.m[1][2] = -1;
  down.m[2][1] = 1;
  down.m[2][2] = 0;
  sun->worldMatrix = down;
  ShadowMap map(256, 256);
  map.Init();
  // The half extents (3, 4, 0) give a sphere of radius 5. Adding a margin of 10 gives a half width
  // of 15, hence the 30 by 30 box. The camera stands 25 units back from the centre against the
  // light, at y = 5 + 25 = 30, so depth runs from 25 - 15 = 10 to 25 + 15 = 40. For an empty bound
  // the radius is 0 and the width 2 * 10 = 20.
  map.FitCamera(MakeBound(Vec3F(0, 5, 0), Vec3F(3, 4, 0)), *sun);
  const CameraParams& p = map.shadowCamera->params;
  EXPECT_EQ(p.orthographic, 1);
  EXPECT_FLOAT_EQ(p.nearPlane, 10.0f);
  EXPECT_FLOAT_EQ(p.farPlane, 40.0f);
  EXPECT_FLOAT_EQ(p.orthoWidth, 30.0f);
  EXPECT_FLOAT_EQ(p.orthoHeight, 30.0f);
  ExpectVecNear(map.shadowCamera->GetWorldPosition(), Vec3F(0, 30, 0));
  // An empty bound still gives the 10-unit box.
  map.FitCamera(AABBSphereBound(), *sun);
  EXPECT_FLOAT_EQ(map.shadowCamera->params.orthoWidth, 20.0f);
}

TEST_F(ShadowPassTest, OnlyCastersWhoseShadowReachesTheViewAreDrawn) {
  // The sun shines along +x; the view sees x and y within its frustum near z = 0.
  Mat4F along = Mat4F::Identity();
  along.m[0][0] = 0; along.m[0][2] = 1;
  along.m[2][0] = -1; along.m[2][2] = 0;
  sun->transform.local = along;
  sun->worldMatrix = along;
  // Both casters are far outside the view at x = -300. Light along +x carries the first one's
  // shadow through the origin, while the second one's stays at z = 500 and misses the view.
  MeshObject* upwind = AddMesh(Vec3F(-300, 0, 0), Vec3F(1, 1, 1));
  MeshObject* aside = AddMesh(Vec3F(-300, 0, 500), Vec3F(1, 1, 1));
  Run();
  const std::vector<RenderMeshObject*> casters = Casters();
  EXPECT_TRUE(std::count(casters.begin(), casters.end(), upwind));
  EXPECT_FALSE(std::count(casters.begin(), casters.end(), aside));
}

}  // namespace
}  // namespace SceneTest
