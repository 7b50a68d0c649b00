/*
 * Creates and recreates the Direct3D 11 objects behind meshes, source textures, render targets,
 * depth buffers and swap chains. The renderer data classes own the device references they hold,
 * release them before a device reset or on destruction, and make them again from the engine object
 * they belong to. Lookup functions at the top translate the engine's numeric formats for the code
 * below them. A swap chain combines its back buffer with a depth buffer of the same size in a
 * render target group. That group's device objects must be released before the chain's buffers can
 * be resized or replaced.
 */
#include "engine/render/dx11/ResourceDX11.h"

#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/StopWatch.h"
#include "engine/render/Viewport.h"
#include "engine/render/dx11/DX11Renderer.h"
#include "engine/render/dx11/MaterialDX11.h"
#include "platform/d3d11/D3DX11.h"

namespace Tamrin {

namespace {

void Assert(const char* expression, int line) { ReportAssert(expression, "ResourceDX11", line); }

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// A renderer without a device counts as no renderer, so callers can use the device of a non-null
// result directly.
DX11Renderer* CurrentDX11(int line) {
  DX11Renderer* renderer = DX11Renderer::GetCurrentDX11();
  if (!renderer || !renderer->GetDevice()) {
    Assert("pDX11Renderer", line);
    return nullptr;
  }
  return renderer;
}

// A fan (0, i, i + 1) over the listed or the plain vertex order, as a list.
template <class Index>
std::vector<Index> FanToList(const std::vector<Index>& fan) {
  std::vector<Index> list;
  // A fan of 0, 1, 2, 3, 4 becomes (0,1,2), (0,2,3), (0,3,4): five indices turn into nine. Writing
  // the test as i + 1 < size keeps an empty fan from wrapping below zero, and fewer than three
  // entries give an empty list.
  for (size_t i = 1; i + 1 < fan.size(); ++i) list.insert(list.end(), {fan[0], fan[i], fan[i + 1]});
  return list;
}

}  // namespace

uint32_t VertexElementFormatDX11(int32_t format) {
  switch (format) {
    case 0: return DXGI_FORMAT_R32G32_FLOAT;
    case 1: return DXGI_FORMAT_R32G32B32_FLOAT;
    case 2: return DXGI_FORMAT_R32G32B32A32_FLOAT;
    case 3: case 4: return DXGI_FORMAT_R8G8B8A8_UINT;
    default: return DXGI_FORMAT_UNKNOWN;
  }
}

// These sizes must agree with VertexElementFormatDX11, because CreateVertexLayout adds them up to
// place each element. Formats 1, 0 and 3 in a row land at offsets 0, 12 and 20. An unknown format
// adds nothing.
uint32_t VertexElementBytesDX11(int32_t format) {
  switch (format) {
    case 0: return 8;
    case 1: return 12;
    case 2: return 16;
    case 3: case 4: return 4;
    default: return 0;
  }
}

const char* VertexSemanticDX11(int32_t usage) {
  static const char* const kNames[] = {nullptr, "POSITION", "NORMAL", "BINORMAL", "TANGENT",
                                       "COLOR", "TEXCOORD", "BONE_INDEX", "BONE_WEIGHT"};
  // Usage 0 and values outside 1 to 8 have no semantic name and give null, so a bad usage cannot
  // index outside the table.
  return usage >= 1 && usage <= 8 ? kNames[usage] : nullptr;
}

// Indexed by the same format number as PixelBytesDX11, so an entry added here needs its byte size
// at the same place there. Numbers from 10 up give 0, which is DXGI_FORMAT_UNKNOWN.
uint32_t PixelFormatDX11(uint32_t format) {
  static const uint32_t kFormats[] = {0, 28, 10, 2, 41, 54, 34, 16, 6, 61};
  return format < 10 ? kFormats[format] : 0;
}

// Upload multiplies this by the width to get a row's size: 100 pixels of format 1 take 400 bytes.
// An unknown format gives 0, and then no bytes are copied.
uint32_t PixelBytesDX11(uint32_t format) {
  static const uint32_t kBytes[] = {0, 4, 8, 16, 4, 2, 4, 8, 12, 1};
  return format < 10 ? kBytes[format] : 0;
}

// ---- mesh ----

MeshRendererDataDX11::~MeshRendererDataDX11() { ReleaseBuffers(); }

void MeshRendererDataDX11::ReleaseBuffers() {
  SafeRelease(vertexBuffer);
  SafeRelease(indexBuffer);
  SafeRelease(inputLayout);
}

// The object is returned even when Init fails, so a non-null result does not mean there are
// buffers; the initialised flag tells that.
RefPtr<MeshRendererDataDX11> MeshRendererDataDX11::Create(Mesh* mesh, CompiledMaterialRendererDataDX11* material) {
  RefPtr<MeshRendererDataDX11> data(new MeshRendererDataDX11);
  data->Init(material, mesh);
  return data;
}

bool MeshRendererDataDX11::OnBeforeDeviceReset() {
  ReleaseBuffers();
  return true;
}

// mesh is set by a successful Init, so data that never got that far returns false here. The
// material must have been reset first, since its technique is null between its own release and its
// next Init and the vertex layout needs it.
bool MeshRendererDataDX11::OnAfterDeviceReset() { return mesh && Init(m_lastMaterial, mesh); }

bool MeshRendererDataDX11::CreateVertexLayout(CompiledMaterialRendererDataDX11* material, Mesh* source) {
  DX11Renderer* renderer = CurrentDX11(__LINE__);
  if (!renderer || !material || !material->technique) return false;
  std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
  UINT offset = 0;
  for (const VertexDataElement& e : source->vertexData.elements) {
    D3D11_INPUT_ELEMENT_DESC d{};
    d.SemanticName = VertexSemanticDX11(e.usage);
    d.SemanticIndex = UINT(e.semanticIndex);
    d.Format = VertexElementFormatDX11(e.format);
    d.InputSlot = 0;
    // Elements are packed without gaps in the order they are listed, so the declared stride has to
    // match that packing.
    d.AlignedByteOffset = offset;
    d.InputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
    d.InstanceDataStepRate = 0;
    offset += VertexElementBytesDX11(e.format);
    elements.push_back(d);
  }
  // Direct3D checks a layout against a vertex shader's input signature, taken here from the
  // technique's first pass. This is why mesh data is tied to a material and not to the mesh alone.
  ID3DX11EffectPass* pass = material->technique->GetPassByIndex(0);
  if (!pass || !pass->IsValid()) return false;
  D3DX11_PASS_DESC passDesc{};
  pass->GetDesc(&passDesc);
  HRESULT hr = renderer->GetDevice()->CreateInputLayout(elements.data(), UINT(elements.size()),
                                                        passDesc.pIAInputSignature, passDesc.IAInputSignatureSize,
                                                        &inputLayout);
  if (FAILED(hr)) {
    Log::Error("[MeshRendererDataDX11::CreateVertexLayout] CreateInputLayout Failed [%x]", uint32_t(hr));
    inputLayout = nullptr;
    return false;
  }
  return true;
}

bool MeshRendererDataDX11::Init(CompiledMaterialRendererDataDX11* material, Mesh* source) {
  // Old objects go first, so a failure further down cannot leave buffers of the previous mesh in
  // use.
  ReleaseBuffers();
  initialised = false;
  m_lastMaterial = material;
  DX11Renderer* renderer = CurrentDX11(__LINE__);
  if (!renderer || !source) return false;
  // Damaged vertex data would have the buffers read past their ends.
  if (!source->Validate()) return false;
  if (!CreateVertexLayout(material, source)) {
    Log::Error("[MeshRendererDataDX11::Init] CreateVertexLayout Failed");
    return false;
  }
  const VertexData& vd = source->vertexData;
  // A stride of zero gives a count of zero instead of a division by zero; 960 bytes with a stride
  // of 32 give 30 vertices.
  vertexCount = vd.decl.stride ? vd.GetByteCount() / vd.decl.stride : 0;
  switch (source->primitiveType) {
    case PrimitiveType::PointList: topology = D3D11_PRIMITIVE_TOPOLOGY_POINTLIST; break;
    case PrimitiveType::LineList: topology = D3D11_PRIMITIVE_TOPOLOGY_LINELIST; break;
    case PrimitiveType::LineStrip: topology = D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP; break;
    case PrimitiveType::TriangleStrip: topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP; break;
    // Triangle fans fall in here as well, since their indices are rewritten as a list below.
    default: topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST; break;
  }

  // Direct3D 11 has no fans: a fan becomes a list of (first, i, i + 1) triangles.
  std::vector<uint16_t> fan16;
  std::vector<uint32_t> fan32;
  // These point at the mesh's own indices, so nothing is copied in the usual case. A fan redirects
  // one of them to a local list, which has to live until the index buffer has been created from
  // it.
  const std::vector<uint16_t>* list16 = &source->indices16;
  const std::vector<uint32_t>* list32 = &source->indices32;
  if (source->primitiveType == PrimitiveType::TriangleFan) {
    if (!source->indices16.empty()) {
      fan16 = FanToList(source->indices16);
      list16 = &fan16;
    } else if (!source->indices32.empty()) {
      fan32 = FanToList(source->indices32);
      list32 = &fan32;
    } else if (vertexCount >= 3 && vertexCount <= 0xffffffffu) {
      // A fan without indices gets the plain order 0, 1, 2 and so on, and is expanded from that.
      // Four vertices become 0, 1, 2, 0, 2, 3, so a mesh that had no index buffer now has one.
      std::vector<uint32_t> order(vertexCount);
      for (uint32_t i = 0; i < vertexCount; ++i) order[i] = i;
      fan32 = FanToList(order);
      list32 = &fan32;
    }
  }

  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = vd.GetByteCount();
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  D3D11_SUBRESOURCE_DATA initial{vd.bytes.data(), 0, 0};
  if (renderer->GetDevice()->CreateBuffer(&desc, &initial, &vertexBuffer) != S_OK) {
    Log::Error("CreateVertexBuffer BufferSize:%uFailed", desc.ByteWidth);
    vertexBuffer = nullptr;
    return false;
  }
  indexCount = 0;
  // 16-bit indices win when a mesh has both kinds. With neither, indexCount stays 0 and no index
  // buffer is made.
  if (!list16->empty()) {
    indexCount = uint32_t(list16->size());
    // The description is reused from the vertex buffer: size and bind flag change, the usage
    // carries over.
    desc.ByteWidth = 2 * indexCount;
    desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
    initial.pSysMem = list16->data();
    indexFormat = DXGI_FORMAT_R16_UINT;
    if (renderer->GetDevice()->CreateBuffer(&desc, &initial, &indexBuffer) != S_OK) {
      Log::Error("CreateIndexBuffer NumIndicies(16 bit) : %u Failed", indexCount);
      indexBuffer = nullptr;
      return false;
    }
  } else if (!list32->empty()) {
    indexCount = uint32_t(list32->size());
    desc.ByteWidth = 4 * indexCount;
    desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
    initial.pSysMem = list32->data();
    indexFormat = DXGI_FORMAT_R32_UINT;
    if (renderer->GetDevice()->CreateBuffer(&desc, &initial, &indexBuffer) != S_OK) {
      Log::Error("CreateIndexBuffer NumIndicies(32 bit) : %u Failed", indexCount);
      indexBuffer = nullptr;
      return false;
    }
  }
  // Recorded only after all buffers exist, because OnAfterDeviceReset takes a set mesh as leave to
  // run Init again.
  mesh = source;
  initialised = true;
  return true;
}

// ---- source textures ----

SourceTextureRendererDataDX11::~SourceTextureRendererDataDX11() {
  SafeRelease(view);
  SafeRelease(deviceTexture);
}

bool SourceTextureRendererDataDX11::OnBeforeDeviceReset() {
  SafeRelease(view);
  SafeRelease(deviceTexture);
  return true;
}

RefPtr<SourceTextureRendererDataDX11> SourceTextureRendererDataDX11::Create(SourceTexture* texture) {
  RefPtr<SourceTextureRendererDataDX11> data(new SourceTextureRendererDataDX11);
  if (!data->Init(texture)) {
    Log::Error("[SourceTextureRendererDataDX11::Create] Init Failed. [%s]", texture ? texture->path.c_str() : "");
    return nullptr;
  }
  return data;
}

bool SourceTextureRendererDataDX11::Init(SourceTexture* texture) {
  if (!texture) {
    Assert("pSourceTexture", 430);
    return false;
  }
  StopWatch watch("SourceTextureRendererDataDX11::Init [" + texture->path + "]", true);
  DX11Renderer* renderer = CurrentDX11(__LINE__);
  if (!renderer) return false;
  // Upload later reads the pixels and sizes through this pointer, so the texture has to outlive
  // its use here.
  sourceTexture = texture;
  SafeRelease(view);
  SafeRelease(deviceTexture);
  if (texture->sourceKind == SourceTexture::kImageFile) {
    D3DX11_IMAGE_LOAD_INFO info = D3DX11DefaultLoadInfo();
    info.Usage = D3D11_USAGE_DEFAULT;
    info.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    info.CpuAccessFlags = 0;
    // Direct3D allows a cube view only on a texture created with the cube flag, and the view for
    // this surface type is made further down.
    info.MiscFlags = texture->surfaceType == TextureSurface::Cube ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u;
    info.Format = DXGI_FORMAT_FROM_FILE;
    HRESULT hr = D3DX11CreateTextureFromMemory(renderer->GetDevice(), texture->bytes.data(), texture->bytes.size(),
                                               &info, nullptr, &deviceTexture, nullptr);
    if (FAILED(hr)) {
      deviceTexture = nullptr;
      Log::Error("[SourceTextureRendererDataDX11::Init] CreateTextureFromFileInMemory Failed [%s]",
                 texture->path.c_str());
      return false;
    }
  } else if (texture->sourceKind == SourceTexture::kColorBuffer) {
    ID3D11Texture2D* created = nullptr;
    HRESULT hr = renderer->CreateTextureFromColorBuffer(
        &created, texture->bytes.data(), Vec2I(int32_t(texture->width), int32_t(texture->height)), texture->format,
        texture->dynamic);
    if (FAILED(hr)) {
      Log::Error("[SourceTextureRendererDataDX11::Init] CreateTextureFromColorBuffer Failed [%s]",
                 texture->path.c_str());
      return false;
    }
    deviceTexture = created;
  }
  // A source kind that is neither an image file nor a colour buffer makes no device texture. This
  // counts as success, with the view left null.
  if (!deviceTexture) return true;

  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  // The casts below depend on what the resource really is. The surface type is only the engine's
  // wish, and a file declared as a volume may have loaded as a 2D texture.
  deviceTexture->GetType(&dimension);
  if (texture->surfaceType == TextureSurface::Volume && dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
    D3D11_TEXTURE3D_DESC d{};
    static_cast<ID3D11Texture3D*>(deviceTexture)->GetDesc(&d);
    // The engine's sizes are overwritten with those of the created texture, so they reflect what
    // was actually loaded.
    texture->width = d.Width;
    texture->height = d.Height;
    texture->depth = d.Depth;
    viewDesc.Format = d.Format;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    // The fields are the first mip and the number of mips. Volume and cube views show mip 0 alone,
    // while the plain 2D and array views take the texture's full mip count.
    viewDesc.Texture3D = {0, 1};
  } else if (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
    D3D11_TEXTURE2D_DESC d{};
    static_cast<ID3D11Texture2D*>(deviceTexture)->GetDesc(&d);
    texture->width = d.Width;
    texture->height = d.Height;
    texture->depth = 0;
    viewDesc.Format = d.Format;
    if (texture->surfaceType == TextureSurface::Cube) {
      viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
      viewDesc.TextureCube = {0, 1};
    } else if (d.ArraySize > 1) {
      viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
      // First mip, mip count, first slice, slice count: the view spans the whole array.
      viewDesc.Texture2DArray = {0, d.MipLevels, 0, d.ArraySize};
    } else {
      viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      viewDesc.Texture2D = {0, d.MipLevels};
    }
  } else {
    Log::Error("[SourceTextureRendererDataDX11::Init] Unexpected Texture Dimension [%s]", texture->path.c_str());
    return false;
  }
  HRESULT hr = renderer->GetDevice()->CreateShaderResourceView(deviceTexture, &viewDesc, &view);
  if (FAILED(hr)) {
    view = nullptr;
    Log::Error("[SourceTextureRendererDataDX11::Init] CreateShaderResourceView Failed [%x]", uint32_t(hr));
    return false;
  }
  return true;
}

void SourceTextureRendererDataDX11::Upload() {
  // Mapping with discard works on dynamic textures only, so the others are turned away before the
  // context is touched.
  if (!sourceTexture || sourceTexture->dynamic != 1 || !deviceTexture) return;
  DX11Renderer* renderer = CurrentDX11(__LINE__);
  if (!renderer) return;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(renderer->GetContext()->Map(deviceTexture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return;
  const size_t row = size_t(sourceTexture->width) * PixelBytesDX11(sourceTexture->format);
  const size_t height = sourceTexture->height;
  // The colour buffer may be shorter than its sizes claim; never read past it.
  if (row * height <= sourceTexture->bytes.size()) {
    auto* out = static_cast<uint8_t*>(mapped.pData);
    if (mapped.RowPitch == row) {
      std::memcpy(out, sourceTexture->bytes.data(), row * height);
    } else {
      // The driver may pad each row. With 400 bytes of pixels and a RowPitch of 512, row 2 starts
      // at 800 in the source but at 1024 in the texture; a single copy would skew the image.
      for (size_t y = 0; y < height; ++y) std::memcpy(out + y * mapped.RowPitch, &sourceTexture->bytes[y * row], row);
    }
  }
  // Reached also when the copy was skipped, because a mapped texture cannot be used by the GPU
  // until it is unmapped.
  renderer->GetContext()->Unmap(deviceTexture, 0);
}

// ---- render targets ----

RenderTargetTextureRendererDataDX11::~RenderTargetTextureRendererDataDX11() {
  SafeRelease(renderTargetView);
  SafeRelease(shaderResourceView);
  SafeRelease(deviceTexture);
}

bool RenderTargetTextureRendererDataDX11::OnBeforeDeviceReset() {
  SafeRelease(renderTargetView);
  SafeRelease(shaderResourceView);
  SafeRelease(deviceTexture);
  return true;
}

RefPtr<RenderTargetTextureRendererDataDX11> RenderTargetTextureRendererDataDX11::Create(Texture* texture) {
  // The two flags ask Init for a render target view and a shader resource view, so the result can
  // be drawn into and sampled later.
  RefPtr<RenderTargetTextureRendererDataDX11> data(new RenderTargetTextureRendererDataDX11(texture, true, true));
  if (!data->CreateSurface()) return nullptr;
  return data;
}

bool RenderTargetTextureRendererDataDX11::CreateSurface() {
  if (!owner) {
    Assert("m_pRT", 743);
    return false;
  }
  DX11Renderer* renderer = CurrentDX11(__LINE__);
  if (!renderer) return false;
  // Objects from an earlier call are released here, so a repeated call does not leak them.
  OnBeforeDeviceReset();
  const DXGI_FORMAT format = PixelFormatDX11(owner->format);
  if (owner->surfaceType == TextureSurface::Rectangle) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = owner->width;
    d.Height = owner->height;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = format;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D* created = nullptr;
    HRESULT hr = renderer->GetDevice()->CreateTexture2D(&d, nullptr, &created);
    if (FAILED(hr)) {
      Log::Error("[RenderTargetTextureRendererDataDX11::CreateSurface] Create CreateTexture2D Failed hr:%x",
                 uint32_t(hr));
      return false;
    }
    deviceTexture = created;
  } else if (owner->surfaceType == TextureSurface::Volume) {
    D3D11_TEXTURE3D_DESC d{};
    d.Width = owner->width;
    d.Height = owner->height;
    d.Depth = owner->depth;
    d.MipLevels = 1;
    d.Format = format;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    ID3D11Texture3D* created = nullptr;
    HRESULT hr = renderer->GetDevice()->CreateTexture3D(&d, nullptr, &created);
    if (FAILED(hr)) {
      Log::Error("[RenderTargetTextureRendererDataDX11::CreateSurface] Create CreateTexture3D Failed hr:%x",
                 uint32_t(hr));
      return false;
    }
    deviceTexture = created;
  }
  // A surface type other than Rectangle or Volume has made no texture above, so Init stops at its
  // null test and the call fails here.
  if (!Init()) {
    Log::Error("[RenderTargetTextureRendererDataDX11::CreateSurface] Create CreateViews Failed");
    return false;
  }
  return true;
}

bool RenderTargetTextureRendererDataDX11::Init() {
  DX11Renderer* renderer = CurrentDX11(__LINE__);
  if (!renderer || !deviceTexture) return false;
  // The owner's surface type alone decides the casts below, so it must match the kind of texture
  // held. CreateSurface ensures this by creating the texture from the same field.
  const bool volume = owner && owner->surfaceType == TextureSurface::Volume;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT depth = 0;
  if (volume) {
    D3D11_TEXTURE3D_DESC d{};
    static_cast<ID3D11Texture3D*>(deviceTexture)->GetDesc(&d);
    format = d.Format;
    depth = d.Depth;
  } else {
    D3D11_TEXTURE2D_DESC d{};
    static_cast<ID3D11Texture2D*>(deviceTexture)->GetDesc(&d);
    format = d.Format;
  }
  if (makeRTV) {
    D3D11_RENDER_TARGET_VIEW_DESC d{};
    d.Format = format;
    if (volume) {
      d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE3D;
      // First mip, first slice, slice count: a depth of 32 makes slices 0 to 31 all reachable
      // through the one view.
      d.Texture3D = {0, 0, depth};
    } else {
      d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
      d.Texture2D = {0};
    }
    HRESULT hr = renderer->GetDevice()->CreateRenderTargetView(deviceTexture, &d, &renderTargetView);
    if (FAILED(hr)) {
      renderTargetView = nullptr;
      Log::Error("[RenderTargetTextureRendererDataDX11::Init] CreateRenderTargetView Failed hr:%x", uint32_t(hr));
      return false;
    }
  }
  // Back buffers are constructed with this flag off and get a render target view only.
  if (makeSRV) {
    D3D11_SHADER_RESOURCE_VIEW_DESC d{};
    d.Format = format;
    if (volume) {
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
      // One mip is enough, as CreateSurface makes its textures with a single level.
      d.Texture3D = {0, 1};
    } else {
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      d.Texture2D = {0, 1};
    }
    HRESULT hr = renderer->GetDevice()->CreateShaderResourceView(deviceTexture, &d, &shaderResourceView);
    if (FAILED(hr)) {
      shaderResourceView = nullptr;
      Log::Error("[RenderTargetTextureRendererDataDX11::Init] CreateShaderResourceView Failed hr:%x", uint32_t(hr));
      return false;
    }
  }
  return true;
}

// ---- depth-stencil targets ----

DepthStencilTextureRendererDataDX11::~DepthStencilTextureRendererDataDX11() { SafeRelease(depthStencilView); }

bool DepthStencilTextureRendererDataDX11::OnBeforeDeviceReset() {
  RenderTargetTextureRendererDataDX11::OnBeforeDeviceReset();
  SafeRelease(depthStencilView);
  return true;
}

RefPtr<DepthStencilTextureRendererDataDX11> DepthStencilTextureRendererDataDX11::Create(Texture* texture,
                                                                                       ID3D11Texture2D* reference) {
  // Only the reference's size matters later. With no reference the description stays zero,
  // CreateTexture2D refuses a 0 by 0 texture, and Create returns null.
  D3D11_TEXTURE2D_DESC desc{};
  if (reference) reference->GetDesc(&desc);
  RefPtr<DepthStencilTextureRendererDataDX11> data(new DepthStencilTextureRendererDataDX11(texture, desc));
  if (!data->CreateSurface()) {
    Log::Error("[DepthStencilTextureRendererDataDX11::Create] CreateSurface() Failed.");
    return nullptr;
  }
  return data;
}

bool DepthStencilTextureRendererDataDX11::CreateSurface() {
  DX11Renderer* renderer = CurrentDX11(__LINE__);
  if (!renderer) return false;
  OnBeforeDeviceReset();
  D3D11_TEXTURE2D_DESC d{};
  // Width and height are all that is taken from the stored description; format, sample count and
  // bind flags are fixed here. Direct3D wants colour and depth targets bound together to agree in
  // size and sample count, so the single sample must match the colour target's.
  d.Width = desc.Width;
  d.Height = desc.Height;
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  d.SampleDesc = {1, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  ID3D11Texture2D* created = nullptr;
  if (renderer->GetDevice()->CreateTexture2D(&d, nullptr, &created) != S_OK) {
    Log::Error("[DepthStencilTextureRendererDataDX11::CreateSurface] CreateTexture2D Failed.");
    return false;
  }
  deviceTexture = created;
  D3D11_DEPTH_STENCIL_VIEW_DESC v{};
  v.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
  v.Flags = 0;
  v.Texture2D = {0};
  if (FAILED(renderer->GetDevice()->CreateDepthStencilView(deviceTexture, &v, &depthStencilView))) {
    depthStencilView = nullptr;
    Log::Error("[DepthStencilTextureRendererDataDX11::OnAfterDeviceReset] CreateDepthStencilSurface Failed.");
    return false;
  }
  return true;
}

RefPtr<DefaultDepthStencilTextureRendererDataDX11> DefaultDepthStencilTextureRendererDataDX11::Create(
    Texture* texture, IDXGISwapChain* chain) {
  ID3D11Texture2D* buffer = nullptr;
  if (!chain || FAILED(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer))) || !buffer) {
    Log::Error("[DefaultDepthStencilTextureRendererDataDX11::Create] GetBackBuffer Failed");
    return nullptr;
  }
  D3D11_TEXTURE2D_DESC desc{};
  buffer->GetDesc(&desc);
  // GetBuffer added a reference, and only the description is needed. Keeping it would make a later
  // ResizeBuffers fail.
  buffer->Release();
  RefPtr<DefaultDepthStencilTextureRendererDataDX11> data(
      new DefaultDepthStencilTextureRendererDataDX11(texture, desc, chain));
  if (!data->CreateSurface()) {
    Log::Error("[DefaultDepthStencilTextureRendererDataDX11::Create] CreateSurface() Failed.");
    return nullptr;
  }
  return data;
}

bool DefaultDepthStencilTextureRendererDataDX11::OnAfterDeviceReset() {
  ID3D11Texture2D* buffer = nullptr;
  if (!swapChain || FAILED(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer))) ||
      !buffer) {
    Log::Error("[DefaultDepthStencilTextureRendererDataDX11::Create] GetBackBuffer Failed");
    return false;
  }
  // The back buffer may have a new size after the reset, so the stored description is read again
  // before CreateSurface uses it.
  buffer->GetDesc(&desc);
  buffer->Release();
  if (!CreateSurface()) {
    Log::Error("[DefaultDepthStencilTextureRendererDataDX11::OnAfterDeviceReset] CreateSurface() Failed.");
    return false;
  }
  return true;
}

