/*
 * Decodes image files held in memory into textures and compiles effect source held in memory into
 * blobs. A texture request runs from decoding through checks of the load options and mip
 * generation to one creation call that receives all subresources at once. A compile request passes
 * macros and an include bridge to the effect compiler and wraps its bytecode or error text in a
 * blob. Both entry points finish their work before returning: the thread pump is ignored, and the
 * optional result receives the same code as the return value.
 */
#include "platform/d3d11/D3DX11.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/Impl.h"
#include "platform/fx/Effect.h"
#include "platform/image/Image.h"

namespace d3d {
namespace {

// Owns its bytes, so the pointer from GetBufferPointer is valid only while the blob lives.
class BlobImpl final : public Com<ID3D10Blob> {
 public:
  explicit BlobImpl(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      AddRef();
      *object = static_cast<ID3D10Blob*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  void* GetBufferPointer() override { return bytes_.data(); }
  SIZE_T GetBufferSize() override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// The added zero lets callers read the buffer as a C string. It counts towards the size: "abc"
// gives 4 bytes.
ID3D10Blob* TextBlob(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return new BlobImpl(std::move(bytes));
}

// Lets the effect compiler fetch includes through the caller's D3D10 handler. The handler is
// borrowed, so it must stay alive for the whole compile.
class IncludeAdapter : public fx::IncludeHandler {
 public:
  explicit IncludeAdapter(ID3D10Include* include) : include_(include) {}
  bool Open(const std::string& name, std::string& content) override {
    const void* data = nullptr;
    UINT bytes = 0;
    if (FAILED(include_->Open(D3D10_INCLUDE_LOCAL, name.c_str(), nullptr, &data, &bytes)) || !data) return false;
    // The copy must come before Close, after which the handler may free the data. The length comes
    // from the byte count, so the data needs no terminator.
    content.assign(static_cast<const char*>(data), bytes);
    include_->Close(data);
    return true;
  }

 private:
  ID3D10Include* include_;
};

// A decoded format without a case here becomes UNKNOWN, which CreateTexture turns into E_FAIL.
DXGI_FORMAT DxgiOf(image::Format f) {
  switch (f) {
    case image::Format::RGBA8: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case image::Format::BGRA8: return DXGI_FORMAT_B8G8R8A8_UNORM;
    case image::Format::BC1: return DXGI_FORMAT_BC1_UNORM;
    case image::Format::BC2: return DXGI_FORMAT_BC2_UNORM;
    case image::Format::BC3: return DXGI_FORMAT_BC3_UNORM;
    case image::Format::RGBA16F: return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case image::Format::RGBA32F: return DXGI_FORMAT_R32G32B32A32_FLOAT;
    default: return DXGI_FORMAT_UNKNOWN;
  }
}

// Zero counts as "take it from the file" just like the two named values, so a zeroed size or mip
// count asks for nothing special.
bool IsDefault(UINT v) { return v == D3DX11_DEFAULT || v == D3DX11_FROM_FILE || v == 0; }

HRESULT CreateTexture(ID3D11Device* device, const void* data, SIZE_T size, D3DX11_IMAGE_LOAD_INFO* loadInfo,
                      ID3D11Resource** texture) {
  if (!texture) return E_INVALIDARG;
  *texture = nullptr;
  // The output is already null here, so a caller sees no stale pointer after any later failure.
  if (!device || !data || size == 0) return E_INVALIDARG;
  const D3DX11_IMAGE_LOAD_INFO info = loadInfo ? *loadInfo : D3DX11DefaultLoadInfo();
  image::Image img;
  std::string error;
  if (!image::Decode(static_cast<const uint8_t*>(data), size, img, error)) return E_FAIL;
  // Remembers whether the data is a DDS file, since such a file keeps the mip levels it was stored
  // with. The size test keeps the comparison inside the data.
  const bool wasDds = size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
  const DXGI_FORMAT format = DxgiOf(img.format);
  if (format == DXGI_FORMAT_UNKNOWN) return E_FAIL;
  // Resizing and converting on load are not offered; asking for them is refused.
  if ((!IsDefault(info.Width) && info.Width != img.width) || (!IsDefault(info.Height) && info.Height != img.height) ||
      (!IsDefault(info.Depth) && info.Depth != img.depth) ||
      (info.Format != DXGI_FORMAT_FROM_FILE && info.Format != DXGI_FORMAT_UNKNOWN && info.Format != D3DX11_DEFAULT &&
       info.Format != format) ||
      (!IsDefault(info.FirstMipLevel) && info.FirstMipLevel != 0))
    return E_NOTIMPL;
  const UINT misc = info.MiscFlags == D3DX11_DEFAULT ? 0 : info.MiscFlags;
  const bool wantCube = (misc & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
  // The request and the file must agree in both directions: a cube file needs the cube flag, and a
  // flat or volume image must not have it. Default flags become 0, so they refuse a cube file.
  if (wantCube != (img.kind == image::Kind::Cube)) return E_FAIL;
  if (!wasDds) image::GenerateMips(img);
  UINT mips = img.mipLevels;
  // A request can shorten the chain but not extend it: of 10 levels, asking for 4 gives 4 and
  // asking for 12 gives 10.
  if (!IsDefault(info.MipLevels)) mips = std::min(mips, info.MipLevels);
  const D3D11_USAGE usage = info.Usage == D3DX11_DEFAULT ? D3D11_USAGE_DEFAULT : info.Usage;
  const UINT bind = info.BindFlags == D3DX11_DEFAULT ? D3D11_BIND_SHADER_RESOURCE : info.BindFlags;
  const UINT cpu = info.CpuAccessFlags == D3DX11_DEFAULT ? 0 : info.CpuAccessFlags;

  std::vector<D3D11_SUBRESOURCE_DATA> subs;
  // Faces form the outer loop because the device expects all mips of one slice together. Six faces
  // with 3 mips give 18 entries, and face 2 mip 1 is entry 7. The entries point into img, which
  // must stay unchanged until the texture is created.
  for (uint32_t face = 0; face < img.faces; ++face)
    for (uint32_t mip = 0; mip < mips; ++mip) {
      const image::Surface& s = img.At(face, mip);
      subs.push_back({s.bytes.data(), UINT(image::RowPitch(img.format, s.width)),
                      UINT(image::RowPitch(img.format, s.width) * image::RowCount(img.format, s.height))});
    }
  HRESULT hr;
  if (img.kind == image::Kind::Texture3D) {
    // A volume can't carry the cube flag at this point, since the check above has refused that
    // pairing.
    D3D11_TEXTURE3D_DESC d{img.width, img.height, img.depth, mips, format, usage, bind, cpu, 0};
    ID3D11Texture3D* t = nullptr;
    hr = device->CreateTexture3D(&d, subs.data(), &t);
    *texture = t;
  } else {
    D3D11_TEXTURE2D_DESC d{img.width, img.height, mips, img.faces, format, {1, 0}, usage, bind, cpu,
                           wantCube ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u};
    ID3D11Texture2D* t = nullptr;
    hr = device->CreateTexture2D(&d, subs.data(), &t);
    *texture = t;
  }
  // Filled in only on success, so the caller's structure is left alone when creation fails.
  if (SUCCEEDED(hr) && info.pSrcInfo) {
    D3DX11_IMAGE_INFO& src = *info.pSrcInfo;
    src.Width = img.width;
    src.Height = img.height;
    src.Depth = img.depth;
    src.ArraySize = img.faces;
    src.MipLevels = img.mipLevels;
    src.MiscFlags = wantCube ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u;
    src.Format = format;
    src.ResourceDimension =
        img.kind == image::Kind::Texture3D ? D3D11_RESOURCE_DIMENSION_TEXTURE3D : D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    src.ImageFileFormat = 0;
  }
  return hr;
}

}  // namespace
}  // namespace d3d

// Marks each option as unspecified, so a caller can change just the ones that matter.
// CreateTexture replaces the markers with real values; it reads neither Filter nor MipFilter.
D3DX11_IMAGE_LOAD_INFO D3DX11DefaultLoadInfo() {
  D3DX11_IMAGE_LOAD_INFO info;
  info.Width = D3DX11_DEFAULT;
  info.Height = D3DX11_DEFAULT;
  info.Depth = D3DX11_DEFAULT;
  info.FirstMipLevel = D3DX11_DEFAULT;
  info.MipLevels = D3DX11_DEFAULT;
  info.Usage = D3DX11_DEFAULT;
  info.BindFlags = D3DX11_DEFAULT;
  info.CpuAccessFlags = D3DX11_DEFAULT;
  info.MiscFlags = D3DX11_DEFAULT;
  info.Format = DXGI_FORMAT_FROM_FILE;
  info.Filter = D3DX11_DEFAULT;
  info.MipFilter = D3DX11_DEFAULT;
  info.pSrcInfo = nullptr;
  return info;
}

HRESULT D3DX11CreateTextureFromMemory(ID3D11Device* device, const void* data, SIZE_T size,
                                      D3DX11_IMAGE_LOAD_INFO* loadInfo, ID3DX11ThreadPump* pump,
                                      ID3D11Resource** texture, HRESULT* result) {
  (void)pump;
  HRESULT hr = d3d::CreateTexture(device, data, size, loadInfo, texture);
  // The work is complete by now, so result can be read as soon as the call returns.
  if (result) *result = hr;
  return hr;
}

HRESULT D3DX11CompileFromMemory(LPCSTR source, SIZE_T length, LPCSTR fileName, const D3D10_SHADER_MACRO* defines,
                                ID3D10Include* include, LPCSTR entryPoint, LPCSTR profile, UINT flags1, UINT flags2,
                                ID3DX11ThreadPump* pump, ID3D10Blob** shader, ID3D10Blob** errors, HRESULT* result) {
  (void)fileName;
  (void)entryPoint;
  (void)flags1;
  (void)flags2;
  (void)pump;
  // Both outputs are cleared before any check, so callers can test them for null after every kind
  // of failure.
  if (shader) *shader = nullptr;
  if (errors) *errors = nullptr;
  // Every return goes through here, which keeps result and the return value equal.
  auto finish = [&](HRESULT hr) {
    if (result) *result = hr;
    return hr;
  };
  if (!source || length == 0 || !shader) return finish(E_INVALIDARG);
  // Only whole effects are compiled, which is why entryPoint is ignored and any other profile, or
  // none, is refused with a message.
  if (!profile || std::strcmp(profile, "fx_5_0") != 0) {
    if (errors) *errors = d3d::TextBlob(std::string("unsupported profile '") + (profile ? profile : "") + "'");
    return finish(E_INVALIDARG);
  }
  std::vector<fx::Macro> macros;
  // The array has no count and ends at the first null Name. A macro without a definition is
  // defined as empty text.
  for (const D3D10_SHADER_MACRO* m = defines; m && m->Name; ++m)
    macros.push_back({m->Name, m->Definition ? m->Definition : ""});
  d3d::IncludeAdapter adapter(include);
  // The source is copied by length and needs no terminator. Without a caller's handler the
  // compiler gets null, so the adapter around a null include is never used.
  fx::CompileResult r = fx::Compile(std::string(source, length), macros, include ? &adapter : nullptr);
  if (!r.ok) {
    // Compiler messages are handed out only on failure; after success errors stays null.
    if (errors) *errors = d3d::TextBlob(r.errors);
    return finish(E_FAIL);
  }
  *shader = new d3d::BlobImpl(std::move(r.bytecode));
  return finish(S_OK);
}
