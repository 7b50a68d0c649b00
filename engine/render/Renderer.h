#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"
#include "engine/render/RendererData.h"
#include "engine/render/Texture.h"

namespace Tamrin {

class CompiledMaterial;
class CompiledShaderDataCache;
class MaterialGlobalEnvironment;
class MeshMaterialSorter;
class RenderMeshObject;
class ShaderCodeManager;
class SwapChain;
class Viewport;

class SwapChain : public MemObj {
 public:
  ~SwapChain() override = default;
  virtual RefPtr<RenderTargetGroup> GetRenderTargetGroup() = 0;
  virtual bool Recreate(Viewport* viewport, bool force) = 0;
  virtual bool Present(Viewport* viewport) = 0;
};

// The one drawing back end of a run, reached through Renderer::GetCurrent().
class Renderer : public RefCounted {
 public:
  enum ClearFlag : uint32_t { kClearStencil = 1, kClearColor = 2, kClearDepth = 4 };

  Renderer();
  ~Renderer() override;

  static Renderer* GetCurrent() { return s_pCurrent; }

  virtual bool Init();
  virtual bool Shutdown();
  virtual bool RecreateDevice(const std::list<Viewport*>& viewports, bool force);
  virtual bool IsDeviceCreated();
  virtual bool Draw(RenderMeshObject* object, const MaterialGlobalEnvironment& environment);
  virtual bool DrawWithMaterial(MeshMaterialSorter* batch, const MaterialGlobalEnvironment& environment);
  virtual bool Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil);
  virtual bool ClearRenderTarget(uint32_t color, uint32_t index);
  virtual SwapChain* CreateSwapChain() = 0;
  virtual bool SetRenderTargetGroup(const RefPtr<RenderTargetGroup>& group);
  virtual bool SetViewportSize(const Vec2I& size);
  virtual bool InitCompiledMaterial(CompiledMaterial* compiledMaterial);
  virtual RefPtr<RendererData> CreateTextureRendererData(Texture* texture);
  virtual void SetWireframe(bool wireframe);
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  virtual bool Present(Viewport* viewport) = 0;
  virtual std::string GetName() = 0;
  virtual int32_t GetShaderVersion();

  RefPtr<RenderTargetGroup> GetDefaultRenderTargetGroup() const { return m_defaultGroup; }
  RefPtr<RenderTargetGroup> GetCurrentRenderTargetGroup() const { return m_currentGroup; }
  // The stored reference only; nothing is bound.
  void SetDefaultRenderTargetGroup(const RefPtr<RenderTargetGroup>& group) { m_defaultGroup = group; }
  void RemoveRendererData(RendererData* data);
  void AddRendererData(const RefPtr<RendererData>& data) { m_resources.push_back(data); }
  const std::vector<RefPtr<RendererData>>& GetRendererDataList() const { return m_resources; }

  // "../Data/Shader/" followed by the back end's name and "/".
  std::string GetShaderFolder();

  ShaderCodeManager& GetShaderCodeManager() { return *m_shaderCodeManager; }
  CompiledShaderDataCache& GetCompiledShaderDataCache() { return *m_shaderCache; }

  Mat4F view = Mat4F::Identity();
  Mat4F projection = Mat4F::Identity();
  int32_t viewportWidth = 0;
  int32_t viewportHeight = 0;

 protected:
  RefPtr<RenderTargetGroup> m_defaultGroup;
  RefPtr<RenderTargetGroup> m_currentGroup;
  std::vector<RefPtr<RendererData>> m_resources;

 private:
  static Renderer* s_pCurrent;
  ShaderCodeManager* m_shaderCodeManager;
  CompiledShaderDataCache* m_shaderCache;
};

}  // namespace Tamrin
