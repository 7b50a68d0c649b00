/*
 * Creates Direct3D 9 textures from image files held in memory and fills cube textures from a
 * callback. For a file, Load decodes it and settles the format, the device creates a texture of
 * exactly the image's size, and Fill copies the mips in through LockRect and UnlockRect. The
 * texture reaches the caller only when every level has been copied; on failure it is released and
 * the output stays null. Nothing is resized or converted on the way.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/Impl.h"
#include "platform/image/Image.h"

namespace d3d9 {
namespace {

// D3DFMT_UNKNOWN marks an image format with no counterpart here, and Load turns it into a failure.
D3DFORMAT FormatOf(image::Format f) {
  switch (f) {
    case image::Format::RGBA8: return D3DFMT_A8B8G8R8;
    case image::Format::BGRA8: return D3DFMT_A8R8G8B8;
    case image::Format::BC1: return D3DFMT_DXT1;
    case image::Format::BC2: return D3DFMT_DXT3;
    case image::Format::BC3: return D3DFMT_DXT5;
    case image::Format::RGBA16F: return D3DFMT_A16B16G16R16F;
    case image::Format::RGBA32F: return D3DFMT_A32B32G32R32F;
    default: return D3DFMT_UNKNOWN;
  }
}

// Zero counts as "take it from the file" too, for sizes and for mip counts.
bool IsDefault(UINT v) { return v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 || v == 0; }

// Translates D3DX_DEFAULT into the device's own way of asking for a full chain, which is 0 levels.
UINT Mips(UINT mips) { return mips == D3DX_DEFAULT ? 0 : mips; }

// Decodes the file and checks the choices we do not offer (resizing, converting).
HRESULT Load(const void* data, UINT size, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, bool cube,
             image::Image& img, D3DFORMAT& out) {
  // Default-pool textures are refused because their LockRect fails, and Fill has no other way to
  // write texels.
  if (!data || size == 0 || pool == D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  std::string error;
  if (!image::Decode(static_cast<const uint8_t*>(data), size, img, error)) return E_FAIL;
  // A cube file given to the 2D loader fails, as does a 2D file given to the cube loader.
  if (cube != (img.kind == image::Kind::Cube)) return E_FAIL;
  out = FormatOf(img.format);
  if (out == D3DFMT_UNKNOWN) return E_FAIL;
  // An explicit size or format passes when it equals what the file holds: 256 is accepted for a
  // 256-wide image, 128 gives E_NOTIMPL.
  if ((!IsDefault(width) && width != img.width) || (!IsDefault(height) && height != img.height) ||
      (format != D3DFMT_FROM_FILE && format != D3DFMT_UNKNOWN && format != out))
    return E_NOTIMPL;
  // A DDS file keeps the mip chain stored in it; other files get theirs generated here, before the
  // caller limits the number of levels.
  const bool wasDds = size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
  if (!wasDds) image::GenerateMips(img);
  return S_OK;
}

template <class Lock, class Unlock>
HRESULT Fill(const image::Image& img, UINT face, UINT levels, Lock lock, Unlock unlock) {
  // Bounded by the image as well as by `levels`, so no mip is read that the image does not have.
  for (UINT mip = 0; mip < levels && mip < img.mipLevels; ++mip) {
    const image::Surface& s = img.At(face, mip);
    D3DLOCKED_RECT r{};
    HRESULT hr = lock(mip, &r);
    if (FAILED(hr)) return hr;
    const uint64_t row = image::RowPitch(img.format, s.width);
    const uint32_t rows = image::RowCount(img.format, s.height);
    // Copied row by row because the source rows are packed at `row` bytes while the destination
    // advances by Pitch.
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(static_cast<uint8_t*>(r.pBits) + size_t(y) * size_t(r.Pitch), s.bytes.data() + y * row, row);
    hr = unlock(mip);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. Values outside 0 to 1 are
// clamped first.
uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace
}  // namespace d3d9

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mips, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
  if (!device) return D3DERR_INVALIDCALL;
  return device->CreateTexture(width, height, d3d9::Mips(mips), usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT edge, UINT mips, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** texture) {
  if (!device) return D3DERR_INVALIDCALL;
  return device->CreateCubeTexture(edge, d3d9::Mips(mips), usage, format, pool, texture, nullptr);
}

// The filter, colour key, source info and palette arguments are unnamed and have no effect.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mips, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD, DWORD, D3DCOLOR, void*, void*, IDirect3DTexture9** texture) {
  if (!texture || !device) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  image::Image img;
  D3DFORMAT f;
  HRESULT hr = d3d9::Load(data, size, width, height, format, pool, false, img, f);
  if (FAILED(hr)) return hr;
  // Load has ruled out cubes; this rejects the remaining kinds that are not plain 2D.
  if (img.kind != image::Kind::Texture2D) return E_NOTIMPL;
  UINT levels = img.mipLevels;
  // A request can shorten the chain but not extend it: with 9 mips in the image, 4 gives 4 and 12
  // gives 9.
  if (!d3d9::IsDefault(mips)) levels = std::min(levels, mips);
  IDirect3DTexture9* t = nullptr;
  hr = device->CreateTexture(img.width, img.height, levels, usage, f, pool, &t, nullptr);
  if (FAILED(hr)) return hr;
  hr = d3d9::Fill(
      img, 0, levels, [&](UINT mip, D3DLOCKED_RECT* r) { return t->LockRect(mip, r, nullptr, 0); },
      [&](UINT mip) { return t->UnlockRect(mip); });
  if (FAILED(hr)) {
    t->Release();
    return hr;
  }
  *texture = t;
  return S_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT mips, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD,
                                                DWORD, D3DCOLOR, void*, void*, IDirect3DCubeTexture9** texture) {
  if (!texture || !device) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  image::Image img;
  D3DFORMAT f;
  HRESULT hr = d3d9::Load(data, size, edge, edge, format, pool, true, img, f);
  if (FAILED(hr)) return hr;
  UINT levels = img.mipLevels;
  if (!d3d9::IsDefault(mips)) levels = std::min(levels, mips);
  IDirect3DCubeTexture9* t = nullptr;
  hr = device->CreateCubeTexture(img.width, levels, usage, f, pool, &t, nullptr);
  if (FAILED(hr)) return hr;
  // Stops at the first face that fails, so `hr` still holds that failure for the check below.
  for (UINT face = 0; face < 6 && SUCCEEDED(hr); ++face)
    hr = d3d9::Fill(
        img, face, levels, [&](UINT mip, D3DLOCKED_RECT* r) { return t->LockRect(face, mip, r, nullptr, 0); },
        [&](UINT mip) { return t->UnlockRect(face, mip); });
  if (FAILED(hr)) {
    t->Release();
    return hr;
  }
  *texture = t;
  return S_OK;
}

// Visits the levels from largest to smallest, locking one face at a time. A failure part way
// leaves the faces already unlocked with their new contents.
HRESULT D3DXFillCubeTexture(IDirect3DCubeTexture9* texture, LPD3DXFILL3D fill, LPVOID data) {
  if (!texture || !fill) return D3DERR_INVALIDCALL;
  for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
    D3DSURFACE_DESC desc;
    HRESULT hr = texture->GetLevelDesc(level, &desc);
    if (FAILED(hr)) return hr;
    const D3DFORMAT f = desc.Format;
    // Tested before the lock, so an unsupported format returns with nothing left locked.
    if (f != D3DFMT_A8R8G8B8 && f != D3DFMT_A8B8G8R8 && f != D3DFMT_A32B32G32R32F && f != D3DFMT_R32F)
      return E_NOTIMPL;
    const UINT n = desc.Width;
    // A face spans -1 to 1, a length of 2, so one texel covers 2 / n.
    const D3DXVECTOR3 texel{2.0f / float(n), 2.0f / float(n), 0.0f};
    for (UINT face = 0; face < 6; ++face) {
      D3DLOCKED_RECT r{};
      hr = texture->LockRect(face, level, &r, nullptr, 0);
      if (FAILED(hr)) return hr;
      for (UINT y = 0; y < n; ++y)
        for (UINT x = 0; x < n; ++x) {
          // Maps texel centres to -1 to 1: with n = 4, x = 0 gives 2 * 0.5 / 4 - 1 = -0.75 and x =
          // 3 gives 0.75.
          const float s = 2.0f * (float(x) + 0.5f) / float(n) - 1.0f, t = 2.0f * (float(y) + 0.5f) / float(n) - 1.0f;
          D3DXVECTOR3 d;
          // Faces are in the order +X, -X, +Y, -Y, +Z, -Z. The signs of s and t follow the cube
          // map layout, in which rows run downwards on the side faces.
          switch (face) {
            case 0: d = {1, -t, -s}; break;
            case 1: d = {-1, -t, s}; break;
            case 2: d = {s, 1, t}; break;
            case 3: d = {s, -1, -t}; break;
            case 4: d = {s, -t, 1}; break;
            default: d = {-s, -t, -1}; break;
          }
          // One component is 1 or -1, so the length is at least 1 and the division is well
          // defined.
          const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
          d = {d.x / len, d.y / len, d.z / len};
          D3DXVECTOR4 c{0, 0, 0, 0};
          fill(&c, &d, &texel, data);
          uint8_t* row = static_cast<uint8_t*>(r.pBits) + size_t(y) * size_t(r.Pitch);
          if (f == D3DFMT_A8R8G8B8) {
            // A8R8G8B8 lies in memory as B, G, R, A, hence z before x; the next format stores x
            // first.
            const uint8_t px[4] = {d3d9::Byte(c.z), d3d9::Byte(c.y), d3d9::Byte(c.x), d3d9::Byte(c.w)};
            std::memcpy(row + x * 4, px, 4);
          } else if (f == D3DFMT_A8B8G8R8) {
            const uint8_t px[4] = {d3d9::Byte(c.x), d3d9::Byte(c.y), d3d9::Byte(c.z), d3d9::Byte(c.w)};
            std::memcpy(row + x * 4, px, 4);
          } else if (f == D3DFMT_A32B32G32R32F) {
            const float px[4] = {c.x, c.y, c.z, c.w};
            std::memcpy(row + x * 16, px, 16);
          } else {
            // R32F keeps the x component, unclamped.
            std::memcpy(row + x * 4, &c.x, 4);
          }
        }
      hr = texture->UnlockRect(face, level);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}
