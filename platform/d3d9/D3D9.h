/*
 * Declares the types, constants and interfaces through which the back end talks to the Direct3D 9
 * layer. Direct3DCreate9 gives an IDirect3D9, CreateDevice gives the device, and the device
 * creates textures, buffers, surfaces and vertex declarations that are then bound back to it by
 * the Set calls. Drawing goes between BeginScene and EndScene, and Present comes after EndScene.
 * Constants are plain 32-bit integers with unscoped enumerators, so flags combine and values
 * outside the enumerators can still be passed.
 */
#pragma once

// The Direct3D 9 shapes the Direct3D 9 back end calls, over the shared GL device: one
// device whose implicit swap chain is one back buffer for every window, resources in
// the managed and default pools, Reset, and the fixed-function draw the back end uses
// for mesh objects without a material.

#include "platform/d3d11/Types.h"

// Fixed at 32 bits rather than built on `unsigned long`, which is 64 bits wide on some platforms.
typedef uint32_t DWORD;
typedef void* HANDLE;
typedef uint32_t D3DCOLOR;

// Right and bottom are exclusive: widths are taken as right - left, so {0, 0, 800, 600} covers 800
// by 600 pixels.
struct RECT {
  int32_t left, top, right, bottom;
};
struct RGNDATA;

// The top bit of 0x88760000 makes the result a failure for FAILED. For example 2152 is 0x868, so
// D3DERR_DEVICELOST is 0x88760868, while S_PRESENT_OCCLUDED has the same low digits without that
// bit and passes SUCCEEDED.
#define MAKE_D3DHRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define D3DERR_DEVICELOST MAKE_D3DHRESULT(2152)
#define D3DERR_DEVICENOTRESET MAKE_D3DHRESULT(2153)
#define D3DERR_INVALIDCALL MAKE_D3DHRESULT(2156)
#define D3DERR_NOTAVAILABLE MAKE_D3DHRESULT(2154)
#define D3DERR_OUTOFVIDEOMEMORY MAKE_D3DHRESULT(380)
// A success code: the window could not be drawn to (hidden, or gone), nothing was shown.
#define S_PRESENT_OCCLUDED ((HRESULT)0x08760868)
#define D3D_SDK_VERSION 32u

typedef uint32_t D3DFORMAT;
enum : D3DFORMAT {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_A8 = 28,
  D3DFMT_A8B8G8R8 = 32,
  D3DFMT_D24S8 = 77,
  D3DFMT_INDEX16 = 101,
  D3DFMT_INDEX32 = 102,
  D3DFMT_R16F = 111,
  D3DFMT_G16R16F = 112,
  D3DFMT_A16B16G16R16F = 113,
  D3DFMT_R32F = 114,
  D3DFMT_G32R32F = 115,
  D3DFMT_A32B32G32R32F = 116,
  // The compressed formats are four-character codes, lowest byte first: 0x44, 0x58, 0x54, 0x31
  // spell D, X, T, 1.
  D3DFMT_DXT1 = 0x31545844,
  D3DFMT_DXT3 = 0x33545844,
  D3DFMT_DXT5 = 0x35545844,
};

typedef uint32_t D3DPOOL;
// The pool decides two things: default-pool textures cannot be locked, and default-pool resources
// are counted against Reset. Render-target textures must be in the default pool.
enum : D3DPOOL { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };

#define D3DUSAGE_RENDERTARGET 0x1u
#define D3DUSAGE_DEPTHSTENCIL 0x2u
#define D3DUSAGE_DYNAMIC 0x200u

typedef uint32_t D3DRESOURCETYPE;
enum : D3DRESOURCETYPE {
  D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3, D3DRTYPE_CUBETEXTURE = 5, D3DRTYPE_VERTEXBUFFER = 6,
  D3DRTYPE_INDEXBUFFER = 7,
};

typedef uint32_t D3DMULTISAMPLE_TYPE;
enum : D3DMULTISAMPLE_TYPE { D3DMULTISAMPLE_NONE = 0 };

typedef uint32_t D3DSWAPEFFECT;
enum : D3DSWAPEFFECT { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };

typedef uint32_t D3DDEVTYPE;
enum : D3DDEVTYPE { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2 };

typedef uint32_t D3DBACKBUFFER_TYPE;
enum : D3DBACKBUFFER_TYPE { D3DBACKBUFFER_TYPE_MONO = 0 };

typedef uint32_t D3DCUBEMAP_FACES;

typedef uint32_t D3DPRIMITIVETYPE;
enum : D3DPRIMITIVETYPE {
  D3DPT_POINTLIST = 1, D3DPT_LINELIST = 2, D3DPT_LINESTRIP = 3, D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

typedef uint32_t D3DTRANSFORMSTATETYPE;
enum : D3DTRANSFORMSTATETYPE { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };

typedef uint32_t D3DRENDERSTATETYPE;
enum : D3DRENDERSTATETYPE { D3DRS_ZENABLE = 7, D3DRS_FILLMODE = 8, D3DRS_LIGHTING = 137 };
// SetRenderState accepts any value from D3DFILL_POINT to D3DFILL_SOLID by a range test, so these
// must stay contiguous.
enum : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };

#define D3DCLEAR_TARGET 0x1u
#define D3DCLEAR_ZBUFFER 0x2u
#define D3DCLEAR_STENCIL 0x4u

#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x40u
#define D3DCREATE_PUREDEVICE 0x10u
#define D3DADAPTER_DEFAULT 0u

// The three vertex components SetFVF accepts; any other bit makes it fail. In memory they follow
// one another in the order position, normal, colour.
#define D3DFVF_XYZ 0x2u
#define D3DFVF_NORMAL 0x10u
#define D3DFVF_DIFFUSE 0x40u

