#pragma once

// The D3DX 11 helpers the renderer calls: textures from image files in memory and
// effect compilation from memory.

#include "platform/d3d11/D3D11.h"

class ID3D10Blob : public IUnknown {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual SIZE_T GetBufferSize() = 0;
};
typedef ID3D10Blob ID3DBlob;

struct D3D10_SHADER_MACRO {
  LPCSTR Name;
  LPCSTR Definition;
};

typedef UINT D3D10_INCLUDE_TYPE;
enum : D3D10_INCLUDE_TYPE { D3D10_INCLUDE_LOCAL = 0, D3D10_INCLUDE_SYSTEM = 1 };

class ID3D10Include {
 public:
  virtual HRESULT Open(D3D10_INCLUDE_TYPE type, LPCSTR fileName, const void* parentData, const void** data,
                       UINT* bytes) = 0;
  virtual HRESULT Close(const void* data) = 0;

 protected:
  virtual ~ID3D10Include() = default;
};

#define D3DX11_DEFAULT ((UINT)-1)
#define D3DX11_FROM_FILE ((UINT)-3)
#define DXGI_FORMAT_FROM_FILE ((DXGI_FORMAT)-3)

struct D3DX11_IMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT ArraySize;
  UINT MipLevels;
  UINT MiscFlags;
  DXGI_FORMAT Format;
  D3D11_RESOURCE_DIMENSION ResourceDimension;
  UINT ImageFileFormat;
};

struct D3DX11_IMAGE_LOAD_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT FirstMipLevel;
  UINT MipLevels;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CpuAccessFlags;
  UINT MiscFlags;
  DXGI_FORMAT Format;
  UINT Filter;
  UINT MipFilter;
  D3DX11_IMAGE_INFO* pSrcInfo;
};

// A load information with every field "default" (sizes, mips, format from the file).
D3DX11_IMAGE_LOAD_INFO D3DX11DefaultLoadInfo();

class ID3DX11ThreadPump;

// DDS, PNG, JPG, BMP, TGA, HDR and TIF. Images that are no DDS get a generated mip chain
// unless MipLevels asks for fewer. A cube misc flag needs a cube map file. Sizes are
// reported through the texture's description and, when given, pSrcInfo.
HRESULT D3DX11CreateTextureFromMemory(ID3D11Device* device, const void* data, SIZE_T size,
                                      D3DX11_IMAGE_LOAD_INFO* loadInfo, ID3DX11ThreadPump* pump,
                                      ID3D11Resource** texture, HRESULT* result);

// Compiles one of our effects (profile "fx_5_0") into bytecode; failures give E_FAIL and
// the compiler's text in `errors`.
HRESULT D3DX11CompileFromMemory(LPCSTR source, SIZE_T length, LPCSTR fileName, const D3D10_SHADER_MACRO* defines,
                                ID3D10Include* include, LPCSTR entryPoint, LPCSTR profile, UINT flags1, UINT flags2,
                                ID3DX11ThreadPump* pump, ID3D10Blob** shader, ID3D10Blob** errors, HRESULT* result);
