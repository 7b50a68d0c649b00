/*
 * Draws meshes and particles through Direct3D 11 and its effects library, and owns the device they
 * need. RecreateDevice must succeed before anything can be drawn; it also builds each viewport's
 * swap chain. A frame then binds a target group, clears it and draws objects singly or in batches
 * sharing one compiled material. For each draw the material values pass through a sink into effect
 * variables, and applying a pass sends them to the device. Renderer data for textures, meshes and
 * targets is mostly made on first use and kept on the object it serves.
 */
#include "engine/render/dx11/DX11Renderer.h"

#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/MaterialBinder.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderObject.h"
#include "engine/render/Viewport.h"
#include "engine/render/dx11/MaterialDX11.h"
#include "engine/render/dx11/ResourceDX11.h"

namespace Tamrin {

namespace {

// Nulling the pointer makes a second call harmless, which lets the destructor repeat what Shutdown
// has already released.
template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The effects library answers an unknown name with an invalid placeholder object, not with null,
// so IsValid is the test that matters. Callers here see null in both cases.
ID3DX11EffectVariable* Find(ID3DX11Effect* effect, const char* name) {
  ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
  return variable && variable->IsValid() ? variable : nullptr;
}

// A variable the effect lacks takes any value; one of another type refuses it.
class EffectSinkDX11 : public MaterialParamSink {
 public:
  explicit EffectSinkDX11(ID3DX11Effect* effect) : m_effect(effect) {}

  const char* LogTag() const override { return "DX11Renderer"; }
  bool SetFloat(const char* name, float value) override {
    ID3DX11EffectVariable* variable = Find(m_effect, name);
    if (!variable) return true;
    ID3DX11EffectScalarVariable* scalar = variable->AsScalar();
    return scalar && scalar->IsValid() && SUCCEEDED(scalar->SetFloat(value));
  }
  bool SetVector(const char* name, const float* values, int count) override {
    ID3DX11EffectVariable* variable = Find(m_effect, name);
    if (!variable) return true;
    ID3DX11EffectVectorVariable* vector = variable->AsVector();
    if (!vector || !vector->IsValid()) return false;
    // SetFloatVector reads four floats whatever the caller has, so the rest is filled with zeros.
    // A count of 2 with 3 and 5 sends 3, 5, 0, 0, and values past the fourth are dropped.
    float four[4] = {0, 0, 0, 0};
    for (int i = 0; i < count && i < 4; ++i) four[i] = values[i];
    return SUCCEEDED(vector->SetFloatVector(four));
  }
  bool SetMatrix(const char* name, const Mat4F& matrix) override {
    ID3DX11EffectMatrixVariable* m = nullptr;
    // Three outcomes meet here: a missing variable gives true, a variable that is no matrix gives
    // false, and otherwise the result of the set call counts.
    return !MatrixOf(name, &m) || (m && SUCCEEDED(m->SetMatrix(&matrix.m[0][0])));
  }
  bool SetMatrixArray(const char* name, const Mat4F* matrices, uint32_t count) override {
    ID3DX11EffectMatrixVariable* m = nullptr;
    // Passing the address of the first element relies on the matrices lying one after another in
    // memory.
    return !MatrixOf(name, &m) || (m && SUCCEEDED(m->SetMatrixArray(&matrices->m[0][0], 0, count)));
  }
  // The return value says whether the texture had a usable view to offer, and ok says whether the
  // effect accepted it. ok is left untouched when the result is false.
  bool SetTexture(const char* name, Texture* texture, bool* ok) override {
    if (texture->GetType() == Texture::Type::RenderTargetTexture) return SetRenderTarget(name, texture, ok);
    if (texture->GetType() != Texture::Type::SourceTexture) return false;
    auto* source = static_cast<SourceTexture*>(texture);
    // Source textures get their device texture the first time a material uses them. If creation
    // fails, the cast below gives null and the next bind tries again.
    if (!source->GetRendererData()) source->SetRendererData(SourceTextureRendererDataDX11::Create(source));
    auto* data = dynamic_cast<SourceTextureRendererDataDX11*>(source->GetRendererData());
    if (!data) {
      Log::Warning("[DX11Renderer::UpdateMaterialParam] No Renderer Data");
      return false;
    }
    // Changed bytes must reach the device before the view is bound, or this draw would show the
    // old picture.
    if (source->dirty) {
      data->Upload();
      source->dirty = false;
    }
    *ok = SetResource(name, data->view);
    return true;
  }
  // Does not create renderer data. SetRenderTargetGroup does that on the first bind, so a target
  // without it is refused here.
  bool SetRenderTarget(const char* name, Texture* texture, bool* ok) override {
    auto* data = dynamic_cast<RenderTargetTextureRendererDataDX11*>(texture->GetRendererData());
    if (!data || !data->shaderResourceView) return false;
    *ok = SetResource(name, data->shaderResourceView);
    return true;
  }

