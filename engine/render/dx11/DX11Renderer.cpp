#include "engine/render/dx11/DX11Renderer.h"

#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderObject.h"
#include "engine/render/Viewport.h"
#include "engine/render/dx11/MaterialDX11.h"
#include "engine/render/dx11/ResourceDX11.h"

namespace Tamrin {

namespace {

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

HRESULT SetVector(ID3DX11Effect* effect, const char* name, const float* values, int count) {
  ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
  if (!variable || !variable->IsValid()) return S_OK;
  ID3DX11EffectVectorVariable* vector = variable->AsVector();
  if (!vector || !vector->IsValid()) return E_FAIL;
  float four[4] = {0, 0, 0, 0};
  for (int i = 0; i < count; ++i) four[i] = values[i];
  return vector->SetFloatVector(four);
}

HRESULT SetScalar(ID3DX11Effect* effect, const char* name, float value) {
  ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
  if (!variable || !variable->IsValid()) return S_OK;
  ID3DX11EffectScalarVariable* scalar = variable->AsScalar();
  if (!scalar || !scalar->IsValid()) return E_FAIL;
  return scalar->SetFloat(value);
}

HRESULT SetMatrix(ID3DX11Effect* effect, const char* name, const Mat4F& matrix) {
  ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
  if (!variable || !variable->IsValid()) return S_OK;
  ID3DX11EffectMatrixVariable* m = variable->AsMatrix();
  if (!m || !m->IsValid()) return E_FAIL;
  return m->SetMatrix(&matrix.m[0][0]);
}

HRESULT SetResource(ID3DX11Effect* effect, const char* name, ID3D11ShaderResourceView* view) {
  ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
  if (!variable || !variable->IsValid()) return S_OK;
  ID3DX11EffectShaderResourceVariable* resource = variable->AsShaderResource();
  if (!resource || !resource->IsValid()) return E_FAIL;
  return resource->SetResource(view);
}

const Mat4F& WorldOf(RenderMeshObject* object) {
  static const Mat4F kIdentity = Mat4F::Identity();
  auto* transform = dynamic_cast<RenderWorldTransform*>(object);
  return transform ? transform->GetWorldMatrix() : kIdentity;
}

}  // namespace

Renderer* CreateDX11Renderer() { return new DX11Renderer; }

DX11Renderer::DX11Renderer() = default;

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

bool DX11Renderer::Shutdown() {
  Renderer::Shutdown();
  m_currentGroup.Reset();
  m_particleShaders.Release();
  if (m_pContext) UnbindRenderTargets();
  SafeRelease(m_pContext);
  SafeRelease(m_pDXGIDevice);
  SafeRelease(m_pFactory);
  SafeRelease(m_pDevice);
  return true;
}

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

bool DX11Renderer::RecreateDevice(const std::list<Viewport*>& viewports, bool force) {
  Log::Trace("DX11Renderer::RecreateDevice\n");
  if (GetService<PostalService>()) PostMsg(SimpleMsg::Create(MessageType::DeviceRecreated));
  if (!m_pDevice) {
    static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0};
    static const D3D_DRIVER_TYPE kDrivers[] = {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP,
                                               D3D_DRIVER_TYPE_REFERENCE};
    D3D_FEATURE_LEVEL level = 0;
    for (D3D_DRIVER_TYPE driver : kDrivers) {
      if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, 0, kLevels, 3, D3D11_SDK_VERSION, &m_pDevice, &level,
                                      &m_pContext)) &&
          m_pDevice)
        break;
      SafeRelease(m_pDevice);
      SafeRelease(m_pContext);
    }
    if (!m_pDevice) {
      Log::Error("[DX11Renderer::RecreateDevice] D3D11CreateDevice Failed");
      return false;
    }
    m_featureLevel = level;
    Log::Info("[D3D11CreateDevice] Feature Level : %x", level);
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
    adapter->Release();
    if (FAILED(hr)) {
      Log::Error("[DX11Renderer::Init()] IDXGIFactory acquisition failed [%x]", uint32_t(hr));
      return false;
    }
    CreateDefaultMaterial();
  }
  for (Viewport* viewport : viewports)
    if (!viewport->RecreateSwapChain(force)) Log::Error("[DX11Renderer::RecreateDevice] RecreateSwapChain Failed");
  return true;
}

