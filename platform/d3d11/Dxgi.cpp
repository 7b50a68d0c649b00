/*
 * Presents a Direct3D-style back buffer through the GL device and supplies the small DXGI object
 * chain that leads to it. A caller starts from NewDxgiDevice, climbs through the adapter to a
 * factory with GetParent, and asks the factory for a swap chain. The chain owns one back buffer
 * and hands its GL texture to the device on Present. Adapters, factories and outputs carry no
 * state of their own, so a fresh one is made on request and belongs to the caller.
 */
#include "platform/d3d11/Impl.h"
#include "platform/gl/Context.h"

namespace d3d {
namespace {

template <class Interface>
class DxgiObject : public Com<Interface> {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == OwnIid()) {
      // The reference is added before the pointer goes out, so the caller owns one and must
      // release it.
      this->AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 protected:
  virtual const Iid& OwnIid() const = 0;
};

class OutputImpl final : public DxgiObject<IDXGIOutput> {
 public:
  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  const Iid& OwnIid() const override { return IID_IDXGIOutput; }
};

class SwapChainImpl final : public DxgiObject<IDXGISwapChain> {
 public:
  // The false makes buffer_ take over the reference that CreateBackBuffer returned, while device_
  // adds its own. Counting the buffer again would leave Refs() at 2 and make ResizeBuffers refuse.
  SwapChainImpl(DeviceImpl* device, const DXGI_SWAP_CHAIN_DESC& desc, ID3D11Texture2D* buffer)
      : device_(device), desc_(desc), buffer_(buffer, false) {}
  const Iid& OwnIid() const override { return IID_IDXGISwapChain; }
  HRESULT GetParent(REFIID riid, void** parent) override;

  HRESULT Present(UINT syncInterval, UINT flags) override {
    (void)syncInterval;
    (void)flags;
    gl::Texture* color = BackingOf(buffer_.Get())->GlTexture();
    // A window that cannot be drawn to right now is reported as hidden, not as a failure.
    return device_->Gl()->Present(color, desc_.OutputWindow) ? S_OK : DXGI_STATUS_OCCLUDED;
  }
  HRESULT GetBuffer(UINT index, REFIID riid, void** surface) override {
    if (!surface) return E_INVALIDARG;
    *surface = nullptr;
    // One texture stands behind the chain whatever BufferCount says, so only index 0 exists.
    if (index != 0) return DXGI_ERROR_INVALID_CALL;
    return buffer_->QueryInterface(riid, surface);
  }
  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput*) override {
    desc_.Windowed = fullscreen ? FALSE : TRUE;
    return S_OK;
  }
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }
  // Zero width or height and DXGI_FORMAT_UNKNOWN keep the old value: on a 1280x720 buffer, a call
  // with 0 and 600 gives 1280x600. The new buffer is made before anything is replaced, so a
  // failure leaves the chain as it was.
  HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override {
    // The buffer must no longer be held by anyone but us.
    if (static_cast<Com<ID3D11Texture2D>*>(buffer_.Get())->Refs() > 1) return DXGI_ERROR_INVALID_CALL;
    D3D11_TEXTURE2D_DESC old;
    buffer_->GetDesc(&old);
    if (width == 0) width = old.Width;
    if (height == 0) height = old.Height;
    if (format == DXGI_FORMAT_UNKNOWN) format = old.Format;
    ID3D11Texture2D* fresh = nullptr;
    HRESULT hr = CreateBackBuffer(device_.Get(), width, height, format, &fresh);
    if (FAILED(hr)) return hr;
    // Reset adds a reference, taking the fresh buffer from 1 to 2, so the Release after it brings
    // the count back to the chain's single one.
    buffer_.Reset(fresh);
    fresh->Release();
    if (count) desc_.BufferCount = count;
    desc_.BufferDesc.Width = width;
    desc_.BufferDesc.Height = height;
    desc_.BufferDesc.Format = format;
    desc_.Flags = flags;
    return S_OK;
  }
  HRESULT GetContainingOutput(IDXGIOutput** output) override {
    if (!output) return E_INVALIDARG;
    *output = new OutputImpl();
    return S_OK;
  }

 private:
  Ref<DeviceImpl> device_;
  DXGI_SWAP_CHAIN_DESC desc_;
  Ref<ID3D11Texture2D> buffer_;
};

