/*
 * Builds and rebuilds the Direct3D 9 objects behind meshes, textures, render targets, depth
 * surfaces and the back buffer. The device comes from the current renderer, except when a mesh is
 * handed one on creation. The resource wrappers pair a step that drops COM references before a
 * device reset with one that recreates the objects afterwards, from engine-side data, a remembered
 * size or the device's new back buffer. The renderer's byte and texture counters are shared state,
 * adjusted by the mesh and source texture code as objects come and go.
 */
#include "engine/render/dx9/ResourceDX9.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/StopWatch.h"
#include "engine/render/Viewport.h"
#include "engine/render/dx9/DX9Renderer.h"
#include "platform/d3d9/D3DX9.h"

namespace Tamrin {

namespace {

// Takes the pointer by reference and nulls it, so releasing the same field twice, as a reset
// followed by a destructor does, has no further effect.
template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Reports an assert when there is no current renderer but still returns null, so callers have to
// check the result. Teardown code asks GetCurrentDX9 directly instead, because a missing renderer
// is tolerated there.
DX9Renderer* Current() {
  DX9Renderer* renderer = DX9Renderer::GetCurrentDX9();
  if (!renderer) ReportAssert("pDX9Renderer", "ResourceDX9", __LINE__);
  return renderer;
}

IDirect3DDevice9* CurrentDevice() {
  DX9Renderer* renderer = Current();
  return renderer ? renderer->GetDevice() : nullptr;
}

// Desc cannot be deduced from the argument, so callers spell out both types. A null buffer or a
// failed GetDesc counts as 0 bytes, which leaves the renderer's totals as they were.
template <class Buffer, class Desc>
uint32_t SizeOf(Buffer* buffer) {
  Desc desc{};
  return buffer && SUCCEEDED(buffer->GetDesc(&desc)) ? desc.Size : 0;
}

}  // namespace

// An unknown usage falls back to POSITION rather than failing, so a new engine usage needs its own
// case here before a shader can bind to it.
uint32_t VertexUsageDX9(int32_t usage) {
  switch (usage) {
    case VertexUsage::POSITION: return D3DDECLUSAGE_POSITION;
    case VertexUsage::NORMAL: return D3DDECLUSAGE_NORMAL;
    case VertexUsage::BINORMAL: return D3DDECLUSAGE_BINORMAL;
    case VertexUsage::TANGENT: return D3DDECLUSAGE_TANGENT;
    case VertexUsage::COLOR: return D3DDECLUSAGE_COLOR;
    case VertexUsage::TEXCOORD: return D3DDECLUSAGE_TEXCOORD;
    case VertexUsage::BONE_INDEX: return D3DDECLUSAGE_BLENDINDICES;
    case VertexUsage::BONE_WEIGHT: return D3DDECLUSAGE_BLENDWEIGHT;
    default: return D3DDECLUSAGE_POSITION;
  }
}

// Usages without a case yield 0, so OR-ing them into a mesh's mask changes nothing. The vertex
// declaration, not this mask, describes those elements.
uint32_t VertexFvfDX9(int32_t usage) {
  switch (usage) {
    case VertexUsage::POSITION: return D3DFVF_XYZ;
    case VertexUsage::NORMAL: return D3DFVF_NORMAL;
    case VertexUsage::COLOR: return D3DFVF_DIFFUSE;
    default: return 0;
  }
}

// UByte4 shares the D3DCOLOR type with Color, yet MeshRendererDataDX9::Init reorders bytes for
// Color elements alone.
uint32_t VertexTypeDX9(int32_t format) {
  switch (format) {
    case VertexFormat::Float2: return D3DDECLTYPE_FLOAT2;
    case VertexFormat::Float3: return D3DDECLTYPE_FLOAT3;
    case VertexFormat::Float4: return D3DDECLTYPE_FLOAT4;
    case VertexFormat::Color: case VertexFormat::UByte4: return D3DDECLTYPE_D3DCOLOR;
    default: return D3DDECLTYPE_UNUSED;
  }
}

uint32_t VertexBytesDX9(int32_t format) { return VertexFormat::Size(format); }

// --- meshes

MeshRendererDataDX9::~MeshRendererDataDX9() { ReleaseBuffers(); }

RefPtr<MeshRendererDataDX9> MeshRendererDataDX9::Create(Mesh* mesh, IDirect3DDevice9* device) {
  RefPtr<MeshRendererDataDX9> data(new MeshRendererDataDX9);
  data->Init(mesh, device);
  return data;
}

// The sizes are read back from the live buffers, so the subtraction has to come before the
// releases. Without a renderer there is no total to correct, and the buffers are still released.
void MeshRendererDataDX9::ReleaseBuffers() {
  DX9Renderer* renderer = DX9Renderer::GetCurrentDX9();
  if (vertexBuffer && renderer)
    renderer->vertexBufferBytes -= SizeOf<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>(vertexBuffer);
  if (indexBuffer && renderer)
    renderer->indexBufferBytes -= SizeOf<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>(indexBuffer);
  SafeRelease(vertexBuffer);
  SafeRelease(indexBuffer);
  SafeRelease(declaration);
}

// The mesh pointer and the initialised flag survive this step; OnAfterDeviceReset needs the
// pointer to build everything again.
bool MeshRendererDataDX9::OnBeforeDeviceReset() {
  ReleaseBuffers();
  return true;
}

bool MeshRendererDataDX9::OnAfterDeviceReset() { return Init(mesh, CurrentDevice()); }

// Runs in a fixed order: declaration, counts, vertex buffer, index buffer. On failure it returns
// at once, and whatever was already created stays in the fields until the next ReleaseBuffers,
// from another Init, a reset or the destructor.
bool MeshRendererDataDX9::Init(Mesh* m, IDirect3DDevice9* device) {
  DX9Renderer* renderer = Current();
  // Indices past the vertices or elements past the stride would be read out of bounds.
  if (!m || !device || !renderer || !m->Validate()) return false;
  // A second Init (after a reset) starts from nothing.
  ReleaseBuffers();
  // Both are cleared because the code below only ORs bits into fvf, and an unlisted primitive type
  // leaves primitiveCount untouched.
  fvf = 0;
  primitiveCount = 0;
  std::vector<D3DVERTEXELEMENT9> elements;
  std::vector<uint32_t> colourOffsets;
  uint32_t offset = 0;
  // Elements are taken as tightly packed in list order: each offset is the sum of the sizes before
  // it. With a 12-byte position followed by a colour, the colour lands at offset 12.
  for (const VertexDataElement& e : m->vertexData.elements) {
    elements.push_back({0, uint16_t(offset), uint8_t(VertexTypeDX9(e.format)), D3DDECLMETHOD_DEFAULT,
                        uint8_t(VertexUsageDX9(e.usage)), uint8_t(e.semanticIndex)});
    fvf |= VertexFvfDX9(e.usage);
    // The bound keeps the later byte swap inside the vertex: a colour at offset 12 needs a stride
    // of at least 16.
    if (e.format == VertexFormat::Color && offset + 4 <= m->vertexData.decl.stride) colourOffsets.push_back(offset);
    offset += VertexBytesDX9(e.format);
  }
  // CreateVertexDeclaration takes no element count; it reads until this end marker.
  elements.push_back(D3DDECL_END());
  if (FAILED(device->CreateVertexDeclaration(elements.data(), &declaration))) {
    declaration = nullptr;
    Log::Error("[MeshRendererDataDX9::Init] CreateVertexDeclaration Failed");
    return false;
  }
  const uint32_t stride = m->vertexData.decl.stride;
  const uint32_t bytes = m->vertexData.GetByteCount();
  // A zero stride gives no vertices instead of a division by zero.
  vertexCount = stride ? bytes / stride : 0;
  // Indices decide the primitive count when there are some, and 16-bit ones win over 32-bit ones.
  // The index buffer below is chosen in the same order, and the two must agree or draws would run
  // past the buffer.
  const uint32_t n = !m->indices16.empty()   ? uint32_t(m->indices16.size())
                     : !m->indices32.empty() ? uint32_t(m->indices32.size())
                                             : vertexCount;
  // Counts below one whole primitive draw nothing rather than wrap around.
  auto less = [](uint32_t a, uint32_t b) { return a > b ? a - b : 0u; };
  // Lists divide and drop the remainder, so 7 triangle-list indices make 2 triangles. Strips and
  // fans share vertices: 5 give 3 triangles, and 1 gives 0.
  switch (m->primitiveType) {
    case PrimitiveType::PointList: primitiveType = D3DPT_POINTLIST; primitiveCount = n; break;
    case PrimitiveType::LineList: primitiveType = D3DPT_LINELIST; primitiveCount = n / 2; break;
    case PrimitiveType::LineStrip: primitiveType = D3DPT_LINESTRIP; primitiveCount = less(n, 1); break;
    case PrimitiveType::TriangleList: primitiveType = D3DPT_TRIANGLELIST; primitiveCount = n / 3; break;
    case PrimitiveType::TriangleStrip: primitiveType = D3DPT_TRIANGLESTRIP; primitiveCount = less(n, 2); break;
    case PrimitiveType::TriangleFan: primitiveType = D3DPT_TRIANGLEFAN; primitiveCount = less(n, 2); break;
    default: break;
  }
  // The managed pool keeps a system-memory copy, and usage 0 leaves the buffer lockable for the
  // upload that follows.
  if (FAILED(device->CreateVertexBuffer(bytes, 0, fvf, D3DPOOL_MANAGED, &vertexBuffer, nullptr))) {
    vertexBuffer = nullptr;
    Log::Error("CreateVertexBuffer BufferSize:%u FVF:%x Failed", bytes, fvf);
    return false;
  }
  // Counted straight after creation, so that if a later lock fails, ReleaseBuffers still subtracts
  // an amount that was added.
  renderer->vertexBufferBytes += bytes;
  void* locked = nullptr;
  // Offset 0 and size 0 lock the whole buffer.
  if (FAILED(vertexBuffer->Lock(0, 0, &locked, 0))) {
    Log::Error("VertexBuffer Lock Failed");
    return false;
  }
  std::memcpy(locked, m->vertexData.bytes.data(), bytes);
  // A mesh colour is red, green, blue, alpha in memory; a D3DCOLOR holds blue first.
  auto* out = static_cast<uint8_t*>(locked);
  // Swaps the first and third byte of each colour in the locked copy, leaving the mesh's own bytes
  // unchanged so that a rebuild starts from the same order. For stride 16, colour offset 12 and
  // vertex 2, bytes 44 and 46 trade places.
  for (uint32_t v = 0; v < vertexCount; ++v)
    for (uint32_t c : colourOffsets) std::swap(out[v * stride + c], out[v * stride + c + 2]);
  if (FAILED(vertexBuffer->Unlock())) {
    Log::Error("VertexBuffer Unlock Failed");
    return false;
  }
  // Stays null for a mesh without indices; no index buffer is made then, and primitiveCount
  // already rests on vertexCount.
  const void* indices = nullptr;
  uint32_t indexBytes = 0;
  D3DFORMAT format = D3DFMT_INDEX16;
  if (!m->indices16.empty()) {
    indices = m->indices16.data();
    indexBytes = uint32_t(m->indices16.size() * 2);
  } else if (!m->indices32.empty()) {
    indices = m->indices32.data();
    indexBytes = uint32_t(m->indices32.size() * 4);
    format = D3DFMT_INDEX32;
  }
  if (indices) {
    if (FAILED(device->CreateIndexBuffer(indexBytes, 0, format, D3DPOOL_MANAGED, &indexBuffer, nullptr))) {
      indexBuffer = nullptr;
      Log::Error("CreateIndexBuffer BufferSize:%u FVF:%x Failed", indexBytes, fvf);
      return false;
    }
    renderer->indexBufferBytes += indexBytes;
    if (FAILED(indexBuffer->Lock(0, 0, &locked, 0))) {
      Log::Error("IndexBuffer Lock Failed");
      return false;
    }
    std::memcpy(locked, indices, indexBytes);
    if (FAILED(indexBuffer->Unlock())) {
      Log::Error("IndexBuffer Unlock Failed");
      return false;
    }
  }
  // Set only after every step has succeeded. Until the first success IsDeviceDependent answers
  // false, and OnAfterDeviceReset would pass a null mesh, which Init refuses.
  mesh = m;
  initialised = true;
  return true;
}

// --- source textures

SourceTextureRendererDataDX9::~SourceTextureRendererDataDX9() { OnBeforeDeviceReset(); }

// Also serves as the destructor's cleanup and as the first step of a repeated Init. The count is
// checked before it is lowered so that it cannot drop below zero.
bool SourceTextureRendererDataDX9::OnBeforeDeviceReset() {
  if (deviceTexture) {
    if (DX9Renderer* renderer = DX9Renderer::GetCurrentDX9())
      if (renderer->sourceTextureCount) --renderer->sourceTextureCount;
  }
  SafeRelease(deviceTexture);
  return true;
}

// Unlike the mesh version, this hands back an empty pointer when Init fails, and the half-built
// object is destroyed with the local reference.
RefPtr<SourceTextureRendererDataDX9> SourceTextureRendererDataDX9::Create(SourceTexture* texture) {
  RefPtr<SourceTextureRendererDataDX9> data(new SourceTextureRendererDataDX9);
  if (!data->Init(texture)) {
    Log::Error("[SourceTextureRendererDataDX9::Create] Init Failed. [%s]", texture ? texture->path.c_str() : "");
    return RefPtr<SourceTextureRendererDataDX9>();
  }
  return data;
}

bool SourceTextureRendererDataDX9::Init(SourceTexture* texture) {
  if (!texture) {
    ReportAssert("pSourceTexture", "ResourceDX9", 353);
    return false;
  }
  char name[1024];
  snprintf(name, sizeof(name), "SourceTextureRendererDataDX9::Init [%s]", texture->path.c_str());
  StopWatch watch(name, true);
  DX9Renderer* renderer = Current();
  IDirect3DDevice9* device = renderer ? renderer->GetDevice() : nullptr;
  if (!device) return false;
  // Drops the texture of an earlier Init, which would otherwise leak when deviceTexture is
  // overwritten.
  OnBeforeDeviceReset();
  // Remembered before anything is created, because OnAfterDeviceReset passes this pointer back to
  // Init.
  sourceTexture = texture;
  if (texture->sourceKind == SourceTexture::kImageFile) {
    if (texture->surfaceType == TextureSurface::Rectangle) {
      IDirect3DTexture9* t = nullptr;
      // The encoded file is decoded from memory, so texture->bytes must still hold it whenever
      // Init runs again. The default mip count asks for a full chain, and the unknown format takes
      // the one in the file.
      if (FAILED(D3DXCreateTextureFromFileInMemoryEx(device, texture->bytes.data(), UINT(texture->bytes.size()),
                                                     D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                     D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                     &t))) {
        Log::Error("[SourceTextureRendererDataDX9::Init] CreateTextureFromFileInMemory Failed [%s]",
                   texture->path.c_str());
        return false;
      }
      deviceTexture = t;
      ++renderer->sourceTextureCount;
      // Text layout and the "_Size" values need the size the file gave.
      D3DSURFACE_DESC desc{};
      if (SUCCEEDED(t->GetLevelDesc(0, &desc))) {
        texture->width = desc.Width;
        texture->height = desc.Height;
      }
    } else if (texture->surfaceType == TextureSurface::Cube) {
      IDirect3DCubeTexture9* t = nullptr;
      if (FAILED(D3DXCreateCubeTextureFromFileInMemoryEx(device, texture->bytes.data(), UINT(texture->bytes.size()),
                                                         D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                         D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                         nullptr, &t))) {
        Log::Error("[SourceTextureRendererDataDX9::Init] CreateCubeTextureFromFileInMemory Failed [%s]",
                   texture->path.c_str());
        return false;
      }
      deviceTexture = t;
      ++renderer->sourceTextureCount;
      D3DSURFACE_DESC desc{};
      // Level 0 describes a single face, so width and height here are the edge lengths of one
      // face.
      if (SUCCEEDED(t->GetLevelDesc(0, &desc))) {
        texture->width = desc.Width;
        texture->height = desc.Height;
      }
    }
  } else if (texture->sourceKind == SourceTexture::kColorBuffer) {
    IDirect3DTexture9* t = nullptr;
    // Raw pixels carry no header, so format and size have to be set on the texture beforehand;
    // they are inputs here and are not written back.
    if (FAILED(DX9Renderer::CreateTextureFromColorBuffer(texture->format, Vec2I(int32_t(texture->width),
                                                                                int32_t(texture->height)),
                                                         renderer, texture->bytes.data(),
                                                         uint32_t(texture->bytes.size()), &t))) {
      Log::Error("[SourceTextureRendererDataDX9::Init] CreateTextureFromColorBuffer Failed");
      return false;
    }
    deviceTexture = t;
  }
  return true;
}

// --- render targets

RenderTargetTextureRendererDataDX9::~RenderTargetTextureRendererDataDX9() { ReleaseSurfaces(); }

// A surface holds its own reference, separate from the texture it came from, so both must be
// released. Unused slots are null and are skipped.
void RenderTargetTextureRendererDataDX9::ReleaseSurfaces() {
  for (IDirect3DSurface9*& s : surfaces) SafeRelease(s);
  SafeRelease(baseTexture);
}

// Objects in the default pool must be gone before the device is reset, since Direct3D 9 refuses
// the reset while one is alive.
bool RenderTargetTextureRendererDataDX9::OnBeforeDeviceReset() {
  ReleaseSurfaces();
  return true;
}

// Recreates the texture from the owner's current format and size, then fetches the surfaces to
// render into: slot 0 for a rectangle, slots 0 to 5 for the cube faces. Contents are not carried
// over, so a target has to be drawn again after a reset.
bool RenderTargetTextureRendererDataDX9::CreateSurface() {
  if (!owner) {
    ReportAssert("m_pRT", "ResourceDX9", 506);
    return false;
  }
  IDirect3DDevice9* device = CurrentDevice();
  if (!device) return false;
  ReleaseSurfaces();
  const D3DFORMAT format = PixelFormatDX9(owner->format);
  if (format == D3DFMT_UNKNOWN) ReportAssert("D3DFormat != D3DFMT_UNKNOWN", "DX9Renderer", __LINE__);
  HRESULT hr = S_OK;
  if (owner->surfaceType == TextureSurface::Rectangle) {
    IDirect3DTexture9* t = nullptr;
    hr = device->CreateTexture(owner->width, owner->height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t,
                               nullptr);
    if (FAILED(hr)) {
      Log::Error("[RenderTargetTextureRendererDataDX9::CreateSurface] Create RenderTarget Failed hr:%x", uint32_t(hr));
      return false;
    }
    baseTexture = t;
    hr = t->GetSurfaceLevel(0, &surfaces[0]);
  } else if (owner->surfaceType == TextureSurface::Cube) {
    IDirect3DCubeTexture9* t = nullptr;
    // A cube has square faces, so only the owner's width is used.
    hr = D3DXCreateCubeTexture(device, owner->width, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t);
    if (FAILED(hr)) {
      Log::Error("[RenderTargetTextureRendererDataDX9::CreateSurface] Create RenderTarget Failed hr:%x", uint32_t(hr));
      return false;
    }
    baseTexture = t;
    // Stops at the first face that fails and leaves its code in hr for the shared check below.
    for (UINT face = 0; face < 6 && SUCCEEDED(hr); ++face) hr = t->GetCubeMapSurface(face, 0, &surfaces[face]);
  } else {
    return true;
  }
  // Reached by both texture shapes. Releasing everything here means a cube with only some of its
  // faces is not left behind.
  if (FAILED(hr)) {
    Log::Error("[RenderTargetTextureRendererDataDX9::CreateSurface] GetSurfaceLevel Failed hr:%x", uint32_t(hr));
    ReleaseSurfaces();
    return false;
  }
  return true;
}

// --- depth-stencil surfaces

static bool CreateDepthSurface(IDirect3DDevice9* device, const D3DSURFACE_DESC& desc, IDirect3DSurface9** out) {
  // Only the size is taken from desc; the format is fixed at 24 depth and 8 stencil bits without
  // multisampling. A null device takes the same failure path as a refused creation, and *out is
  // nulled either way.
  if (device && SUCCEEDED(device->CreateDepthStencilSurface(desc.Width, desc.Height, D3DFMT_D24S8,
                                                            D3DMULTISAMPLE_NONE, 0, FALSE, out, nullptr)))
    return true;
  *out = nullptr;
  Log::Error("[DepthStencilTextureRendererDataDX9::OnAfterDeviceReset] CreateDepthStencilSurface Failed.");
  return false;
}

// Copies the render target's description so that the depth surface gets the same size, as Direct3D
// 9 needs one at least as large as the target. The target itself is not kept.
RefPtr<DepthStencilTextureRendererDataDX9> DepthStencilTextureRendererDataDX9::Create(Texture* texture,
                                                                                      IDirect3DSurface9* renderTarget) {
  D3DSURFACE_DESC desc{};
  if (!renderTarget || FAILED(renderTarget->GetDesc(&desc))) {
    Log::Error("[DepthStencilTextureRendererDataDX9::Create] lpRenderTargetSurface->GetDesc Failed.");
    return RefPtr<DepthStencilTextureRendererDataDX9>();
  }
  RefPtr<DepthStencilTextureRendererDataDX9> data(new DepthStencilTextureRendererDataDX9(texture, desc));
  if (!data->CreateSurface()) {
    Log::Error("[DepthStencilTextureRendererDataDX9::Create] CreateSurface() Failed.");
    return RefPtr<DepthStencilTextureRendererDataDX9>();
  }
  return data;
}

// The depth surface sits in slot 0 of the inherited array, so the base class releases it before a
// reset and on destruction. baseTexture stays null, since there is no texture to sample.
bool DepthStencilTextureRendererDataDX9::CreateSurface() {
  ReleaseSurfaces();
  return CreateDepthSurface(CurrentDevice(), desc, &surfaces[0]);
}

// Rebuilds at the size remembered from Create; the render target is not asked again.
bool DepthStencilTextureRendererDataDX9::OnAfterDeviceReset() {
  CreateSurface();
  return true;
}

static bool BackBufferDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc, const char* getText,
                           const char* descText) {
  IDirect3DSurface9* backBuffer = nullptr;
  if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
    Log::Error("%s", getText);
    return false;
  }
  const bool ok = SUCCEEDED(backBuffer->GetDesc(desc));
  // GetBackBuffer added a reference. It is dropped whether or not GetDesc worked, because a back
  // buffer reference still held would make the next device reset fail.
  backBuffer->Release();
  if (!ok) Log::Error("%s", descText);
  return ok;
}