 private:
  // False when the effect has no such variable; the view stays null when it is no matrix.
  bool MatrixOf(const char* name, ID3DX11EffectMatrixVariable** out) {
    ID3DX11EffectVariable* variable = Find(m_effect, name);
    if (!variable) return false;
    ID3DX11EffectMatrixVariable* m = variable->AsMatrix();
    *out = m && m->IsValid() ? m : nullptr;
    return true;
  }
  bool SetResource(const char* name, ID3D11ShaderResourceView* view) {
    ID3DX11EffectVariable* variable = Find(m_effect, name);
    if (!variable) return true;
    ID3DX11EffectShaderResourceVariable* resource = variable->AsShaderResource();
    return resource && resource->IsValid() && SUCCEEDED(resource->SetResource(view));
  }

  // Borrowed, not owned. A sink lives only for one call, during which the material keeps its
  // effect.
  ID3DX11Effect* m_effect;
};

}  // namespace

Renderer* CreateDX11Renderer() { return new DX11Renderer; }

DX11Renderer::DX11Renderer() = default;

// Works whether or not Shutdown ran first. Everything made from the device goes before the
// context, and the device itself goes last.
DX11Renderer::~DX11Renderer() {
  delete m_pDefaultMaterial;
  m_pDefaultMaterial = nullptr;
  m_particleShaders.Release();
  // Resources still listed must let go of their device objects before the device goes.
  m_currentGroup.Reset();
  m_defaultGroup.Reset();
  m_resources.clear();
  SafeRelease(m_pContext);
  SafeRelease(m_pDXGIDevice);
  SafeRelease(m_pFactory);
  SafeRelease(m_pDevice);
}

bool DX11Renderer::Init() { return Renderer::Init(); }

// The default material is not deleted here but in the destructor, so a device created later finds
// it still present.
bool DX11Renderer::Shutdown() {
  Renderer::Shutdown();
  m_currentGroup.Reset();
  m_particleShaders.Release();
  // The context holds references to bound views, so they are unbound while it still exists.
  if (m_pContext) UnbindRenderTargets();
  SafeRelease(m_pContext);
  SafeRelease(m_pDXGIDevice);
  SafeRelease(m_pFactory);
  SafeRelease(m_pDevice);
  return true;
}

// Feature levels 9.x give 2, and 10.0, 10.1 and 11.0 all give 4. Until the first device is created
// the level is 0, which gives 0.
int32_t DX11Renderer::GetShaderVersion() {
  switch (m_featureLevel) {
    case 0x9100: case 0x9200: case 0x9300: return 2;
    case 0xa000: case 0xa100: case 0xb000: return 4;
    default: return 0;
  }
}

void DX11Renderer::UnbindRenderTargets() {
  if (m_pContext) m_pContext->OMSetRenderTargets(0, nullptr, nullptr);
}

// Creates the device only when there is none. With a device in place the call just recreates the
// viewports' swap chains.
bool DX11Renderer::RecreateDevice(const std::list<Viewport*>& viewports, bool force) {
  Log::Trace("DX11Renderer::RecreateDevice\n");
  if (GetService<PostalService>()) PostMsg(SimpleMsg::Create(MessageType::DeviceRecreated));
  if (!m_pDevice) {
    static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0};
    static const D3D_DRIVER_TYPE kDrivers[] = {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP,
                                               D3D_DRIVER_TYPE_REFERENCE};
    D3D_FEATURE_LEVEL level = 0;
    // Tries the graphics hardware first, then the WARP software rasteriser, then the reference
    // driver, and stops at the first that yields a device. The feature level reached is the
    // highest in kLevels that the driver supports.
    for (D3D_DRIVER_TYPE driver : kDrivers) {
      if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, 0, kLevels, 3, D3D11_SDK_VERSION, &m_pDevice, &level,
                                      &m_pContext)) &&
          m_pDevice)
        break;
      // Both pointers are cleared after a failed attempt, so the next driver starts from null and
      // nothing is left over from this one.
      SafeRelease(m_pDevice);
      SafeRelease(m_pContext);
    }
    if (!m_pDevice) {
      Log::Error("[DX11Renderer::RecreateDevice] D3D11CreateDevice Failed");
      return false;
    }
    m_featureLevel = level;
    Log::Info("[D3D11CreateDevice] Feature Level : %x", level);
    // Walks from the device to its DXGI device, then to the adapter and its factory. Swap chains
    // must come from the factory that belongs to this device, so a freshly created factory would
    // not do.
    HRESULT hr = m_pDevice->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&m_pDXGIDevice));
    if (FAILED(hr)) {
      Log::Error("[DX11Renderer::Init()] IDXGIDevice acquisition failed [%x]", uint32_t(hr));
      return false;
    }
    IDXGIAdapter* adapter = nullptr;
    hr = m_pDXGIDevice->GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(&adapter));
    if (FAILED(hr)) {
      Log::Error("[DX11Renderer::Init()] IDXGIAdapter acquisition failed [%x]", uint32_t(hr));
      return false;
    }
    hr = adapter->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&m_pFactory));
    // Released before the result is checked, so the adapter reference is dropped on success and
    // failure alike.
    adapter->Release();
    if (FAILED(hr)) {
      Log::Error("[DX11Renderer::Init()] IDXGIFactory acquisition failed [%x]", uint32_t(hr));
      return false;
    }
    CreateDefaultMaterial();
  }
  // One viewport's failure is logged but does not stop the others, nor does it change the result.
  for (Viewport* viewport : viewports)
    if (!viewport->RecreateSwapChain(force)) Log::Error("[DX11Renderer::RecreateDevice] RecreateSwapChain Failed");
  return true;
}

