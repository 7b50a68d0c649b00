/*
 * Draws particle fires through the Direct3D 11 back end in a real window and judges them by the
 * window's pixels, the renderer data left on the emitters and the log. FireParticles hands its own
 * emitters to Renderer::Draw from the viewport's paint callback, where a counted step gives the
 * world time. PaintedFire replaces that callback with one that lets DefaultScenePainter paint a
 * scene holding a ParticleManager, whose settings come through a registered lookup. A test sets up
 * its fires, opens the frame, runs frames and only then inspects, because the renderer data comes
 * into being while drawing.
 */
#include <wx/frame.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/Material.h"
#include "engine/render/ParticleEmitter.h"
#include "engine/render/RenderingCanvas.h"
#include "engine/render/dx11/ParticleShaderDX11.h"
#include "engine/scene/Camera.h"
#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/ScenePaintLevel.h"
#include "engine/scene/SceneView.h"
#include "tests/engine/render/PainterScenes.h"
#include "tests/engine/render/dx11/Dx11TestSupport.h"

namespace {

using namespace Dx11Test;
namespace fs = std::filesystem;

// An emitter with settings of its own, standing where the scene's particle manager
// stands for the renderer.
class TestEmitter : public RenderMeshObject, public RenderParticleEmitter {
 public:
  Mesh* GetMesh() const override { return nullptr; }
  MaterialInstance& GetMaterialInstance() override { return instance; }
  uint32_t GetParticleKind() const override { return kind; }
  // A false return leaves `out` untouched; the tests use it for an emitter whose settings cannot
  // be found.
  bool GetEmitterSettings(ParticleEmitterSettings& out) const override {
    if (!hasSettings) return false;
    out = settings;
    return true;
  }
  Vec3F GetEmitterPosition() const override { return position; }
  RendererDataHolder& GetParticleRendererData() override { return data; }

  MaterialInstance instance;
  ParticleEmitterSettings settings;
  bool hasSettings = true;
  uint32_t kind = 0;
  Vec3F position{0.0f, -1.0f, 0.0f};
  // Starts empty and is filled by the renderer when it prepares the emitter, so a null holder
  // after some frames tells a test that the emitter was passed over.
  RendererDataHolder data;
};

// Calls the renderer directly, without a scene painter. PaintedFire builds on the same file
// set-up, frame pumping and pixel capture.
class FireParticles : public Dx11Fixture {
 protected:
  void SetUp() override {
    Dx11Fixture::SetUp();
    // Without a display the fixture skips before it makes the test's folders.
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path data = TestSupport::WorkDir().parent_path() / "Data";
    // Only the Texture folder is made here. The copies into Shader and Shader/DX11 need those
    // folders to exist already, and Dx11Test::InstallData is what creates them.
    fs::create_directories(data / "Texture");
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader/DX11/Fire.fx", data / "Shader/DX11/Fire.fx",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(TestSupport::SourceDir() / "Data/Shader/Random.png", data / "Shader/Random.png",
                  fs::copy_options::overwrite_existing);
    for (const char* name : {"FireParticle.png", "SmokeParticle.png"})
      fs::copy_file(TestSupport::SourceDir() / "Data/Texture" / name, data / "Texture" / name,
                    fs::copy_options::overwrite_existing);
    // A fixed seed gives anything that draws from rand() the same sequence in each test.
    srand(1);
  }
  void TearDown() override {
    // The emitters hold renderer data with Direct3D buffers, so they are released before the base
    // fixture is torn down.
    emitters.clear();
    Dx11Fixture::TearDown();
  }

  // The returned pointer is owned by `emitters` and stays valid until that list is cleared. Adding
  // more fires does not move it, since the vector holds unique_ptrs.
  TestEmitter* AddFire(uint32_t emitterCount, uint32_t maxParticles) {
    emitters.push_back(std::make_unique<TestEmitter>());
    TestEmitter* e = emitters.back().get();
    e->settings.emitterCount = emitterCount;
    e->settings.maxParticles = maxParticles;
    e->settings.emitDelay = 0.01f;
    e->settings.duration = 0.8f;
    e->settings.scale = 0.8f;
    e->settings.emitterSpeed = 0.3f;
    e->settings.emitterSpeedVar = 0.2f;
    e->settings.positionVar = 0.2f;
    e->settings.texture = RefPtr<Texture>(SourceTexture::Create("../Data/Texture/FireParticle.png"));
    e->settings.texture2 = RefPtr<Texture>(SourceTexture::Create("../Data/Texture/SmokeParticle.png"));
    return e;
  }

