/*
 * Declares constants, descriptor structs and abstract COM interfaces, with no behaviour of its
 * own. A caller gets a device and context from D3D11CreateDevice, fills a descriptor, has the
 * device create a buffer, texture, view or layout, and binds the result on the context before
 * drawing. The numeric types are plain UINT aliases beside unnamed enums, so flag combinations
 * convert without casts, but the compiler catches no mix-up between them. Descriptors are
 * aggregates that callers may fill by position, so field order matters as much as field names.
 */
#pragma once

// The Direct3D 11 device, immediate context and resources the renderer calls, over the
// GL device of platform/gl.

#include "platform/d3d11/DXGI.h"

typedef UINT D3D_FEATURE_LEVEL;
// The major version sits in the top four of 16 bits and the minor in the next four, so 0xa100 is
// 10.1. A higher level is also a larger number, which lets levels be compared directly.
enum : D3D_FEATURE_LEVEL {
  D3D_FEATURE_LEVEL_9_1 = 0x9100,
  D3D_FEATURE_LEVEL_9_2 = 0x9200,
  D3D_FEATURE_LEVEL_9_3 = 0x9300,
  D3D_FEATURE_LEVEL_10_0 = 0xa000,
  D3D_FEATURE_LEVEL_10_1 = 0xa100,
  D3D_FEATURE_LEVEL_11_0 = 0xb000,
};

typedef UINT D3D_DRIVER_TYPE;
enum : D3D_DRIVER_TYPE {
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
  D3D_DRIVER_TYPE_REFERENCE = 2,
  D3D_DRIVER_TYPE_NULL = 3,
  D3D_DRIVER_TYPE_SOFTWARE = 4,
  D3D_DRIVER_TYPE_WARP = 5,
};

#define D3D11_SDK_VERSION 7u

typedef UINT D3D11_PRIMITIVE_TOPOLOGY;
// The five values after UNDEFINED each have a GL primitive in ContextImpl::PrepareInput.
// UNDEFINED, like any unlisted number, makes a draw do nothing, so a new value here needs a case
// there too.
enum : D3D11_PRIMITIVE_TOPOLOGY {
  D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

typedef UINT D3D11_USAGE;
enum : D3D11_USAGE { D3D11_USAGE_DEFAULT = 0, D3D11_USAGE_IMMUTABLE = 1, D3D11_USAGE_DYNAMIC = 2, D3D11_USAGE_STAGING = 3 };

// Single bits, to be combined with |. A buffer that stream output fills and a later draw reads
// needs 0x10 | 0x1 = 0x11.
enum : UINT {
  D3D11_BIND_VERTEX_BUFFER = 0x1,
  D3D11_BIND_INDEX_BUFFER = 0x2,
  D3D11_BIND_CONSTANT_BUFFER = 0x4,
  D3D11_BIND_SHADER_RESOURCE = 0x8,
  D3D11_BIND_STREAM_OUTPUT = 0x10,
  D3D11_BIND_RENDER_TARGET = 0x20,
  D3D11_BIND_DEPTH_STENCIL = 0x40,
};
// Separate bits: a resource the CPU both reads and writes carries 0x30000.
enum : UINT { D3D11_CPU_ACCESS_WRITE = 0x10000, D3D11_CPU_ACCESS_READ = 0x20000 };
enum : UINT { D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4 };
enum : UINT { D3D11_CLEAR_DEPTH = 0x1, D3D11_CLEAR_STENCIL = 0x2 };

typedef UINT D3D11_MAP;
// Modes rather than flags, although READ_WRITE happens to equal READ | WRITE. WRITE_NO_OVERWRITE
// is 5, which contains the bit of READ, so compare whole values and don't test bits.
enum : D3D11_MAP { D3D11_MAP_READ = 1, D3D11_MAP_WRITE = 2, D3D11_MAP_READ_WRITE = 3, D3D11_MAP_WRITE_DISCARD = 4,
                   D3D11_MAP_WRITE_NO_OVERWRITE = 5 };

typedef UINT D3D11_RESOURCE_DIMENSION;
enum : D3D11_RESOURCE_DIMENSION {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

typedef UINT D3D11_INPUT_CLASSIFICATION;
enum : D3D11_INPUT_CLASSIFICATION { D3D11_INPUT_PER_VERTEX_DATA = 0, D3D11_INPUT_PER_INSTANCE_DATA = 1 };
// Used as AlignedByteOffset, it asks for the element to follow the previous one in its slot, so
// the order of the elements then decides their offsets.
#define D3D11_APPEND_ALIGNED_ELEMENT 0xffffffffu

struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  D3D11_USAGE Usage;
  // Fixes at creation what the buffer can be bound as: SOSetTargets treats one without the
  // stream-output bit as null.
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
};

// One entry describes one subresource. Arrays of them run through all mips of the first slice,
// then the next slice: with 3 mips, slice 2 mip 1 is entry 2 * 3 + 1 = 7.
struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  // Bytes from one row to the next. Block-compressed formats count rows of 4x4 blocks: BC1 at
  // width 256 has 64 blocks of 8 bytes, so 512.
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};

// pData is usable from a successful Map until the matching Unmap. Step between rows by RowPitch,
// which may be larger than the visible row.
struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
};