// Makes the material that Draw assigns to objects without one. The early return keeps the same
// instance when the device is created again.
void DX11Renderer::CreateDefaultMaterial() {
  if (m_pDefaultMaterial) return;
  m_pDefaultMaterial = new Material(AssetLocation::MakeEmpty(0));
  m_pDefaultMaterial->SetShaderCodePath("Default.fx");
}

SwapChain* DX11Renderer::CreateSwapChain() { return new SwapChainDX11; }

bool DX11Renderer::SetViewportSize(const Vec2I& size) {
  // Skips the device call when the size has not changed, which is the usual case from frame to
  // frame.
  if (size.x == viewportWidth && size.y == viewportHeight) return true;
  viewportWidth = size.x;
  viewportHeight = size.y;
  if (m_pContext) {
    D3D11_VIEWPORT viewport{0, 0, float(size.x), float(size.y), 0.0f, 1.0f};
    m_pContext->RSSetViewports(1, &viewport);
  }
  return true;
}

// Gathers the colour views of the group, finds or makes a matching depth view, and binds them
// together. With no group or no context, the device bindings stay as they are.
bool DX11Renderer::SetRenderTargetGroup(const RefPtr<RenderTargetGroup>& group) {
  Renderer::SetRenderTargetGroup(group);
  if (!group || !m_pContext) return true;
  std::vector<ID3D11RenderTargetView*> views;
  // Ends up as the last rectangular target that has a device texture, and a new depth buffer is
  // created to match it.
  ID3D11Texture2D* depthReference = nullptr;
  for (const RefPtr<Texture>& target : group->renderTargets) {
    // Empty entries are left out, so views close up: targets A, null, B are bound to slots 0 and
    // 1.
    if (!target) continue;
    if (!target->GetRendererData()) target->SetRendererData(RenderTargetTextureRendererDataDX11::Create(target.Get()));
    auto* data = dynamic_cast<RenderTargetTextureRendererDataDX11*>(target->GetRendererData());
    if (!data) {
      ReportAssert("pRendererData", "DX11Renderer", 341);
      continue;
    }
    if (target->surfaceType == TextureSurface::Rectangle && data->deviceTexture)
      depthReference = static_cast<ID3D11Texture2D*>(data->deviceTexture);
    views.push_back(data->renderTargetView);
  }
  ID3D11DepthStencilView* depthView = nullptr;
  if (depthReference && group->useDepthStencil) {
    // A supplied depth-stencil is used only if it already has a view; nothing is created for it.
    // Otherwise the group gets a plain Texture as its depth-stencil, and the device buffer is
    // attached to it on first use.
    if (group->depthStencilSupplied) {
      if (RefPtr<Texture> depth = group->GetDepthStencil())
        if (auto* data = dynamic_cast<DepthStencilTextureRendererDataDX11*>(depth->GetRendererData()))
          depthView = data->depthStencilView;
    } else {
      // Storing the new texture in the group means later binds, and Clear, find the same depth
      // buffer.
      if (!group->GetDepthStencil()) {
        RefPtr<Texture> depth(new Texture);
        depth->surfaceType = TextureSurface::Rectangle;
        group->SetDepthStencil(depth);
      }
      RefPtr<Texture> depth = group->GetDepthStencil();
      if (!depth->GetRendererData())
        depth->SetRendererData(DepthStencilTextureRendererDataDX11::Create(depth.Get(), depthReference));
      if (auto* data = dynamic_cast<DepthStencilTextureRendererDataDX11*>(depth->GetRendererData()))
        depthView = data->depthStencilView;
      else
        ReportAssert("pRendererData", "DX11Renderer", 389);
    }
  }
  // The vector only needs to live through this call. With no views and no depth view, the call
  // unbinds whatever was bound before.
  m_pContext->OMSetRenderTargets(UINT(views.size()), views.empty() ? nullptr : views.data(), depthView);
  return true;
}