// ---- back buffers ----

BackBufferRendererDataDX11::BackBufferRendererDataDX11(Texture* texture, ID3D11Texture2D* buffer,
                                                       IDXGISwapChain* chain)
    : RenderTargetTextureRendererDataDX11(texture, true, false), swapChain(chain) {
  deviceTexture = buffer;
  // The caller keeps its own reference and releases it itself. This second one belongs to the
  // object and goes when deviceTexture is released.
  if (buffer) buffer->AddRef();
}

bool BackBufferRendererDataDX11::OnAfterDeviceReset() {
  DX11Renderer* renderer = CurrentDX11(__LINE__);
  if (!renderer) return false;
  OnBeforeDeviceReset();
  ID3D11Texture2D* buffer = nullptr;
  if (!swapChain || FAILED(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)))) {
    Log::Error("[BackBufferRendererDataDX11::OnAfterDeviceReset] GetBuffer Failed");
    return false;
  }
  // This takes over the reference GetBuffer added, so unlike in the constructor there is no
  // AddRef.
  deviceTexture = buffer;
  // A null description makes the view take the buffer's own format and cover its first mip.
  HRESULT hr = renderer->GetDevice()->CreateRenderTargetView(deviceTexture, nullptr, &renderTargetView);
  if (FAILED(hr)) {
    renderTargetView = nullptr;
    Log::Error("[BackBufferRendererDataDX11::OnAfterDeviceReset] CreateRenderTargetView Failed hr:%x", uint32_t(hr));
  }
  if (owner) {
    DXGI_SWAP_CHAIN_DESC d{};
    swapChain->GetDesc(&d);
    // The owner follows the chain's actual size, which may differ from what it had before the
    // reset.
    owner->width = d.BufferDesc.Width;
    owner->height = d.BufferDesc.Height;
    owner->depth = 0;
  }
  return true;
}

