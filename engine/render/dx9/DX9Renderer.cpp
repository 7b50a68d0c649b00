/*
 * Drives a Direct3D 9 device: creates and resets it, binds render targets, fills textures and
 * draws meshes. RecreateDevice gathers the largest viewport size for RecreateDeviceFor, which
 * either resets the existing device between the hooks of the listed resources or creates a device
 * and its default group. Present comes back to the same path when the device is lost. Drawing
 * makes a mesh's device data on first use, sends parameters by name through EffectSinkDX9 and
 * issues the mesh once per effect pass, while objects without a material take the fixed-function
 * pipeline. The device pointer is null until the first RecreateDeviceFor, so entry points such as
 * Draw and Clear test it.
 */
#include "engine/render/dx9/DX9Renderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/MaterialBinder.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderObject.h"
#include "engine/render/Viewport.h"
#include "engine/render/dx9/MaterialDX9.h"
#include "engine/render/dx9/ResourceDX9.h"
#include "platform/os/Time.h"

namespace Tamrin {

namespace {

// Takes the pointer by reference so that it ends up null and a second call does nothing. The
// destructor depends on this when Shutdown has already released the device.
template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Copies the sixteen floats in stored order with no transpose, so the element order of Mat4F
// reaches Direct3D unchanged.
D3DMATRIX ToD3D(const Mat4F& m) {
  D3DMATRIX out;
  std::memcpy(&out.m[0][0], &m.m[0][0], sizeof(float) * 16);
  return out;
}

// SetMatrixArray casts a Mat4F array instead of converting it. If the sizes differed, each matrix
// after the first would be read from the wrong offset.
static_assert(sizeof(Mat4F) == sizeof(D3DMATRIX), "palettes are handed over as they are stored");

// Values go to the effect by parameter name; a name the effect lacks is refused, as
// D3DX does.
class EffectSinkDX9 : public MaterialParamSink {
 public:
  // The effect is borrowed without adding a reference, so a sink must not outlive it; the draw
  // methods keep theirs on the stack.
  explicit EffectSinkDX9(ID3DXEffect* effect) : m_effect(effect) {}

  const char* LogTag() const override { return "DX9Renderer"; }
  bool SetFloat(const char* name, float value) override { return SUCCEEDED(m_effect->SetFloat(name, value)); }
  // The count is in floats, not vectors, because SetFloatArray measures its input that way.
  bool SetVector(const char* name, const float* values, int count) override {
    return SUCCEEDED(m_effect->SetFloatArray(name, values, UINT(count)));
  }
  bool SetMatrix(const char* name, const Mat4F& matrix) override {
    const D3DMATRIX m = ToD3D(matrix);
    return SUCCEEDED(m_effect->SetMatrix(name, &m));
  }
  bool SetMatrixArray(const char* name, const Mat4F* matrices, uint32_t count) override {
    return SUCCEEDED(m_effect->SetMatrixArray(name, reinterpret_cast<const D3DMATRIX*>(matrices), count));
  }
  // Gives two answers. The return value tells whether the texture had device data to bind, and ok
  // tells whether the effect accepted it; ok is left untouched when the return is false. A source
  // texture with no data gets it here, on its first use.
  bool SetTexture(const char* name, Texture* texture, bool* ok) override {
    if (texture->GetType() == Texture::Type::RenderTargetTexture) return SetRenderTarget(name, texture, ok);
    if (texture->GetType() != Texture::Type::SourceTexture) return false;
    auto* source = static_cast<SourceTexture*>(texture);
    if (!source->GetRendererData())
      if (RefPtr<SourceTextureRendererDataDX9> data = SourceTextureRendererDataDX9::Create(source))
        source->SetRendererData(data);
    // The cast gives null both when creation failed and when the data is of another type, so one
    // check covers the two.
    auto* data = dynamic_cast<SourceTextureRendererDataDX9*>(source->GetRendererData());
    if (!data) {
      Log::Warning("[DX9Renderer::UpdateMaterialParam] No Renderer Data");
      return false;
    }
    *ok = SUCCEEDED(m_effect->SetTexture(name, data->deviceTexture));
    return true;
  }
  // Unlike a source texture, a target gets no data here; SetRenderTargetGroup makes it when the
  // target is first bound. Sampling also needs baseTexture, so data that has only a surface is
  // turned down.
  bool SetRenderTarget(const char* name, Texture* texture, bool* ok) override {
    auto* data = dynamic_cast<RenderTargetTextureRendererDataDX9*>(texture->GetRendererData());
    if (!data || !data->baseTexture) return false;
    *ok = SUCCEEDED(m_effect->SetTexture(name, data->baseTexture));
    return true;
  }
  bool BindsColor() const override { return false; }
  // Turns milliseconds into seconds, so 2500 becomes 2.5. The clock is read at each call and the
  // environment is ignored.
  float WorldTime(const MaterialGlobalEnvironment&) const override {
    return float(Platform::timeGetTime()) / 1000.0f;
  }
  bool ReportsFloat3Failures() const override { return false; }

