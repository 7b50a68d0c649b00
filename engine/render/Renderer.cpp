#include "engine/render/Renderer.h"

#include "engine/core/Log.h"
#include "engine/render/ShaderCode.h"
#include "engine/render/Texture.h"

namespace Tamrin {

Renderer* Renderer::s_pCurrent = nullptr;

RendererDataHolder::~RendererDataHolder() {
  Renderer* renderer = Renderer::GetCurrent();
  if (renderer && m_data) renderer->RemoveRendererData(m_data.Get());
  m_data.Reset();
}

void RendererDataHolder::Set(const RefPtr<RendererData>& data) {
  // Keep the new data alive even when it is the one being unlisted.
  RefPtr<RendererData> incoming = data;
  Renderer* renderer = Renderer::GetCurrent();
  if (renderer && m_data) renderer->RemoveRendererData(m_data.Get());
  m_data = incoming;
  if (incoming) {
    if (renderer) renderer->AddRendererData(incoming);
    else TAMRIN_ASSERT(renderer);
  }
}

Renderer::Renderer()
    : m_shaderCodeManager(new ShaderCodeManager(this)),
      m_shaderCache(new CompiledShaderDataCache(this)) {
  s_pCurrent = this;
}

Renderer::~Renderer() {
  m_currentGroup.Reset();
  m_defaultGroup.Reset();
  m_resources.clear();
  delete m_shaderCodeManager;
  delete m_shaderCache;
  if (s_pCurrent == this) s_pCurrent = nullptr;
}

bool Renderer::Init() {
  if (!m_shaderCodeManager->LoadAllShaderCode())
    Log::Error("[ShaderCodeManager::Init] LoadAllShaderCode Failed");
  return true;
}

bool Renderer::Shutdown() {
  m_defaultGroup.Reset();
  m_resources.clear();
  return true;
}

bool Renderer::RecreateDevice(const std::list<Viewport*>&, bool) { return true; }
bool Renderer::IsDeviceCreated() { return false; }
bool Renderer::Draw(RenderMeshObject*, const MaterialGlobalEnvironment&) { return true; }
bool Renderer::DrawWithMaterial(MeshMaterialSorter*, const MaterialGlobalEnvironment&) { return true; }
bool Renderer::Clear(uint32_t, uint32_t, float, uint32_t) { return true; }
bool Renderer::ClearRenderTarget(uint32_t, uint32_t) { return true; }

bool Renderer::SetRenderTargetGroup(const RefPtr<RenderTargetGroup>& group) {
  m_currentGroup = group;
  return true;
}

bool Renderer::SetViewportSize(const Vec2I& size) {
  viewportWidth = size.x;
  viewportHeight = size.y;
  return true;
}

bool Renderer::InitCompiledMaterial(CompiledMaterial*) { return false; }
RefPtr<RendererData> Renderer::CreateTextureRendererData(Texture*) { return nullptr; }
void Renderer::SetWireframe(bool) {}
int32_t Renderer::GetShaderVersion() { return 0; }

void Renderer::RemoveRendererData(RendererData* data) {
  for (size_t i = 0; i < m_resources.size(); ++i) {
    if (m_resources[i].Get() != data) continue;
    if (i + 1 != m_resources.size()) m_resources[i] = std::move(m_resources.back());
    m_resources.pop_back();
    return;
  }
}

std::string Renderer::GetShaderFolder() { return "../Data/Shader/" + GetName() + "/"; }

}  // namespace Tamrin