// ---- swap chains ----

SwapChainDX11::SwapChainDX11() { std::memset(&m_desc, 0, sizeof(m_desc)); }

SwapChainDX11::~SwapChainDX11() {
  // The group goes before the chain, since its views refer to the chain's back buffer.
  ReleaseGroup();
  m_group.Reset();
  SafeRelease(m_pSwapChain);
}

void SwapChainDX11::ReleaseGroup() {
  if (!m_group) return;
  // The device context may still have the back buffer bound.
  if (DX11Renderer* renderer = DX11Renderer::GetCurrentDX11()) {
    if (renderer->GetCurrentRenderTargetGroup() == m_group) renderer->SetRenderTargetGroup(nullptr);
    renderer->UnbindRenderTargets();
  }
  m_group->ReleaseDeviceObjects();
}

bool SwapChainDX11::CreateRenderTargetGroup() {
  ID3D11Texture2D* buffer = nullptr;
  if (!m_pSwapChain || FAILED(m_pSwapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer))) ||
      !buffer) {
    Log::Error("[SwapChainDX11::CreateRenderTargetGroup] GetBackBuffer Failed");
    return false;
  }
  ReleaseGroup();
  m_group = RefPtr<RenderTargetGroup>(new RenderTargetGroup(0x0101));
  // The size comes from m_desc, not from the buffer, so callers must refresh m_desc with GetDesc
  // after creating or resizing the chain. Both Rebuild and Recreate do.
  RenderTargetTexture::Size size{m_desc.BufferDesc.Width, m_desc.BufferDesc.Height, 0};
  RefPtr<RenderTargetTexture> color = RenderTargetTexture::Create(size, TextureFormat::R8G8B8A8);
  // Must be set before the Init call below, which reads it through the owner to choose between the
  // 2D and the volume casts.
  color->surfaceType = TextureSurface::Rectangle;
  RefPtr<BackBufferRendererDataDX11> data(new BackBufferRendererDataDX11(color.Get(), buffer, m_pSwapChain));
  // The data object took its own reference in its constructor, so the one from GetBuffer is given
  // back and the buffer then lives through the data alone.
  buffer->Release();
  data->Init();
  color->SetRendererData(data);
  m_group->renderTargets.push_back(color);

  RefPtr<Texture> depth(new Texture);
  depth->surfaceType = TextureSurface::Rectangle;
  // The depth buffer measures the same chain, so it comes out the same size as the colour target.
  depth->SetRendererData(DefaultDepthStencilTextureRendererDataDX11::Create(depth.Get(), m_pSwapChain));
  m_group->SetDepthStencil(depth);
  return true;
}

