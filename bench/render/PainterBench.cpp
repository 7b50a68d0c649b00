// Frame rate of the light-pre-pass painter with shadows, SSAO and glow on a level of
// 100 lit objects, a ground plane, a shadowing sun and two point lights, drawn into
// an off-screen target on Direct3D 11 over EGL. Each size runs twice: first with an
// empty compiled-shader cache (cold), then after a restart that reads the cache the
// first run wrote (warm). Prints the first frame's time (`first-frame-ms <case>`,
// where any compiling happens), `fps <case> <value>` over the frames after it, and
// `compiles <case> <count>`. Then the frame is drawn again, in turn, by the engine and by
// a plain-GL replay of the same draws (GlFloor.h): `floor-fps <case>`, whether the floor
// painted the very same bytes (`floor-same-image <case> 1`), and `ratio fps_<case>` =
// floor fps / ours over those interleaved frames.
// Run with LIBGL_ALWAYS_SOFTWARE=1 for the CI renderer.
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderService.h"
#include "engine/render/dx11/DX11Renderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/DefaultScenePainter.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneView.h"
#include "bench/render/GlFloor.h"
#include "platform/gl/Context.h"

namespace {

using namespace Tamrin;
namespace fs = std::filesystem;

constexpr int kFrames = 20;

// The painter's data in a scratch program folder, so "../Data" finds it.
bool InstallData(const fs::path& root) {
  const fs::path source = fs::path(BENCH_SOURCE_DIR) / "Data/Shader";
  std::error_code ec;
  fs::create_directories(root / "Exe", ec);
  fs::create_directories(root / "Data/Shader/DX11", ec);
  for (const auto& entry : fs::directory_iterator(source / "DX11", ec))
    fs::copy_file(entry.path(), root / "Data/Shader/DX11" / entry.path().filename(),
                  fs::copy_options::overwrite_existing, ec);
  for (const char* name : {"Random.png", "ToonShader.jpg"})
    fs::copy_file(source / name, root / "Data/Shader" / name, fs::copy_options::overwrite_existing, ec);
  fs::current_path(root / "Exe", ec);
  return !ec;
}

// One start of the engine's drawing side: post office, render service, device.
struct Start {
  Start() {
    manager = std::make_unique<ServiceManager>();
    manager->AddService(std::make_unique<PostalService>());
    manager->AddService(std::make_unique<RenderService>(CreateDX11Renderer));
    render = GetService<RenderService>();
    ok = render && render->GetRenderer() && render->GetRenderer()->RecreateDevice({}, false);
  }
  ~Start() {
    if (manager) manager->Shutdown();  // writes the compiled-shader cache
  }
  std::unique_ptr<ServiceManager> manager;
  RenderService* render = nullptr;
  bool ok = false;
};

struct Level {
  explicit Level(Material* lit) {
    for (int i = 0; i < 100; ++i) {
      RefPtr<MeshObject> ball(new MeshObject(Mesh::CreateSphere(true, false, 16)));
      ball->transform.position = Vec3F(float(i % 10) * 3 - 13.5f, 1, float(i / 10) * 3 - 13.5f);
      ball->materialInstance.AssignMaterial(lit);
      ball->Update();
      scene.AddSceneObject(ball, false);
    }
    RefPtr<MeshObject> ground(new MeshObject(Mesh::CreateQuad()));
    ground->transform.scale = Vec3F(40, 40, 1);
    ground->LookAt(Vec3F(0, -1, 0), Vec3F(0, 0, 0), Vec3F(0, 0, 1));
    ground->materialInstance.AssignMaterial(lit);
    ground->Update();
    scene.AddSceneObject(ground, false);

    RefPtr<DirectionalLight> sun(new DirectionalLight);
    sun->diffuseColor = {200, 230, 255};
    sun->castShadow = true;
    sun->LookAt(Vec3F(0.4f, -1, 0.3f), Vec3F(0, 0, 0), Vec3F(0, 1, 0));
    sun->Update();
    scene.AddSceneObject(sun, true);
    for (float x : {-8.0f, 8.0f}) {
      RefPtr<PointLight> lamp(new PointLight);
      lamp->diffuseColor = {60, 160, 255};
      lamp->radius = 10;
      lamp->transform.position = Vec3F(x, 3, 0);
      lamp->Update();
      scene.AddSceneObject(lamp, true);
    }

    camera = RefPtr<Camera>(new Camera);
    view.SetCamera(camera);
    view.scene = &scene;
    view.Shadow = view.SSAO = view.Glow = true;
  }
  void Aim(int width, int height) {
    camera->params.nearPlane = 0.5f;
    camera->params.farPlane = 200.0f;
    camera->params.fov = 1.1f;
    camera->params.aspect = float(height) / float(width);
    camera->UpdateProjection();
    camera->LookAt(Vec3F(0, 0, 0), Vec3F(0, 18, -30), Vec3F(0, 1, 0));
    camera->Update();
  }