  // A camera 3 units in front of the origin looking along +z, 4 units across.
  static void PlaceCamera(Renderer* renderer) {
    renderer->view = Mat4F::Identity();
    // Matrices act on row vectors, so the translation sits in row 3: a point at the origin gets
    // view depth 3.
    renderer->view.m[3][2] = 3.0f;
    Mat4F proj = Mat4F::Identity();
    // A scale of 0.5 maps x and y from -2..2 onto the clip range -1..1, which is the 4 units
    // across. Depth becomes (z - 1) / 49, so the visible range is 1 to 50 and the origin, at view
    // depth 3, lands near 0.04.
    proj.m[0][0] = proj.m[1][1] = 0.5f;
    proj.m[2][2] = 1.0f / 49.0f;
    proj.m[3][2] = -1.0f / 49.0f;
    renderer->projection = proj;
  }

  // Opens the frame; every paint advances the fires by one 1/60 s step.
  SceneViewport* Open() {
    auto* viewport = new SceneViewport;
    viewport->backgroundColor[3] = 255;
    viewport->scene = [this](SceneViewport&) {
      Renderer* renderer = Renderer::GetCurrent();
      PlaceCamera(renderer);
      MaterialGlobalEnvironment environment;
      environment.timeStep = 1.0f / 60.0f;
      // The time comes from a counter and not from a clock, so the simulation does not depend on
      // how fast the machine paints: the first paint is at 1/60 s, the fortieth at 40/60 s.
      environment.worldTime = float(++steps) / 60.0f;
      // Draw has to return true even for emitters that show nothing, such as those with zero
      // counts, no settings, another kind or a missing effect.
      for (auto& e : emitters) EXPECT_TRUE(renderer->Draw(e.get(), environment));
    };
    OpenFrame(viewport);
    return viewport;
  }
  void RunFrames(SceneViewport* viewport, int count) {
    // The target is relative to the frames already shown, so successive calls add up: 40 and then
    // 5 ends at 45 or later.
    const int until = viewport->frames + count;
    // A timeout here ends only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(PumpUntil([&] {
      Pass();
      return viewport->frames >= until;
    }));
  }
  // Pixels come row by row from the top, so (x, y) is at y * width + x. The result is empty when
  // the window cannot be read, which callers check where it matters.
  std::vector<Rgb> Capture() {
    WindowPixels pixels(frame->GetCanvas()->GetXWindow());
    std::vector<Rgb> out;
    if (!pixels.Ok()) return out;
    for (int y = 0; y < pixels.Height(); ++y)
      for (int x = 0; x < pixels.Width(); ++x) out.push_back(pixels.At(x, y));
    return out;
  }
  static int Warm(const std::vector<Rgb>& image) {
    // Red must be clear in itself and exceed blue by more than 30: (200, 90, 20) counts, while the
    // grey (160, 160, 160) of the backdrop does not.
    return int(std::count_if(image.begin(), image.end(), [](const Rgb& c) { return c.r > 60 && c.r > c.b + 30; }));
  }
  static int Lit(const std::vector<Rgb>& image) {
    // The margin lets near-black pass as unlit: (4, 4, 4) sums to 12 and is dark, (5, 4, 4) sums
    // to 13 and is lit.
    return int(std::count_if(image.begin(), image.end(), [](const Rgb& c) { return c.r + c.g + c.b > 12; }));
  }

  std::vector<std::unique_ptr<TestEmitter>> emitters;
  int steps = 0;
};

TEST_F(FireParticles, AFireDrawsParticlesThatChangeFromFrameToFrame) {
  AddFire(16, 4000);
  SceneViewport* viewport = Open();
  // Forty steps give the fire two thirds of a second to build up before the first picture; the
  // five that follow are enough for particles to move.
  RunFrames(viewport, 40);
  const std::vector<Rgb> before = Capture();
  RunFrames(viewport, 5);
  const std::vector<Rgb> after = Capture();
  ASSERT_EQ(before.size(), after.size());
  ASSERT_FALSE(before.empty());
  EXPECT_GT(Warm(before), 20) << "flames show over the black background";
  EXPECT_GT(Warm(after), 20);
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i)
    if (!Near(before[i], after[i], 8)) ++changed;
  EXPECT_GT(changed, 20) << "the particles move between frames";
  const std::string log = RenderTest::LogText();
  EXPECT_EQ(log.find("[ParticleShader"), std::string::npos) << log;
  EXPECT_EQ(log.find("Compile Particle Shader Failed"), std::string::npos) << log;
}