 private:
  ID3DXEffect* m_effect;
};

// The surface a target texture binds: its only one, or that of its current cube face.
IDirect3DSurface9* SurfaceOf(Texture* texture, RenderTargetTextureRendererDataDX9* data) {
  if (texture->surfaceType == TextureSurface::Rectangle) return data->surfaces[0];
  if (texture->surfaceType == TextureSurface::Cube) {
    // A cube texture that is not a RenderTargetTexture has no current face to ask for and uses
    // face 0.
    auto* target = dynamic_cast<RenderTargetTexture*>(texture);
    const uint32_t face = target ? target->cubeFace : 0;
    // Guards the surface array: faces 0 to 5 are valid, and anything higher yields null.
    return face < 6 ? data->surfaces[face] : nullptr;
  }
  return nullptr;
}

}  // namespace

// Callers test for D3DFMT_UNKNOWN, the result for any format without a Direct3D 9 match here. Only
// R32G32B32F also logs an error.
uint32_t PixelFormatDX9(uint32_t format) {
  switch (format) {
    // Direct3D 9 names channels from the highest bits down, so a pixel of this format lies in
    // memory as B, G, R, A. CreateTextureFromColorBuffer copies bytes without swapping them, so
    // its input must already be in that order.
    case TextureFormat::R8G8B8A8: return D3DFMT_A8R8G8B8;
    case TextureFormat::R16G16B16A16F: return D3DFMT_A16B16G16R16F;
    case TextureFormat::R32G32B32A32F: return D3DFMT_A32B32G32R32F;
    case TextureFormat::R32F: return D3DFMT_R32F;
    case TextureFormat::R16F: return D3DFMT_R16F;
    case TextureFormat::R16G16F: return D3DFMT_G16R16F;
    case TextureFormat::R32G32F: return D3DFMT_G32R32F;
    // An alpha-only format: a shader finds the value in the alpha channel, not in red.
    case TextureFormat::R8: return D3DFMT_A8;
    case TextureFormat::R32G32B32F: Log::Error("Unsupported Pixel Format"); return D3DFMT_UNKNOWN;
    default: return D3DFMT_UNKNOWN;
  }
}

Renderer* CreateDX9Renderer() { return new DX9Renderer; }

// The debug service's buffer and texture statistics read this renderer's counts.
DX9Renderer::DX9Renderer() { DeviceResourceCounts::SetCurrent(this); }

// Members are emptied by hand because their own destructors run only after this body, when the
// device is already released. After an earlier Shutdown the two releases at the end do nothing.
DX9Renderer::~DX9Renderer() {
  delete m_pDefaultMaterial;
  m_pDefaultMaterial = nullptr;
  DeviceResourceCounts::Clear(this);
  // Listed resources must let go of their device objects before the device goes.
  m_currentGroup.Reset();
  m_defaultGroup.Reset();
  m_resources.clear();
  SafeRelease(m_pDevice);
  SafeRelease(m_pDirect3D);
}

// Makes only the Direct3D object. The device needs a window, so it waits for RecreateDevice.
bool DX9Renderer::Init() {
  m_pDirect3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!m_pDirect3D) return false;
  return Renderer::Init();
}

// The base class shuts down while the device still exists, so whatever it drops can still reach
// it. The device then goes before the Direct3D object that created it.
bool DX9Renderer::Shutdown() {
  m_currentGroup.Reset();
  Renderer::Shutdown();
  SafeRelease(m_pDevice);
  SafeRelease(m_pDirect3D);
  return true;
}

// One back buffer serves all viewports, so it takes the largest width and the largest height
// separately: 800x600 and 640x720 give 800x720. Negative sizes count as zero. The first viewport's
// window becomes the device window, and an empty list is a success that touches nothing.
bool DX9Renderer::RecreateDevice(const std::list<Viewport*>& viewports, bool force) {
  if (viewports.empty()) return true;
  uint32_t width = 0, height = 0;
  for (Viewport* viewport : viewports) {
    width = std::max<uint32_t>(width, uint32_t(std::max(viewport->width, 0)));
    height = std::max<uint32_t>(height, uint32_t(std::max(viewport->height, 0)));
    viewport->RecreateSwapChain(force);
  }
  return RecreateDeviceFor(viewports.front()->window, force, width, height);
}