// Works on the current group, so SetRenderTargetGroup must come first; without a group the result
// is false. Targets that have no device view yet are passed over without an error.
bool DX11Renderer::Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil) {
  if (!m_currentGroup) return false;
  if (!m_pContext) return true;
  if (flags & kClearDepth) {
    if (RefPtr<Texture> target = m_currentGroup->GetDepthStencil())
      if (auto* data = dynamic_cast<DepthStencilTextureRendererDataDX11*>(target->GetRendererData()))
        if (data->depthStencilView)
          m_pContext->ClearDepthStencilView(data->depthStencilView, D3D11_CLEAR_DEPTH, depth, BYTE(stencil));
  }
  if (flags & kClearColor) {
    // The colour comes in as ARGB and the device wants RGBA floats. 0xFF804020 becomes red
    // 128/255, green 64/255, blue 32/255 and alpha 1.
    const float rgba[4] = {float((color >> 16) & 0xff) / 255.0f, float((color >> 8) & 0xff) / 255.0f,
                           float(color & 0xff) / 255.0f, float((color >> 24) & 0xff) / 255.0f};
    for (const RefPtr<Texture>& target : m_currentGroup->renderTargets)
      if (target)
        if (auto* data = dynamic_cast<RenderTargetTextureRendererDataDX11*>(target->GetRendererData()))
          if (data->renderTargetView) m_pContext->ClearRenderTargetView(data->renderTargetView, rgba);
  }
  return true;
}

// Clears a single target of the current group. An index out of range gives false, while a target
// without a view counts as success with nothing done.
bool DX11Renderer::ClearRenderTarget(uint32_t color, uint32_t index) {
  if (!m_currentGroup || index >= m_currentGroup->renderTargets.size()) return false;
  RefPtr<Texture> target = m_currentGroup->renderTargets[index];
  auto* data = target ? dynamic_cast<RenderTargetTextureRendererDataDX11*>(target->GetRendererData()) : nullptr;
  if (!data || !data->renderTargetView || !m_pContext) return true;
  const float rgba[4] = {float((color >> 16) & 0xff) / 255.0f, float((color >> 8) & 0xff) / 255.0f,
                         float(color & 0xff) / 255.0f, float((color >> 24) & 0xff) / 255.0f};
  m_pContext->ClearRenderTargetView(data->renderTargetView, rgba);
  return true;
}

bool DX11Renderer::InitCompiledMaterial(CompiledMaterial* compiledMaterial) {
  RefPtr<CompiledMaterialRendererDataDX11> data(new CompiledMaterialRendererDataDX11);
  // The data is attached only after Init succeeds. On failure the reference frees it and the
  // compiled material stays as it was.
  if (!data->Init(compiledMaterial)) return false;
  compiledMaterial->SetRendererData(data);
  return true;
}

// Serves source textures only and gives null for other kinds. Existing data is returned as it is,
// and a failed creation attaches nothing, so a later call tries again.
RefPtr<RendererData> DX11Renderer::CreateTextureRendererData(Texture* texture) {
  auto* source = dynamic_cast<SourceTexture*>(texture);
  if (!source) return nullptr;
  if (source->GetRendererData()) return source->GetRendererData();
  RefPtr<SourceTextureRendererDataDX11> data = SourceTextureRendererDataDX11::Create(source);
  if (data) source->SetRendererData(data);
  return data;
}

