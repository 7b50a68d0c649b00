/*
 * Declares the Direct3D 11 objects that stand behind engine meshes, textures and swap chains, plus
 * helpers that turn engine formats into DXGI ones. The data classes hold raw COM pointers and take
 * part in device resets through a pair of hooks, one run before and one after. Source textures
 * answer false to IsDeviceDependent, target textures answer true, and a mesh answers true once it
 * is initialised. Target textures form a chain of subclasses that share CreateSurface as the
 * virtual step for building the surface. The swap chain class keeps the render target group it
 * hands out.
 */
#pragma once

#include <cstdint>

#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "platform/d3d11/D3D11.h"

namespace Tamrin {

class CompiledMaterialRendererDataDX11;
class Viewport;

// DXGI format and bytes per vertex element, by the element's format.
uint32_t VertexElementFormatDX11(int32_t format);
uint32_t VertexElementBytesDX11(int32_t format);
const char* VertexSemanticDX11(int32_t usage);
// DXGI format and bytes per pixel, by a texture's pixel-format word.
uint32_t PixelFormatDX11(uint32_t format);
uint32_t PixelBytesDX11(uint32_t format);

class MeshRendererDataDX11 : public MeshRendererData {
 public:
  ~MeshRendererDataDX11() override;
  static RefPtr<MeshRendererDataDX11> Create(Mesh* mesh, CompiledMaterialRendererDataDX11* material);

  bool Init(CompiledMaterialRendererDataDX11* material, Mesh* mesh);
  // A mesh whose initialised flag is not set reports no dependence, so a caller that filters on
  // this skips its reset hooks.
  bool IsDeviceDependent() override { return initialised; }
  bool OnBeforeDeviceReset() override;
  bool OnAfterDeviceReset() override;

  ID3D11Buffer* vertexBuffer = nullptr;
  ID3D11Buffer* indexBuffer = nullptr;
  ID3D11InputLayout* inputLayout = nullptr;
  uint32_t indexFormat = DXGI_FORMAT_R16_UINT;
  uint32_t topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  bool initialised = false;
  // A raw pointer that holds no reference, so the mesh must outlive any use made of it here.
  Mesh* mesh = nullptr;

 private:
  // Takes the material as well as the mesh because Direct3D 11 checks an input layout against the
  // input signature of a compiled vertex shader.
  bool CreateVertexLayout(CompiledMaterialRendererDataDX11* material, Mesh* mesh);
  void ReleaseBuffers();
  CompiledMaterialRendererDataDX11* m_lastMaterial = nullptr;
};

class SourceTextureRendererDataDX11 : public TextureRendererData {
 public:
  ~SourceTextureRendererDataDX11() override;
  static RefPtr<SourceTextureRendererDataDX11> Create(SourceTexture* texture);

  bool Init(SourceTexture* texture);
  // Writes the colour buffer of a dynamic texture into the device texture.
  void Upload();
  bool IsDeviceDependent() override { return false; }
  bool OnBeforeDeviceReset() override;
  bool OnAfterDeviceReset() override { return Init(sourceTexture); }

  ID3D11ShaderResourceView* view = nullptr;
  ID3D11Resource* deviceTexture = nullptr;
  SourceTexture* sourceTexture = nullptr;
};

class RenderTargetTextureRendererDataDX11 : public TextureRendererData {
 public:
  // Only records which views are wanted; the view and texture pointers stay null at this point.
  RenderTargetTextureRendererDataDX11(Texture* texture, bool makeRenderTargetView, bool makeShaderResourceView)
      : makeRTV(makeRenderTargetView), makeSRV(makeShaderResourceView), owner(texture) {}
  ~RenderTargetTextureRendererDataDX11() override;
  static RefPtr<RenderTargetTextureRendererDataDX11> Create(Texture* texture);

  virtual bool CreateSurface();
  bool Init();
  bool IsDeviceDependent() override { return true; }
  bool OnBeforeDeviceReset() override;
  // CreateSurface is virtual, so the depth-stencil subclass rebuilds its own kind of surface
  // through this same hook.
  bool OnAfterDeviceReset() override { return CreateSurface(); }

  ID3D11RenderTargetView* renderTargetView = nullptr;
  ID3D11ShaderResourceView* shaderResourceView = nullptr;
  ID3D11Resource* deviceTexture = nullptr;
  bool makeRTV;
  bool makeSRV;
  Texture* owner;
};

class DepthStencilTextureRendererDataDX11 : public RenderTargetTextureRendererDataDX11 {
 public:
  // Asks the base for neither view. The description is copied into desc, so the caller's reference
  // need not stay alive.
  DepthStencilTextureRendererDataDX11(Texture* texture, const D3D11_TEXTURE2D_DESC& reference)
      : RenderTargetTextureRendererDataDX11(texture, false, false), desc(reference) {}
  ~DepthStencilTextureRendererDataDX11() override;
  static RefPtr<DepthStencilTextureRendererDataDX11> Create(Texture* texture, ID3D11Texture2D* reference);

  bool CreateSurface() override;
  bool OnBeforeDeviceReset() override;

  D3D11_TEXTURE2D_DESC desc;
  ID3D11DepthStencilView* depthStencilView = nullptr;
};

class DefaultDepthStencilTextureRendererDataDX11 : public DepthStencilTextureRendererDataDX11 {
 public:
  DefaultDepthStencilTextureRendererDataDX11(Texture* texture, const D3D11_TEXTURE2D_DESC& reference,
                                             IDXGISwapChain* chain)
      : DepthStencilTextureRendererDataDX11(texture, reference), swapChain(chain) {}
  static RefPtr<DefaultDepthStencilTextureRendererDataDX11> Create(Texture* texture, IDXGISwapChain* chain);
  // Replaces the inherited hook, which would call CreateSurface with whatever desc already holds.
  bool OnAfterDeviceReset() override;

  IDXGISwapChain* swapChain;  // not counted: the swap chain outlives its group
};

class BackBufferRendererDataDX11 : public RenderTargetTextureRendererDataDX11 {
 public:
  BackBufferRendererDataDX11(Texture* texture, ID3D11Texture2D* buffer, IDXGISwapChain* chain);
  // A back buffer belongs to its swap chain, so the inherited hook, which calls CreateSurface, is
  // replaced.
  bool OnAfterDeviceReset() override;

  IDXGISwapChain* swapChain;  // not counted
};

class SwapChainDX11 : public SwapChain {
 public:
  SwapChainDX11();
  ~SwapChainDX11() override;

  // Returns a counted reference, so a caller that keeps it holds the group alive after m_group is
  // dropped. DXGI cannot resize buffers that are still referenced.
  RefPtr<RenderTargetGroup> GetRenderTargetGroup() override { return m_group; }
  bool Recreate(Viewport* viewport, bool force) override;
  bool Present(Viewport* viewport) override;
  bool CreateRenderTargetGroup();

  // Returned without adding a reference, so the caller must not release it.
  IDXGISwapChain* GetDXGISwapChain() const { return m_pSwapChain; }
  const DXGI_SWAP_CHAIN_DESC& GetDesc() const { return m_desc; }

 private:
  bool Rebuild(Viewport* viewport);
  void ReleaseGroup();

  RefPtr<RenderTargetGroup> m_group;
  DXGI_SWAP_CHAIN_DESC m_desc;
  IDXGISwapChain* m_pSwapChain = nullptr;
};

}  // namespace Tamrin
