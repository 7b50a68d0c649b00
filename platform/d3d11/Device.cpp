/*
 * Builds Direct3D 11 buffers, textures, views and input layouts on top of the gl layer.
 * D3D11CreateDevice opens the gl device and wraps it in a DeviceImpl, whose Create methods check
 * the description first and then make the gl object, upload initial data and hand out a COM
 * object. Resource classes also derive from Backing, so BackingOf leads from an ID3D11Resource to
 * its gl object, and ViewOf leads from a view to its texture and mip range. Dynamic 2D textures
 * are written through a CPU copy that MapResource allocates and UnmapResource packs and uploads.
 */
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/d3d11/Impl.h"
#include "platform/gl/Context.h"

namespace d3d {

IDXGIDevice* NewDxgiDevice(DeviceImpl* device);

namespace {

// Halves the largest side until it reaches 1, so 256x64 counts 256, 128 and so on down to 1, which
// is 9 levels.
UINT FullMipCount(UINT w, UINT h, UINT d) {
  UINT levels = 1;
  for (UINT m = std::max({w, h, d}); m > 1; m >>= 1) ++levels;
  return levels;
}

// Semantic names are compared without regard to case, so both sides pass through here first. Null
// becomes an empty string.
std::string Upper(const char* s) {
  std::string out = s ? s : "";
  // The cast matters because toupper is undefined for negative values, which a signed char can
  // hold.
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Copies one surface of caller rows (with its pitch) into tight rows.
std::vector<uint8_t> Pack(gl::Format format, UINT w, UINT h, UINT d, const D3D11_SUBRESOURCE_DATA& src) {
  const uint64_t row = gl::SurfaceBytes(format, w, 1, 1);
  // Compressed formats store four lines of texels per row of blocks, rounded up: height 10 gives
  // (10 + 3) / 4 = 3 rows, and height 1 still gives 1.
  const UINT rows = gl::Info(format).compressed ? (h + 3) / 4 : h;
  // A zero pitch means the caller's rows are tightly packed; the same goes for the slice pitch
  // below.
  const uint64_t pitch = src.SysMemPitch ? src.SysMemPitch : row;
  const uint64_t slicePitch = src.SysMemSlicePitch ? src.SysMemSlicePitch : pitch * rows;
  std::vector<uint8_t> out(row * rows * d);
  const auto* in = static_cast<const uint8_t*>(src.pSysMem);
  for (UINT z = 0; z < d; ++z)
    for (UINT y = 0; y < rows; ++y) std::memcpy(&out[(z * rows + y) * row], in + z * slicePitch + y * pitch, row);
  return out;
}

// Shared by buffers and textures. Textures must resolve a MipLevels of 0 before calling, because a
// dynamic resource is accepted only with exactly one level. Immutable resources need their data
// now, as nothing can fill them later, and CPU access is refused for all but dynamic ones.
template <class Desc>
HRESULT CheckUsage(const Desc& desc, UINT mips, const D3D11_SUBRESOURCE_DATA* initial) {
  if (desc.Usage == D3D11_USAGE_STAGING) return E_NOTIMPL;
  if (desc.Usage == D3D11_USAGE_IMMUTABLE && !initial) return E_INVALIDARG;
  if (desc.Usage == D3D11_USAGE_DYNAMIC && (mips != 1 || !(desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)))
    return E_INVALIDARG;
  if (desc.Usage != D3D11_USAGE_DYNAMIC && desc.CPUAccessFlags) return E_INVALIDARG;
  return S_OK;
}

// The write-discard map of a dynamic resource: rows padded to 16 bytes as a driver might.
struct Mapping {
  // MapResource hands out a pointer into this vector, so it must not be resized or replaced until
  // the unmap.
  std::vector<uint8_t> bytes;
  UINT rowPitch = 0;
  // True between map and unmap. A second map is refused while it is set, and an unmap without a
  // map does nothing.
  bool mapped = false;
};

// The gl storage is created together with the object, and the dynamic usage is passed on as a
// flag.
class BufferImpl final : public Com<ID3D11Buffer>, public Backing {
 public:
  BufferImpl(DeviceImpl* device, const D3D11_BUFFER_DESC& desc, const void* data)
      : device_(device), desc_(desc), gl_(desc.ByteWidth, data, desc.Usage == D3D11_USAGE_DYNAMIC) {}
  // Success adds a reference that the caller must release; an unknown interface id nulls the
  // result.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3D11Resource || riid == IID_ID3D11Buffer) {
      AddRef();
      *object = static_cast<ID3D11Buffer*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  void GetDevice(ID3D11Device** device) override {
    device_->AddRef();
    *device = device_.Get();
  }
  void GetType(D3D11_RESOURCE_DIMENSION* d) override { *d = D3D11_RESOURCE_DIMENSION_BUFFER; }
  void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = desc_; }
  gl::Buffer* GlBuffer() override { return &gl_; }
  UINT BindFlags() const override { return desc_.BindFlags; }
  const D3D11_BUFFER_DESC& Desc() const { return desc_; }

 private:
  Ref<DeviceImpl> device_;
  D3D11_BUFFER_DESC desc_;
  gl::Buffer gl_;
};

// One template serves 2D and 3D textures, with the description type deciding the reported
// dimension and the accepted interface id. The stored description already has its mip count
// resolved, so GetDesc reports the real number and not 0.
template <class Interface, class Desc>
class TextureImpl final : public Com<Interface>, public Backing {
 public:
  TextureImpl(DeviceImpl* device, const Desc& desc, std::unique_ptr<gl::Texture> texture)
      : device_(device), desc_(desc), gl_(std::move(texture)) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3D11Resource || riid == Own()) {
      this->AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  void GetDevice(ID3D11Device** device) override {
    device_->AddRef();
    *device = device_.Get();
  }
  void GetType(D3D11_RESOURCE_DIMENSION* d) override {
    *d = std::is_same_v<Desc, D3D11_TEXTURE3D_DESC> ? D3D11_RESOURCE_DIMENSION_TEXTURE3D
                                                     : D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  }
  void GetDesc(Desc* desc) override { *desc = desc_; }
  // The texture stays owned by this object; the pointer must not be used once the resource is
  // gone.
  gl::Texture* GlTexture() override { return gl_.get(); }
  UINT BindFlags() const override { return desc_.BindFlags; }
  DXGI_FORMAT Format() const override { return desc_.Format; }
  const Desc& GetDescRef() const { return desc_; }
  // Public because the free functions MapResource and UnmapResource work on it directly. They look
  // for 2D textures only.
  Mapping mapping;

 private:
  static const Iid& Own() {
    if constexpr (std::is_same_v<Desc, D3D11_TEXTURE3D_DESC>) return IID_ID3D11Texture3D;
    else return IID_ID3D11Texture2D;
  }
  Ref<DeviceImpl> device_;
  Desc desc_;
  std::unique_ptr<gl::Texture> gl_;
};

using Texture2DImpl = TextureImpl<ID3D11Texture2D, D3D11_TEXTURE2D_DESC>;
using Texture3DImpl = TextureImpl<ID3D11Texture3D, D3D11_TEXTURE3D_DESC>;

// Common base of the three view kinds. QueryInterface answers for IUnknown alone.
template <class Interface>
class ViewImpl : public Com<Interface> {
 public:
  ViewImpl(DeviceImpl* device, ID3D11Resource* resource, ViewInfo info)
      : device_(device), resource_(resource), info(info) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      this->AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  void GetDevice(ID3D11Device** device) override {
    device_->AddRef();
    *device = device_.Get();
  }
  void GetResource(ID3D11Resource** resource) override {
    resource_->AddRef();
    *resource = resource_.Get();
  }
  Ref<DeviceImpl> device_;
  // The info below carries a pointer to a texture that this resource owns, so the view has to hold
  // on to the resource.
  Ref<ID3D11Resource> resource_;
  ViewInfo info;
};

class ShaderResourceViewImpl final : public ViewImpl<ID3D11ShaderResourceView> {
 public:
  ShaderResourceViewImpl(DeviceImpl* d, ID3D11Resource* r, ViewInfo i, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
      : ViewImpl(d, r, i), desc_(desc) {}
  void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override { *desc = desc_; }

 private:
  // Holds what the caller asked for, with the format filled in from the resource. A mip count of
  // -1 stays as given here, while the info in the base class has the real count.
  D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
};
using RenderTargetViewImpl = ViewImpl<ID3D11RenderTargetView>;
using DepthStencilViewImpl = ViewImpl<ID3D11DepthStencilView>;

}  // namespace

// ID3D11Resource and Backing are separate bases of the same object, so the cast between them has
// to be dynamic. A null resource gives null, which lets the view methods test one pointer for both
// cases.
Backing* BackingOf(ID3D11Resource* resource) { return dynamic_cast<Backing*>(resource); }

// Tries each view class in turn. A null view, or one of another class, gives an empty ViewInfo.
ViewInfo ViewOf(ID3D11View* view) {
  if (auto* v = dynamic_cast<ViewImpl<ID3D11ShaderResourceView>*>(view)) return v->info;
  if (auto* v = dynamic_cast<RenderTargetViewImpl*>(view)) return v->info;
  if (auto* v = dynamic_cast<DepthStencilViewImpl*>(view)) return v->info;
  return {};
}

// Formats not listed give Unknown, which texture creation rejects. R32_UINT, for instance, works
// in a vertex layout through FormatBytes but not as a texture.
gl::Format GlFormat(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: return gl::Format::RGBA8;
    case DXGI_FORMAT_B8G8R8A8_UNORM: return gl::Format::BGRA8;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return gl::Format::RGBA16F;
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return gl::Format::RGBA32F;
    case DXGI_FORMAT_R32_FLOAT: return gl::Format::R32F;
    case DXGI_FORMAT_R16_FLOAT: return gl::Format::R16F;
    case DXGI_FORMAT_R16G16_FLOAT: return gl::Format::RG16F;
    case DXGI_FORMAT_R32G32_FLOAT: return gl::Format::RG32F;
    case DXGI_FORMAT_R32G32B32_FLOAT: return gl::Format::RGB32F;
    case DXGI_FORMAT_R8_UNORM: return gl::Format::R8;
    case DXGI_FORMAT_BC1_UNORM: return gl::Format::BC1;
    case DXGI_FORMAT_BC2_UNORM: return gl::Format::BC2;
    case DXGI_FORMAT_BC3_UNORM: return gl::Format::BC3;
    case DXGI_FORMAT_D24_UNORM_S8_UINT: return gl::Format::D24S8;
    default: return gl::Format::Unknown;
  }
}

// ---- signatures ----
std::vector<uint8_t> WriteSignature(const std::vector<SignatureElement>& elements) {
  // The layout is a four-byte tag, the element count, then for each element the name length, the
  // name without terminator, index, component count and integer flag. A single POSITION element
  // takes 8 + 4 + 8 + 12 = 32 bytes. ReadSignature must change along with it.
  std::vector<uint8_t> out = {'I', 'S', 'G', 'N'};
  auto u32 = [&](uint32_t v) {
    // Lowest byte first, whatever the byte order of the host.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  u32(uint32_t(elements.size()));
  for (const SignatureElement& e : elements) {
    u32(uint32_t(e.semantic.size()));
    out.insert(out.end(), e.semantic.begin(), e.semantic.end());
    u32(e.index);
    u32(e.components);
    u32(e.integer ? 1 : 0);
  }
  return out;
}

// Accepts only the exact layout WriteSignature produces. After a failure `out` may hold the
// elements read so far, so use it only when the result is true.
bool ReadSignature(const void* data, SIZE_T size, std::vector<SignatureElement>& out) {
  out.clear();
  const auto* p = static_cast<const uint8_t*>(data);
  if (!p || size < 8 || std::memcmp(p, "ISGN", 4) != 0) return false;
  size_t pos = 4;
  auto u32 = [&](uint32_t& v) {
    // The position never passes the size, so this subtraction cannot wrap.
    if (size - pos < 4) return false;
    v = uint32_t(p[pos]) | uint32_t(p[pos + 1]) << 8 | uint32_t(p[pos + 2]) << 16 | uint32_t(p[pos + 3]) << 24;
    pos += 4;
    return true;
  };
  uint32_t count = 0;
  // Even with an empty name an element takes four 32-bit fields, 16 bytes, so a count that cannot
  // fit is refused before the loop: 40 bytes left allow at most 2.
  if (!u32(count) || count > (size - pos) / 16) return false;
  for (uint32_t i = 0; i < count; ++i) {
    SignatureElement e;
    uint32_t length = 0, integer = 0;
    // The length is compared with the bytes left, not added to the position first, so a huge value
    // cannot overflow the check.
    if (!u32(length) || length > size - pos) return false;
    e.semantic.assign(reinterpret_cast<const char*>(p + pos), length);
    pos += length;
    if (!u32(e.index) || !u32(e.components) || !u32(integer)) return false;
    e.integer = integer != 0;
    out.push_back(std::move(e));
  }
  // Bytes left over after the last element make the signature invalid.
  return pos == size;
}

// ---- device ----
DeviceImpl::DeviceImpl(gl::Device* gl) : gl_(gl) {}
DeviceImpl::~DeviceImpl() = default;

HRESULT DeviceImpl::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_ID3D11Device) {
    AddRef();
    *object = static_cast<ID3D11Device*>(this);
    return S_OK;
  }
  // No reference is added here: the pointer from NewDxgiDevice is passed on as it is, so the
  // caller's reference has to come with it.
  if (riid == IID_IDXGIDevice || riid == IID_IDXGIObject) {
    *object = NewDxgiDevice(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

void DeviceImpl::GetImmediateContext(ID3D11DeviceContext** out) {
  // The device has a single context, made on first request. The reference it is born with goes to
  // that first caller, and later callers get an added one.
  if (!context) context = new ContextImpl(this);
  else context->AddRef();
  *out = context;
}

HRESULT DeviceImpl::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                 ID3D11Buffer** buffer) {
  if (!desc || !buffer) return E_INVALIDARG;
  *buffer = nullptr;
  if (desc->ByteWidth == 0 || (initial && !initial->pSysMem)) return E_INVALIDARG;
  // A buffer has no mip chain, so it passes 1 to satisfy the one-level rule for dynamic resources.
  if (HRESULT hr = CheckUsage(*desc, 1, initial); FAILED(hr)) return hr;
  *buffer = new BufferImpl(this, *desc, initial ? initial->pSysMem : nullptr);
  return S_OK;
}

HRESULT DeviceImpl::CreateTexture2D(const D3D11_TEXTURE2D_DESC* in, const D3D11_SUBRESOURCE_DATA* initial,
                                    ID3D11Texture2D** texture) {
  if (!in || !texture) return E_INVALIDARG;
  *texture = nullptr;
  // A copy, because a mip count of 0 is replaced in it and the finished texture reports the
  // result.
  D3D11_TEXTURE2D_DESC desc = *in;
  const gl::Format format = GlFormat(desc.Format);
  const bool cube = (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
  if (format == gl::Format::Unknown || desc.Width == 0 || desc.Height == 0 || desc.Width > 16384 ||
      desc.Height > 16384)
    return E_INVALIDARG;
  if (desc.SampleDesc.Count > 1) return E_NOTIMPL;
  // A cube needs exactly six slices and any other texture exactly one. Plain arrays are valid in
  // Direct3D but not supported here, hence E_NOTIMPL; an array size of 0, or a cube with 12
  // slices, is E_INVALIDARG.
  if (cube ? desc.ArraySize != 6 : desc.ArraySize != 1) return desc.ArraySize > 1 && !cube ? E_NOTIMPL : E_INVALIDARG;
  const bool depth = gl::Info(format).depth;
  // A depth format and the depth-stencil bind flag must come together; neither is accepted alone.
  // Such a texture can then be neither sampled nor used as a color target.
  if (depth != ((desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0)) return E_INVALIDARG;
  if (depth && (desc.BindFlags & (D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET))) return E_INVALIDARG;
  const UINT full = FullMipCount(desc.Width, desc.Height, 1);
  // Zero asks for the full chain down to 1x1.
  if (desc.MipLevels == 0) desc.MipLevels = full;
  if (desc.MipLevels > full) return E_INVALIDARG;
  if (HRESULT hr = CheckUsage(desc, desc.MipLevels, initial); FAILED(hr)) return hr;
  auto gl = std::make_unique<gl::Texture>(cube ? gl::TextureKind::Cube : gl::TextureKind::Texture2D, format,
                                          desc.Width, desc.Height, 1, desc.MipLevels);
  if (initial) {
    for (UINT slice = 0; slice < desc.ArraySize; ++slice) {
      for (UINT mip = 0; mip < desc.MipLevels; ++mip) {
        // Entries run through all mips of one slice before the next: with 4 levels, face 2 at mip
        // 1 is entry 1 + 2 * 4 = 9. The caller must supply an entry for every level, also when the
        // count was resolved from 0.
        const D3D11_SUBRESOURCE_DATA& src = initial[mip + slice * desc.MipLevels];
        // Leaving here is clean for the caller: the output is still null and the unique_ptr frees
        // the partly filled texture.
        if (!src.pSysMem) return E_INVALIDARG;
        // Each side halves on its own and stops at 1, so an 8x2 texture has a 2x1 surface at mip
        // 2.
        const UINT w = std::max(1u, desc.Width >> mip), h = std::max(1u, desc.Height >> mip);
        std::vector<uint8_t> bytes = Pack(format, w, h, 1, src);
        if (!gl->Upload(slice, mip, bytes.data(), bytes.size())) return E_FAIL;
      }
    }
  }
  *texture = new Texture2DImpl(this, desc, std::move(gl));
  return S_OK;
}

HRESULT DeviceImpl::CreateTexture3D(const D3D11_TEXTURE3D_DESC* in, const D3D11_SUBRESOURCE_DATA* initial,
                                    ID3D11Texture3D** texture) {
  if (!in || !texture) return E_INVALIDARG;
  *texture = nullptr;
  D3D11_TEXTURE3D_DESC desc = *in;
  const gl::Format format = GlFormat(desc.Format);
  // Volumes take neither depth nor block-compressed formats, and each side is limited to 2048.
  if (format == gl::Format::Unknown || gl::Info(format).depth || gl::Info(format).compressed || desc.Width == 0 ||
      desc.Height == 0 || desc.Depth == 0 || desc.Width > 2048 || desc.Height > 2048 || desc.Depth > 2048)
    return E_INVALIDARG;
  if (desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) return E_INVALIDARG;
  // Depth counts as a side here, so 16x16x64 has 7 levels.
  const UINT full = FullMipCount(desc.Width, desc.Height, desc.Depth);
  if (desc.MipLevels == 0) desc.MipLevels = full;
  if (desc.MipLevels > full) return E_INVALIDARG;
  if (HRESULT hr = CheckUsage(desc, desc.MipLevels, initial); FAILED(hr)) return hr;
  auto gl = std::make_unique<gl::Texture>(gl::TextureKind::Texture3D, format, desc.Width, desc.Height, desc.Depth,
                                          desc.MipLevels);
  if (initial) {
    for (UINT mip = 0; mip < desc.MipLevels; ++mip) {
      // A volume has no slices, so there is one entry per mip, and each holds all the depth layers
      // of that level.
      const D3D11_SUBRESOURCE_DATA& src = initial[mip];
      if (!src.pSysMem) return E_INVALIDARG;
      const UINT w = std::max(1u, desc.Width >> mip), h = std::max(1u, desc.Height >> mip),
                 d = std::max(1u, desc.Depth >> mip);
      std::vector<uint8_t> bytes = Pack(format, w, h, d, src);
      if (!gl->Upload(0, mip, bytes.data(), bytes.size())) return E_FAIL;
    }
  }
  *texture = new Texture3DImpl(this, desc, std::move(gl));
  return S_OK;
}

HRESULT DeviceImpl::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) {
  if (!view) return E_INVALIDARG;
  *view = nullptr;
  Backing* b = BackingOf(resource);
  if (!b || !b->GlTexture() || !(b->BindFlags() & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
  gl::Texture* t = b->GlTexture();
  // Without a description the view covers the whole texture: its own kind, its own format and
  // every mip.
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = b->Format();
  d.ViewDimension = t->Kind() == gl::TextureKind::Cube        ? D3D11_SRV_DIMENSION_TEXTURECUBE
                    : t->Kind() == gl::TextureKind::Texture3D ? D3D11_SRV_DIMENSION_TEXTURE3D
                                                              : D3D11_SRV_DIMENSION_TEXTURE2D;
  d.Texture2D = {0, t->Mips()};
  ViewInfo info{t, 0, t->Mips()};
  if (desc) {
    // A view cannot reinterpret the texture in another format; UNKNOWN means the format of the
    // resource.
    if (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != b->Format()) return E_INVALIDARG;
    UINT first = 0, count = 0;
    switch (desc->ViewDimension) {
      case D3D11_SRV_DIMENSION_TEXTURE2D:
        if (t->Kind() != gl::TextureKind::Texture2D) return E_INVALIDARG;
        first = desc->Texture2D.MostDetailedMip;
        count = desc->Texture2D.MipLevels;
        break;
      // An array view of a plain 2D texture is accepted as long as it starts at slice 0 and asks
      // for no more than one slice.
      case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
        if (t->Kind() != gl::TextureKind::Texture2D || desc->Texture2DArray.FirstArraySlice != 0 ||
            desc->Texture2DArray.ArraySize > 1)
          return E_INVALIDARG;
        first = desc->Texture2DArray.MostDetailedMip;
        count = desc->Texture2DArray.MipLevels;
        break;
      case D3D11_SRV_DIMENSION_TEXTURE3D:
        if (t->Kind() != gl::TextureKind::Texture3D) return E_INVALIDARG;
        first = desc->Texture3D.MostDetailedMip;
        count = desc->Texture3D.MipLevels;
        break;
      case D3D11_SRV_DIMENSION_TEXTURECUBE:
        if (t->Kind() != gl::TextureKind::Cube) return E_INVALIDARG;
        first = desc->TextureCube.MostDetailedMip;
        count = desc->TextureCube.MipLevels;
        break;
      default: return E_INVALIDARG;
    }
    // A count of -1 means all mips from the first one on: with 5 levels and first 2, the count is
    // 3. The min keeps a first mip past the end from wrapping the subtraction; it gives 0 and is
    // refused below.
    if (count == UINT(-1)) count = t->Mips() - std::min(first, t->Mips());
    // The first mip is tested before the last comparison, so the subtraction there cannot wrap.
    if (first >= t->Mips() || count == 0 || count > t->Mips() - first) return E_INVALIDARG;
    info.firstMip = first;
    info.mips = count;
    d = *desc;
    d.Format = b->Format();
  }
  *view = new ShaderResourceViewImpl(this, resource, info, d);
  return S_OK;
}

HRESULT DeviceImpl::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) {
  if (!view) return E_INVALIDARG;
  *view = nullptr;
  Backing* b = BackingOf(resource);
  if (!b || !b->GlTexture() || !(b->BindFlags() & D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;
  gl::Texture* t = b->GlTexture();
  if (t->Kind() == gl::TextureKind::Cube) return E_NOTIMPL;
  if (desc) {
    if (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != b->Format()) return E_INVALIDARG;
    const bool is3d = t->Kind() == gl::TextureKind::Texture3D;
    if (desc->ViewDimension != (is3d ? D3D11_RTV_DIMENSION_TEXTURE3D : D3D11_RTV_DIMENSION_TEXTURE2D))
      return E_INVALIDARG;
    // Rendering goes to the top mip only.
    if (desc->Texture2D.MipSlice != 0) return E_NOTIMPL;
    // A volume is bound with all its layers, so the range must start at 0 and be either -1 or the
    // full depth.
    if (is3d && (desc->Texture3D.FirstWSlice != 0 || (desc->Texture3D.WSize != UINT(-1) &&
                                                      desc->Texture3D.WSize != t->Depth())))
      return E_NOTIMPL;
  }
  *view = new RenderTargetViewImpl(this, resource, ViewInfo{t, 0, 1});
  return S_OK;
}

HRESULT DeviceImpl::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view) {
  if (!view) return E_INVALIDARG;
  *view = nullptr;
  Backing* b = BackingOf(resource);
  if (!b || !b->GlTexture() || !(b->BindFlags() & D3D11_BIND_DEPTH_STENCIL)) return E_INVALIDARG;
  // Only a plain 2D view of mip 0 without flags is accepted, in the format of the texture.
  if (desc && ((desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != b->Format()) ||
               desc->ViewDimension != D3D11_DSV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0 || desc->Flags))
    return E_INVALIDARG;
  *view = new DepthStencilViewImpl(this, resource, ViewInfo{b->GlTexture(), 0, 1});
  return S_OK;
}

namespace {
// Gives the size of one vertex element. Zero marks a format that vertex layouts do not support,
// which CreateInputLayout turns into E_INVALIDARG.
UINT FormatBytes(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: case DXGI_FORMAT_R32G32B32A32_UINT: return 16;
    case DXGI_FORMAT_R32G32B32_FLOAT: case DXGI_FORMAT_R32G32B32_UINT: return 12;
    case DXGI_FORMAT_R32G32_FLOAT: case DXGI_FORMAT_R32G32_UINT: return 8;
    case DXGI_FORMAT_R8G8B8A8_UNORM: case DXGI_FORMAT_R8G8B8A8_UINT: case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R32_FLOAT: case DXGI_FORMAT_R32_UINT: return 4;
    default: return 0;
  }
}
}  // namespace

HRESULT DeviceImpl::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* signature,
                                      SIZE_T signatureSize, ID3D11InputLayout** layout) {
  // Cleared ahead of the checks, so every failure leaves the caller with null.
  if (layout) *layout = nullptr;
  if (!elements || count == 0 || count > 16 || !layout) return E_INVALIDARG;
  std::vector<SignatureElement> inputs;
  if (!ReadSignature(signature, signatureSize, inputs)) return E_INVALIDARG;
  std::vector<LayoutElement> list;
  UINT next = 0;
  for (UINT i = 0; i < count; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
    const UINT bytes = FormatBytes(e.Format);
    if (!e.SemanticName || bytes == 0) return E_INVALIDARG;
    // All elements come from one vertex stream in slot 0; more slots and per-instance data are not
    // supported.
    if (e.InputSlot != 0 || e.InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA) return E_NOTIMPL;
    // An appended element starts where the previous one ended: a float3 at 0 followed by an
    // appended float2 puts the latter at 12 and the next at 20. An explicit offset moves that
    // running position too.
    const UINT offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? next : e.AlignedByteOffset;
    next = offset + bytes;
    LayoutElement le{Upper(e.SemanticName), e.SemanticIndex, e.Format, offset};
    // The same semantic and index may appear only once, or an input would have two sources.
    for (const LayoutElement& other : list)
      if (other.semantic == le.semantic && other.index == le.index) return E_INVALIDARG;
    list.push_back(std::move(le));
  }
  // Every input the vertex program reads must be fed.
  for (const SignatureElement& in : inputs) {
    const std::string semantic = Upper(in.semantic.c_str());
    bool found = false;
    // The test runs one way only: layout elements that the program does not read are allowed.
    for (const LayoutElement& le : list) found = found || (le.semantic == semantic && le.index == in.index);
    if (!found) return E_INVALIDARG;
  }
  *layout = new InputLayoutImpl(this, std::move(list));
  return S_OK;
}

HRESULT InputLayoutImpl::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown) {
    AddRef();
    *object = static_cast<ID3D11InputLayout*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

void InputLayoutImpl::GetDevice(ID3D11Device** device) {
  device_->AddRef();
  *device = device_.Get();
}

// Goes through CreateTexture2D, so the same limits hold and a zero width or height fails. The back
// buffer can be rendered to and also sampled.
HRESULT CreateBackBuffer(DeviceImpl* device, UINT width, UINT height, DXGI_FORMAT format, ID3D11Texture2D** out) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  return device->CreateTexture2D(&desc, nullptr, out);
}

// ---- mapping (lives here, next to the resource classes) ----
HRESULT MapResource(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (!mapped) return E_INVALIDARG;
  *mapped = {};
  // Write-discard is the only mode, so old texels never have to be read back.
  if (subresource != 0 || type != D3D11_MAP_WRITE_DISCARD) return E_INVALIDARG;
  if (auto* t = dynamic_cast<Texture2DImpl*>(resource)) {
    const D3D11_TEXTURE2D_DESC& d = t->GetDescRef();
    if (d.Usage != D3D11_USAGE_DYNAMIC || t->mapping.mapped) return E_INVALIDARG;
    const gl::Format f = GlFormat(d.Format);
    const UINT row = UINT(gl::SurfaceBytes(f, d.Width, 1, 1));
    const UINT rows = gl::Info(f).compressed ? (d.Height + 3) / 4 : d.Height;
    // Rounds the row up to a multiple of 16: a row of 20 bytes gets a pitch of (20 + 15) & ~15 =
    // 32. Callers must step by RowPitch and not by the tight row size.
    t->mapping.rowPitch = (row + 15) & ~15u;
    // The copy starts as zeros, so texels the caller leaves unwritten are uploaded as zero and do
    // not keep their old value.
    t->mapping.bytes.assign(size_t(t->mapping.rowPitch) * rows, 0);
    t->mapping.mapped = true;
    mapped->pData = t->mapping.bytes.data();
    mapped->RowPitch = t->mapping.rowPitch;
    mapped->DepthPitch = UINT(t->mapping.bytes.size());
    return S_OK;
  }
  return E_INVALIDARG;
}

void UnmapResource(ID3D11Resource* resource, UINT subresource) {
  if (subresource != 0) return;
  if (auto* t = dynamic_cast<Texture2DImpl*>(resource)) {
    if (!t->mapping.mapped) return;
    const D3D11_TEXTURE2D_DESC& d = t->GetDescRef();
    // A slice pitch of 0 lets Pack derive it from the row pitch.
    D3D11_SUBRESOURCE_DATA src{t->mapping.bytes.data(), t->mapping.rowPitch, 0};
    std::vector<uint8_t> bytes = Pack(GlFormat(d.Format), d.Width, d.Height, 1, src);
    // Uploading mip 0 is enough, since CheckUsage allows dynamic textures one level only.
    t->GlTexture()->Upload(0, 0, bytes.data(), bytes.size());
    // Releases the copy and clears the mapped flag, so the pointer given out by MapResource is
    // invalid from here on.
    t->mapping = {};
  }
}

}  // namespace d3d

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context) {
  (void)flags;
  if (device) *device = nullptr;
  if (context) *context = nullptr;
  if (sdkVersion != D3D11_SDK_VERSION || adapter || software) return E_INVALIDARG;
  // The software driver types are accepted as well, but all three lead to the same gl device.
  if (driverType != D3D_DRIVER_TYPE_HARDWARE && driverType != D3D_DRIVER_TYPE_WARP &&
      driverType != D3D_DRIVER_TYPE_REFERENCE)
    return DXGI_ERROR_UNSUPPORTED;
  // A list of levels must include 11_0, the only one reported back; a null list accepts it without
  // a check.
  if (featureLevels) {
    bool wanted = false;
    for (UINT i = 0; i < featureLevelCount; ++i) wanted = wanted || featureLevels[i] == D3D_FEATURE_LEVEL_11_0;
    if (!wanted) return E_INVALIDARG;
  }
  std::string error;
  gl::Device* gl = gl::Device::Create(error);
  if (!gl) return DXGI_ERROR_UNSUPPORTED;
  auto* d = new d3d::DeviceImpl(gl);
  if (featureLevel) *featureLevel = D3D_FEATURE_LEVEL_11_0;
  if (context) d->GetImmediateContext(context);
  // The reference from creation passes to the caller. When no device pointer was given it is
  // dropped, but only after the context has been fetched above.
  if (device) *device = d;
  else d->Release();
  return S_OK;
}