HRESULT DX11Renderer::CreateTextureFromColorBuffer(ID3D11Texture2D** texture, const uint8_t* buffer,
                                                   const Vec2I& size, uint32_t format, uint32_t dynamic) {
  // Callers can test the pointer as well as the result, since it is null on each failure path.
  if (texture) *texture = nullptr;
  D3D11_TEXTURE2D_DESC d{};
  d.Width = UINT(size.x);
  d.Height = UINT(size.y);
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = PixelFormatDX11(format);
  d.SampleDesc = {1, 0};
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // Only the value 1 selects dynamic usage, and CPU write access must go with it. A default
  // texture is not mapped for writing, so its CPU access flags stay 0.
  d.Usage = dynamic == 1 ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
  d.CPUAccessFlags = dynamic == 1 ? UINT(D3D11_CPU_ACCESS_WRITE) : 0u;
  // The rows are taken as tightly packed, so the pitch is width times pixel size: 256 pixels of 4
  // bytes make 1024. A null buffer creates the texture without initial contents.
  D3D11_SUBRESOURCE_DATA initial{buffer, UINT(size.x) * PixelBytesDX11(format), 0};
  HRESULT hr = m_pDevice ? m_pDevice->CreateTexture2D(&d, buffer ? &initial : nullptr, texture) : E_FAIL;
  // An unknown pixel format is refused even if the device accepted the description. The result is
  // then changed to E_INVALIDARG, so the caller sees a failure.
  if (FAILED(hr) || d.Format == DXGI_FORMAT_UNKNOWN) {
    if (texture && *texture) SafeRelease(*texture);
    if (SUCCEEDED(hr)) hr = E_INVALIDARG;
    Log::Error("[DX11Renderer::CreateTextureFromColorBuffer] Texture Creation Failed. [%d,%d]", size.x, size.y);
    return hr;
  }
  return S_OK;
}

// Binds one parameter group of the given table. With no effect there is nothing to set, which
// counts as success.
bool DX11Renderer::UpdateMaterialParam(RenderMeshObject* object, const MaterialGlobalEnvironment& environment,
                                       ID3DX11Effect* effect, const MaterialParamTable& table, int32_t group) {
  if (!effect) return true;
  EffectSinkDX11 sink(effect);
  BindMaterialParamGroup(sink, *this, object, environment, table, group);
  return true;
}

bool DX11Renderer::BindMaterialParams(RenderMeshObject* object, const MaterialGlobalEnvironment& environment,
                                      ID3DX11Effect* effect) {
  // The effect must not be null here; Draw checks that before calling.
  EffectSinkDX11 sink(effect);
  // The namespace prefix is needed because the member function of the same name would hide the
  // free one.
  Tamrin::BindMaterialParams(sink, *this, object, environment);
  return true;
}

// Builds the mesh's device buffers on first use and sets up the input stage for drawing. The
// compiled material and the context must not be null, which both draw methods check beforehand.
bool DX11Renderer::PrepareMesh(Mesh* mesh, CompiledMaterial* compiled) {
  auto* material = dynamic_cast<CompiledMaterialRendererDataDX11*>(compiled->GetRendererData());
  if (!mesh->GetRendererData()) mesh->SetRendererData(MeshRendererDataDX11::Create(mesh, material));
  auto* data = dynamic_cast<MeshRendererDataDX11*>(mesh->GetRendererData());
  // Data that was created but not fully set up is refused, so callers skip the mesh instead of
  // drawing from missing buffers.
  if (!data || !data->initialised) return false;
  const UINT stride = mesh->vertexData.decl.stride, offset = 0;
  m_pContext->IASetInputLayout(data->inputLayout);
  m_pContext->IASetVertexBuffers(0, 1, &data->vertexBuffer, &stride, &offset);
  m_pContext->IASetPrimitiveTopology(data->topology);
  // The index buffer may be null for a mesh without indices; this unbinds the previous one, and
  // DrawPrepared then draws by vertex count.
  m_pContext->IASetIndexBuffer(data->indexBuffer, data->indexFormat, 0);
  return true;
}

static void DrawPrepared(ID3D11DeviceContext* context, MeshRendererDataDX11* data) {
  if (data->indexBuffer) context->DrawIndexed(data->indexCount, 0, 0);
  else context->Draw(data->vertexCount, 0);
}

