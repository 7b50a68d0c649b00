/*
 * Declares the Direct3D 11 form of the renderer interface. It holds the device, context and DXGI
 * objects from a successful RecreateDevice until Shutdown or destruction, and hands them to the
 * resource classes through plain getters. Presenting is left to each viewport's swap chain, so the
 * scene and present hooks have no work of their own. Material values go through the bind methods
 * into an effect, which the draw methods then apply pass by pass.
 */
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/render/dx11/ParticleShaderDX11.h"
#include "platform/d3d11/D3DX11Effect.h"

namespace Tamrin {

class DX11Renderer : public Renderer {
 public:
  DX11Renderer();
  ~DX11Renderer() override;

  // Null when there is no current renderer or when it is of another kind.
  static DX11Renderer* GetCurrentDX11() { return dynamic_cast<DX11Renderer*>(Renderer::GetCurrent()); }

  bool Init() override;
  bool Shutdown() override;
  bool RecreateDevice(const std::list<Viewport*>& viewports, bool force) override;
  // Tells only that the device pointer is set; drawing also checks the context.
  bool IsDeviceCreated() override { return m_pDevice != nullptr; }
  bool Draw(RenderMeshObject* object, const MaterialGlobalEnvironment& environment) override;
  bool DrawWithMaterial(MeshMaterialSorter* batch, const MaterialGlobalEnvironment& environment) override;
  // Particle emitters come through Draw; the particle shader set draws them.
  void DrawParticles(RenderParticleEmitter* emitter, const MaterialGlobalEnvironment& environment);
  bool Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil) override;
  bool ClearRenderTarget(uint32_t color, uint32_t index) override;
  SwapChain* CreateSwapChain() override;
  bool SetRenderTargetGroup(const RefPtr<RenderTargetGroup>& group) override;
  bool SetViewportSize(const Vec2I& size) override;
  bool InitCompiledMaterial(CompiledMaterial* compiledMaterial) override;
  RefPtr<RendererData> CreateTextureRendererData(Texture* texture) override;
  void SetWireframe(bool) override {}
  // Direct3D 11 has no begin and end of a scene. Returning true matters, since Viewport::Render
  // draws only if this succeeds.
  bool BeginScene() override { return true; }
  bool EndScene() override { return true; }
  bool Present(Viewport*) override { return true; }
  std::string GetName() override { return "DX11"; }
  int32_t GetShaderVersion() override;

  // The buffer must hold width x height pixels without row padding, or be null for a texture with
  // no initial contents. On success the caller owns the reference returned through the first
  // argument.
  HRESULT CreateTextureFromColorBuffer(ID3D11Texture2D** texture, const uint8_t* buffer, const Vec2I& size,
                                       uint32_t format, uint32_t dynamic);
  // Sets a single group of a parameter table, whereas BindMaterialParams takes no table and works
  // from the object and environment.
  bool UpdateMaterialParam(RenderMeshObject* object, const MaterialGlobalEnvironment& environment,
                           ID3DX11Effect* effect, const MaterialParamTable& table, int32_t group);
  bool BindMaterialParams(RenderMeshObject* object, const MaterialGlobalEnvironment& environment,
                          ID3DX11Effect* effect);
  void CreateDefaultMaterial();

  // Unbinds every render target, so that a swap chain's buffers are held by it alone.
  void UnbindRenderTargets();

  // The getters add no reference, so callers must not release what they get. The device objects
  // are null before RecreateDevice and after Shutdown.
  ID3D11Device* GetDevice() const { return m_pDevice; }
  ID3D11DeviceContext* GetContext() const { return m_pContext; }
  IDXGIFactory* GetFactory() const { return m_pFactory; }
  IDXGIDevice* GetDXGIDevice() const { return m_pDXGIDevice; }
  Material* GetDefaultMaterial() const { return m_pDefaultMaterial; }
  uint32_t GetFeatureLevel() const { return m_featureLevel; }
  ParticleShaderSet& GetParticleShaderSet() { return m_particleShaders; }

 private:
  bool DrawMesh(RenderMeshObject* object, CompiledMaterial* compiled, bool perObjectOnly);
  bool PrepareMesh(Mesh* mesh, CompiledMaterial* compiled);

  // Each of these four holds one reference, released in Shutdown or the destructor. The device is
  // created first and released last.
  ID3D11Device* m_pDevice = nullptr;
  ID3D11DeviceContext* m_pContext = nullptr;
  IDXGIFactory* m_pFactory = nullptr;
  IDXGIDevice* m_pDXGIDevice = nullptr;
  // Owned here and deleted only in the destructor. It is null until a device has been created
  // once.
  Material* m_pDefaultMaterial = nullptr;
  // Keeps the level of the last device created, even after Shutdown; 0 means there has been none.
  uint32_t m_featureLevel = 0;
  // Holds device objects too, so it must be released before the device, as both Shutdown and the
  // destructor do.
  ParticleShaderSet m_particleShaders;
};

// Lets other code create this renderer through the base type. The caller owns the new object,
// which has no device yet.
Renderer* CreateDX11Renderer();

}  // namespace Tamrin
