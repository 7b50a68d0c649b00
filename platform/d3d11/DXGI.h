/*
 * Declares the DXGI types and interfaces that sit beside the Direct3D device: pixel formats, swap
 * chain descriptions, and the chain from device through adapter to factory and swap chain.
 * GetParent climbs from an object to the one that made it, and the factory's CreateSwapChain takes
 * a device and a description and returns the swap chain. Buffers come back as untyped pointers,
 * with the interface chosen by the riid argument.
 */
#pragma once

#include "platform/d3d11/Types.h"

/* A plain UINT rather than an enum type, so values outside the list below, such as
   DXGI_FORMAT_FROM_FILE in D3DX11.h, can be passed as a format too. */
typedef UINT DXGI_FORMAT;
enum : DXGI_FORMAT {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32A32_UINT = 3,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R32G32B32_UINT = 7,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R32G32_UINT = 17,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UINT = 30,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_BC1_UNORM = 71,
  DXGI_FORMAT_BC2_UNORM = 74,
  DXGI_FORMAT_BC3_UNORM = 77,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
};

struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  UINT ScanlineOrdering;
  UINT Scaling;
};

struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

typedef UINT DXGI_USAGE;
#define DXGI_USAGE_SHADER_INPUT 0x10u
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x20u

enum DXGI_SWAP_EFFECT : UINT { DXGI_SWAP_EFFECT_DISCARD = 0, DXGI_SWAP_EFFECT_SEQUENTIAL = 1 };

struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};

#define DXGI_MWA_NO_WINDOW_CHANGES 0x1u
#define DXGI_MWA_NO_ALT_ENTER 0x2u

class IDXGIObject : public IUnknown {
 public:
  virtual HRESULT GetParent(REFIID riid, void** parent) = 0;
};

/* Adds no methods: an output comes from GetContainingOutput and is handed back as the target of
   SetFullscreenState. */
class IDXGIOutput : public IDXGIObject {};

class IDXGIAdapter : public IDXGIObject {};

class IDXGIDevice : public IDXGIObject {
 public:
  virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

class IDXGISwapChain : public IDXGIObject {
 public:
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
  virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
  virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  virtual HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
  virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;
};

class IDXGIFactory : public IDXGIObject {
 public:
  virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;
};