// The loader in D3DX11.cpp fills this by position. Neighbouring fields are UINT, so swapping two
// of them, say MipLevels and ArraySize, would still compile and silently change the texture.
struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;  // 0: the full chain
  // Cube faces count as slices, so a single cube map has 6 here along with
  // D3D11_RESOURCE_MISC_TEXTURECUBE.
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

// Also filled by position. There is no ArraySize: each mip is one subresource that holds all its
// depth slices.
struct D3D11_TEXTURE3D_DESC {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  DXGI_FORMAT Format;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

typedef UINT D3D11_SRV_DIMENSION;
enum : D3D11_SRV_DIMENSION {
  D3D11_SRV_DIMENSION_UNKNOWN = 0,
  D3D11_SRV_DIMENSION_TEXTURE2D = 4,
  D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_SRV_DIMENSION_TEXTURE3D = 8,
  D3D11_SRV_DIMENSION_TEXTURECUBE = 9,
};
struct D3D11_TEX2D_SRV { UINT MostDetailedMip; UINT MipLevels; };
struct D3D11_TEX2D_ARRAY_SRV { UINT MostDetailedMip; UINT MipLevels; UINT FirstArraySlice; UINT ArraySize; };
struct D3D11_TEX3D_SRV { UINT MostDetailedMip; UINT MipLevels; };
struct D3D11_TEXCUBE_SRV { UINT MostDetailedMip; UINT MipLevels; };
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  // ViewDimension tells which member is valid. All four begin with the first mip and the mip
  // count; only the array form adds a slice range.
  union {
    D3D11_TEX2D_SRV Texture2D;
    D3D11_TEX2D_ARRAY_SRV Texture2DArray;
    D3D11_TEX3D_SRV Texture3D;
    D3D11_TEXCUBE_SRV TextureCube;
  };
};

typedef UINT D3D11_RTV_DIMENSION;
enum : D3D11_RTV_DIMENSION { D3D11_RTV_DIMENSION_UNKNOWN = 0, D3D11_RTV_DIMENSION_TEXTURE2D = 4,
                             D3D11_RTV_DIMENSION_TEXTURE3D = 8 };
struct D3D11_TEX2D_RTV { UINT MipSlice; };
// Depth slices take the place of array slices here: the view covers WSize slices starting at
// FirstWSlice.
struct D3D11_TEX3D_RTV { UINT MipSlice; UINT FirstWSlice; UINT WSize; };
struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX3D_RTV Texture3D;
  };
};

typedef UINT D3D11_DSV_DIMENSION;
// TEXTURE2D is 3 here but 4 for render target and shader resource views, so the constants can't be
// exchanged.
enum : D3D11_DSV_DIMENSION { D3D11_DSV_DIMENSION_UNKNOWN = 0, D3D11_DSV_DIMENSION_TEXTURE2D = 3 };
struct D3D11_TEX2D_DSV { UINT MipSlice; };
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_DSV_DIMENSION ViewDimension;
  UINT Flags;
  union {
    D3D11_TEX2D_DSV Texture2D;
  };
};

// The context matches an element to a program input by semantic name and index together, not by
// its position in the array.
struct D3D11_INPUT_ELEMENT_DESC {
  LPCSTR SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  UINT InstanceDataStepRate;
};

struct D3D11_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
};

class ID3D11Device;

// By COM convention GetDevice hands out a counted reference, which the caller must release.
class ID3D11DeviceChild : public IUnknown {
 public:
  virtual void GetDevice(ID3D11Device** device) = 0;
};

class ID3D11Resource : public ID3D11DeviceChild {
 public:
  virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};

class ID3D11Buffer : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

class ID3D11Texture2D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

class ID3D11Texture3D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

class ID3D11View : public ID3D11DeviceChild {
 public:
  virtual void GetResource(ID3D11Resource** resource) = 0;
};

class ID3D11ShaderResourceView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};
// This and the next two interfaces add no methods, but as distinct types they let the compiler
// reject a depth view passed as a colour view.
class ID3D11RenderTargetView : public ID3D11View {};
class ID3D11DepthStencilView : public ID3D11View {};
class ID3D11InputLayout : public ID3D11DeviceChild {};

// Bindings last until replaced, and a draw uses whatever is bound when it is called, so all state
// must be set before the draw that needs it.
class ID3D11DeviceContext : public ID3D11DeviceChild {
 public:
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                  const UINT* offsets) = 0;
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  // Shares buffers with IASetVertexBuffers under one rule: binding a buffer in one role removes it
  // from the other. To draw streamed vertices, bind the buffer to slot 0 and then call DrawAuto.
  virtual void SOSetTargets(UINT count, ID3D11Buffer* const* buffers, const UINT* offsets) = 0;
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) = 0;
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil) = 0;
  virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
  virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
  // Takes no count, because it follows from how far stream output has written the buffer in slot 0
  // and from the stride.
  virtual void DrawAuto() = 0;
  virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
};

class ID3D11Device : public IUnknown {
 public:
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                               ID3D11Buffer** buffer) = 0;
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                  ID3D11Texture2D** texture) = 0;
  virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                  ID3D11Texture3D** texture) = 0;
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** view) = 0;
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* signature,
                                    SIZE_T signatureSize, ID3D11InputLayout** layout) = 0;
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
  virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
};

// Creates the device over the GL context provider (gl::SetContextProvider). Every driver
// type that can draw yields the same GL device; the level is always 11_0, so a list of
// levels without it fails.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context);
