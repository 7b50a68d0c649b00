/*
 * Counts references, maps Direct3D objects to GL ones and keeps the binding state that drawing
 * needs. Com and Ref carry the lifetime rules for the rest: Com deletes an object when its count
 * reaches zero, and Ref holds one count for a member. DeviceImpl creates resources, views and
 * layouts, while ContextImpl gathers bindings and receives its program from an effect pass through
 * SetProgram. Resources expose their GL objects through Backing, and views through ViewOf.
 * Signatures written when an effect is linked describe the vertex inputs that input layouts are
 * matched to.
 */
#pragma once

// Internal classes behind the Direct3D 11 shapes; not for the renderer.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "platform/gl/Device.h"

namespace d3d {

// An object starts with a count of 1 that belongs to whoever called new, so it must live on the
// heap and be let go with Release, never with delete.
template <class Base>
class Com : public Base {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The result is kept in a local because refs_ is gone once the object is deleted. The atomic
    // decrement lets just one caller see zero.
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  // A snapshot, which can be stale at once if other threads hold references. ResizeBuffers uses it
  // to detect outside holders of the back buffer.
  ULONG Refs() const { return refs_; }

 protected:
  std::atomic<ULONG> refs_{1};
};

// Counted reference held by our objects.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Pass false to take over a reference already owned, such as the one CreateBackBuffer returns.
  explicit Ref(T* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref& operator=(const Ref& o) {
    Reset(o.p_);
    return *this;
  }
  ~Ref() { Reset(nullptr); }
  // The new pointer is counted before the old one is released, so resetting to the same object
  // with a count of 1 goes 1, 2, 1 and never reaches zero. A caller that brings its own reference
  // must still release it, as ResizeBuffers does.
  void Reset(T* p) {
    if (p) p->AddRef();
    if (p_) p_->Release();
    p_ = p;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// What every resource of ours can hand the GL device.
class Backing {
 public:
  virtual ~Backing() = default;
  // Null unless overridden, which lets callers tell textures from buffers.
  virtual gl::Texture* GlTexture() { return nullptr; }
  virtual gl::Buffer* GlBuffer() { return nullptr; }
  virtual UINT BindFlags() const = 0;
  virtual DXGI_FORMAT Format() const { return DXGI_FORMAT_UNKNOWN; }
};

Backing* BackingOf(ID3D11Resource* resource);

gl::Format GlFormat(DXGI_FORMAT format);

class ContextImpl;

class DeviceImpl final : public Com<ID3D11Device> {
 public:
  explicit DeviceImpl(gl::Device* gl);
  ~DeviceImpl() override;
  HRESULT QueryInterface(REFIID riid, void** object) override;
  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                       ID3D11Buffer** buffer) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture2D** texture) override;
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture3D** texture) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override;
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override;
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* signature,
                            SIZE_T signatureSize, ID3D11InputLayout** layout) override;
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
  void GetImmediateContext(ID3D11DeviceContext** context) override;

  gl::Device* Gl() const { return gl_; }
  ContextImpl* context = nullptr;  // owned by whoever holds it; clears itself

 private:
  gl::Device* gl_;
};

// Inputs of a linked vertex program, as input layouts are matched to them.
struct ProgramInput {
  // The name and index together identify an input: TEXCOORD with index 1 is a different input from
  // TEXCOORD with index 0.
  std::string semantic;
  UINT index;
  uint32_t location;
};

// Pass signatures are stored as: "ISGN", u32 count, then per input u32 name length,
// name bytes, u32 semantic index, u32 components, u32 integer flag.
struct SignatureElement {
  std::string semantic;
  UINT index;
  UINT components;
  bool integer;
};
// By the layout above, one input named POSITION takes 8 bytes for the tag and count, 12 for the
// name and its length, and 12 for the three numbers, 32 in all.
std::vector<uint8_t> WriteSignature(const std::vector<SignatureElement>& elements);
bool ReadSignature(const void* data, SIZE_T size, std::vector<SignatureElement>& out);

struct LayoutElement {
  std::string semantic;  // upper case
  UINT index;
  DXGI_FORMAT format;
  UINT offset;
};

class InputLayoutImpl final : public Com<ID3D11InputLayout> {
 public:
  // Inside the initializer's parentheses the name means the parameter, so the caller's list is
  // moved into the member.
  InputLayoutImpl(DeviceImpl* device, std::vector<LayoutElement> elements)
      : device_(device), elements(std::move(elements)) {}
  HRESULT QueryInterface(REFIID riid, void** object) override;
  void GetDevice(ID3D11Device** device) override;

  // Counted, so the device stays alive as long as a layout made for it; the context below holds a
  // plain pointer instead.
  Ref<DeviceImpl> device_;
  std::vector<LayoutElement> elements;
};

class ContextImpl final : public Com<ID3D11DeviceContext> {
 public:
  explicit ContextImpl(DeviceImpl* device);
  ~ContextImpl() override;
  HRESULT QueryInterface(REFIID riid, void** object) override;
  void GetDevice(ID3D11Device** device) override;
  void IASetInputLayout(ID3D11InputLayout* layout) override;
  void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override;
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void SOSetTargets(UINT count, ID3D11Buffer* const* buffers, const UINT* offsets) override;
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override;
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil) override;
  void Draw(UINT vertexCount, UINT startVertex) override;
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
  void DrawAuto() override;
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource* resource, UINT subresource) override;

  // Called by an effect pass's Apply.
  void SetProgram(std::shared_ptr<gl::Program> program, const std::vector<ProgramInput>& inputs);
  gl::Device* Gl() const { return gl_; }

 private:
  bool PrepareInput(GLenum& mode);

  DeviceImpl* device_;  // the device owns its immediate context
  gl::Device* gl_;
  // The Ref members keep bound objects alive here even after the caller releases its own
  // references.
  Ref<InputLayoutImpl> layout_;
  Ref<ID3D11Buffer> vertexBuffer_;
  UINT stride_ = 0, offset_ = 0;
  Ref<ID3D11Buffer> indexBuffer_;
  Ref<ID3D11Buffer> streamTarget_;
  std::vector<Ref<ID3D11RenderTargetView>> targets_;
  Ref<ID3D11DepthStencilView> depth_;
  D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  // Shared with the pass that supplied it, so the program stays usable after the effect is
  // released.
  std::shared_ptr<gl::Program> program_;
  // A copy and not a pointer into the pass, for the same reason.
  std::vector<ProgramInput> inputs_;
};

// The GL texture behind a view, and the mip range it shows.
struct ViewInfo {
  // The defaults describe no texture; Apply uses them for a resource variable with no view.
  gl::Texture* texture = nullptr;
  UINT firstMip = 0;
  UINT mips = 0;  // 0: all
};
ViewInfo ViewOf(ID3D11View* view);

// Creates the back buffer of a swap chain: a 2D render target the chain owns.
HRESULT CreateBackBuffer(DeviceImpl* device, UINT width, UINT height, DXGI_FORMAT format, ID3D11Texture2D** out);

}  // namespace d3d