// Sized from the back buffer instead of a given render target; otherwise it follows the same steps
// as the base class's Create.
RefPtr<DefaultDepthStencilTextureRendererDataDX9> DefaultDepthStencilTextureRendererDataDX9::Create(Texture* texture) {
  D3DSURFACE_DESC desc{};
  if (!BackBufferDesc(CurrentDevice(), &desc, "[DefaultDepthStencilTextureRendererDataDX9::Create] GetBackBuffer Failed",
                      "[DefaultDepthStencilTextureRendererDataDX9::Create] lpBackBuffer->GetDesc Failed."))
    return RefPtr<DefaultDepthStencilTextureRendererDataDX9>();
  RefPtr<DefaultDepthStencilTextureRendererDataDX9> data(new DefaultDepthStencilTextureRendererDataDX9(texture, desc));
  if (!data->CreateSurface()) {
    Log::Error("[DefaultDepthStencilTextureRendererDataDX9::Create] CreateSurface() Failed.");
    return RefPtr<DefaultDepthStencilTextureRendererDataDX9>();
  }
  return data;
}

// The description is read again before the surface is made, because a reset may change the back
// buffer. Going from 1280x720 to 1920x1080, the stored desc would otherwise give a depth surface
// too small for it.
bool DefaultDepthStencilTextureRendererDataDX9::OnAfterDeviceReset() {
  if (!BackBufferDesc(CurrentDevice(), &desc,
                      "[DefaultDepthStencilTextureRendererDataDX9::OnAfterDeviceReset] GetBackBuffer Failed",
                      "[DefaultDepthStencilTextureRendererDataDX9::OnAfterDeviceReset] lpBackBuffer->GetDesc Failed."))
    return false;
  if (!CreateSurface()) {
    Log::Error("[DefaultDepthStencilTextureRendererDataDX9::OnAfterDeviceReset] CreateSurface() Failed.");
    return false;
  }
  return true;
}