TEST_F(FireParticles, ZeroOrHugeCountsDoNotCrashAndZeroDrawsNothing) {
  // One fire has no emitters and the other no room for particles, so each count is tried at zero
  // by itself.
  TestEmitter* noEmitters = AddFire(0, 500);
  TestEmitter* noRoom = AddFire(8, 0);
  SceneViewport* viewport = Open();
  RunFrames(viewport, 10);
  EXPECT_EQ(Lit(Capture()), 0);
  auto* none = dynamic_cast<ParticleRendererDataDX11*>(noEmitters->data.Get());
  ASSERT_NE(none, nullptr);
  // The renderer data exists but holds no buffers: the emitter was looked at and found to have
  // nothing to draw.
  EXPECT_FALSE(none->HasBuffers());
  EXPECT_FALSE(dynamic_cast<ParticleRendererDataDX11*>(noRoom->data.Get())->HasBuffers());
  // Said once per emitter, not once per frame.
  const std::string log = RenderTest::LogText();
  size_t said = 0;
  for (size_t at = log.find("nothing to draw"); at != std::string::npos; at = log.find("nothing to draw", at + 1))
    ++said;
  // One message for each of the two fires, although at least ten frames were painted.
  EXPECT_EQ(said, 2u);

  // Counts whose byte sizes overflow 32 bits are held to the stated maximums.
  emitters.clear();
  // The paint callback walks `emitters` anew in each frame, so a fire added after Open is drawn
  // from the next paint on.
  TestEmitter* huge = AddFire(0xffffffffu, 0xffffffffu);
  RunFrames(viewport, 3);
  auto* data = dynamic_cast<ParticleRendererDataDX11*>(huge->data.Get());
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->HasBuffers());
  EXPECT_EQ(data->emitterCount, ParticleEmitterSettings::kMaxEmitters);
  D3D11_BUFFER_DESC desc{};
  data->drawBuffer->GetDesc(&desc);
  // A particle takes 40 bytes. Unclamped, 0xffffffff * 40 would wrap to 0xffffffd8 in 32 bits, so
  // the buffer's real size is compared with the one the maximum gives.
  EXPECT_EQ(desc.ByteWidth, ParticleEmitterSettings::kMaxParticles * 40u);
  EXPECT_NE(RenderTest::LogText().find("clamped"), std::string::npos);
}

TEST_F(FireParticles, TwoFiresShareTheShaderButNotTheirBuffers) {
  TestEmitter* a = AddFire(4, 100);
  TestEmitter* b = AddFire(4, 100);
  TestEmitter* lost = AddFire(4, 100);
  lost->hasSettings = false;  // the chain to its property is broken
  SceneViewport* viewport = Open();
  RunFrames(viewport, 3);
  ParticleShaderSet& set = Dx11()->GetParticleShaderSet();
  // Three emitters of the same kind lead to a single shader entry.
  ASSERT_EQ(set.shaders.size(), 1u);
  EXPECT_NE(set.randomTexture.Get(), nullptr);
  // Kept as a bare address, to compare after more frames: a reload would put another texture in
  // its place.
  Texture* random = set.randomTexture.Get();
  auto* da = dynamic_cast<ParticleRendererDataDX11*>(a->data.Get());
  auto* db = dynamic_cast<ParticleRendererDataDX11*>(b->data.Get());
  ASSERT_TRUE(da && db);
  EXPECT_NE(da->drawBuffer, db->drawBuffer);
  EXPECT_FALSE(da->firstDraw) << "later draws continue from the stream output";
  EXPECT_EQ(lost->data.Get(), nullptr) << "never seeded, never drawn";
  RunFrames(viewport, 2);
  EXPECT_EQ(set.randomTexture.Get(), random) << "loaded once";
}