void DX11Renderer::CreateDefaultMaterial() {
  if (m_pDefaultMaterial) return;
  m_pDefaultMaterial = new Material(AssetLocation::MakeEmpty(0));
  m_pDefaultMaterial->SetShaderCodePath("Default.fx");
}

SwapChain* DX11Renderer::CreateSwapChain() { return new SwapChainDX11; }

bool DX11Renderer::SetViewportSize(const Vec2I& size) {
  if (size.x == viewportWidth && size.y == viewportHeight) return true;
  viewportWidth = size.x;
  viewportHeight = size.y;
  if (m_pContext) {
    D3D11_VIEWPORT viewport{0, 0, float(size.x), float(size.y), 0.0f, 1.0f};
    m_pContext->RSSetViewports(1, &viewport);
  }
  return true;
}

bool DX11Renderer::SetRenderTargetGroup(const RefPtr<RenderTargetGroup>& group) {
  Renderer::SetRenderTargetGroup(group);
  if (!group || !m_pContext) return true;
  std::vector<ID3D11RenderTargetView*> views;
  ID3D11Texture2D* depthReference = nullptr;
  for (const RefPtr<Texture>& target : group->renderTargets) {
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
    if (group->depthStencilSupplied) {
      if (RefPtr<Texture> depth = group->GetDepthStencil())
        if (auto* data = dynamic_cast<DepthStencilTextureRendererDataDX11*>(depth->GetRendererData()))
          depthView = data->depthStencilView;
    } else {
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
  m_pContext->OMSetRenderTargets(UINT(views.size()), views.empty() ? nullptr : views.data(), depthView);
  return true;
}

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
    const float rgba[4] = {float((color >> 16) & 0xff) / 255.0f, float((color >> 8) & 0xff) / 255.0f,
                           float(color & 0xff) / 255.0f, float((color >> 24) & 0xff) / 255.0f};
    for (const RefPtr<Texture>& target : m_currentGroup->renderTargets)
      if (target)
        if (auto* data = dynamic_cast<RenderTargetTextureRendererDataDX11*>(target->GetRendererData()))
          if (data->renderTargetView) m_pContext->ClearRenderTargetView(data->renderTargetView, rgba);
  }
  return true;
}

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
  if (!data->Init(compiledMaterial)) return false;
  compiledMaterial->SetRendererData(data);
  return true;
}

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
  if (texture) *texture = nullptr;
  D3D11_TEXTURE2D_DESC d{};
  d.Width = UINT(size.x);
  d.Height = UINT(size.y);
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = PixelFormatDX11(format);
  d.SampleDesc = {1, 0};
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  d.Usage = dynamic == 1 ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
  d.CPUAccessFlags = dynamic == 1 ? UINT(D3D11_CPU_ACCESS_WRITE) : 0u;
  D3D11_SUBRESOURCE_DATA initial{buffer, UINT(size.x) * PixelBytesDX11(format), 0};
  HRESULT hr = m_pDevice ? m_pDevice->CreateTexture2D(&d, buffer ? &initial : nullptr, texture) : E_FAIL;
  if (FAILED(hr) || d.Format == DXGI_FORMAT_UNKNOWN) {
    if (texture && *texture) SafeRelease(*texture);
    if (SUCCEEDED(hr)) hr = E_INVALIDARG;
    Log::Error("[DX11Renderer::CreateTextureFromColorBuffer] Texture Creation Failed. [%d,%d]", size.x, size.y);
    return hr;
  }
  return S_OK;
}