// --- the back buffer

BackBufferRendererDataDX9::BackBufferRendererDataDX9(Texture* texture, IDirect3DSurface9* backBuffer)
    : RenderTargetTextureRendererDataDX9(texture) {
  surfaces[0] = backBuffer;
  // ReleaseSurfaces will release this slot, so the object takes a reference of its own and leaves
  // the caller's untouched.
  if (backBuffer) backBuffer->AddRef();
}

// The old back buffer does not outlive a reset, so a new one is fetched. GetBackBuffer already
// adds the reference that ReleaseSurfaces later drops, hence no AddRef as in the constructor.
bool BackBufferRendererDataDX9::OnAfterDeviceReset() {
  ReleaseSurfaces();
  IDirect3DDevice9* device = CurrentDevice();
  if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surfaces[0]))) {
    surfaces[0] = nullptr;
    Log::Error("[BackBufferRendererDataDX9::OnAfterDeviceReset] GetBackBuffer Failed");
    return false;
  }
  // Passes the new size on to the engine texture. Current() cannot be null here, as the device
  // above was obtained through it.
  if (owner) {
    const D3DPRESENT_PARAMETERS& p = Current()->GetPresentParameters();
    owner->width = p.BackBufferWidth;
    owner->height = p.BackBufferHeight;
    owner->depth = 0;
  }
  return true;
}

// --- the swap chain

RefPtr<RenderTargetGroup> SwapChainDX9::GetRenderTargetGroup() {
  // Gives an empty pointer when no renderer is current.
  Renderer* renderer = Renderer::GetCurrent();
  return renderer ? renderer->GetDefaultRenderTargetGroup() : RefPtr<RenderTargetGroup>();
}

// Forwards to the renderer, which owns the device; false means either that there is no renderer or
// that its Present failed.
bool SwapChainDX9::Present(Viewport* viewport) {
  DX9Renderer* renderer = DX9Renderer::GetCurrentDX9();
  return renderer && renderer->Present(viewport);
}

}  // namespace Tamrin