// Makes a new chain from the viewport's size, window and mode, replacing any old one. The viewport
// is read without a test, so it must not be null.
bool SwapChainDX11::Rebuild(Viewport* viewport) {
  DX11Renderer* renderer = DX11Renderer::GetCurrentDX11();
  std::memset(&m_desc, 0, sizeof(m_desc));
  m_desc.BufferDesc.Width = UINT(viewport->width);
  m_desc.BufferDesc.Height = UINT(viewport->height);
  m_desc.BufferDesc.RefreshRate = {60, 1};
  m_desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  m_desc.SampleDesc = {1, 0};
  m_desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  m_desc.BufferCount = 1;
  m_desc.OutputWindow = viewport->window;
  m_desc.Windowed = viewport->fullScreen ? FALSE : TRUE;
  m_desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  m_desc.Flags = 0;
  Log::Trace("Recreate FullScreen : %d Window : %x\n", int(viewport->fullScreen),
             uint32_t(reinterpret_cast<uintptr_t>(viewport->window)));
  // The group's references to the back buffer go first, then the chain itself, so that nothing of
  // the old chain is held when the new one is created for the window.
  ReleaseGroup();
  SafeRelease(m_pSwapChain);
  if (!renderer || !renderer->GetFactory() ||
      FAILED(renderer->GetFactory()->CreateSwapChain(renderer->GetDevice(), &m_desc, &m_pSwapChain))) {
    m_pSwapChain = nullptr;
    Log::Error("[SwapChainDX11::Recreate] CreateSwapChain Failed.");
    return false;
  }
  // The description is read back because DXGI may have filled in values: a width or height of 0,
  // for instance, is replaced by the window's client size. The group is sized from the result.
  m_pSwapChain->GetDesc(&m_desc);
  if (!CreateRenderTargetGroup()) {
    Log::Error("[SwapChainDX11::Recreate] Create Render Target Group Failed.");
    return false;
  }
  // This keeps DXGI from changing the window or mode by itself, as on Alt+Enter, so mode changes
  // go through Recreate. The association can only be made once the window has its chain.
  renderer->GetFactory()->MakeWindowAssociation(viewport->window, DXGI_MWA_NO_WINDOW_CHANGES);
  return true;
}