bool DX11Renderer::UpdateMaterialParam(RenderMeshObject* object, const MaterialGlobalEnvironment& environment,
                                       ID3DX11Effect* effect, const MaterialParamTable& table, int32_t group) {
  using B = MaterialParam::Binding;
  if (!effect || group < 0 || group >= MaterialParam::Group::Max) return true;
  for (const MaterialParam& param : table.groups[group]) {
    const char* name = param.name.c_str();
    HRESULT hr = S_OK;
    switch (param.binding) {
      case B::Float1: hr = SetScalar(effect, name, param.value[0]); break;
      case B::Float2: hr = SetVector(effect, name, param.value.data(), 2); break;
      case B::Float3: case B::Color: hr = SetVector(effect, name, param.value.data(), 3); break;
      case B::Float4: hr = SetVector(effect, name, param.value.data(), 4); break;
      case B::Texture: case B::DiffuseTexture: case B::NormalTexture: case B::SpecularTexture: {
        // Textures named only by asset location wait for the asset manager.
        Texture* texture = param.texture.Get();
        if (!texture) break;
        ID3D11ShaderResourceView* view = nullptr;
        if (texture->GetType() == Texture::Type::SourceTexture) {
          auto* source = static_cast<SourceTexture*>(texture);
          if (!source->GetRendererData()) source->SetRendererData(SourceTextureRendererDataDX11::Create(source));
          auto* data = dynamic_cast<SourceTextureRendererDataDX11*>(source->GetRendererData());
          if (!data) {
            Log::Warning("[DX11Renderer::UpdateMaterialParam] No Renderer Data");
            break;
          }
          if (source->dirty) {
            data->Upload();
            source->dirty = false;
          }
          view = data->view;
        } else if (texture->GetType() == Texture::Type::RenderTargetTexture) {
          auto* data = dynamic_cast<RenderTargetTextureRendererDataDX11*>(texture->GetRendererData());
          if (!data || !data->shaderResourceView) break;
          view = data->shaderResourceView;
        } else {
          break;
        }
        hr = SetResource(effect, name, view);
        const float size[2] = {float(texture->width), float(texture->height)};
        SetVector(effect, (param.name + "_Size").c_str(), size, 2);
        break;
      }
      case B::World: hr = SetMatrix(effect, name, WorldOf(object)); break;
      case B::View: hr = SetMatrix(effect, name, view); break;
      case B::Proj: hr = SetMatrix(effect, name, projection); break;
      case B::LightPos: case B::LightDiffuse: case B::LightSpecular: {
        // The light's placement and colours come with the scene's light objects.
        const float zero[3] = {0, 0, 0};
        hr = SetVector(effect, name, zero, 3);
        break;
      }
      case B::LightDirection: {
        const float x[3] = {1, 0, 0};
        hr = SetVector(effect, name, x, 3);
        break;
      }
      case B::LightDimmer: case B::PointLightRadius: case B::PointLightFalloff: hr = SetScalar(effect, name, 0); break;
      case B::AmbientColor: hr = SetVector(effect, name, environment.ambient, 3); break;
      case B::CameraDirection: {
        Vec3F direction(view.m[0][2], view.m[1][2], view.m[2][2]);
        Vec3Normalize(direction);
        const float d[3] = {direction.x, direction.y, direction.z};
        hr = SetVector(effect, name, d, 3);
        break;
      }
      case B::LightTexture: case B::SSAOTexture: {
        Texture* texture = param.binding == B::LightTexture ? environment.lightTexture : environment.ssaoTexture;
        auto* data = texture ? dynamic_cast<RenderTargetTextureRendererDataDX11*>(texture->GetRendererData()) : nullptr;
        if (!data || !data->shaderResourceView) break;
        hr = SetResource(effect, name, data->shaderResourceView);
        const float size[2] = {float(texture->width), float(texture->height)};
        SetVector(effect, (param.name + "_Size").c_str(), size, 2);
        break;
      }
      case B::Matrix: {
        Mat4F m;
        std::memcpy(&m.m[0][0], param.matrix.data(), sizeof(float) * 16);
        hr = SetMatrix(effect, name, m);
        break;
      }
      case B::ViewportSize: {
        const float size[2] = {float(viewportWidth), float(viewportHeight)};
        hr = SetVector(effect, name, size, 2);
        break;
      }
      case B::WorldTime: hr = SetScalar(effect, name, environment.worldTime); break;
      case B::InvWorld: {
        Mat4F inverse;
        Mat4Inverse(inverse, WorldOf(object));
        hr = SetMatrix(effect, name, inverse);
        break;
      }
      // Camera, shadow-map and skinning values come with the scene's objects; without
      // them these are skipped, as for an absent camera or light.
      default: break;
    }
    if (FAILED(hr)) Log::Warning("[DX11Renderer::UpdateMaterialParam] Param[%s] Setting Failed", name);
  }
  return true;
}

