/*
 * Paints small scenes through DefaultScenePainter and checks what reached the renderer. The
 * fixture puts one quad mesh, a camera and a scene behind a SceneView, and the tests then switch
 * features on in the view or add lights. A paint leaves its binds, clears and draws in
 * RecordingRenderer's event list, which keeps growing over several paints in one test. Assertions
 * read that list, the painter's own targets and materials, and the target painted to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/Light.h"
#include "engine/scene/ScenePaintLevel.h"
#include "tests/engine/scene/PainterTestSupport.h"

namespace SceneTest {
namespace {

constexpr const char* kEffects[] = {"ShadowDepth.fx", "SSAO.fx", "LightBuffer_DirLight.fx",
                                    "LightBuffer_PointLight.fx", "Blur.fx", "Copy.fx",
                                    "ColorBlurCombine.fx", "Plain.fx"};

class PainterTest : public testing::Test {
 protected:
  void SetUp() override {
    // The paths below are relative, so the working folder has to be settled before anything is
    // written or loaded.
    RenderTest::EnterExeFolder();
    for (const char* effect : kEffects)
      TestSupport::WriteFile(std::string("../Data/Shader/DX11/") + effect, "effect");
    // Init and the paints look these files up on disk. Their content is a placeholder word, so the
    // tests rely on the files being there, not on real shaders or images.
    TestSupport::WriteFile("../Data/Shader/Random.png", "png");
    TestSupport::WriteFile("../Data/Shader/ToonShader.jpg", "jpg");
    plain = std::make_unique<Material>(AssetLocation::MakeEmpty(0));
    plain->SetShaderCodePath("Plain.fx");
    box = AddMesh(Vec3F(0, 0, 0));
    view.SetCamera(MakeViewCamera());
    view.scene = &scene;
    painter.Init();
  }
  MeshObject* AddMesh(Vec3F at) {
    RefPtr<MeshObject> object(new MeshObject(Mesh::CreateQuad()));
    object->materialInstance.AssignMaterial(plain.get());
    // No Update runs on this mesh, so the bound and the matrix are written by hand and have to
    // describe the same place.
    object->worldBound = MakeBound(at, Vec3F(1, 1, 1));
    object->worldMatrix = Translation(at.x, at.y, at.z);
    scene.AddSceneObject(object, false);
    return object.Get();
  }
  // Takes over a newly created light and returns it as a plain pointer, which stays usable because
  // the scene keeps a reference. The position is set before Update so that the world matrix
  // includes it, and the true passed to AddSceneObject has the scene collect the light into its
  // light list.
  template <class T> T* AddLight(T* light, Vec3F at) {
    RefPtr<T> held(light);
    light->transform.position = at;
    light->Update();
    scene.AddSceneObject(held, true);
    return light;
  }
  void PaintAt(int w, int h) {
    const uint8_t background[4] = {10, 20, 30, 255};
    // The target is reused while its width matches, so two sizes painted in one test have to
    // differ in width, as 200x100 and 320x240 do.
    if (!target || int(target->renderTargets[0]->width) != w) target = MakePaintTarget(w, h);
    painter.PaintToTarget(target, background, view, nullptr, 1.0f, Vec2I(w, h));
  }
  // The groups bound, with repeats in a row folded.
  std::vector<RenderTargetGroup*> Bindings() const {
    std::vector<RenderTargetGroup*> out;
    for (const RenderEvent& e : renderer.events)
      if (e.kind == RenderEvent::Bind && (out.empty() || out.back() != e.group)) out.push_back(e.group);
    return out;
  }

  RecordingRenderer renderer;
  // Members are destroyed in reverse order, so the material outlives the scene whose meshes were
  // given a plain pointer to it.
  std::unique_ptr<Material> plain;
  GraphicsScene scene{nullptr};
  SceneView view;
  DefaultScenePainter painter;
  RefPtr<RenderTargetGroup> target;
  MeshObject* box = nullptr;
};

TEST_F(PainterTest, EveryPassBindsItsTargetsInOrder) {
  DirectionalLight* sun = AddLight(new DirectionalLight, Vec3F(0, 10, 0));
  sun->castShadow = true;
  view.Shadow = view.SSAO = view.Glow = true;
  PaintAt(200, 100);
  ASSERT_NE(sun->m_spShadowMap, nullptr);
  RenderTargetGroup* p = target.Get();
  RenderTargetGroup* a = painter.glowA.Get();
  RenderTargetGroup* b = painter.glowB.Get();
  // The shadow pass leaves the paint target and returns to it before the G-buffer is filled.
  // Occlusion goes from A to B and back to A, then come the light buffer, the scene colour and the
  // first glow target.
  std::vector<RenderTargetGroup*> want = {
      p, sun->m_spShadowMap->renderTargetGroup.Get(), p, painter.gBuffer.Get(),
      painter.ssaoA.Get(), painter.ssaoB.Get(), painter.ssaoA.Get(), painter.lightBuffer.Get(),
      painter.sceneTargets.Get(), a};
  // Four round trips through B end on A, so the finished glow is in A, the texture the combine
  // material is expected to read. An odd number of blur passes would leave it in B.
  for (int i = 0; i < 4; ++i) want.insert(want.end(), {b, a});
  want.push_back(p);
  EXPECT_EQ(Bindings(), want);
  EXPECT_EQ(renderer.GetDefaultRenderTargetGroup().Get(), nullptr);

  // The box is drawn into the shadow map, the G-buffer and the scene colour.
  auto hasBox = [&](const RenderTargetGroup* g) {
    for (const RenderEvent& e : renderer.DrawsInto(g))
      if (std::count(e.objects.begin(), e.objects.end(), box)) return true;
    return false;
  };
  EXPECT_TRUE(hasBox(sun->m_spShadowMap->renderTargetGroup.Get()));
  EXPECT_TRUE(hasBox(painter.gBuffer.Get()));
  EXPECT_TRUE(hasBox(painter.sceneTargets.Get()));
  // This loop and the next would pass on an empty list; the hasBox checks above guarantee that
  // both groups received draws.
  for (const RenderEvent& e : renderer.DrawsInto(painter.gBuffer.Get()))
    EXPECT_EQ(e.env.renderFlags, 48u | MaterialGlobalEnvironment::Flag::GBuffer);
  for (const RenderEvent& e : renderer.DrawsInto(sun->m_spShadowMap->renderTargetGroup.Get())) {
    // Shadow draws carry the 48 seen in the other passes plus the lowest bit. They also replace
    // the mesh's own material and use the shadow map's camera instead of the view's.
    EXPECT_EQ(e.env.renderFlags, 49u);
    EXPECT_EQ(e.material, painter.shadowDepthMaterial);
    EXPECT_EQ(e.env.camera, sun->m_spShadowMap->shadowCamera.Get());
  }
  // The scene's colour target is cleared to the background, its glow target to zero.
  std::vector<std::pair<uint32_t, uint32_t>> targetClears;
  for (const RenderEvent& e : renderer.events)
    if (e.kind == RenderEvent::ClearTarget) targetClears.push_back({e.index, e.color});
  // Colours are packed with alpha in the top byte, then red, green and blue: the background 10,
  // 20, 30, 255 from PaintAt becomes 0xFF0A141E.
  EXPECT_EQ(targetClears, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0xFF0A141E}, {1, 0}}));
  // The combine draw lands on the paint target, at its own size, with glow A as input.
  const std::vector<RenderEvent> last = renderer.DrawsInto(p);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back().material, painter.combineMaterial);
  MaterialParam glow;
  ASSERT_TRUE(painter.combineMaterial->params.FindByName("SourceBlurTexture", &glow));
  EXPECT_EQ(glow.texture.Get(), painter.glowA->renderTargets[0].Get());
}

TEST_F(PainterTest, TargetsHaveTheirSizesFormatsAndDepth) {
  view.SSAO = view.Glow = true;
  PaintAt(201, 101);
  struct Case { RefPtr<RenderTargetGroup> group; size_t count; uint32_t w, h; bool depth; };
  // Odd sizes show that division rounds down: occlusion works at half size, 201 / 2 = 100 and 101
  // / 2 = 50, and glow at an eighth, 201 / 8 = 25 and 101 / 8 = 12.
  const Case cases[] = {{painter.gBuffer, 2, 201, 101, true},   {painter.sceneTargets, 2, 201, 101, true},
                        {painter.lightBuffer, 1, 201, 101, false}, {painter.ssaoA, 1, 100, 50, false},
                        {painter.ssaoB, 1, 100, 50, false},     {painter.glowA, 1, 25, 12, false},
                        {painter.glowB, 1, 25, 12, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(c.group);
    ASSERT_EQ(c.group->renderTargets.size(), c.count);
    for (const RefPtr<Texture>& t : c.group->renderTargets) {
      EXPECT_EQ(t->width, c.w);
      EXPECT_EQ(t->height, c.h);
      EXPECT_EQ(t->format, uint32_t(TextureFormat::R16G16B16A16F));
    }
    EXPECT_EQ(c.group->useDepthStencil, c.depth);
    EXPECT_EQ(c.group->depthStencilSupplied, c.depth);
    // The G-buffer and the scene targets share the paint target's depth buffer rather than having
    // their own, so depth written in one pass still holds in the next. The other groups have none.
    EXPECT_EQ(c.group->GetDepthStencil().Get(), c.depth ? target->GetDepthStencil().Get() : nullptr);
  }
}

TEST_F(PainterTest, TargetsAreKeptAtOneSizeAndRemadeOnResize) {
  view.SSAO = view.Glow = true;
  PaintAt(200, 100);
  const std::vector<RenderTargetGroup*> first = {painter.gBuffer.Get(), painter.lightBuffer.Get(),
                                                 painter.sceneTargets.Get(), painter.ssaoA.Get(),
                                                 painter.glowA.Get()};
  const std::vector<Material*> materials = {painter.ssaoMaterial, painter.dirLightMaterial,
                                            painter.blurMaterial, painter.copyMaterial,
                                            painter.combineMaterial, painter.shadowDepthMaterial};
  MeshObject* quad = painter.screenQuad.Get();
  // Without this check the comparison after the resize could pass by matching null with null.
  for (Material* m : materials) ASSERT_NE(m, nullptr);
  PaintAt(200, 100);
  EXPECT_EQ((std::vector<RenderTargetGroup*>{painter.gBuffer.Get(), painter.lightBuffer.Get(),
                                              painter.sceneTargets.Get(), painter.ssaoA.Get(),
                                              painter.glowA.Get()}),
            first);
  PaintAt(320, 240);
  const std::vector<RenderTargetGroup*> resized = {painter.gBuffer.Get(), painter.lightBuffer.Get(),
                                                   painter.sceneTargets.Get(), painter.ssaoA.Get(),
                                                   painter.glowA.Get()};
  for (size_t i = 0; i < first.size(); ++i) EXPECT_NE(resized[i], first[i]) << i;
  EXPECT_EQ(painter.gBuffer->renderTargets[0]->width, 320u);
  EXPECT_EQ(painter.sceneTargets->GetDepthStencil().Get(), target->GetDepthStencil().Get());
  // Materials and the screen quad do not depend on the size, so a resize has to leave the same
  // objects in place while the targets are replaced.
  EXPECT_EQ((std::vector<Material*>{painter.ssaoMaterial, painter.dirLightMaterial, painter.blurMaterial,
                                    painter.copyMaterial, painter.combineMaterial,
                                    painter.shadowDepthMaterial}),
            materials);
  EXPECT_EQ(painter.screenQuad.Get(), quad);
}

TEST_F(PainterTest, SceneTargetsFollowANewPaintTargetOfTheSameSize) {
  view.Glow = true;
  PaintAt(200, 100);
  // PaintAt would keep the old target at an unchanged width, so the new one is made and painted
  // directly. The depth buffer is borrowed from the paint target, which means that an equal size
  // is not reason enough to keep the old link.
  target = MakePaintTarget(200, 100);
  const uint8_t background[4] = {0, 0, 0, 0};
  painter.PaintToTarget(target, background, view, nullptr, 1.0f, Vec2I(200, 100));
  EXPECT_EQ(painter.sceneTargets->GetDepthStencil().Get(), target->GetDepthStencil().Get());
}

TEST_F(PainterTest, WithoutSSAOAndGlowTheSceneGoesStraightToThePaintTarget) {
  PaintAt(200, 100);
  // Targets and materials for occlusion and glow are made on demand, so with both switched off
  // they have to stay null after a paint.
  EXPECT_FALSE(painter.ssaoA || painter.ssaoB || painter.glowA || painter.glowB);
  EXPECT_EQ(painter.ssaoMaterial, nullptr);
  for (const RenderEvent& e : renderer.events) EXPECT_EQ(e.env.ssaoTexture, nullptr);
  bool boxInPaint = false;
  for (const RenderEvent& e : renderer.DrawsInto(target.Get()))
    boxInPaint |= std::count(e.objects.begin(), e.objects.end(), box) > 0;
  EXPECT_TRUE(boxInPaint);
  EXPECT_TRUE(renderer.DrawsInto(painter.sceneTargets.Get()).empty());
}

TEST_F(PainterTest, MissingRandomTextureSkipsOcclusionUntilItAppears) {
  // The fixture wrote the file and ran Init already. Removing it now still has an effect because
  // the texture is first needed by a paint with SSAO on.
  std::filesystem::remove("../Data/Shader/Random.png");
  view.SSAO = true;
  PaintAt(200, 100);
  EXPECT_EQ(painter.ssaoMaterial, nullptr);
  EXPECT_FALSE(painter.ssaoA);
  for (const RenderEvent& e : renderer.events) EXPECT_EQ(e.env.ssaoTexture, nullptr);
  TestSupport::WriteFile("../Data/Shader/Random.png", "png");
  // The second paint finds the file without another Init, so a failed load must not be remembered
  // as final.
  PaintAt(200, 100);
  ASSERT_NE(painter.ssaoMaterial, nullptr);
  MaterialParam random;
  ASSERT_TRUE(painter.ssaoMaterial->params.FindByName("RandomTexture", &random));
  EXPECT_EQ(random.texture.Get(), painter.randomTexture.Get());
}

TEST_F(PainterTest, LightBufferDrawsDirectionalAndPointLightsOnly) {
  DirectionalLight* sun = AddLight(new DirectionalLight, Vec3F(0, 10, 0));
  sun->useToonShader = true;
  PointLight* lamp = AddLight(new PointLight, Vec3F(1, 2, 3));
  lamp->radius = 2.0f;
  AddLight(new SpotLight, Vec3F(0, 1, 0));
  AddLight(new AmbientLight, Vec3F(0, 1, 0));
  plain->flags |= Material::kLightEnable;
  PaintAt(200, 100);
  // All four lights are in the view, so the two draws expected below come from the painter's
  // choice by light type and not from culling.
  ASSERT_EQ(view.Lights.size(), 4u);
  const std::vector<RenderEvent> draws = renderer.DrawsInto(painter.lightBuffer.Get());
  ASSERT_EQ(draws.size(), 2u);
  using Flag = MaterialGlobalEnvironment::Flag;
  // A directional light covers the whole screen, so it is drawn as a quad under the quad camera's
  // projection. The toon flag comes from the light itself.
  EXPECT_EQ(draws[0].object, painter.screenQuad.Get());
  EXPECT_EQ(draws[0].material, painter.dirLightMaterial);
  EXPECT_EQ(draws[0].env.light, static_cast<RenderLight*>(sun));
  EXPECT_EQ(draws[0].env.renderFlags, 48u | Flag::Toon);
  ExpectMatNear(draws[0].projection, painter.quadCamera->projection);
  EXPECT_EQ(draws[1].object, painter.lightVolume.Get());
  EXPECT_EQ(draws[1].material, painter.pointLightMaterial);
  EXPECT_EQ(draws[1].env.renderFlags, 48u | Flag::PointLightVolume);
  ExpectMatNear(draws[1].view, view.GetCamera()->view);
  // The volume is scaled by the radius first and then moved to the light: its point (1, 0, 0) goes
  // to (2, 0, 0) and ends at (3, 2, 3). In the other order the position would be doubled too.
  ExpectMatNear(painter.lightVolume->worldMatrix, Mul(Scaling(2, 2, 2), Translation(1, 2, 3)));
  MaterialParam toon;
  ASSERT_TRUE(painter.dirLightMaterial->params.FindByName("ToonTexture", &toon));
  EXPECT_EQ(toon.texture.Get(), painter.toonTexture.Get());
  // The lit pass reads the light buffer.
  bool litReadsBuffer = false;
  for (const RenderEvent& e : renderer.DrawsInto(target.Get()))
    if (std::count(e.objects.begin(), e.objects.end(), box))
      litReadsBuffer = e.env.lightTexture == painter.lightBuffer->renderTargets[0].Get();
  EXPECT_TRUE(litReadsBuffer);
}

TEST_F(PainterTest, PaintTargetWithoutColourTargetDrawsNothing) {
  // A group other than null is installed as the default, so that leaving it alone can be told
  // apart from resetting it. The events are cleared afterwards, which leaves only what the paint
  // itself records.
  RefPtr<RenderTargetGroup> previous(new RenderTargetGroup(0));
  renderer.SetDefaultRenderTargetGroup(previous);
  renderer.events.clear();
  RefPtr<RenderTargetGroup> empty(new RenderTargetGroup(0));
  const uint8_t background[4] = {};
  painter.PaintToTarget(empty, background, view, nullptr, 1.0f, Vec2I(200, 100));
  EXPECT_TRUE(renderer.events.empty());
  EXPECT_EQ(renderer.GetDefaultRenderTargetGroup().Get(), previous.Get());
}

TEST_F(PainterTest, CollisionOutlinesFollowTheirShapes) {
  // Registered before the SetCollisionShape calls, which have to produce the shapes that are
  // checked for null below.
  RegisterPhysicsShapeFactory();
  view.ShowCollision = true;
  box->SetCollisionShape(PhysicsShape::Type::OBB, 0);
  PhysicsShape* obb = box->GetCollisionShape();
  ASSERT_NE(obb, nullptr);
  obb->m_LocalBound = MakeBound(Vec3F(0, 1, 0), Vec3F(1, 2, 3));
  obb->m_WorldMatrix = Mul(RotationY(0.5f), Translation(4, 0, 0));
  MeshObject* second = AddMesh(Vec3F(2, 0, 0));
  second->SetCollisionShape(PhysicsShape::Type::AABB, 0);
  PhysicsShape* aabb = second->GetCollisionShape();
  ASSERT_NE(aabb, nullptr);
  aabb->m_WorldBound = MakeBound(Vec3F(2, 0, 0), Vec3F(0.5f, 1, 1.5f));
  PaintAt(200, 100);
  ASSERT_EQ(view.Collision.size(), 2u);
  std::vector<Mat4F> outlines;
  for (const RenderEvent& e : renderer.events)
    if (e.kind == RenderEvent::Draw && e.object == painter.boxOutline.Get()) {
      outlines.push_back(e.world);
      // Outlines are drawn without a camera in their environment and go to the paint target, not
      // to one of the intermediate groups.
      EXPECT_EQ(e.env.camera, nullptr);
      EXPECT_EQ(e.group, target.Get());
    }
  ASSERT_EQ(outlines.size(), 2u);
  // The OBB outline turns with its shape; the AABB's stays axis-aligned.
  ExpectMatNear(outlines[0], Mul(Mul(Scaling(2, 4, 6), Translation(0, 1, 0)), obb->m_WorldMatrix));
  // An AABB takes size and centre straight from its world bound: half extents (0.5, 1, 1.5) give
  // (1, 2, 3) at (2, 0, 0).
  ExpectMatNear(outlines[1], Mul(Scaling(1, 2, 3), Translation(2, 0, 0)));
}

TEST_F(PainterTest, PaintSimpleDrawsTheVisibleListWithoutClearing) {
  GraphicsScene helpers{nullptr};
  RefPtr<MeshObject> grid(new MeshObject(Mesh::CreateQuad()));
  grid->materialInstance.AssignMaterial(plain.get());
  grid->worldBound = MakeBound(Vec3F(0, 0, 5), Vec3F(1, 1, 1));
  helpers.AddSceneObject(grid, false);
  target = MakePaintTarget(80, 60);
  const uint8_t background[4] = {1, 2, 3, 4};
  // The scene passed in replaces the one set on the view: the fixture's box is in view.scene, yet
  // only the grid ends up in view.Visible and in the draws.
  painter.PaintSimple(background, Vec2I(80, 60), view, &helpers, target, 1.0f);
  EXPECT_EQ(view.Visible, std::vector<MeshObject*>{grid.Get()});
  std::vector<uint32_t> clears;
  for (const RenderEvent& e : renderer.events)
    if (e.kind == RenderEvent::Clear) clears.push_back(e.flags);
  // A clear is still issued, exactly once, but with no flags, so what the target held before
  // remains.
  EXPECT_EQ(clears, std::vector<uint32_t>{0u});
  const std::vector<RenderEvent> draws = renderer.DrawsInto(target.Get());
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].objects, std::vector<RenderMeshObject*>{grid.Get()});
  EXPECT_EQ(draws[0].env.renderFlags, 48u);
  EXPECT_EQ(draws[0].env.camera, view.GetCamera().Get());
  EXPECT_EQ(renderer.viewportWidth, 80);
  // This path makes no G-buffer; it draws straight into the given target.
  EXPECT_EQ(painter.gBuffer.Get(), nullptr);
}

// A level without a lighting config: the times still reach the draws.
class NoLightingLevel : public ScenePaintLevel {
 public:
  float GetTotalTime() const override { return 12.0f; }
  float GetFrameTime() const override { return 0.25f; }
  LightingConfig* GetLightingConfig() const override { return nullptr; }
  // The getters that return false leave their argument unwritten, so the painter has to go by the
  // result.
  bool GetAmbient(Vec3F&) const override { return false; }
  bool GetSkyBox(SkyBoxSettings&) const override { return false; }
  bool GetOcean(OceanSettings&) const override { return false; }
  void DrawTeleportClones() override { ++teleportDraws; }
  int teleportDraws = 0;
};

TEST_F(PainterTest, MissingLightingConfigIsReportedAndLeavesAmbientBlack) {
  // Logging has to start before the paint, since the reports are made while it runs.
  RenderTest::StartLog();
  NoLightingLevel level;
  const uint8_t background[4] = {};
  target = MakePaintTarget(40, 40);
  painter.PaintToTarget(target, background, view, &level, 1.0f, Vec2I(40, 40));
  const std::string log = RenderTest::LogText();
  // The log text is matched literally, including the name and number in brackets, so a change to
  // those in the painter's checks has to be repeated here. There are three separate reports
  // because painting continues after each one.
  EXPECT_NE(log.find("pLightingConfig [DefaultScenePainter,77]"), std::string::npos) << log;
  EXPECT_NE(log.find("pLightingConfig [DefaultScenePainter,132]"), std::string::npos);
  EXPECT_NE(log.find("pLightingConfig [DefaultScenePainter,1075]"), std::string::npos);
  // Being called once, and the box being drawn below, shows that the missing config does not cut
  // the paint short.
  EXPECT_EQ(level.teleportDraws, 1);
  bool sawBox = false;
  for (const RenderEvent& e : renderer.DrawsInto(target.Get()))
    if (std::count(e.objects.begin(), e.objects.end(), box)) {
      sawBox = true;
      EXPECT_FLOAT_EQ(e.env.worldTime, 12.0f);
      EXPECT_FLOAT_EQ(e.env.timeStep, 0.25f);
      EXPECT_EQ(e.env.ambient[0] + e.env.ambient[1] + e.env.ambient[2], 0.0f);
    }
  EXPECT_TRUE(sawBox);
}

// Particle managers carry no mesh: each goes to Renderer::Draw, which hands it to
// the back end's particle drawing; without a level none is drawn.
TEST_F(PainterTest, ParticleManagersReachTheRendererOneByOneWithTheLevelsClock) {
  RefPtr<TopSceneNode> holder(new TopSceneNode);
  RefPtr<ParticleManager> fire(new ParticleManager);
  holder->AddChild(RefPtr<SceneObject>(fire.Get()));
  holder->Update();
  scene.AddSceneObject(RefPtr<SceneObject>(holder.Get()), false);
  // Searches the whole event list, whatever the target, so a draw that went to the wrong group is
  // also counted.
  auto drawsOfFire = [&] {
    std::vector<RenderEvent> out;
    for (const RenderEvent& e : renderer.events)
      if (e.kind == RenderEvent::Draw && e.object == fire.Get()) out.push_back(e);
    return out;
  };
  // Besides being the case without a level, this call makes the 40x40 target that the direct call
  // below reuses.
  PaintAt(40, 40);
  EXPECT_TRUE(drawsOfFire().empty());
  NoLightingLevel level;
  const uint8_t background[4] = {};
  painter.PaintToTarget(target, background, view, &level, 1.0f, Vec2I(40, 40));
  const std::vector<RenderEvent> draws = drawsOfFire();
  // The events of both paints are still in the list, so a count of one belongs to the second paint
  // alone.
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_FLOAT_EQ(draws[0].env.worldTime, 12.0f);
  EXPECT_FLOAT_EQ(draws[0].env.timeStep, 0.25f);
  EXPECT_EQ(draws[0].group, target.Get());
}

}  // namespace
}  // namespace SceneTest