// Takes the cheapest step that fits: switch the mode, resize the buffers, do nothing, or build a
// new chain. A chain of 1280 by 720 with a viewport of 1920 by 1080 in the same mode is resized;
// with equal sizes it is left alone unless force is set. A null viewport is not allowed.
bool SwapChainDX11::Recreate(Viewport* viewport, bool force) {
  DX11Renderer* renderer = DX11Renderer::GetCurrentDX11();
  if (!renderer) {
    Assert("pDX11Renderer", 1076);
    return false;
  }
  if (m_pSwapChain) {
    m_pSwapChain->GetDesc(&m_desc);
    const bool chainFullScreen = !m_desc.Windowed;
    // A mode difference is dealt with alone and ends the call. A size difference that remains is
    // picked up by a later call, and force plays no part on this path.
    if (viewport->fullScreen != chainFullScreen) {
      IDXGIOutput* output = nullptr;
      // Full screen needs the monitor the window is on, while leaving full screen requires a null
      // output. The reference from this query is released after the switch.
      if (viewport->fullScreen) m_pSwapChain->GetContainingOutput(&output);
      m_desc.Windowed = viewport->fullScreen ? FALSE : TRUE;
      m_pSwapChain->SetFullscreenState(viewport->fullScreen ? TRUE : FALSE, output);
      if (output) output->Release();
      Log::Trace("Set FullScreen : %d\n", int(viewport->fullScreen));
      return true;
    }
    if (UINT(viewport->width) != m_desc.BufferDesc.Width || UINT(viewport->height) != m_desc.BufferDesc.Height) {
      // The buffers can only be resized while nothing else holds them: unbind and
      // release the group's views first, and build the chain anew when it refuses.
      ReleaseGroup();
      Log::Trace("Resize : %d,%d\n", viewport->width, viewport->height);
      // Buffer count, format and flags are repeated from the current description, so only the size
      // changes.
      HRESULT hr = m_pSwapChain->ResizeBuffers(m_desc.BufferCount, UINT(viewport->width), UINT(viewport->height),
                                               m_desc.BufferDesc.Format, m_desc.Flags);
      if (FAILED(hr)) {
        Log::Warning("[SwapChainDX11::Recreate] ResizeBuffers Failed [%x], Rebuilding", uint32_t(hr));
        return Rebuild(viewport);
      }
      // Refreshed before the group is created, because the new colour target takes its size from
      // m_desc.
      m_pSwapChain->GetDesc(&m_desc);
      if (!CreateRenderTargetGroup()) {
        Log::Error("[SwapChainDX11::Recreate] Create Render Target Group Failed.");
        return false;
      }
      return true;
    }
  }
  // With a chain present, mode and size already match at this point, so only force leads to a new
  // one. Without a chain, building is the only choice.
  const bool rebuild = !m_pSwapChain || force;
  const bool wantedWindowed = !viewport->fullScreen;
  Log::Trace("Recreate Current:%d New:%d\n", int(m_desc.Windowed != 0), int(wantedWindowed));
  if (bool(m_desc.Windowed) == wantedWindowed && !rebuild) return true;
  return Rebuild(viewport);
}

bool SwapChainDX11::Present(Viewport* viewport) {
  if (!m_pSwapChain) {
    Assert("m_pSwapChain", 1216);
    return false;
  }
  // Full screen waits for one vertical blank per present, a window does not wait. A null viewport
  // is treated as windowed.
  m_pSwapChain->Present(viewport && viewport->fullScreen ? 1 : 0, 0);
  return true;
}

}  // namespace Tamrin