TEST_F(FireParticles, AMissingEffectIsReportedOnceAndNeverRetried) {
  // SetUp has copied the effect in, so it is removed again before the first paint asks for it.
  fs::remove(TestSupport::WorkDir().parent_path() / "Data/Shader/DX11/Fire.fx");
  TestEmitter* e = AddFire(4, 100);
  SceneViewport* viewport = Open();
  RunFrames(viewport, 5);
  const std::string log = RenderTest::LogText();
  const std::string line = "[ParticleShader::CreateShader()] File Open Failed[../Data/Shader/DX11/Fire.fx]";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  // Five frames try to draw the fire, yet the search from just past the first message must find no
  // second one.
  EXPECT_EQ(log.find(line, first + 1), std::string::npos);
  EXPECT_EQ(e->data.Get(), nullptr);
  EXPECT_EQ(Lit(Capture()), 0);
}

TEST_F(FireParticles, OtherParticleKindsDrawNothing) {
  TestEmitter* e = AddFire(4, 100);
  // The other tests draw kind 0. For this one the holder stays empty, so no buffers are made
  // either.
  e->kind = 3;
  SceneViewport* viewport = Open();
  RunFrames(viewport, 2);
  EXPECT_EQ(e->data.Get(), nullptr);
}

// A level whose clock the test steps; it has no lighting, sky or ocean.
class SteppedLevel : public ScenePaintLevel {
 public:
  float GetTotalTime() const override { return total; }
  // Must equal the step that PaintFrames adds to `total`, or the frame time and the total time
  // would disagree.
  float GetFrameTime() const override { return 1.0f / 60.0f; }
  LightingConfig* GetLightingConfig() const override { return nullptr; }
  bool GetAmbient(Vec3F&) const override { return false; }
  bool GetSkyBox(SkyBoxSettings&) const override { return false; }
  bool GetOcean(OceanSettings&) const override { return false; }
  void DrawTeleportClones() override {}
  float total = 0.0f;
};

// TorchSettings is a free function with no fixture to reach, so SetUp leaves the settings here for
// it.
ParticleEmitterSettings g_torch;

bool TorchSettings(Entity* owner, ParticleEmitterSettings& settings) {
  // The owner is only tested for null and never dereferenced, which is what lets SetUp pass an
  // address that is no real Entity.
  if (!owner) return false;
  settings = g_torch;
  return true;
}

// The scene's own particle manager, held by an entity's top node, painted by the
// scene painter in front of a plain backdrop: the painter hands it to the renderer,
// which draws the fire with the settings its entity gives.
class PaintedFire : public FireParticles {
 protected:
  void SetUp() override {
    FireParticles::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    InstallPainterData();
    // AddFire serves only to fill in the settings. Its emitter is dropped at once, which leaves
    // the manager as the one source of fire.
    g_torch = AddFire(16, 4000)->settings;
    emitters.clear();
    SetParticleSettingsLookup(TorchSettings);
    // The world layer's entities are not linked here; the test's lookup only needs
    // the holder to name one, never reads it.
    alignas(8) static char standInEntity;
    holder->ownerEntity = reinterpret_cast<Entity*>(&standInEntity);
    // At depth 10 the fire stands in front of the backdrop at 12. One unit down is 16 pixels below
    // the centre of the 64-pixel window, well away from the top corners that the glow test
    // samples.
    holder->transform.position = Vec3F(0, -1, 10);
    holder->AddChild(RefPtr<SceneObject>(fire.Get()));
    holder->Update();
    scene.AddSceneObject(RefPtr<SceneObject>(holder.Get()), false);
    view.SetCamera(camera);
    view.scene = &scene;
    painter.Init();
  }
  void TearDown() override {
    // The callback uses this fixture's scene, view and painter, so it is cut off before they go.
    // The viewport is null when nothing was painted, as after a skip.
    if (viewport) viewport->scene = nullptr;
    // The lookup is registered outside the fixture and would otherwise outlive the test.
    SetParticleSettingsLookup(nullptr);
    FireParticles::TearDown();
  }
  // A unit square in mid grey: drawn unlit without a material, as it is, so the flames
  // added over it still show red.
  static RefPtr<Mesh> GreySquare() {
    RefPtr<Mesh> mesh(new Mesh);
    mesh->primitiveType = PrimitiveType::TriangleList;
    // The order of the elements fixes the vertex layout: 12 bytes of position, then 4 of colour,
    // 16 in all. The bytes appended below must follow it.
    mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
    mesh->vertexData.AddElement(VertexUsage::COLOR, VertexFormat::Color);
    std::vector<uint8_t> bytes;
    const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    for (const auto& p : corners) {
      const float v[3] = {p[0], p[1], 0.0f};
      const auto* f = reinterpret_cast<const uint8_t*>(v);
      bytes.insert(bytes.end(), f, f + 12);
      bytes.insert(bytes.end(), {160, 160, 160, 255});
    }
    mesh->vertexData.SetData(std::move(bytes));
    // The corners run bottom left, top left, bottom right, top right, so both triangles wind
    // clockwise with x to the right and y up.
    mesh->indices16 = {0, 1, 2, 2, 1, 3};
    return mesh;
  }
  void AddBackdrop() {
    RefPtr<MeshObject> backdrop(new MeshObject(GreySquare()));
    backdrop->transform.position = Vec3F(0, 0, 12);
    // The unit square becomes 8 units wide, twice what the camera sees, so it fills the window
    // right into the corners.
    backdrop->transform.scale = Vec3F(8, 8, 1);
    backdrop->Update();
    scene.AddSceneObject(backdrop, false);
  }
  // Paints `count` frames of 1/60 s each, from the same start every time.
  std::vector<Rgb> PaintFrames(int count) {
    // Only the first call opens the frame. Later calls keep the viewport and the running clock, so
    // PaintFrames(5) after PaintFrames(40) shows the same fire a little later.
    if (!viewport) {
      viewport = new SceneViewport;
      viewport->backgroundColor[3] = 255;
      viewport->scene = [&](SceneViewport& v) {
        level.total += 1.0f / 60.0f;
        painter.PaintToTarget(v.GetSwapChain()->GetRenderTargetGroup(), v.backgroundColor, view, &level, 1.0f,
                              Vec2I(v.width, v.height));
      };
      OpenFrame(viewport);
    }
    RunFrames(viewport, count);
    return Capture();
  }