// Creates the device or resets it, and leaves it alone when neither force nor a change calls for
// work. The message is posted before that decision, so listeners also hear of calls that end up
// changing nothing.
bool DX9Renderer::RecreateDeviceFor(void* window, bool force, uint32_t width, uint32_t height) {
  if (GetService<PostalService>()) PostMsg(SimpleMsg::Create(MessageType::DeviceRecreated));
  bool change = m_pDevice == nullptr;
  if (m_pDevice) {
    // The back buffer only grows.
    if (width > m_presentParameters.BackBufferWidth || height > m_presentParameters.BackBufferHeight) {
      // With an 800x600 back buffer, a request for 640x720 becomes 800x720, so neither side
      // shrinks.
      width = std::max(width, m_presentParameters.BackBufferWidth);
      height = std::max(height, m_presentParameters.BackBufferHeight);
      change = true;
    } else {
      // The request already fits, so the present size is kept. A forced reset therefore does not
      // shrink the buffer either.
      width = m_presentParameters.BackBufferWidth;
      height = m_presentParameters.BackBufferHeight;
    }
    if (window != m_presentParameters.hDeviceWindow) change = true;
  }
  if (!force && !change) return true;

  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = D3DFMT_A8R8G8B8;
  p.BackBufferCount = 1;
  p.MultiSampleType = D3DMULTISAMPLE_NONE;
  // Present passes a source rectangle, which Direct3D 9 accepts only with the copy swap effect,
  // and that effect in turn allows just one back buffer.
  p.SwapEffect = D3DSWAPEFFECT_COPY;
  p.hDeviceWindow = window;
  p.Windowed = TRUE;
  // Depth surfaces come from the render target groups, so the device is not asked to make one.
  p.EnableAutoDepthStencil = FALSE;
  p.Flags = 0;
  p.FullScreen_RefreshRateInHz = 0;
  p.PresentationInterval = 0;

  if (m_pDevice) {
    // Copies: a resource's reset hooks may add or drop list entries.
    const std::vector<RefPtr<RendererData>> before = m_resources;
    // Reset fails while resources in the default pool are still alive, so the dependent ones let
    // go of theirs first.
    for (const RefPtr<RendererData>& data : before)
      if (data->IsDeviceDependent()) data->OnBeforeDeviceReset();
    // On failure the second round of hooks does not run and m_presentParameters keeps its old
    // values. Resources stay released until a later reset succeeds.
    if (FAILED(m_pDevice->Reset(&p))) {
      Log::Error("[DX9Renderer::RecreateDevice] Reset Failed");
      return false;
    }
    m_presentParameters = p;
    // A fresh copy, so that entries added during the first round are visited too. The references
    // in it keep each resource alive through the loop.
    const std::vector<RefPtr<RendererData>> after = m_resources;
    for (const RefPtr<RendererData>& data : after)
      if (data->IsDeviceDependent()) data->OnAfterDeviceReset();
    return true;
  }
  // Direct3D is null if Init failed. A pure device cannot be asked for much of its state, so code
  // that must restore bindings takes them from the renderer's own members, as ClearRenderTarget
  // does.
  if (!m_pDirect3D ||
      FAILED(m_pDirect3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &p, &m_pDevice))) {
    // Keeps the pointer null so that the next call tries creation again instead of a reset.
    m_pDevice = nullptr;
    Log::Error("[DX9Renderer::RecreateDevice] CreateDevice Failed");
    return false;
  }
  m_presentParameters = p;
  // Built only along with a new device; the reset path above leaves the existing group to the
  // hooks of the listed resources.
  if (!CreateDefaultRenderTargetGroup()) {
    Log::Error("[DX9Renderer::RecreateDevice] Create Default Render Target Group Failed.");
    return false;
  }
  return true;
}

