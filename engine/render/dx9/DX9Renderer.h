/*
 * Declares the Direct3D 9 back end that the engine drives through the Renderer interface. The
 * Direct3D object, the device and its present parameters are held here and lent out as plain
 * pointers or references, so that materials and other resources can create their own objects on
 * the device. Direct3D 9 expects draw calls between BeginScene and EndScene, with Present after
 * EndScene. Resource totals are kept in public counters and read back through overriding getters.
 */
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "engine/core/Statistics.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "platform/d3d9/D3DX9.h"

namespace Tamrin {

class CubeTextureFill;
class MeshRendererDataDX9;

// One device whose single back buffer, as large as the largest viewport, serves every
// viewport: each draws into its top-left part and presents that part into its window.
class DX9Renderer : public Renderer, public DeviceResourceCounts {
 public:
  DX9Renderer();
  ~DX9Renderer() override;

  // The dynamic_cast gives null when there is no current renderer or when another back end is
  // current, so callers have to test the result before using it.
  static DX9Renderer* GetCurrentDX9() { return dynamic_cast<DX9Renderer*>(Renderer::GetCurrent()); }

  bool Init() override;
  bool Shutdown() override;
  bool RecreateDevice(const std::list<Viewport*>& viewports, bool force) override;
  // Tells only whether a device pointer is held; a device that is lost but not yet released still
  // counts as created.
  bool IsDeviceCreated() override { return m_pDevice != nullptr; }
  bool Draw(RenderMeshObject* object, const MaterialGlobalEnvironment& environment) override;
  bool DrawWithMaterial(MeshMaterialSorter* batch, const MaterialGlobalEnvironment& environment) override;
  bool Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil) override;
  bool ClearRenderTarget(uint32_t color, uint32_t index) override;
  SwapChain* CreateSwapChain() override;
  bool SetRenderTargetGroup(const RefPtr<RenderTargetGroup>& group) override;
  bool SetViewportSize(const Vec2I& size) override;
  bool InitCompiledMaterial(CompiledMaterial* compiledMaterial) override;
  RefPtr<RendererData> CreateTextureRendererData(Texture* texture) override;
  void SetWireframe(bool wireframe) override;
  bool BeginScene() override;
  bool EndScene() override;
  bool Present(Viewport* viewport) override;
  std::string GetName() override { return "DX9"; }

  bool CreateDefaultRenderTargetGroup();
  bool UpdateMaterialParam(RenderMeshObject* object, const MaterialGlobalEnvironment& environment,
                           ID3DXEffect* effect, const MaterialParamTable& table, int32_t group);
  // Being static, this and the next function have no device of their own and take the renderer as
  // an argument.
  static HRESULT CreateCubeTextureFromFillFunc(uint32_t format, DX9Renderer* renderer, float edge,
                                               CubeTextureFill* fill, IDirect3DCubeTexture9** out);
  static HRESULT CreateTextureFromColorBuffer(uint32_t format, const Vec2I& size, DX9Renderer* renderer,
                                              const uint8_t* buffer, uint32_t length, IDirect3DTexture9** out);

  IDirect3D9* GetDirect3D() const { return m_pDirect3D; }
  // No reference is added for the caller: don't Release the result, and don't keep it past a
  // device recreation. It is null until a device exists.
  IDirect3DDevice9* GetDevice() const { return m_pDevice; }
  const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_presentParameters; }

  uint32_t GetVertexBufferBytes() const override { return vertexBufferBytes; }
  uint32_t GetIndexBufferBytes() const override { return indexBufferBytes; }
  uint32_t GetSourceTextureCount() const override { return sourceTextureCount; }

  // These counters are public and unsigned, so whoever adds an amount must later subtract exactly
  // the same one. Taking 16 from 0 would wrap to 4294967280.
  uint32_t vertexBufferBytes = 0;
  uint32_t indexBufferBytes = 0;
  uint32_t sourceTextureCount = 0;

 private:
  bool RecreateDeviceFor(void* window, bool force, uint32_t width, uint32_t height);
  bool SetStreams(MeshRendererDataDX9* data, const char* tag);
  bool DrawStreams(MeshRendererDataDX9* data, const char* tag);
  // The effect "Default.fx", made at first use.
  Material* DefaultMaterial();

  IDirect3D9* m_pDirect3D = nullptr;
  IDirect3DDevice9* m_pDevice = nullptr;
  D3DPRESENT_PARAMETERS m_presentParameters{};
  Material* m_pDefaultMaterial = nullptr;
};

// D3DFORMAT of a texture's pixel-format word; 0 when there is none.
uint32_t PixelFormatDX9(uint32_t format);

Renderer* CreateDX9Renderer();

}  // namespace Tamrin
