/*
 * Turns Direct3D 11 state calls and draws into calls on the device's GL layer. Some state, such as
 * topology, input layout and vertex buffer, is only stored; the index buffer, stream-output target
 * and render targets go to GL at once. Draws meet the stored part in PrepareInput, which pairs the
 * current program's inputs with the layout and hands GL the vertex setup. A draw therefore needs a
 * program and a supported topology first, and does nothing without them. A buffer is kept from
 * being vertex input and stream-output target at the same time.
 */
#include "platform/d3d11/Impl.h"

namespace d3d {

HRESULT MapResource(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, D3D11_MAPPED_SUBRESOURCE* mapped);
void UnmapResource(ID3D11Resource* resource, UINT subresource);

namespace {

struct AttribFormat {
  GLint components;
  GLenum type;
  bool normalized;
  bool integer;
};

bool Attrib(DXGI_FORMAT f, AttribFormat& out) {
  switch (f) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: out = {4, GL_FLOAT, false, false}; return true;
    case DXGI_FORMAT_R32G32B32_FLOAT: out = {3, GL_FLOAT, false, false}; return true;
    case DXGI_FORMAT_R32G32_FLOAT: out = {2, GL_FLOAT, false, false}; return true;
    case DXGI_FORMAT_R32_FLOAT: out = {1, GL_FLOAT, false, false}; return true;
    case DXGI_FORMAT_R32G32B32A32_UINT: out = {4, GL_UNSIGNED_INT, false, true}; return true;
    case DXGI_FORMAT_R32G32B32_UINT: out = {3, GL_UNSIGNED_INT, false, true}; return true;
    case DXGI_FORMAT_R32G32_UINT: out = {2, GL_UNSIGNED_INT, false, true}; return true;
    case DXGI_FORMAT_R32_UINT: out = {1, GL_UNSIGNED_INT, false, true}; return true;
    case DXGI_FORMAT_R8G8B8A8_UINT: out = {4, GL_UNSIGNED_BYTE, false, true}; return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM: out = {4, GL_UNSIGNED_BYTE, true, false}; return true;
    // GL accepts GL_BGRA in place of a component count to swap red and blue, but only for
    // normalised data, so that flag must stay true.
    case DXGI_FORMAT_B8G8R8A8_UNORM: out = {GL_BGRA, GL_UNSIGNED_BYTE, true, false}; return true;
    default: return false;
  }
}

gl::Buffer* GlBufferOf(ID3D11Buffer* b) {
  Backing* backing = BackingOf(b);
  return backing ? backing->GlBuffer() : nullptr;
}

}  // namespace

// The reference keeps the device alive for as long as the context exists.
ContextImpl::ContextImpl(DeviceImpl* device) : device_(device), gl_(device->Gl()) { device_->AddRef(); }

ContextImpl::~ContextImpl() {
  // Detaches the buffer from GL before streamTarget_ drops its reference, and only if GL still
  // streams into this context's target, so a target set elsewhere stays.
  if (gl_->StreamTarget() == GlBufferOf(streamTarget_.Get())) gl_->SetStreamTarget(nullptr, 0);
  // The back pointer must be cleared before Release, which may destroy the device.
  device_->context = nullptr;
  device_->Release();
}

HRESULT ContextImpl::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ID3D11DeviceContext) {
    AddRef();
    *object = static_cast<ID3D11DeviceContext*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

void ContextImpl::GetDevice(ID3D11Device** device) {
  device_->AddRef();
  *device = device_;
}

void ContextImpl::IASetInputLayout(ID3D11InputLayout* layout) {
  // A null layout, or one of another class, casts to null and clears the binding.
  layout_.Reset(dynamic_cast<InputLayoutImpl*>(layout));
}

void ContextImpl::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                     const UINT* offsets) {
  // Only slot 0 feeds programs; input layouts refuse other slots.
  if (startSlot != 0 || count == 0 || !buffers) return;
  ID3D11Buffer* b = buffers[0];
  // A buffer read as input is no longer a stream-output target.
  if (b && b == streamTarget_.Get()) SOSetTargets(0, nullptr, nullptr);
  vertexBuffer_.Reset(b);
  // Missing strides or offsets count as 0; with a zero stride DrawAuto draws nothing.
  stride_ = strides ? strides[0] : 0;
  offset_ = offsets ? offsets[0] : 0;
}

void ContextImpl::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  indexBuffer_.Reset(buffer);
  // Any format other than R32_UINT is read as 16-bit indices.
  gl_->SetIndexBuffer(GlBufferOf(buffer), format == DXGI_FORMAT_R32_UINT ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                      offset);
}

void ContextImpl::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) { topology_ = topology; }