// Wraps the device's back buffer as the one colour target of a group and pairs it with a default
// depth texture. SetRenderTargetGroup later lends that depth texture to groups marked
// depthStencilSupplied.
bool DX9Renderer::CreateDefaultRenderTargetGroup() {
  IDirect3DSurface9* backBuffer = nullptr;
  if (!m_pDevice || FAILED(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
    Log::Error("[DX9Renderer::CreateDefaultRenderTargetGroup] GetBackBuffer Failed");
    return false;
  }
  RefPtr<RenderTargetGroup> group(new RenderTargetGroup(0x0101));
  RefPtr<RenderTargetTexture> color = RenderTargetTexture::Create(
      {m_presentParameters.BackBufferWidth, m_presentParameters.BackBufferHeight, 0}, TextureFormat::R8G8B8A8);
  color->SetRendererData(RefPtr<RendererData>(new BackBufferRendererDataDX9(color.Get(), backBuffer)));
  // GetBackBuffer hands over a counted reference, and this gives it back once the renderer data
  // has been built.
  backBuffer->Release();
  group->renderTargets.push_back(RefPtr<Texture>(color.Get()));
  RefPtr<Texture> depth(new Texture);
  depth->surfaceType = TextureSurface::Rectangle;
  RefPtr<DefaultDepthStencilTextureRendererDataDX9> depthData =
      DefaultDepthStencilTextureRendererDataDX9::Create(depth.Get());
  // The group is kept even without depth data. SetRenderTargetGroup then finds none to lend and
  // returns before it changes the depth binding.
  if (depthData) depth->SetRendererData(depthData);
  group->SetDepthStencil(depth);
  m_defaultGroup = group;
  return true;
}

SwapChain* DX9Renderer::CreateSwapChain() { return new SwapChainDX9; }

// Binds the colour targets in list order, empties the slots after them, then chooses the depth
// surface: none, the default group's, or the group's own. Missing device data is created on the
// way. The base class is told of the group first, even when there is no device yet.
bool DX9Renderer::SetRenderTargetGroup(const RefPtr<RenderTargetGroup>& group) {
  Renderer::SetRenderTargetGroup(group);
  if (!group || !m_pDevice) return true;
  // Remembers the last colour surface bound, which serves as the model for a depth surface created
  // further down.
  IDirect3DSurface9* last = nullptr;
  DWORD index = 0;
  for (const RefPtr<Texture>& target : group->renderTargets) {
    // The slot number advances past null entries too: if the second of three targets is null, the
    // third still goes to slot 2.
    const DWORD i = index++;
    if (!target) continue;
    if (!target->GetRendererData()) {
      RefPtr<RenderTargetTextureRendererDataDX9> data(new RenderTargetTextureRendererDataDX9(target.Get()));
      // The data is attached only if its surface was made, so after a failure the next bind tries
      // again.
      if (data->CreateSurface()) target->SetRendererData(data);
    }
    auto* data = dynamic_cast<RenderTargetTextureRendererDataDX9*>(target->GetRendererData());
    if (!data) {
      ReportAssert("pRendererData", "DX9Renderer", 330);
      continue;
    }
    // The device takes at most four colour targets; the rest are not bound.
    if (i >= 4) continue;
    IDirect3DSurface9* surface = SurfaceOf(target.Get(), data);
    if (FAILED(m_pDevice->SetRenderTarget(i, surface))) {
      Log::Error("[DX9Renderer::SetRenderTargetGroup] m_pD3DDevice->SetRenderTarget %u,%x failed", uint32_t(i),
                 uint32_t(reinterpret_cast<uintptr_t>(surface)));
      return false;
    }
    if (surface) last = surface;
  }
  // Clears what an earlier, larger group may have left bound. A group of two targets empties slots
  // 2 and 3.
  for (DWORD i = DWORD(group->renderTargets.size()); i < 4; ++i) {
    if (FAILED(m_pDevice->SetRenderTarget(i, nullptr))) {
      Log::Error("[DX9Renderer::SetRenderTargetGroup] m_pD3DDevice->SetRenderTarget %u to NULL failed", uint32_t(i));
      return false;
    }
  }
  IDirect3DSurface9* depthSurface = nullptr;
  if (!group->useDepthStencil) {
    if (FAILED(m_pDevice->SetDepthStencilSurface(nullptr))) {
      Log::Error("[DX9Renderer::SetRenderTargetGroup] SetDepthStencilSurface to NULL failed");
      return false;
    }
    return true;
  }
  // Such a group borrows the depth texture of the default group. If there is none, or it has no
  // data, the current depth binding stays and the call still succeeds.
  if (group->depthStencilSupplied) {
    RefPtr<Texture> depth = m_defaultGroup ? m_defaultGroup->GetDepthStencil() : RefPtr<Texture>();
    auto* data = depth ? dynamic_cast<RenderTargetTextureRendererDataDX9*>(depth->GetRendererData()) : nullptr;
    if (!data) return true;
    depthSurface = SurfaceOf(depth.Get(), data);
  } else {
    if (!group->GetDepthStencil()) {
      RefPtr<Texture> depth(new Texture);
      depth->surfaceType = TextureSurface::Rectangle;
      group->SetDepthStencil(depth);
    }
    RefPtr<Texture> depth = group->GetDepthStencil();
    // Direct3D 9 needs a depth surface at least as large as the colour target, so it is modelled
    // on the last bound one. With no colour surface bound, nothing is created and the check below
    // reports it.
    if (!depth->GetRendererData() && last)
      if (RefPtr<DepthStencilTextureRendererDataDX9> data = DepthStencilTextureRendererDataDX9::Create(depth.Get(), last))
        depth->SetRendererData(data);
    auto* data = dynamic_cast<RenderTargetTextureRendererDataDX9*>(depth->GetRendererData());
    if (!data) {
      ReportAssert("pRendererData", "DX9Renderer", 395);
      return true;
    }
    depthSurface = SurfaceOf(depth.Get(), data);
  }
  if (FAILED(m_pDevice->SetDepthStencilSurface(depthSurface))) {
    Log::Error("[DX9Renderer::SetRenderTargetGroup] SetDepthStencilSurface failed");
    return false;
  }
  return true;
}

bool DX9Renderer::SetViewportSize(const Vec2I& size) {
  Renderer::SetViewportSize(size);
  if (!m_pDevice) return false;
  // The painter gives the viewport its full size back while a smaller target of its
  // own is still bound. The device holds no viewport larger than the bound target, so
  // that target gets all of itself; the next target bound takes its own whole size.
  DWORD width = DWORD(std::max(size.x, 0)), height = DWORD(std::max(size.y, 0));
  // The first target sets the limit: a request for 1024x768 with a 256x256 target bound gives
  // 256x256. A target side of zero sets no limit, and a null first entry leaves the request as it
  // is.
  if (m_currentGroup && !m_currentGroup->renderTargets.empty())
    if (const Texture* first = m_currentGroup->renderTargets[0].Get()) {
      if (first->width > 0) width = std::min<DWORD>(width, first->width);
      if (first->height > 0) height = std::min<DWORD>(height, first->height);
    }
  const D3DVIEWPORT9 viewport{0, 0, width, height, 0.0f, 1.0f};
  if (FAILED(m_pDevice->SetViewport(&viewport))) {
    Log::Error("[DX9Renderer::SetViewportSize] [%d,%d] Failed", size.x, size.y);
    return false;
  }
  return true;
}

// Maps the engine's flags to Direct3D's. Direct3D refuses the call if depth or stencil is
// requested while no such buffer is bound, so the flags must suit the current group.
bool DX9Renderer::Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil) {
  DWORD d3dFlags = 0;
  if (flags & kClearStencil) d3dFlags |= D3DCLEAR_STENCIL;
  if (flags & kClearColor) d3dFlags |= D3DCLEAR_TARGET;
  if (flags & kClearDepth) d3dFlags |= D3DCLEAR_ZBUFFER;
  if (!m_pDevice || m_pDevice->Clear(0, nullptr, d3dFlags, color, depth, stencil) != S_OK) {
    Log::Error("DX9Renderer::Clear Failed");
    return false;
  }
  return true;
}