#define D3DLOCK_DISCARD 0x2000u
#define D3DLOCK_READONLY 0x10u

typedef uint32_t D3DDECLTYPE;
// A new type also needs a case in AttribFormat, or CreateVertexDeclaration refuses it.
enum : D3DDECLTYPE {
  D3DDECLTYPE_FLOAT1 = 0, D3DDECLTYPE_FLOAT2 = 1, D3DDECLTYPE_FLOAT3 = 2, D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4, D3DDECLTYPE_UBYTE4 = 5, D3DDECLTYPE_UNUSED = 17,
};
typedef uint32_t D3DDECLUSAGE;
// A new usage also needs a name in SemanticOf, by which vertex elements are matched to the inputs
// of an effect's program.
enum : D3DDECLUSAGE {
  D3DDECLUSAGE_POSITION = 0, D3DDECLUSAGE_BLENDWEIGHT = 1, D3DDECLUSAGE_BLENDINDICES = 2, D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_TEXCOORD = 5, D3DDECLUSAGE_TANGENT = 6, D3DDECLUSAGE_BINORMAL = 7, D3DDECLUSAGE_COLOR = 10,
};
enum : uint8_t { D3DDECLMETHOD_DEFAULT = 0 };

// One vertex component. Offset is in bytes from the start of the vertex, and Usage with UsageIndex
// says which shader input it feeds. Arrays of these carry no length and must finish with
// D3DDECL_END.
struct D3DVERTEXELEMENT9 {
  uint16_t Stream;
  uint16_t Offset;
  uint8_t Type;
  uint8_t Method;
  uint8_t Usage;
  uint8_t UsageIndex;
};
// Readers recognise the end by Stream 0xFF, so an array without this entry would be read past its
// last element.
#define D3DDECL_END() {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  // May be null: CreateDevice then puts the focus window here and Reset keeps the window used
  // before.
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

// Filled by position in Device.cpp, so a change to the order of the members must be carried over
// to those initialisers.
struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
};

struct D3DVERTEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  DWORD FVF;
};

// Shares the member names Type, Pool and Size with D3DVERTEXBUFFER_DESC, because one buffer
// template reads them from either.
struct D3DINDEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
};

struct D3DLOCKED_RECT {
  // Bytes from one row to the next; for block-compressed formats, from one row of 4x4 blocks to
  // the next.
  INT Pitch;
  void* pBits;
};

struct D3DVIEWPORT9 {
  DWORD X, Y, Width, Height;
  // SetViewport requires 0 <= MinZ <= MaxZ <= 1.
  float MinZ, MaxZ;
};

// Row-major, as the engine's matrices are stored.
struct D3DMATRIX {
  // Indexed m[row][column] for row vectors (v * World * View * Proj), which puts a translation in
  // m[3][0] to m[3][2].
  float m[4][4];
};

class IDirect3DDevice9;

class IDirect3DResource9 : public IUnknown {
 public:
  // Adds a reference to the device, which the caller must release.
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // Gives a surface for level 0 of a render-target texture and fails for any other level or usage.
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  // Locks whole levels of textures outside the default pool, so `rect` must be null. The memory
  // handed out starts as zeros, not as the level's present texels: write the complete level before
  // UnlockRect uploads it.
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  // A `size` of 0 means from `offset` to the end. Unlike a texture lock, this shows the buffer's
  // current contents.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
 public:
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
 public:
  // Fills `elements` (may be null) and the count, D3DDECL_END included.
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};

class IDirect3DDevice9 : public IUnknown {
 public:
  // S_OK while the device is usable; D3DERR_DEVICELOST means wait, D3DERR_DEVICENOTRESET means
  // Reset may now be called.
  virtual HRESULT TestCooperativeLevel() = 0;
  // Every default-pool resource must have been released first.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
  // Copies the source rectangle of the back buffer (all of it when null) into the
  // window (the device window when null).
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) = 0;
  // The caller owns a reference and must release it before Reset, which fails while the back
  // buffer is held elsewhere.
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
  // `levels` of 0 asks for the full mip chain, and a larger number than the size allows is cut
  // down to it.
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, HANDLE* shared) = 0;
  virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, HANDLE* shared) = 0;
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, HANDLE* shared) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, HANDLE* shared) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                            DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                            HANDLE* shared) = 0;
  // Index 0 cannot be null, and setting it replaces the viewport, so call SetViewport afterwards.
  // Indices 1 to 3 accept null to unbind.
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // Takes at most one rectangle, and `count` and `rects` must agree: both zero or both given.
  virtual HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) = 0;
  // Replaces the format given to SetFVF, and SetFVF replaces the declaration; the later call wins.
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) = 0;
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  // Accepts stream 0. `offset` and `stride` are in bytes, and a stride of 0 makes the next draw
  // fail.
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                       UINT startIndex, UINT primitiveCount) = 0;
};

class IDirect3D9 : public IUnknown {
 public:
  // Needs a window in `focusWindow` or in the parameters, and a back buffer size that is not zero.
  // The parameters are copied and not written back.
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;
};

// Null for another SDK version. The GL device is made by the first CreateDevice, which
// fails with D3DERR_NOTAVAILABLE when none can be had.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

namespace d3d9 {
// Test hook: the device reports itself lost at its next Present. With `resettable`
// TestCooperativeLevel then says D3DERR_DEVICENOTRESET, else D3DERR_DEVICELOST until
// the hook is called again with true.
void LoseDevice(IDirect3DDevice9* device, bool resettable);
// Default-pool objects of the device still alive (what blocks a Reset).
UINT LiveDefaultPoolObjects(IDirect3DDevice9* device);
}  // namespace d3d9