bool DX11Renderer::BindMaterialParams(RenderMeshObject* object, const MaterialGlobalEnvironment& environment,
                                      ID3DX11Effect* effect) {
  MaterialInstance& instance = object->GetMaterialInstance();
  CompiledMaterial* compiled = instance.GetCompiledMaterial();
  if (Material* material = instance.GetMaterial()) {
    UpdateMaterialParam(object, environment, effect, material->params, 0);
    UpdateMaterialParam(object, environment, effect, material->params, 1);
  }
  if (compiled) {
    UpdateMaterialParam(object, environment, effect, compiled->params, 0);
    UpdateMaterialParam(object, environment, effect, compiled->params, 1);
  }
  UpdateMaterialParam(object, environment, effect, instance.params, 0);
  UpdateMaterialParam(object, environment, effect, instance.params, 1);
  return true;
}

bool DX11Renderer::PrepareMesh(Mesh* mesh, CompiledMaterial* compiled) {
  auto* material = dynamic_cast<CompiledMaterialRendererDataDX11*>(compiled->GetRendererData());
  if (!mesh->GetRendererData()) mesh->SetRendererData(MeshRendererDataDX11::Create(mesh, material));
  auto* data = dynamic_cast<MeshRendererDataDX11*>(mesh->GetRendererData());
  if (!data || !data->initialised) return false;
  const UINT stride = mesh->vertexData.decl.stride, offset = 0;
  m_pContext->IASetInputLayout(data->inputLayout);
  m_pContext->IASetVertexBuffers(0, 1, &data->vertexBuffer, &stride, &offset);
  m_pContext->IASetPrimitiveTopology(data->topology);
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

bool DX11Renderer::Draw(RenderMeshObject* object, const MaterialGlobalEnvironment& environment) {
  if (!object || !m_pContext) return false;
  if (auto* emitter = dynamic_cast<RenderParticleEmitter*>(object)) {
    DrawParticles(emitter, environment);
    return true;
  }
  Mesh* mesh = object->GetMesh();
  if (!mesh) return false;
  MaterialInstance& instance = object->GetMaterialInstance();
  if (!instance.GetMaterial()) instance.AssignMaterial(m_pDefaultMaterial);
  if (!instance.GetMaterial()) return false;
  instance.SetMaterial(environment, mesh->vertexData.decl, object);
  CompiledMaterial* compiled = instance.GetCompiledMaterial();
  auto* material = compiled ? dynamic_cast<CompiledMaterialRendererDataDX11*>(compiled->GetRendererData()) : nullptr;
  if (!material || !material->effect) return false;
  if (!PrepareMesh(mesh, compiled)) return false;
  BindMaterialParams(object, environment, material->effect);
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

bool DX11Renderer::DrawWithMaterial(MeshMaterialSorter* batch, const MaterialGlobalEnvironment& environment) {
  if (!batch || batch->objects.empty()) return true;
  CompiledMaterial* compiled = batch->owner;
  auto* material = compiled ? dynamic_cast<CompiledMaterialRendererDataDX11*>(compiled->GetRendererData()) : nullptr;
  if (!material || !material->effect || !m_pContext) return false;
  if (compiled->owner) UpdateMaterialParam(nullptr, environment, material->effect, compiled->owner->params, 0);
  UpdateMaterialParam(nullptr, environment, material->effect, compiled->params, 0);
  ID3DX11EffectTechnique* technique = material->technique;
  if (!technique) return false;
  D3DX11_TECHNIQUE_DESC desc{};
  technique->GetDesc(&desc);
  for (UINT i = 0; i < desc.Passes; ++i) {
    ID3DX11EffectPass* pass = technique->GetPassByIndex(i);
    if (!pass || !pass->IsValid()) continue;
    for (RenderMeshObject* object : batch->objects) {
      Mesh* mesh = object->GetMesh();
      if (!mesh || !PrepareMesh(mesh, compiled)) continue;
      if (compiled->owner) UpdateMaterialParam(object, environment, material->effect, compiled->owner->params, 1);
      UpdateMaterialParam(object, environment, material->effect, compiled->params, 1);
      MaterialParamTable& instanceParams = object->GetMaterialInstance().params;
      UpdateMaterialParam(object, environment, material->effect, instanceParams, 0);
      UpdateMaterialParam(object, environment, material->effect, instanceParams, 1);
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