// Binds the single stream-output target. A count of 0 or a null array unbinds it, and so does a
// buffer created without D3D11_BIND_STREAM_OUTPUT, which is treated as null.
void ContextImpl::SOSetTargets(UINT count, ID3D11Buffer* const* buffers, const UINT* offsets) {
  ID3D11Buffer* b = count > 0 && buffers ? buffers[0] : nullptr;
  gl::Buffer* glBuffer = GlBufferOf(b);
  if (b && !(BackingOf(b)->BindFlags() & D3D11_BIND_STREAM_OUTPUT)) {
    b = nullptr;
    glBuffer = nullptr;
  }
  // Mirrors the check in IASetVertexBuffers: the later binding wins and the buffer leaves its
  // other role.
  if (b && b == vertexBuffer_.Get()) vertexBuffer_.Reset(nullptr);
  streamTarget_.Reset(b);
  gl_->SetStreamTarget(glBuffer, offsets ? offsets[0] : 0);
}

void ContextImpl::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) {
  // The new list replaces the old one whole, and views past the eighth are ignored. targets_ holds
  // on to the views because GL is given raw pointers to their textures.
  targets_.clear();
  std::vector<gl::Texture*> colors;
  for (UINT i = 0; i < count && i < 8 && views; ++i) {
    targets_.emplace_back(views[i]);
    colors.push_back(ViewOf(views[i]).texture);
  }
  depth_.Reset(depth);
  gl_->SetRenderTargets(colors, depth ? ViewOf(depth).texture : nullptr);
}

void ContextImpl::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  // A call with nothing to set keeps the former viewport; of several, only the first is used.
  if (count == 0 || !viewports) return;
  const D3D11_VIEWPORT& v = viewports[0];
  gl_->SetViewport(v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth);
}

void ContextImpl::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
  if (gl::Texture* t = ViewOf(view).texture) gl_->ClearColor(t, color);
}

void ContextImpl::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil) {
  if (gl::Texture* t = ViewOf(view).texture)
    gl_->ClearDepth(t, (flags & D3D11_CLEAR_DEPTH) != 0, depth, (flags & D3D11_CLEAR_STENCIL) != 0, stencil);
}

// Shares ownership of the program and copies its inputs, so both stay usable until the next call.
// After a null program, draws do nothing.
void ContextImpl::SetProgram(std::shared_ptr<gl::Program> program, const std::vector<ProgramInput>& inputs) {
  program_ = std::move(program);
  inputs_ = inputs;
  gl_->UseProgram(program_.get());
}

// Returns false for an unsupported topology or a missing program. mode may then be unset, so
// callers read it only after true.
bool ContextImpl::PrepareInput(GLenum& mode) {
  switch (topology_) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: mode = GL_POINTS; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: mode = GL_LINES; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: mode = GL_LINE_STRIP; break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: mode = GL_TRIANGLES; break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; break;
    default: return false;
  }
  if (!program_) return false;
  std::vector<gl::VertexAttrib> attribs;
  if (layout_) {
    // Each program input looks for a layout element with the same semantic and index. An input
    // without a match gets no attribute, yet the draw goes ahead.
    for (const ProgramInput& in : inputs_) {
      for (const LayoutElement& e : layout_->elements) {
        AttribFormat f{};
        if (e.semantic == in.semantic && e.index == in.index && Attrib(e.format, f))
          attribs.push_back({in.location, f.components, f.type, f.normalized, f.integer, e.offset});
      }
    }
  }
  gl_->UseProgram(program_.get());
  gl_->SetVertexInput(GlBufferOf(vertexBuffer_.Get()), stride_, offset_, attribs);
  return true;
}

void ContextImpl::Draw(UINT vertexCount, UINT startVertex) {
  GLenum mode;
  if (PrepareInput(mode)) gl_->Draw(mode, startVertex, vertexCount);
}

void ContextImpl::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  GLenum mode;
  if (indexBuffer_ && PrepareInput(mode)) gl_->DrawIndexed(mode, indexCount, startIndex, baseVertex);
}

void ContextImpl::DrawAuto() {
  // Draws what stream output last wrote into the buffer in slot 0.
  gl::Buffer* b = GlBufferOf(vertexBuffer_.Get());
  GLenum mode;
  // These checks come before the arithmetic, which would otherwise go below zero or divide by a
  // zero stride.
  if (!b || stride_ == 0 || b->writeOffset <= offset_ || !PrepareInput(mode)) return;
  // Only whole vertices count: with writeOffset 650, offset 64 and stride 32, 586 / 32 gives 18
  // and the last 10 bytes are ignored.
  const uint64_t count = (b->writeOffset - offset_) / stride_;
  // Starts at vertex 0 because PrepareInput has already given offset_ to GL.
  gl_->Draw(mode, 0, uint32_t(count));
}

HRESULT ContextImpl::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                         D3D11_MAPPED_SUBRESOURCE* mapped) {
  (void)flags;
  return MapResource(resource, subresource, type, mapped);
}

void ContextImpl::Unmap(ID3D11Resource* resource, UINT subresource) { UnmapResource(resource, subresource); }

}  // namespace d3d
