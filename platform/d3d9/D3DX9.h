#pragma once

// The D3DX 9 helpers the Direct3D 9 back end calls: textures from image files and
// colour data, cube textures filled per texel, and effects in our effect format with
// Begin/BeginPass/CommitChanges.

#include "platform/d3d9/D3D9.h"

class ID3DXBuffer : public IUnknown {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};

struct D3DXMACRO {
  LPCSTR Name;
  LPCSTR Definition;
};

class ID3DXInclude;

#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)
#define D3DXFX_DONOTSAVESTATE 0x1u

struct D3DXVECTOR3 {
  float x, y, z;
};
struct D3DXVECTOR4 {
  float x, y, z, w;
};
typedef void (*LPD3DXFILL3D)(D3DXVECTOR4* out, const D3DXVECTOR3* direction, const D3DXVECTOR3* texelSize,
                             LPVOID data);

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mips, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT edge, UINT mips, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** texture);
// DDS, PNG, JPG, BMP, TGA, HDR and TIF; sizes, mips and format from the file only.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mips, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, void* srcInfo,
                                            void* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT mips, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, void* srcInfo,
                                                void* palette, IDirect3DCubeTexture9** texture);
// Calls `fill` for the centre of every texel of every face of a 32-bit or float
// four-channel texture.
HRESULT D3DXFillCubeTexture(IDirect3DCubeTexture9* texture, LPD3DXFILL3D fill, LPVOID data);

typedef const char* D3DXHANDLE;

typedef uint32_t D3DXPARAMETER_CLASS;
enum : D3DXPARAMETER_CLASS {
  D3DXPC_SCALAR = 0, D3DXPC_VECTOR = 1, D3DXPC_MATRIX_ROWS = 2, D3DXPC_MATRIX_COLUMNS = 3, D3DXPC_OBJECT = 4,
};
typedef uint32_t D3DXPARAMETER_TYPE;
enum : D3DXPARAMETER_TYPE {
  D3DXPT_FLOAT = 3, D3DXPT_TEXTURE = 5, D3DXPT_TEXTURE1D = 6, D3DXPT_TEXTURE2D = 7, D3DXPT_TEXTURE3D = 8,
  D3DXPT_TEXTURECUBE = 9,
};

struct D3DXPARAMETER_DESC {
  LPCSTR Name;
  LPCSTR Semantic;  // null when none
  D3DXPARAMETER_CLASS Class;
  D3DXPARAMETER_TYPE Type;
  UINT Rows;
  UINT Columns;
  UINT Elements;
  UINT Annotations;
  UINT StructMembers;
  DWORD Flags;
  UINT Bytes;
};

class ID3DXEffect : public IUnknown {
 public:
  // Handles are valid while the effect lives; parameters may be named by handle or name.
  virtual D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) = 0;
  virtual HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) = 0;
  virtual D3DXHANDLE GetTechnique(UINT index) = 0;
  virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
  virtual D3DXHANDLE GetCurrentTechnique() = 0;
  virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
  virtual HRESULT BeginPass(UINT pass) = 0;
  virtual HRESULT CommitChanges() = 0;
  virtual HRESULT EndPass() = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT SetFloat(D3DXHANDLE parameter, float value) = 0;
  virtual HRESULT GetFloat(D3DXHANDLE parameter, float* value) = 0;
  virtual HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count) = 0;
  virtual HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, UINT count) = 0;
  virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DMATRIX* matrix) = 0;
  virtual HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DMATRIX* matrices, UINT count) = 0;
  virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
};

class ID3DXEffectCompiler : public IUnknown {
 public:
  virtual HRESULT CompileEffect(DWORD flags, ID3DXBuffer** effect, ID3DXBuffer** errors) = 0;
};

// Preprocesses and parses at once (errors here are the preprocessor's and parser's);
// CompileEffect validates the programs and writes the bytecode.
HRESULT D3DXCreateEffectCompiler(LPCSTR source, UINT length, const D3DXMACRO* defines, ID3DXInclude* include,
                                 DWORD flags, ID3DXEffectCompiler** compiler, ID3DXBuffer** errors);
class ID3DXEffectPool;
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                         ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                         ID3DXBuffer** errors);
