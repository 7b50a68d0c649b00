// Frame time of a scene of N procedural meshes sharing one material, and material
// compile time with a cold and a warm compiled-shader cache, on the GL device
// without a window (EGL). Run with LIBGL_ALWAYS_SOFTWARE=1 for the CI renderer.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/Mesh.h"
#include "engine/render/RenderObject.h"
#include "engine/render/ShaderCode.h"
#include "engine/render/dx11/DX11Renderer.h"
#include "platform/gl/Context.h"

namespace {

using namespace Tamrin;

// Each object owns its material instance and never assigns a material to it here, so the whole
// scene draws with what an unassigned instance yields.
class BenchObject : public RenderMeshObject, public RenderWorldTransform {
 public:
  explicit BenchObject(RefPtr<Mesh> mesh, float x, float y) : m_mesh(std::move(mesh)) {
    // The member initialiser has already made m_world the identity, so only the scale and the
    // translation are set. Translation sits in row 3, the row-vector layout, and m[3][3] stays 1.
    m_world.m[0][0] = m_world.m[1][1] = m_world.m[2][2] = 0.05f;
    m_world.m[3][0] = x;
    m_world.m[3][1] = y;
  }
  Mesh* GetMesh() const override { return m_mesh.Get(); }
  MaterialInstance& GetMaterialInstance() override { return m_instance; }
  const Mat4F& GetWorldMatrix() const override { return m_world; }

 private:
  RefPtr<Mesh> m_mesh;
  MaterialInstance m_instance;
  Mat4F m_world = Mat4F::Identity();
};

// One renderer with its device over EGL, in a scratch program folder holding the
// shipped Default.fx.
struct Engine {
  // Any early return leaves ok false, which the benchmarks test before touching the renderer. The
  // working directory moves to Exe before the renderer exists, so that relative lookups of the
  // shader data land in the scratch folder.
  Engine() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "tamrin-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    root = pattern;
    fs::create_directories(root / "Exe");
    fs::create_directories(root / "Data/Shader/DX11");
    fs::copy_file(fs::path(BENCH_SOURCE_DIR) / "Data/Shader/DX11/Default.fx", root / "Data/Shader/DX11/Default.fx");
    fs::current_path(root / "Exe");
    std::string error;
    context.reset(gl::EglContext::Create(error));
    if (!context) return;
    gl::SetContextProvider(context.get());
    renderer = new DX11Renderer;
    // This reference keeps the renderer alive; the raw pointer beside it is for calls that need
    // the DX11Renderer type.
    keep = renderer;
    renderer->Init();
    if (!renderer->RecreateDevice({}, false)) return;
    target = RenderTargetTexture::Create({256, 256, 0}, TextureFormat::R8G8B8A8);
    group = RefPtr<RenderTargetGroup>(new RenderTargetGroup(0x0001));
    group->renderTargets.push_back(target);
    ok = renderer->GetDefaultMaterial() != nullptr;
  }
  // The target group, the target and the renderer go first, while the GL context still exists:
  // context is a member, so it is destroyed only after this body. Leaving the scratch folder comes
  // before deleting it, and the error_code overloads keep a failed cleanup from throwing.
  ~Engine() {
    group.Reset();
    target.Reset();
    keep.Reset();
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(root, ec);
  }
  // Built on the first call and shared by all benchmarks here, so the shader cache carries over
  // from one to the next.
  static Engine& Get() {
    static Engine engine;
    return engine;
  }

  std::filesystem::path root;
  std::unique_ptr<gl::EglContext> context;
  DX11Renderer* renderer = nullptr;
  RefPtr<Renderer> keep;
  RefPtr<RenderTargetTexture> target;
  RefPtr<RenderTargetGroup> group;
  bool ok = false;
};

void BM_FrameOfMeshes(benchmark::State& state) {
  Engine& engine = Engine::Get();
  if (!engine.ok) {
    state.SkipWithError("no GL 4.5 device");
    return;
  }
  const int count = int(state.range(0));
  std::vector<std::unique_ptr<BenchObject>> objects;
  // Objects fill a grid 32 wide with a step of 1/16 from -1: object 37 is at column 5, row 1, so x
  // = -0.6875 and y = -0.9375. Positions repeat from object 1024 on.
  for (int i = 0; i < count; ++i)
    objects.push_back(std::make_unique<BenchObject>(Mesh::CreateSphere(true, false, 12), float(i % 32) / 16 - 1,
                                                    float(i / 32 % 32) / 16 - 1));
  DX11Renderer* renderer = engine.renderer;
  renderer->view = Mat4F::Identity();
  renderer->projection = Mat4F::Identity();
  // Depth becomes 0.25 * z + 0.5, so objects around z = 0 land mid-range instead of being cut at
  // the near plane.
  renderer->projection.m[2][2] = 0.25f;
  renderer->projection.m[3][2] = 0.5f;
  MaterialGlobalEnvironment environment;
  for (auto _ : state) {
    renderer->SetRenderTargetGroup(engine.group);
    renderer->SetViewportSize(Vec2I(256, 256));
    renderer->Clear(Renderer::kClearColor, 0xff000000u, 1.0f, 0);
    // A fresh sorter per frame puts the cost of collecting and sorting the meshes inside the
    // measured time.
    MeshMaterialSorterManager sorter;
    for (auto& object : objects) MeshMaterialSorterManager::Add(nullptr, object.get(), sorter, environment);
    MeshMaterialSorterManager::Render(sorter, environment);
    // Waits for the drawing itself to end; otherwise mostly the queuing of commands would be
    // timed.
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FrameOfMeshes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void CompileDefault(benchmark::State& state, bool cold) {
  Engine& engine = Engine::Get();
  if (!engine.ok) {
    state.SkipWithError("no GL 4.5 device");
    return;
  }
  CompiledShaderDataCache& cache = engine.renderer->GetCompiledShaderDataCache();
  const std::string path = engine.renderer->GetShaderFolder() + "Default.fx";
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      // Only the stored code is emptied, the entry stays. With no entry yet there is nothing to
      // clear. The timer is paused so that the lookup is not counted.
      if (CompiledShaderData* entry = cache.Find(path, 0, 0)) entry->code.clear();
      state.ResumeTiming();
    }
    // A new Material each time, so no result held by an earlier one can be reused.
    Material material(AssetLocation::MakeEmpty(0));
    material.SetShaderCodePath("Default.fx");
    benchmark::DoNotOptimize(material.FindCompiledMaterial(0));
  }
}

void BM_MaterialCompileColdCache(benchmark::State& state) { CompileDefault(state, true); }
void BM_MaterialCompileWarmCache(benchmark::State& state) { CompileDefault(state, false); }
BENCHMARK(BM_MaterialCompileColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaterialCompileWarmCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