  GraphicsScene scene{nullptr};
  RefPtr<Camera> camera;
  SceneView view;
};

// Frames per second over the first frames of a fresh start, and what it compiled.
bool Run(const char* name, int width, int height) {
  Start start;
  if (!start.ok) {
    std::fprintf(stderr, "no Direct3D 11 device\n");
    return false;
  }
  Renderer* renderer = start.render->GetRenderer();
  auto lit = std::make_unique<Material>(AssetLocation::MakeEmpty(0));
  lit->flags = Material::kLightEnable;
  lit->SetShaderCodePath("Default.fx");
  {
    Level level(lit.get());
    level.Aim(width, height);
    RefPtr<RenderTargetGroup> target(new RenderTargetGroup(0x0001));
    target->renderTargets.push_back(
        RenderTargetTexture::Create({uint32_t(width), uint32_t(height), 0}, TextureFormat::R8G8B8A8));
    DefaultScenePainter painter;
    painter.Init();
    const uint8_t background[4] = {40, 60, 90, 255};
    auto paint = [&] {
      const auto begin = std::chrono::steady_clock::now();
      painter.PaintToTarget(target, background, level.view, nullptr, 1.0f, Vec2I(width, height));
      glFinish();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    // The first frame makes every effect, target and buffer (and compiles when cold).
    const double first = paint();
    double seconds = 0;
    for (int frame = 0; frame < kFrames; ++frame) seconds += paint();
    std::printf("first-frame-ms %s %.1f\n", name, first * 1000.0);
    std::printf("fps %s %.2f\n", name, kFrames / seconds);
    std::printf("compiles %s %u\n", name, renderer->GetCompiledShaderDataCache().GetCompileCount());

    // The same frame through plain GL, timed in turn with ours so both see the same machine.
    bench::GlFloor floor;
    if (!floor.Record([&] { paint(); })) return false;
    const std::vector<uint8_t> ours = floor.ReadLastTarget();
    double oursSeconds = 0, floorSeconds = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      oursSeconds += paint();
      const auto begin = std::chrono::steady_clock::now();
      floor.Replay();
      glFinish();
      floorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      floor.Restore();
    }
    floor.SpoilLastTarget();
    floor.Replay();
    const bool same = floor.ReadLastTarget() == ours;
    floor.Restore();
    std::printf("floor-fps %s %.2f\n", name, kFrames / floorSeconds);
    std::printf("floor-same-image %s %d\n", name, same ? 1 : 0);
    std::printf("ratio fps_%s %.3f\n", name, oursSeconds / floorSeconds);
  }
  return true;
}

}  // namespace

int main() {
  std::string error;
  std::unique_ptr<gl::EglContext> context(gl::EglContext::Create(error));
  if (!context) {
    std::fprintf(stderr, "no GL 4.5 context: %s\n", error.c_str());
    return 1;
  }
  gl::SetContextProvider(context.get());
  std::string pattern = (fs::temp_directory_path() / "tamrin-painter-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  int status = 0;
  for (auto [width, height] : {std::pair{640, 360}, std::pair{1280, 720}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!InstallData(root)) return 1;
    if (!Run((size + "-cold").c_str(), width, height) || !Run((size + "-warm").c_str(), width, height)) status = 1;
  }
  std::error_code ec;
  fs::current_path(fs::temp_directory_path(), ec);
  fs::remove_all(root, ec);
  return status;
}