void DX11Renderer::DrawParticles(RenderParticleEmitter* emitter, const MaterialGlobalEnvironment& environment) {
  m_particleShaders.Draw(this, emitter, environment);
}

// Settles the material first, then the mesh buffers, then the parameters, and finally draws once
// per pass. False means that the object could not be prepared; a pass that fails is logged and
// skipped without changing the result.
bool DX11Renderer::Draw(RenderMeshObject* object, const MaterialGlobalEnvironment& environment) {
  if (!object || !m_pContext) return false;
  // Emitters have their own shaders, so they branch off before the mesh and material steps.
  if (auto* emitter = dynamic_cast<RenderParticleEmitter*>(object)) {
    DrawParticles(emitter, environment);
    return true;
  }
  Mesh* mesh = object->GetMesh();
  if (!mesh) return false;
  MaterialInstance& instance = object->GetMaterialInstance();
  if (!instance.GetMaterial()) instance.AssignMaterial(m_pDefaultMaterial);
  if (!instance.GetMaterial()) return false;
  // The compiled material is chosen for this environment and vertex layout, so it must be fetched
  // after this call.
  instance.SetMaterial(environment, mesh->vertexData.decl, object);
  CompiledMaterial* compiled = instance.GetCompiledMaterial();
  auto* material = compiled ? dynamic_cast<CompiledMaterialRendererDataDX11*>(compiled->GetRendererData()) : nullptr;
  if (!material || !material->effect) return false;
  if (!PrepareMesh(mesh, compiled)) return false;
  // Apply sends the effect's current variable values to the device, so they have to be set before
  // the pass loop.
  BindMaterialParams(object, environment, material->effect);
  // PrepareMesh has already proved the type with a dynamic_cast, so a static one is enough.
  auto* data = static_cast<MeshRendererDataDX11*>(mesh->GetRendererData());
  ID3DX11EffectTechnique* technique = material->technique;
  if (!technique) return false;
  D3DX11_TECHNIQUE_DESC desc{};
  technique->GetDesc(&desc);
  for (UINT i = 0; i < desc.Passes; ++i) {
    ID3DX11EffectPass* pass = technique->GetPassByIndex(i);
    if (!pass || !pass->IsValid()) continue;
    if (FAILED(pass->Apply(0, m_pContext))) {
      Log::Error("[DX11Renderer::Draw] Apply Pass [%u] Failed", i);
      continue;
    }
    DrawPrepared(m_pContext, data);
  }
  return true;
}

// Draws objects that share one compiled material and binds the shared parameters only once. An
// empty batch is a success, even without a device.
bool DX11Renderer::DrawWithMaterial(MeshMaterialSorter* batch, const MaterialGlobalEnvironment& environment) {
  if (!batch || batch->objects.empty()) return true;
  CompiledMaterial* compiled = batch->owner;
  auto* material = compiled ? dynamic_cast<CompiledMaterialRendererDataDX11*>(compiled->GetRendererData()) : nullptr;
  if (!material || !material->effect || !m_pContext) return false;
  EffectSinkDX11 sink(material->effect);
  BindBatchParams(sink, *this, environment, compiled);
  ID3DX11EffectTechnique* technique = material->technique;
  if (!technique) return false;
  D3DX11_TECHNIQUE_DESC desc{};
  technique->GetDesc(&desc);
  for (UINT i = 0; i < desc.Passes; ++i) {
    ID3DX11EffectPass* pass = technique->GetPassByIndex(i);
    if (!pass || !pass->IsValid()) continue;
    // Passes are the outer loop, so two passes over three objects draw all three with the first
    // pass before the second begins.
    for (RenderMeshObject* object : batch->objects) {
      Mesh* mesh = object->GetMesh();
      if (!mesh || !PrepareMesh(mesh, compiled)) continue;
      BindObjectParams(sink, *this, object, environment, compiled);
      // The pass is applied again for each object, because the object's own parameters were just
      // changed and reach the device only through Apply.
      if (FAILED(pass->Apply(0, m_pContext))) {
        Log::Error("[DX11Renderer::DrawBatch] Apply Pass [%u] Failed", i);
        continue;
      }
      DrawPrepared(m_pContext, static_cast<MeshRendererDataDX11*>(mesh->GetRendererData()));
    }
  }
  return true;
}

}  // namespace Tamrin