// The painter's scene targets are cleared one by one to different colours, and the
// device clears every bound target at once: the one target is bound alone for its
// clear, then the group and the viewport are put back. Left uncleared (as the
// base does), the glow path showed whatever the targets held before.
bool DX9Renderer::ClearRenderTarget(uint32_t color, uint32_t index) {
  // A counted copy, because restoring the group goes through the base class, and the reference
  // passed there must stay valid if m_currentGroup changes.
  const RefPtr<RenderTargetGroup> group = m_currentGroup;
  if (!group || index >= group->renderTargets.size()) return false;
  Texture* target = group->renderTargets[index].Get();
  auto* data = target ? dynamic_cast<RenderTargetTextureRendererDataDX9*>(target->GetRendererData()) : nullptr;
  IDirect3DSurface9* surface = data ? SurfaceOf(target, data) : nullptr;
  // A target that has no surface yet has nothing to clear, which counts as success.
  if (!surface || !m_pDevice) return true;
  // Saved first because SetRenderTarget on slot 0 resets the device viewport to the full size of
  // the new target.
  const Vec2I size(viewportWidth, viewportHeight);
  bool cleared = SUCCEEDED(m_pDevice->SetRenderTarget(0, surface));
  // The other slots are emptied so that the clear reaches this target alone. The first failure
  // stops the loop and skips the clear.
  for (DWORD i = 1; i < 4 && cleared; ++i) cleared = SUCCEEDED(m_pDevice->SetRenderTarget(i, nullptr));
  // Only the colour flag is given, so the bound depth buffer keeps its contents and the depth and
  // stencil values passed here have no effect.
  cleared = cleared && m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0) == S_OK;
  if (!cleared) Log::Error("[DX9Renderer::ClearRenderTarget] Clear of target %u Failed", index);
  // Runs after a failure as well, so the caller gets its group and viewport back in either case.
  SetRenderTargetGroup(group);
  SetViewportSize(size);
  return cleared;
}

