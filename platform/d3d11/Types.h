/*
 * Gives Direct3D-style code its basic vocabulary in standard C++. Results are signed 32-bit
 * numbers whose sign tells failure from success, interface ids are small numbers passed by
 * reference, and IUnknown is the root through which objects are queried and counted.
 */
#pragma once

// The Windows scalar types, result codes and COM base the Direct3D 11 shapes use.
// Typedefs repeat harmlessly when another platform layer declares the same ones.

#include <cstddef>
#include <cstdint>

typedef int32_t HRESULT;
typedef unsigned int UINT;
typedef int INT;
typedef int BOOL;
typedef float FLOAT;
typedef unsigned char BYTE;
typedef uint32_t ULONG;
typedef size_t SIZE_T;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HWND;     // an opaque window handle given to swap chains
typedef void* HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef S_FALSE
// Counts as success for SUCCEEDED, so a test against S_OK alone treats it differently.
#define S_FALSE ((HRESULT)1)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL ((HRESULT)0x80004001u)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#endif
#ifndef E_POINTER
#define E_POINTER ((HRESULT)0x80004003u)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005u)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#endif
#ifndef E_INVALIDARG
// The cast turns 0x80070057 into -2147024809, a negative number, so FAILED is true.
#define E_INVALIDARG ((HRESULT)0x80070057u)
#endif
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001u)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002u)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004u)
// The top bit is clear, so FAILED is false; a caller of Present that cares must compare with this
// value directly.
#define DXGI_STATUS_OCCLUDED ((HRESULT)0x087A0001)
#define D3D11_ERROR_FILE_NOT_FOUND ((HRESULT)0x887C0002u)

// Interface identifiers of these shapes: our own numbering, compared by value.
namespace d3d {
struct Iid {
  uint32_t value;
  // Only equality is declared, and callers write !(riid == id) for a mismatch.
  bool operator==(const Iid& o) const { return value == o.value; }
};
}  // namespace d3d
typedef const d3d::Iid& REFIID;

// The values must stay distinct: QueryInterface casts on a match, and a shared number would hand
// out the wrong interface.
inline constexpr d3d::Iid IID_IUnknown{0x0001};
inline constexpr d3d::Iid IID_ID3D11Device{0x1101};
inline constexpr d3d::Iid IID_ID3D11DeviceContext{0x1102};
inline constexpr d3d::Iid IID_ID3D11Resource{0x1103};
inline constexpr d3d::Iid IID_ID3D11Buffer{0x1104};
inline constexpr d3d::Iid IID_ID3D11Texture2D{0x1105};
inline constexpr d3d::Iid IID_ID3D11Texture3D{0x1106};
inline constexpr d3d::Iid IID_IDXGIObject{0x2001};
inline constexpr d3d::Iid IID_IDXGIDevice{0x2002};
inline constexpr d3d::Iid IID_IDXGIAdapter{0x2003};
inline constexpr d3d::Iid IID_IDXGIFactory{0x2004};
inline constexpr d3d::Iid IID_IDXGISwapChain{0x2005};
inline constexpr d3d::Iid IID_IDXGIOutput{0x2006};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected so that outside code cannot delete through an IUnknown pointer, and virtual so that
  // the delete in Com::Release destroys the whole object.
  virtual ~IUnknown() = default;
};
