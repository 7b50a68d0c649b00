/*
 * Declares the Direct3D 9 side of engine meshes and textures, plus the helpers that translate
 * vertex layouts. The wrappers hold raw COM pointers which they release themselves, and they take
 * part in device resets through OnBeforeDeviceReset and OnAfterDeviceReset, in that order. Render
 * targets, depth surfaces and the back buffer share one base class and differ in where their
 * surface and its size come from.
 */
#pragma once

#include <cstdint>

#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "platform/d3d9/D3D9.h"

namespace Tamrin {

class Viewport;

// D3DDECLUSAGE, FVF bit, D3DDECLTYPE and bytes of a vertex element, by its usage or format.
uint32_t VertexUsageDX9(int32_t usage);
uint32_t VertexFvfDX9(int32_t usage);
uint32_t VertexTypeDX9(int32_t format);
uint32_t VertexBytesDX9(int32_t format);

class MeshRendererDataDX9 : public MeshRendererData {
 public:
  ~MeshRendererDataDX9() override;
  // Attached by the caller whether or not Init succeeded.
  static RefPtr<MeshRendererDataDX9> Create(Mesh* mesh, IDirect3DDevice9* device);

  // Can be called again on the same object; earlier buffers are released first. Returns false for
  // a null or invalid mesh or a missing device.
  bool Init(Mesh* mesh, IDirect3DDevice9* device);
  bool IsDeviceDependent() override { return initialised; }
  bool OnBeforeDeviceReset() override;
  bool OnAfterDeviceReset() override;

  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  uint32_t fvf = 0;
  uint32_t primitiveType = D3DPT_TRIANGLELIST;
  // Vertices in the buffer, even for an indexed mesh, where primitiveCount comes from the indices
  // instead.
  uint32_t vertexCount = 0;
  uint32_t primitiveCount = 0;
  bool initialised = false;
  // Not owned. It is read again after a reset, so the mesh must still exist then.
  Mesh* mesh = nullptr;

 private:
  void ReleaseBuffers();
};

// Kind 3 of a source texture: a cube filled per texel. The second virtual operation
// (after the destructor) gives the colour of a direction.
class CubeTextureFill {
 public:
  virtual ~CubeTextureFill() = default;
  virtual void Fill(float out[4], const float direction[3]) = 0;
};

class SourceTextureRendererDataDX9 : public TextureRendererData {
 public:
  ~SourceTextureRendererDataDX9() override;
  static RefPtr<SourceTextureRendererDataDX9> Create(SourceTexture* texture);

  bool Init(SourceTexture* texture);
  // Its textures are created from the managed pool when loaded from a file, and Direct3D restores
  // such textures itself after a reset.
  bool IsDeviceDependent() override { return false; }
  bool OnBeforeDeviceReset() override;
  bool OnAfterDeviceReset() override { return Init(sourceTexture); }

  IDirect3DBaseTexture9* deviceTexture = nullptr;
  // Not owned; Init reads its bytes again when the texture is rebuilt.
  SourceTexture* sourceTexture = nullptr;
};

class RenderTargetTextureRendererDataDX9 : public TextureRendererData {
 public:
  explicit RenderTargetTextureRendererDataDX9(Texture* texture) : owner(texture) {}
  ~RenderTargetTextureRendererDataDX9() override;

  // Virtual so that OnAfterDeviceReset below reaches the derived class's way of obtaining a
  // surface.
  virtual bool CreateSurface();
  bool IsDeviceDependent() override { return true; }
  bool OnBeforeDeviceReset() override;
  bool OnAfterDeviceReset() override { return CreateSurface(); }

  // One slot per cube face; other kinds use slot 0 only. Each non-null entry holds a reference.
  IDirect3DSurface9* surfaces[6] = {};
  IDirect3DBaseTexture9* baseTexture = nullptr;
  Texture* owner;

 protected:
  void ReleaseSurfaces();
};

class DepthStencilTextureRendererDataDX9 : public RenderTargetTextureRendererDataDX9 {
 public:
  DepthStencilTextureRendererDataDX9(Texture* texture, const D3DSURFACE_DESC& d)
      : RenderTargetTextureRendererDataDX9(texture), desc(d) {}
  static RefPtr<DepthStencilTextureRendererDataDX9> Create(Texture* texture, IDirect3DSurface9* renderTarget);

  bool CreateSurface() override;
  bool OnAfterDeviceReset() override;

  // Only its width and height are used when the surface is created.
  D3DSURFACE_DESC desc;
};

class DefaultDepthStencilTextureRendererDataDX9 : public DepthStencilTextureRendererDataDX9 {
 public:
  using DepthStencilTextureRendererDataDX9::DepthStencilTextureRendererDataDX9;
  static RefPtr<DefaultDepthStencilTextureRendererDataDX9> Create(Texture* texture);
  bool OnAfterDeviceReset() override;
};

class BackBufferRendererDataDX9 : public RenderTargetTextureRendererDataDX9 {
 public:
  BackBufferRendererDataDX9(Texture* texture, IDirect3DSurface9* backBuffer);
  // The back buffer belongs to the device, so creating it simply means fetching it again.
  bool CreateSurface() override { return OnAfterDeviceReset(); }
  bool OnAfterDeviceReset() override;
};

// All viewports share the device's back buffer, so this holds nothing of its own.
class SwapChainDX9 : public SwapChain {
 public:
  RefPtr<RenderTargetGroup> GetRenderTargetGroup() override;
  bool Recreate(Viewport*, bool) override { return true; }
  bool Present(Viewport* viewport) override;
};

}  // namespace Tamrin