void DX9Renderer::SetWireframe(bool wireframe) {
  if (m_pDevice) m_pDevice->SetRenderState(D3DRS_FILLMODE, wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}

// Direct3D 9 wants scenes in pairs: a second begin without EndScene between them fails.
bool DX9Renderer::BeginScene() {
  if (!m_pDevice || FAILED(m_pDevice->BeginScene())) {
    Log::Error("DX9Renderer::BeginScene() Failed");
    return false;
  }
  return true;
}

bool DX9Renderer::EndScene() {
  if (!m_pDevice || FAILED(m_pDevice->EndScene())) {
    Log::Error("DX9Renderer::EndScene() Failed");
    return false;
  }
  return true;
}

bool DX9Renderer::Present(Viewport* viewport) {
  if (!m_pDevice || !viewport) return false;
  // Picks this viewport's part of the shared back buffer. With an 800x720 buffer, a 640x480
  // viewport shows the top left 640x480. The window passed to Present overrides the device window,
  // so one device can serve several windows.
  const RECT source{0, 0, viewport->width, viewport->height};
  const HRESULT hr = m_pDevice->Present(&source, nullptr, viewport->window, nullptr);
  if (hr == D3DERR_DEVICELOST) {
    // A lost device can be reset only once it reports DEVICENOTRESET; until then nothing is done
    // and the next Present asks again. The reset is forced because size and window are unchanged,
    // which would otherwise end the call early. A lost device is not reported as an error.
    if (m_pDevice->TestCooperativeLevel() == D3DERR_DEVICENOTRESET)
      RecreateDeviceFor(m_presentParameters.hDeviceWindow, true, m_presentParameters.BackBufferWidth,
                        m_presentParameters.BackBufferHeight);
    return true;
  }
  if (FAILED(hr)) {
    Log::Error("DX9Renderer::Present() Failed");
    return false;
  }
  return true;
}

// The data is attached only after its Init succeeds, so a failed material gains no half-built
// effect from this call.
bool DX9Renderer::InitCompiledMaterial(CompiledMaterial* compiledMaterial) {
  RefPtr<CompiledMaterialRendererDataDX9> data(new CompiledMaterialRendererDataDX9);
  if (!data->Init(compiledMaterial)) return false;
  compiledMaterial->SetRendererData(data);
  return true;
}

// The font's texture must know its size before any text mesh is laid out, which is
// before its first bind; so a source texture gets its device texture here.
RefPtr<RendererData> DX9Renderer::CreateTextureRendererData(Texture* texture) {
  auto* source = dynamic_cast<SourceTexture*>(texture);
  // Other kinds of texture, and calls made before the device exists, get an empty pointer.
  if (!source || !m_pDevice) return RefPtr<RendererData>();
  // Existing data is returned as it is, so repeated calls do not upload the texture again.
  if (source->GetRendererData()) return RefPtr<RendererData>(source->GetRendererData());
  RefPtr<SourceTextureRendererDataDX9> data = SourceTextureRendererDataDX9::Create(source);
  if (data) source->SetRendererData(data);
  return data;
}

// Builds a cube texture with one mip level by asking fill for the colour of each texel. On success
// the caller owns the reference in out.
HRESULT DX9Renderer::CreateCubeTextureFromFillFunc(uint32_t format, DX9Renderer* renderer, float edge,
                                                   CubeTextureFill* fill, IDirect3DCubeTexture9** out) {
  const D3DFORMAT d3dFormat = PixelFormatDX9(format);
  if (d3dFormat == D3DFMT_UNKNOWN) ReportAssert("D3DFormat != D3DFMT_UNKNOWN", "DX9Renderer", 84);
  // Cleared before the argument checks, so a caller sees null after any failure.
  if (out) *out = nullptr;
  if (!renderer || !renderer->GetDevice() || !out || !fill) return D3DERR_INVALIDCALL;
  // The fraction is cut off, so an edge of 64.9 gives 64 texels.
  const UINT size = UINT(edge);
  IDirect3DCubeTexture9* cube = nullptr;
  // Direct3D keeps a system memory copy of managed textures and restores them itself, so this one
  // survives a device reset.
  HRESULT hr = D3DXCreateCubeTexture(renderer->GetDevice(), size, 1, 0, d3dFormat, D3DPOOL_MANAGED, &cube);
  if (FAILED(hr)) {
    Log::Error("[DX9Renderer::CreateCubeTextureFromFillFunc] D3DXCreateCubeTexture Failed. Size:%u D3DFormat:%d "
               "Result:%x",
               size, int(d3dFormat), uint32_t(hr));
    return hr;
  }
  // D3DX takes a plain function pointer, so the lambda captures nothing and the fill object
  // travels through the data argument. D3DX calls it with the direction from the cube's centre to
  // the texel.
  auto callback = [](D3DXVECTOR4* colour, const D3DXVECTOR3* direction, const D3DXVECTOR3*, LPVOID data) {
    float rgba[4] = {0, 0, 0, 0};
    const float d[3] = {direction->x, direction->y, direction->z};
    static_cast<CubeTextureFill*>(data)->Fill(rgba, d);
    *colour = {rgba[0], rgba[1], rgba[2], rgba[3]};
  };
  hr = D3DXFillCubeTexture(cube, callback, fill);
  if (FAILED(hr)) {
    Log::Error("[DX9Renderer::CreateCubeTextureFromFillFunc] D3DXFillCubeTexture Failed.");
    cube->Release();
    return hr;
  }
  *out = cube;
  return S_OK;
}

// Creates a one-level managed texture and copies the caller's pixels into it. Rows in the buffer
// must be tightly packed. On success the caller owns the reference in out, and on failure out is
// null if it was given.
HRESULT DX9Renderer::CreateTextureFromColorBuffer(uint32_t format, const Vec2I& size, DX9Renderer* renderer,
                                                  const uint8_t* buffer, uint32_t length, IDirect3DTexture9** out) {
  const D3DFORMAT d3dFormat = PixelFormatDX9(format);
  if (d3dFormat == D3DFMT_UNKNOWN) ReportAssert("D3DFormat != D3DFMT_UNKNOWN", "DX9Renderer", 204);
  if (out) *out = nullptr;
  if (!renderer || !renderer->GetDevice() || !out || size.x <= 0 || size.y <= 0) return D3DERR_INVALIDCALL;
  // At four bytes per pixel, 100 pixels make a row of 400 bytes. A format whose pixel size comes
  // back as zero is turned away by the next check.
  const uint32_t row = uint32_t(size.x) * TextureFormat::BytesPerPixel(format);
  // A buffer shorter than the texture would be read past its end.
  if (!buffer || row == 0 || uint64_t(length) < uint64_t(row) * uint32_t(size.y)) return D3DERR_INVALIDCALL;
  IDirect3DTexture9* texture = nullptr;
  HRESULT hr = D3DXCreateTexture(renderer->GetDevice(), UINT(size.x), UINT(size.y), 1, 0, d3dFormat, D3DPOOL_MANAGED,
                                 &texture);
  if (FAILED(hr)) return hr;
  D3DLOCKED_RECT locked{};
  hr = texture->LockRect(0, &locked, nullptr, 0);
  if (FAILED(hr)) {
    texture->Release();
    return hr;
  }
  // Rows are copied one by one because the locked pitch may exceed the row size. With a row of 400
  // and a pitch of 512, the second row is read at 400 and written at 512.
  for (int32_t y = 0; y < size.y; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), buffer + size_t(y) * row, row);
  texture->UnlockRect(0);
  // Counted only once the pixels are in place, so failed attempts do not enter the statistics.
  ++renderer->sourceTextureCount;
  *out = texture;
  return S_OK;
}