  GraphicsScene scene{nullptr};
  RefPtr<TopSceneNode> holder{new TopSceneNode};
  RefPtr<ParticleManager> fire{new ParticleManager};
  RefPtr<Camera> camera = PainterTest::MakeOrthographicCamera(4.0f);
  SceneView view;
  DefaultScenePainter painter;
  SteppedLevel level;
  SceneViewport* viewport = nullptr;
};

TEST_F(PaintedFire, TheScenePainterDrawsAManagerOfTheSceneAsFire) {
  const std::vector<Rgb> before = PaintFrames(40);
  const std::vector<Rgb> after = PaintFrames(5);
  EXPECT_GT(Warm(before), 20);
  int changed = 0;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (!Near(before[i], after[i], 8)) ++changed;
  EXPECT_GT(changed, 20);
  // Data of this type on the manager shows that the painter handed it to the Direct3D 11 particle
  // code.
  EXPECT_NE(dynamic_cast<ParticleRendererDataDX11*>(fire->rendererData.Get()), nullptr);
}

// With glow the fire also draws into the scene's glow target, which is blurred and
// added over the picture. The effect must say what it leaves there: unwritten, the
// glow target took whatever the driver had, and the whole view turned green.
TEST_F(PaintedFire, TheFireAddsNoStrayGlowOverTheScene) {
  AddBackdrop();
  view.Glow = true;
  const std::vector<Rgb> image = PaintFrames(40);
  ASSERT_FALSE(image.empty());
  EXPECT_GT(Warm(image), 20) << "the flames show";
  // Only the fire moves: the backdrop's top corners, away from it, keep their grey.
  auto grey = [](const Rgb& c) {
    // The channels may differ by 6 and must stay above 100: the backdrop's 160 passes, while a
    // green cast such as (120, 160, 120) fails.
    return std::abs(c.r - c.g) <= 6 && std::abs(c.g - c.b) <= 6 && c.r > 100;
  };
  int coloured = 0;
  for (int y = 0; y < 8; ++y)
    for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 56, 57, 58, 59, 60, 61, 62, 63})
      if (!grey(image[size_t(y) * 64 + size_t(x)])) ++coloured;
  const Rgb corner = image[0];
  EXPECT_EQ(coloured, 0) << "corner " << corner.r << "," << corner.g << "," << corner.b;
}

}  // namespace
