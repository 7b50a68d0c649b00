/*
 * Paints frames into a recording renderer and checks what the sky box and the ocean put into them;
 * the ocean's grid and projector are checked against numbers worked out by hand. FakeLevel gives
 * the painter its settings together with the addresses of two slots, and painting creates the
 * drawing objects in those slots and finds them there again in later frames. A test therefore
 * paints once, casts the slot to its drawing type, changes the settings and paints again. The grid
 * and projector tests make an OceanRenderer of their own and need no frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/ScenePaintLevel.h"
#include "engine/scene/SkyOceanDrawing.h"
#include "tests/engine/scene/PainterTestSupport.h"

namespace SceneTest {
namespace {

// A level with a sky box and an ocean, holding their drawing state as the world's
// components do.
class FakeLevel : public ScenePaintLevel {
 public:
  // The slots belong to the level: painting fills them through the double pointers in the
  // settings, and they are deleted here. A slot that was never filled is null, which delete
  // accepts.
  ~FakeLevel() override {
    delete skyDrawing;
    delete ocean;
  }
  float GetTotalTime() const override { return 7.0f; }
  float GetFrameTime() const override { return 0.5f; }
  LightingConfig* GetLightingConfig() const override { return nullptr; }
  bool GetAmbient(Vec3F&) const override { return false; }
  bool GetSkyBox(SkyBoxSettings& settings) const override {
    // The copy has to come first, since it would overwrite the slot address set after it. The
    // const_cast lets a const getter hand out a slot that its caller writes.
    settings = sky;
    settings.drawing = const_cast<MemObj**>(&skyDrawing);
    return hasSky;
  }
  bool GetOcean(OceanSettings& settings) const override {
    settings = water;
    settings.renderer = const_cast<MemObj**>(&ocean);
    return hasOcean;
  }
  void DrawTeleportClones() override {}

  bool hasSky = true;
  bool hasOcean = true;
  SkyBoxSettings sky;
  OceanSettings water;
  MemObj* skyDrawing = nullptr;
  MemObj* ocean = nullptr;
};

class SkyOceanTest : public testing::Test {
 protected:
  void SetUp() override {
    RenderTest::EnterExeFolder();
    for (const char* effect : {"ShadowDepth.fx", "LightBuffer_DirLight.fx", "LightBuffer_PointLight.fx",
                               "SkyBox.fx", "Ocean.fx"})
      TestSupport::WriteFile(std::string("../Data/Shader/DX11/") + effect, "effect");
    TestSupport::WriteFile("../Data/Shader/XZNoise.png", "png");
    view.SetCamera(MakeViewCamera());
    view.scene = &scene;
    view.ShowSkyBox = true;
    painter.Init();
    target = MakePaintTarget(64, 64);
  }
  void Paint() {
    const uint8_t background[4] = {};
    // Starting from an empty record makes the counts of DrawsOf() those of this one frame.
    renderer.events.clear();
    painter.PaintToTarget(target, background, view, &level, 1.0f, Vec2I(64, 64));
  }
  size_t DrawsOf(const MeshObject* object) const {
    size_t n = 0;
    for (const RenderEvent& e : renderer.events) n += e.kind == RenderEvent::Draw && e.object == object;
    return n;
  }

  // Members are destroyed in reverse order, so the level, with the sky and ocean objects it
  // deletes, goes while the painter, the scene and the renderer still exist.
  RecordingRenderer renderer;
  GraphicsScene scene{nullptr};
  SceneView view;
  DefaultScenePainter painter;
  RefPtr<RenderTargetGroup> target;
  FakeLevel level;
};

TEST_F(SkyOceanTest, SkyIsDrawnOnlyOnceATextureIsChosen) {
  Paint();
  ASSERT_NE(level.skyDrawing, nullptr);
  auto* sky = dynamic_cast<SkyBoxDrawing*>(level.skyDrawing);
  ASSERT_NE(sky, nullptr);
  // Without a texture the drawing object exists in its slot but has built nothing to draw.
  EXPECT_FALSE(sky->skyObject);
  level.sky.texture.type = AssetLocation::kTextureType;
  level.sky.texture.index = 3;
  level.sky.translation = Vec3F(1, 2, 3);
  Paint();
  ASSERT_TRUE(sky->skyObject);
  ASSERT_EQ(DrawsOf(sky->skyObject.Get()), 1u);
  for (const RenderEvent& e : renderer.events) {
    if (e.object != sky->skyObject.Get()) continue;
    EXPECT_EQ(e.env.renderFlags, 48u);
    EXPECT_EQ(e.env.camera, nullptr);
    // The camera's orientation only.
    ExpectMatNear(e.view, Mat4F::Identity());
    ExpectMatNear(e.world, Translation(1, 2, 3));
  }
  // A turned camera turns the sky the opposite way: its view's rotation alone.
  RefPtr<Camera> turned = MakeViewCamera();
  // A quarter turn about y: column 2, which these tests read as the viewing direction, becomes (1,
  // 0, 0).
  turned->transform.rotation.m[0][0] = turned->transform.rotation.m[2][2] = 0.0f;
  turned->transform.rotation.m[0][2] = 1.0f;
  turned->transform.rotation.m[2][0] = -1.0f;
  turned->Update();
  view.SetCamera(turned);
  Paint();
  Mat4F want = turned->view;
  // Row 3 holds the view's translation. With it cleared, moving the camera does not shift the sky.
  want.m[3][0] = want.m[3][1] = want.m[3][2] = 0.0f;
  // Without this flag the loop would also pass if it met no sky event at all.
  bool drawn = false;
  for (const RenderEvent& e : renderer.events)
    if (e.object == sky->skyObject.Get()) {
      drawn = true;
      ExpectMatNear(e.view, want);
      ExpectMatNear(e.projection, turned->projection);
    }
  EXPECT_TRUE(drawn);
  view.ShowSkyBox = false;
  Paint();
  EXPECT_EQ(DrawsOf(sky->skyObject.Get()), 0u);
}

TEST_F(SkyOceanTest, SkyTextureReachesTheMaterialByName) {
  // The variable has to be known before Paint(), because the sky's material is first made there.
  renderer.variables.push_back({"SKYBOXTEXTURE", MaterialParam::Binding::Texture, 0.0f});
  level.sky.texture.type = AssetLocation::kTextureType;
  level.sky.texture.index = 9;
  Paint();
  auto* sky = dynamic_cast<SkyBoxDrawing*>(level.skyDrawing);
  ASSERT_NE(sky, nullptr);
  ASSERT_NE(sky->skyMaterial, nullptr);
  size_t set = 0;
  for (const MaterialParam& p : sky->skyMaterial->params.groups[0])
    if (p.textureLocation == level.sky.texture) ++set;
  EXPECT_EQ(set, 2u);
}

TEST_F(SkyOceanTest, GridIsTheFixedProjectedMesh) {
  OceanRenderer ocean;
  Mesh* mesh = ocean.gridObject->GetMesh();
  ASSERT_NE(mesh, nullptr);
  // 200 by 200 vertices give 40000, and 199 by 199 cells of two triangles give 39601 * 6 = 237606
  // indices.
  EXPECT_EQ(mesh->vertexData.GetVertexCount(), 40000u);
  ASSERT_EQ(mesh->indices16.size(), 237606u);
  EXPECT_EQ(std::vector<uint16_t>(mesh->indices16.begin(), mesh->indices16.begin() + 6),
            (std::vector<uint16_t>{0, 1, 201, 0, 201, 200}));
  // Row 198, column 198 is cell 39600, so its indices start at 237600 and are the last six. b is
  // 39798, and the far corner b + 201 is 39999, which still fits 16 bits.
  const size_t lastCell = (198 * 199 + 198) * 6;
  const uint16_t b = 198 * 200 + 198;
  EXPECT_EQ(std::vector<uint16_t>(mesh->indices16.begin() + lastCell, mesh->indices16.end()),
            (std::vector<uint16_t>{b, uint16_t(b + 1), uint16_t(b + 201), b, uint16_t(b + 201),
                                   uint16_t(b + 200)}));
  // A vertex is two floats, 8 bytes. Row 199, column 5 holds 5 / 199 and 199 / 199 = 1.
  float last[2];
  std::memcpy(last, mesh->vertexData.bytes.data() + (199 * 200 + 5) * 8, 8);
  EXPECT_FLOAT_EQ(last[0], 5.0f / 199.0f);
  EXPECT_FLOAT_EQ(last[1], 1.0f);
  EXPECT_FALSE(mesh->bound.valid);
}

// A camera at the height, pitched down by the angle (radians).
RefPtr<Camera> Pitched(float height, float pitch) {
  RefPtr<Camera> camera = MakeViewCamera();
  camera->transform.position = Vec3F(0, height, 0);
  const float c = std::cos(pitch), s = std::sin(pitch);
  Mat3F r = Mat3F::Identity();
  // A positive pitch looks down: at 0.6 the viewing direction in column 2 is about (0, -0.56,
  // 0.83).
  r.m[1][1] = c; r.m[1][2] = -s;
  r.m[2][1] = s; r.m[2][2] = c;
  camera->transform.rotation = r;
  camera->Update();
  return camera;
}

TEST_F(SkyOceanTest, ProjectorFindsTheWaterOrReportsItOutOfSight) {
  OceanRenderer ocean;
  ocean.position = 0.0f;
  ocean.waveHeight = 1.0f;
  Mat4F projector;
  EXPECT_TRUE(ocean.ComputeProjector(Pitched(10.0f, 0.6f).Get(), projector));
  // Under water, looking down: the whole frustum lies below the lower wave plane.
  EXPECT_FALSE(ocean.ComputeProjector(Pitched(-300.0f, 1.2f).Get(), projector));
}

TEST_F(SkyOceanTest, ProjectorCornersMapOntoTheCollectedRange) {
  OceanRenderer ocean;
  ocean.waveHeight = 0.0f;
  RefPtr<Camera> camera = Pitched(10.0f, 0.6f);
  Mat4F projector;
  ASSERT_TRUE(ocean.ComputeProjector(camera.Get(), projector));
  // The water point on the camera's centre line has grid coordinates inside the unit
  // square, and the projector takes them back to it.
  const Vec3F eye = camera->GetWorldPosition();
  const Vec3F d(camera->worldMatrix.m[0][2], camera->worldMatrix.m[1][2], camera->worldMatrix.m[2][2]);
  // Follows the line of sight until y is 0: with the eye at 10 and d.y about -0.565 the factor is
  // 17.7, and the point lies near (0, 0, 14.6).
  const Vec3F water = eye + d * (-eye.y / d.y);
  Mat4F inverse;
  Mat4Inverse(inverse, projector);
  Vec4F uv;
  Vec4Transform(uv, Vec4F(water.x, water.y, water.z, 1.0f), inverse);
  // The mapping is projective, so the result must be divided by w before it can be read as grid
  // coordinates.
  uv = uv * (1.0f / uv.w);
  EXPECT_GT(uv.x, 0.0f);
  EXPECT_LT(uv.x, 1.0f);
  EXPECT_GT(uv.y, 0.0f);
  EXPECT_LT(uv.y, 1.0f);
  Vec4F back;
  Vec4Transform(back, uv, projector);
  back = back * (1.0f / back.w);
  ExpectVecNear(Vec3F(back.x, back.y, back.z), water, 1e-2f);
}

TEST_F(SkyOceanTest, AimFallsBackToTheHorizonAndRaisesALowEye) {
  OceanRenderer ocean;
  ocean.position = -1000.0f;
  ocean.waveHeight = 2.0f;
  RefPtr<Camera> level_ = Pitched(0.0f, 0.0f);
  Camera projector;
  ASSERT_TRUE(ocean.AimProjector(level_.Get(), projector));
  // Looking along +z at the horizon: the target is 5000 ahead on the water.
  ExpectVecNear(projector.GetWorldPosition(), Vec3F(0, 0, 0), 1e-3f);
  const Vec3F d(projector.worldMatrix.m[0][2], projector.worldMatrix.m[1][2], projector.worldMatrix.m[2][2]);
  Vec3F want(0, -1000.0f, 5000.0f);
  // A level gaze never meets the water at -1000, hence the fixed distance; the normalized
  // direction is about (0, -0.196, 0.981).
  Vec3Normalize(want);
  ExpectVecNear(d, want, 1e-3f);

  OceanRenderer high;
  high.position = 5.0f;
  high.waveHeight = 2.0f;
  RefPtr<Camera> low = Pitched(1.0f, 0.5f);
  ASSERT_TRUE(high.AimProjector(low.Get(), projector));
  // The eye at 1 is below the wave tops at 5 + 2 = 7 and is lifted to that height.
  EXPECT_NEAR(projector.GetWorldPosition().y, 7.0f, 1e-4f);
}

TEST_F(SkyOceanTest, EnabledOceanDrawsWithItsParameters) {
  level.water.enable = true;
  level.water.position = -5.0f;
  level.water.waveHeight = 1.5f;
  level.water.patchDist = 3.0f;
  view.SetCamera(Pitched(10.0f, 0.6f));
  Paint();
  auto* ocean = dynamic_cast<OceanRenderer*>(level.ocean);
  ASSERT_NE(ocean, nullptr);
  ASSERT_EQ(DrawsOf(ocean->gridObject.Get()), 1u);
  MaterialParam param;
  ASSERT_TRUE(ocean->oceanMaterial->params.FindByName("OceanParam", &param));
  // The first two values are the water height -5 and the wave tops at -5 + 1.5 = -3.5; the last is
  // patchDist.
  EXPECT_EQ(param.value, (std::array<float, 4>{-5.0f, -3.5f, 1.0f, 3.0f}));
  ASSERT_TRUE(ocean->oceanMaterial->params.FindByName("DepthVertexNormalTexture", &param));
  EXPECT_EQ(param.texture.Get(), painter.gBuffer->renderTargets[0].Get());
  ASSERT_TRUE(ocean->oceanMaterial->params.FindByName("NoiseMap", &param));
  EXPECT_EQ(param.texture.Get(), ocean->noiseTexture.Get());
  EXPECT_NEAR(view.GetCamera()->params.fov, 1.2f, 1e-6f);  // put back

  level.water.enable = false;
  Paint();
  // Switching the ocean off keeps its object in the slot and drops the draw alone.
  EXPECT_EQ(level.ocean, ocean);
  EXPECT_EQ(DrawsOf(ocean->gridObject.Get()), 0u);
}

}  // namespace
}  // namespace SceneTest