// Sends a single parameter group to the effect. A missing effect counts as success, and so does a
// value the effect refuses, since the result does not depend on the binder.
bool DX9Renderer::UpdateMaterialParam(RenderMeshObject* object, const MaterialGlobalEnvironment& environment,
                                      ID3DXEffect* effect, const MaterialParamTable& table, int32_t group) {
  if (!effect) return true;
  EffectSinkDX9 sink(effect);
  BindMaterialParamGroup(sink, *this, object, environment, table, group);
  return true;
}

// Expects a live device and data that came non-null from MeshDataOf, since neither is checked
// here. The tag serves only the log messages.
bool DX9Renderer::SetStreams(MeshRendererDataDX9* data, const char* tag) {
  if (FAILED(m_pDevice->SetVertexDeclaration(data->declaration))) {
    Log::Error("[%s] SetVertexDeclaration Failed", tag);
    return false;
  }
  if (FAILED(m_pDevice->SetStreamSource(0, data->vertexBuffer, 0, data->mesh->vertexData.decl.stride))) {
    Log::Error("[%s] SetStreamSource Failed", tag);
    return false;
  }
  return true;
}

// Draws indexed when the mesh has an index buffer and straight from the vertex stream otherwise.
// SetStreams, or the fixed-function setup in Draw, must have bound the vertices before.
bool DX9Renderer::DrawStreams(MeshRendererDataDX9* data, const char* tag) {
  if (data->indexBuffer) {
    if (FAILED(m_pDevice->SetIndices(data->indexBuffer))) {
      Log::Error("[%s] SetIndices Failed", tag);
      return false;
    }
    if (FAILED(m_pDevice->DrawIndexedPrimitive(data->primitiveType, 0, 0, data->vertexCount, 0,
                                               data->primitiveCount))) {
      Log::Error("[%s] DrawIndexedPrimitive(Type:%d,NumPrim:%u) Failed", tag, int(data->primitiveType),
                 data->primitiveCount);
      return false;
    }
    return true;
  }
  // Drops the index buffer that an earlier mesh may have left bound.
  m_pDevice->SetIndices(nullptr);
  if (FAILED(m_pDevice->DrawPrimitive(data->primitiveType, 0, data->primitiveCount))) {
    Log::Error("[%s] DrawPrimitive(Type:%d,NumPrim:%u) Failed", tag, int(data->primitiveType), data->primitiveCount);
    return false;
  }
  return true;
}

// Creates the device data on a mesh's first draw. If Create gives null, the mesh stays without
// data and the next draw tries again. Callers must treat a null result as nothing to draw.
static MeshRendererDataDX9* MeshDataOf(Mesh* mesh, IDirect3DDevice9* device) {
  if (!mesh->GetRendererData()) mesh->SetRendererData(MeshRendererDataDX9::Create(mesh, device));
  auto* data = dynamic_cast<MeshRendererDataDX9*>(mesh->GetRendererData());
  // Buffers released by a reset that failed come back with the next one.
  return data && data->vertexBuffer ? data : nullptr;
}

// Made on first use and then shared by the objects that need it. The renderer owns it and deletes
// it in its destructor.
Material* DX9Renderer::DefaultMaterial() {
  if (!m_pDefaultMaterial) {
    m_pDefaultMaterial = new Material(AssetLocation::MakeEmpty(0));
    m_pDefaultMaterial->SetShaderCodePath("Default.fx");
  }
  return m_pDefaultMaterial;
}