class FactoryImpl final : public DxgiObject<IDXGIFactory> {
 public:
  const Iid& OwnIid() const override { return IID_IDXGIFactory; }
  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT MakeWindowAssociation(HWND, UINT) override {
    // No key or window-message hooks exist here to switch off.
    return S_OK;
  }
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override {
    if (!swapChain) return E_INVALIDARG;
    *swapChain = nullptr;
    if (!device || !desc) return E_INVALIDARG;
    ID3D11Device* d3d = nullptr;
    if (FAILED(device->QueryInterface(IID_ID3D11Device, reinterpret_cast<void**>(&d3d)))) return E_INVALIDARG;
    // Adopts the reference QueryInterface gave, so each return below releases it. The cast relies
    // on IID_ID3D11Device being answered by a DeviceImpl; a DxgiDeviceImpl forwards that request
    // to its device.
    Ref<DeviceImpl> owner(static_cast<DeviceImpl*>(d3d), false);
    if (!desc->OutputWindow || desc->BufferCount == 0 || desc->SampleDesc.Count != 1) return DXGI_ERROR_INVALID_CALL;
    DXGI_SWAP_CHAIN_DESC stored = *desc;
    // If either side is zero, both come from the window: 800x0 on a 1024x768 window becomes
    // 1024x768. A side that does not come back positive becomes 1, as when there is no provider.
    if (stored.BufferDesc.Width == 0 || stored.BufferDesc.Height == 0) {
      int w = 0, h = 0;
      gl::ContextProvider* provider = gl::GetContextProvider();
      if (provider && provider->BindWindow(stored.OutputWindow, w, h)) provider->MakeCurrent();
      stored.BufferDesc.Width = w > 0 ? UINT(w) : 1;
      stored.BufferDesc.Height = h > 0 ? UINT(h) : 1;
    }
    ID3D11Texture2D* buffer = nullptr;
    HRESULT hr = CreateBackBuffer(owner.Get(), stored.BufferDesc.Width, stored.BufferDesc.Height,
                                  stored.BufferDesc.Format, &buffer);
    if (FAILED(hr)) return DXGI_ERROR_INVALID_CALL;
    *swapChain = new SwapChainImpl(owner.Get(), stored, buffer);
    return S_OK;
  }
};

class AdapterImpl final : public DxgiObject<IDXGIAdapter> {
 public:
  const Iid& OwnIid() const override { return IID_IDXGIAdapter; }
  HRESULT GetParent(REFIID riid, void** parent) override {
    if (!parent) return E_INVALIDARG;
    *parent = nullptr;
    if (!(riid == IID_IDXGIFactory)) return E_NOINTERFACE;
    *parent = static_cast<IDXGIFactory*>(new FactoryImpl());
    return S_OK;
  }
};

class DxgiDeviceImpl final : public DxgiObject<IDXGIDevice> {
 public:
  explicit DxgiDeviceImpl(DeviceImpl* device) : device_(device) {}
  const Iid& OwnIid() const override { return IID_IDXGIDevice; }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    // The device answers for its own interface, so the returned pointer is counted on the device
    // and not on this wrapper.
    if (riid == IID_ID3D11Device) return device_->QueryInterface(riid, object);
    return DxgiObject<IDXGIDevice>::QueryInterface(riid, object);
  }
  HRESULT GetParent(REFIID riid, void** parent) override {
    if (!parent) return E_INVALIDARG;
    *parent = nullptr;
    if (!(riid == IID_IDXGIAdapter)) return E_NOINTERFACE;
    *parent = static_cast<IDXGIAdapter*>(new AdapterImpl());
    return S_OK;
  }
  HRESULT GetAdapter(IDXGIAdapter** adapter) override {
    return GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(adapter));
  }

 private:
  Ref<DeviceImpl> device_;
};

// Defined down here because FactoryImpl must be complete first. Each successful call makes another
// factory, so pointers from two calls differ while both are held.
HRESULT SwapChainImpl::GetParent(REFIID riid, void** parent) {
  if (!parent) return E_INVALIDARG;
  *parent = nullptr;
  if (!(riid == IID_IDXGIFactory)) return E_NOINTERFACE;
  *parent = static_cast<IDXGIFactory*>(new FactoryImpl());
  return S_OK;
}

}  // namespace

IDXGIDevice* NewDxgiDevice(DeviceImpl* device) { return new DxgiDeviceImpl(device); }

}  // namespace d3d
