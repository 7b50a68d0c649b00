/*
 * Puts the Direct3D 9 device and surface interfaces on top of a gl::Device. The device keeps the
 * bound targets, viewport, matrices, streams and indices as members, and a draw takes its input
 * from them or from the program and states of an effect pass. Surfaces share ownership of their GL
 * texture and can share the device's pool counter, while their link back to the device is a plain
 * pointer. Textures reach the drawing code through a small backing interface that yields the GL
 * texture to sample.
 */
#pragma once

// Internal classes behind the Direct3D 9 shapes; not for the renderer.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/Impl.h"  // Com and Ref, the COM helpers both layers share
#include "platform/d3d9/D3D9.h"
#include "platform/gl/Device.h"

namespace d3d9 {

using d3d::Com;
using d3d::Ref;

gl::Format GlFormat(D3DFORMAT format);

class DeviceImpl;

// Counts the live default-pool objects of one device; outlives the device when they do.
struct PoolCounter {
  // Atomic, so objects released on different threads can change it without a lock.
  std::atomic<int> live{0};
};

// Level 0 of a texture (or of one cube face, which draws go into through a 2D texture
// of its own), or a depth-stencil surface, or the back buffer.
class SurfaceImpl final : public Com<IDirect3DSurface9> {
 public:
  SurfaceImpl(DeviceImpl* device, std::shared_ptr<gl::Texture> texture, const D3DSURFACE_DESC& desc,
              IUnknown* container, bool counted);
  ~SurfaceImpl() override;
  HRESULT QueryInterface(REFIID riid, void** object) override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;

  // Borrowed: the surface keeps its share of the texture, so the caller must not delete the
  // result.
  gl::Texture* Target() const { return texture_.get(); }

  // A plain pointer takes no reference, so it does not by itself keep the device alive.
  DeviceImpl* device;
  D3DSURFACE_DESC desc;

 private:
  std::shared_ptr<gl::Texture> texture_;
  Ref<IUnknown> container_;
  std::shared_ptr<PoolCounter> counter_;
};

// What effects and the device need of a texture: the GL texture to sample.
class TextureBacking {
 public:
  virtual ~TextureBacking() = default;
  // Pure virtual, so each kind of texture decides which GL texture it hands out.
  virtual gl::Texture* ForSampling() = 0;
};
// The Direct3D interface and TextureBacking are unrelated types, so a plain static_cast cannot
// lead from one to the other.
TextureBacking* BackingOf(IDirect3DBaseTexture9* texture);

class DeviceImpl final : public Com<IDirect3DDevice9> {
 public:
  DeviceImpl(gl::Device* gl, const D3DPRESENT_PARAMETERS& parameters);
  ~DeviceImpl() override;
  HRESULT QueryInterface(REFIID riid, void** object) override;
  HRESULT TestCooperativeLevel() override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* shared) override;
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             HANDLE* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                            HANDLE* shared) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                               UINT startIndex, UINT primitiveCount) override;

  // An effect pass in progress draws with its program and states; null returns to the
  // fixed-function pipeline.
  struct ProgramInput {
    // The members index and location have no initialisers, so whoever builds an entry must fill in
    // both.
    std::string semantic;
    UINT index;
    uint32_t location;
  };
  // The device has only plain pointers for the program and the input list, so both must stay alive
  // until another call replaces them.
  void SetEffectProgram(gl::Program* program, const std::vector<ProgramInput>* inputs, const gl::BlendDesc& blend,
                        const gl::DepthDesc& depth, const gl::RasterDesc& raster, bool hasRaster);
  // Point fill answers false here, just as solid fill does.
  bool Wireframe() const { return fillMode_ == D3DFILL_WIREFRAME; }

  gl::Device* Gl() const { return gl_; }
  const std::shared_ptr<PoolCounter>& Counter() const { return counter_; }
  bool lost = false;
  bool resettable = true;

 private:
  bool MakeBackBuffer();
  void BindTargets();
  // Direct3D counts primitives where GL draws take a vertex count: two triangles are 6 vertices as
  // a list but 4 as a strip.
  bool PrepareDraw(D3DPRIMITIVETYPE type, UINT primitives, GLenum& mode, UINT& count);
  gl::Program* FixedProgram();

  // Not owned, so the gl::Device has to outlive this object.
  gl::Device* gl_;
  D3DPRESENT_PARAMETERS params_;
  std::shared_ptr<PoolCounter> counter_;
  // Held apart from targets_, so binding another render target does not drop the back buffer.
  Ref<SurfaceImpl> backBuffer_;
  // Four slots, so a usable render target index lies in 0 to 3.
  Ref<SurfaceImpl> targets_[4];
  Ref<SurfaceImpl> depth_;
  D3DVIEWPORT9 viewport_{};
  // These initialisers give all zeros, not identity matrices.
  D3DMATRIX world_{}, view_{}, projection_{};
  // Solid fill and lighting switched on are also the states a Direct3D 9 device starts with.
  DWORD zEnable_ = 1, fillMode_ = D3DFILL_SOLID, lighting_ = 1;
  Ref<IDirect3DVertexDeclaration9> decl_;
  DWORD fvf_ = 0;
  // There is room for one vertex stream, with its offset and stride beside it.
  Ref<IDirect3DVertexBuffer9> stream_;
  UINT streamOffset_ = 0, stride_ = 0;
  Ref<IDirect3DIndexBuffer9> indices_;
  bool inScene_ = false;
  gl::Program* effectProgram_ = nullptr;
  const std::vector<ProgramInput>* effectInputs_ = nullptr;
  // Owned here, unlike effectProgram_, which is only borrowed.
  std::unique_ptr<gl::Program> fixed_;
  // GL never generates the framebuffer name 0, so 0 can mean that none exists yet.
  GLuint presentFbo_ = 0;
};

}  // namespace d3d9