bool DX9Renderer::Draw(RenderMeshObject* object, const MaterialGlobalEnvironment& environment) {
  if (!object || !m_pDevice) return false;
  Mesh* mesh = object->GetMesh();
  if (!mesh) return false;
  MaterialInstance& instance = object->GetMaterialInstance();
  // The fixed-function path has no texture stage: an object that brings a texture of
  // its own (a texture preview) is drawn through the default effect instead.
  MaterialParam diffuse;
  // The material is assigned to the object's own instance, so later draws find one there and skip
  // this search.
  if (!instance.GetMaterial() && instance.params.FindByBinding(MaterialParam::Binding::DiffuseTexture, &diffuse) &&
      diffuse.HasTexture())
    instance.AssignMaterial(DefaultMaterial());
  if (instance.GetMaterial()) {
    const char* tag = "DX9Renderer::DrawWithMaterial";
    MeshRendererDataDX9* data = MeshDataOf(mesh, m_pDevice);
    if (!data) return false;
    instance.SetMaterial(environment, mesh->vertexData.decl, object);
    CompiledMaterial* compiled = instance.GetCompiledMaterial();
    auto* effectData = compiled ? dynamic_cast<CompiledMaterialRendererDataDX9*>(compiled->GetRendererData()) : nullptr;
    if (!effectData || !effectData->effect) return false;
    ID3DXEffect* effect = effectData->effect;
    EffectSinkDX9 sink(effect);
    // Values are set before Begin, so BeginPass applies them and no CommitChanges is needed.
    BindMaterialParams(sink, *this, object, environment);
    if (!SetStreams(data, tag)) return false;
    if (data->indexBuffer && FAILED(m_pDevice->SetIndices(data->indexBuffer))) {
      Log::Error("[DX9Renderer::DrawWithMaterial] SetIndices Failed");
      return false;
    }
    UINT passes = 0;
    // With flags of 0 the effect saves device state here and restores it in End, which is why the
    // failure exits below call End first.
    if (FAILED(effect->Begin(&passes, 0))) {
      Log::Error("[DX9Renderer::DrawWithMaterial] pEffect->Begin Failed");
      return false;
    }
    for (UINT i = 0; i < passes; ++i) {
      if (FAILED(effect->BeginPass(i))) {
        Log::Error("[DX9Renderer::DrawWithMaterial] pEffect->BeginPass Failed");
        effect->End();
        return false;
      }
      const bool drawn = DrawStreams(data, tag);
      // EndPass is the first operand, so it runs even when the draw failed. An unclosed pass would
      // leave the effect unable to finish properly.
      if (FAILED(effect->EndPass()) || !drawn) {
        // DrawStreams has already logged its own failure, so only a failed EndPass is reported
        // here.
        if (drawn) Log::Error("[DX9Renderer::DrawWithMaterial] pEffect->EndPass Failed");
        effect->End();
        return false;
      }
    }
    if (FAILED(effect->End())) {
      Log::Error("[DX9Renderer::DrawWithMaterial] pEffect->End Failed");
      return false;
    }
    return true;
  }
  // Without a material: the fixed-function pipeline, unlit.
  const char* tag = "DX9Renderer::Draw";
  MeshRendererDataDX9* data = MeshDataOf(mesh, m_pDevice);
  if (!data) return false;
  const D3DMATRIX world = ToD3D(WorldMatrixOf(object)), v = ToD3D(view), p = ToD3D(projection);
  m_pDevice->SetTransform(D3DTS_WORLD, &world);
  m_pDevice->SetTransform(D3DTS_VIEW, &v);
  m_pDevice->SetTransform(D3DTS_PROJECTION, &p);
  m_pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
  // With lighting off, the pipeline takes vertex colours as they are and needs no normals or
  // lights.
  m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
  // SetFVF replaces any vertex declaration set by an earlier draw, so this path binds its stream
  // itself instead of calling SetStreams.
  m_pDevice->SetFVF(data->fvf);
  if (FAILED(m_pDevice->SetStreamSource(0, data->vertexBuffer, 0, mesh->vertexData.decl.stride))) {
    Log::Error("[DX9Renderer::Draw] SetStreamSource Failed");
    return false;
  }
  return DrawStreams(data, tag);
}

// Draws objects that share one compiled material inside a single Begin and End, so shared values
// are set once. Passes form the outer loop: two passes over three objects draw all three in pass
// 0, then all three in pass 1. An empty batch succeeds.
bool DX9Renderer::DrawWithMaterial(MeshMaterialSorter* batch, const MaterialGlobalEnvironment& environment) {
  if (!batch || batch->objects.empty()) return true;
  CompiledMaterial* compiled = batch->owner;
  auto* effectData = compiled ? dynamic_cast<CompiledMaterialRendererDataDX9*>(compiled->GetRendererData()) : nullptr;
  if (!effectData || !effectData->effect || !m_pDevice) return false;
  ID3DXEffect* effect = effectData->effect;
  const char* tag = "DX9Renderer::DrawWithMaterial";
  EffectSinkDX9 sink(effect);
  BindBatchParams(sink, *this, environment, compiled);
  UINT passes = 0;
  if (FAILED(effect->Begin(&passes, 0))) {
    Log::Error("[DX9Renderer::DrawWithMaterial] pEffect->Begin Failed");
    return false;
  }
  for (UINT i = 0; i < passes; ++i) {
    if (FAILED(effect->BeginPass(i))) {
      Log::Error("[DX9Renderer::DrawWithMaterial] pEffect->BeginPass Failed");
      effect->End();
      return false;
    }
    for (RenderMeshObject* object : batch->objects) {
      Mesh* mesh = object->GetMesh();
      // An object without a mesh is passed over and does not fail the batch.
      if (!mesh) continue;
      MeshRendererDataDX9* data = MeshDataOf(mesh, m_pDevice);
      bool ok = data && SetStreams(data, tag);
      if (ok) {
        // Bound again in each pass, because the effect still holds the values of the object drawn
        // before.
        BindObjectParams(sink, *this, object, environment, compiled);
        // Inside an open pass, new values reach the device only through CommitChanges. Without it
        // this object would be drawn with the values of the previous one.
        effect->CommitChanges();
        ok = DrawStreams(data, tag);
      }
      // One failed object ends the whole batch, and the objects after it are not drawn. The pass
      // and the effect are closed first, in that order.
      if (!ok) {
        effect->EndPass();
        effect->End();
        return false;
      }
    }
    if (FAILED(effect->EndPass())) {
      Log::Error("[DX9Renderer::DrawWithMaterial] pEffect->EndPass Failed");
      effect->End();
      return false;
    }
  }
  if (FAILED(effect->End())) {
    Log::Error("[DX9Renderer::DrawWithMaterial] pEffect->End Failed");
    return false;
  }
  return true;
}

}  // namespace Tamrin
