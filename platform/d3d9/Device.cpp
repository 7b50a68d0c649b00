/*
 * Implements the Direct3D 9 device and its resources on the shared gl::Device. CreateDevice finds
 * or creates that GL device and builds a DeviceImpl, which draws into an off-screen back buffer
 * that Present copies to a window. Many Set calls just record state; PrepareDraw and BindTargets
 * turn it into GL bindings at draw time, with the effect's program if one is set and a built-in
 * one otherwise. Texture and buffer locks hand out CPU memory that is uploaded at unlock.
 * Default-pool resources share a counter with the device, and Reset goes through only when it is
 * zero and nobody else holds the back buffer.
 */
#include <algorithm>
#include <cstring>

#include "platform/d3d9/Impl.h"
#include "platform/gl/Context.h"

namespace d3d9 {

inline constexpr d3d::Iid kIidDirect3D9{0x9001};
inline constexpr d3d::Iid kIidDevice9{0x9002};
inline constexpr d3d::Iid kIidResource9{0x9003};

// Unknown is the refusal signal: the create methods, CreateDevice and Reset test for it. X8R8G8B8
// shares BGRA8, so its unused byte is stored as alpha, and A8 is kept in a single red channel.
gl::Format GlFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: return gl::Format::BGRA8;
    case D3DFMT_A8B8G8R8: return gl::Format::RGBA8;
    case D3DFMT_A8: return gl::Format::R8;
    case D3DFMT_R16F: return gl::Format::R16F;
    case D3DFMT_G16R16F: return gl::Format::RG16F;
    case D3DFMT_A16B16G16R16F: return gl::Format::RGBA16F;
    case D3DFMT_R32F: return gl::Format::R32F;
    case D3DFMT_G32R32F: return gl::Format::RG32F;
    case D3DFMT_A32B32G32R32F: return gl::Format::RGBA32F;
    case D3DFMT_DXT1: return gl::Format::BC1;
    case D3DFMT_DXT3: return gl::Format::BC2;
    case D3DFMT_DXT5: return gl::Format::BC3;
    case D3DFMT_D24S8: return gl::Format::D24S8;
    default: return gl::Format::Unknown;
  }
}

namespace {

// QueryInterface for the resource classes: a match adds a reference that the caller must release,
// and a miss sets the output to null so that no stale pointer is left.
template <class I>
HRESULT Query(I* self, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == kIidResource9) {
    self->AddRef();
    *object = self;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Counts the bits of the larger side, since the highest bit of w | h is that of the larger one.
// 256 by 64 gives 320, which needs 9 bits, so 9 levels from 256 down to 1.
UINT MipCount(UINT w, UINT h) {
  UINT n = 1;
  while ((w | h) >> n) ++n;
  return n;
}

// Staging for the level a lock hands out: tight rows, uploaded whole at unlock.
struct LockedLevel {
  std::vector<uint8_t> bytes;
  bool locked = false;
};

// Opens one level for writing. A second lock before the unlock and a partial rectangle are
// refused; the single staging buffer stands for the complete level.
HRESULT LockLevel(gl::Texture* t, UINT level, LockedLevel& l, D3DLOCKED_RECT* out, const RECT* rect) {
  if (!out || level >= t->Mips() || l.locked || rect) return D3DERR_INVALIDCALL;
  // The shorter side stops at 1: level 6 of 256 by 16 is 4 by 1, not 4 by 0.
  const UINT w = std::max(1u, t->Width() >> level), h = std::max(1u, t->Height() >> level);
  // Starts as zeros instead of a read-back, so texels the caller leaves out are uploaded as zero.
  l.bytes.assign(gl::SurfaceBytes(t->GetFormat(), w, h, 1), 0);
  l.locked = true;
  const bool compressed = gl::Info(t->GetFormat()).compressed;
  // One row, or for compressed formats one row of 4-texel-high blocks. At width 32, BGRA8 gives
  // 128 bytes and BC1 gives 8 blocks of 8 bytes, 64.
  out->Pitch = INT(gl::SurfaceBytes(t->GetFormat(), w, compressed ? 4 : 1, 1));
  out->pBits = l.bytes.data();
  return S_OK;
}

// Uploads the staging memory and ends the lock. The lock is over even if the upload fails, so the
// caller would have to lock and write again.
HRESULT UnlockLevel(gl::Texture* t, UINT face, UINT level, LockedLevel& l) {
  if (!l.locked) return D3DERR_INVALIDCALL;
  l.locked = false;
  const bool ok = t->Upload(face, level, l.bytes.data(), l.bytes.size());
  l.bytes.clear();
  // clear() alone keeps the capacity, which would leave a CPU copy's worth of memory attached to
  // each level once locked.
  l.bytes.shrink_to_fit();
  return ok ? S_OK : E_FAIL;
}

// A 2D texture in any pool, with one staging slot per mip level so that different levels may be
// locked at once. It owns the GL texture jointly with the surfaces handed out by GetSurfaceLevel.
class TextureImpl final : public Com<IDirect3DTexture9>, public TextureBacking {
 public:
  TextureImpl(DeviceImpl* device, std::shared_ptr<gl::Texture> t, D3DFORMAT format, DWORD usage, D3DPOOL pool)
      : device_(device), texture_(std::move(t)), format_(format), usage_(usage), pool_(pool),
        levels_(texture_->Mips()) {
    // Counted from construction to destruction; managed textures leave counter_ null and do not
    // hold up a Reset.
    if (pool_ == D3DPOOL_DEFAULT) {
      counter_ = device->Counter();
      ++counter_->live;
    }
  }
  ~TextureImpl() override {
    // Done in the destructor body because texture_ still exists there; it is released when the
    // members are destroyed. The GL device may already be gone, hence the check.
    if (device_ && gl::Device::Get()) gl::Device::Get()->Forget(texture_.get());
    if (counter_) --counter_->live;
  }
  HRESULT QueryInterface(REFIID riid, void** object) override { return Query(this, riid, object); }
  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return S_OK;
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return levels_.size(); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
    *desc = Desc(level);
    return S_OK;
  }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Only level 0 of a target is drawn into.
    if (level != 0 || !(usage_ & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    *surface = new SurfaceImpl(device_, texture_, Desc(0), this, false);
    return S_OK;
  }
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override {
    // The default pool is turned away here, which is why the file loaders insist on another pool.
    if (pool_ == D3DPOOL_DEFAULT || level >= levels_.size()) return D3DERR_INVALIDCALL;
    return LockLevel(texture_.get(), level, levels_[level], locked, rect);
  }
  HRESULT UnlockRect(UINT level) override {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return UnlockLevel(texture_.get(), 0, level, levels_[level]);
  }
  // Drawing into level 0 writes this same GL texture, so nothing has to be copied first, unlike
  // for a cube.
  gl::Texture* ForSampling() override { return texture_.get(); }

 private:
  D3DSURFACE_DESC Desc(UINT level) const {
    return {format_, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0,
            std::max(1u, texture_->Width() >> level), std::max(1u, texture_->Height() >> level)};
  }
  // A plain pointer without a reference; GetDevice adds one for its caller.
  DeviceImpl* device_;
  std::shared_ptr<gl::Texture> texture_;
  D3DFORMAT format_;
  DWORD usage_;
  D3DPOOL pool_;
  std::vector<LockedLevel> levels_;
  // Set for default-pool textures. Shared ownership keeps the count valid for the destructor even
  // if the device object has gone.
  std::shared_ptr<PoolCounter> counter_;
};

// A cube texture. When it is a render target, drawing goes to six separate 2D textures and
// ForSampling brings the cube up to date from them.
class CubeTextureImpl final : public Com<IDirect3DCubeTexture9>, public TextureBacking {
 public:
  CubeTextureImpl(DeviceImpl* device, std::shared_ptr<gl::Texture> t, D3DFORMAT format, DWORD usage, D3DPOOL pool)
      : device_(device), texture_(std::move(t)), format_(format), usage_(usage), pool_(pool),
        levels_(size_t(texture_->Mips()) * 6) {
    if (pool_ == D3DPOOL_DEFAULT) {
      counter_ = device->Counter();
      ++counter_->live;
    }
    // Faces are drawn into through 2D textures and copied in before sampling.
    if (usage_ & D3DUSAGE_RENDERTARGET)
      for (auto& face : faces_)
        face = std::make_shared<gl::Texture>(gl::TextureKind::Texture2D, texture_->GetFormat(), texture_->Width(),
                                             texture_->Height(), 1, 1);
  }
  ~CubeTextureImpl() override {
    if (gl::Device* g = gl::Device::Get()) g->Forget(texture_.get());
    if (counter_) --counter_->live;
  }
  HRESULT QueryInterface(REFIID riid, void** object) override { return Query(this, riid, object); }
  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return S_OK;
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD GetLevelCount() override { return texture_->Mips(); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    if (!desc || level >= texture_->Mips()) return D3DERR_INVALIDCALL;
    const UINT edge = std::max(1u, texture_->Width() >> level);
    *desc = {format_, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0, edge, edge};
    return S_OK;
  }
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The face textures exist for render-target cubes alone, and they have one level, so any other
    // request fails.
    if (face >= 6 || level != 0 || !faces_[face]) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    GetLevelDesc(0, &desc);
    *surface = new SurfaceImpl(device_, faces_[face], desc, this, false);
    return S_OK;
  }
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override {
    if (pool_ == D3DPOOL_DEFAULT || face >= 6 || level >= texture_->Mips()) return D3DERR_INVALIDCALL;
    // LockLevel needs no face, since the six faces of a level have the same size; the slot index
    // and UnlockRect tell them apart.
    return LockLevel(texture_.get(), level, levels_[face * texture_->Mips() + level], locked, rect);
  }
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
    if (face >= 6 || level >= texture_->Mips()) return D3DERR_INVALIDCALL;
    return UnlockLevel(texture_.get(), face, level, levels_[face * texture_->Mips() + level]);
  }
  // Must be called before the cube is sampled, or the cube texture lacks what was last drawn into
  // its faces. Every call copies the six faces again, whether or not they changed.
  gl::Texture* ForSampling() override {
    if (faces_[0]) {
      const GLsizei edge = GLsizei(texture_->Width());
      // The face is addressed as the z offset of the cube map. Level 0 is the one copied; smaller
      // mips are left as they were.
      for (GLint f = 0; f < 6; ++f)
        glCopyImageSubData(faces_[f]->Name(), GL_TEXTURE_2D, 0, 0, 0, 0, texture_->Name(), GL_TEXTURE_CUBE_MAP, 0, 0,
                           0, f, edge, edge, 1);
    }
    return texture_.get();
  }
  gl::Texture* Gl() const { return texture_.get(); }
  D3DFORMAT Format() const { return format_; }

 private:
  DeviceImpl* device_;
  std::shared_ptr<gl::Texture> texture_;
  std::shared_ptr<gl::Texture> faces_[6];
  D3DFORMAT format_;
  DWORD usage_;
  D3DPOOL pool_;
  std::vector<LockedLevel> levels_;
  std::shared_ptr<PoolCounter> counter_;
};

// Vertex and index buffers share this class; `Desc` supplies the size, pool and resource type. A
// complete CPU copy backs the GL buffer, so locks can be read as well as written.
template <class Interface, class Desc>
class BufferImpl final : public Com<Interface> {
 public:
  BufferImpl(DeviceImpl* device, const Desc& desc) : device_(device), desc_(desc), bytes_(desc.Size, 0) {
    if (desc_.Pool == D3DPOOL_DEFAULT) {
      counter_ = device->Counter();
      ++counter_->live;
    }
    // Created from bytes_, which is already sized and zeroed, so a buffer that was never locked
    // holds zeros.
    gl_ = std::make_unique<gl::Buffer>(desc_.Size, bytes_.data(), false);
  }
  ~BufferImpl() override {
    if (counter_) --counter_->live;
  }
  HRESULT QueryInterface(REFIID riid, void** object) override { return Query(this, riid, object); }
  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return S_OK;
  }
  D3DRESOURCETYPE GetType() override { return desc_.Type; }
  // Hands out a pointer into the CPU copy, valid for use until Unlock. One lock at a time; the
  // flags are ignored, so a discarding lock also sees the old contents.
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD) override {
    if (!data || locked_ || offset > desc_.Size) return D3DERR_INVALIDCALL;
    if (size == 0) size = desc_.Size - offset;
    // Compared by subtraction because offset + size could wrap. With Size 100 and offset 60, a
    // size of 40 passes and 41 fails; offset <= Size was checked above, so the subtraction cannot
    // wrap either.
    if (size > desc_.Size - offset) return D3DERR_INVALIDCALL;
    locked_ = true;
    *data = bytes_.data() + offset;
    return S_OK;
  }
  HRESULT Unlock() override {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    // Uploads the complete buffer whatever range was locked, so a small lock on a large buffer
    // costs a full upload.
    glNamedBufferSubData(gl_->Name(), 0, GLsizeiptr(bytes_.size()), bytes_.data());
    return S_OK;
  }
  HRESULT GetDesc(Desc* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return S_OK;
  }
  gl::Buffer* Gl() const { return gl_.get(); }
  const Desc& Description() const { return desc_; }

 private:
  DeviceImpl* device_;
  Desc desc_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<gl::Buffer> gl_;
  bool locked_ = false;
  std::shared_ptr<PoolCounter> counter_;
};
using VertexBufferImpl = BufferImpl<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using IndexBufferImpl = BufferImpl<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// Holds a checked element list. CreateVertexDeclaration guarantees that it ends with the end
// marker and that the other entries are on stream 0 with a known usage and type.
class DeclarationImpl final : public Com<IDirect3DVertexDeclaration9> {
 public:
  explicit DeclarationImpl(std::vector<D3DVERTEXELEMENT9> e) : elements(std::move(e)) {}
  HRESULT QueryInterface(REFIID riid, void** object) override { return Query(this, riid, object); }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) override {
    if (!count) return D3DERR_INVALIDCALL;
    // Call once with `out` null to learn the count, then with room for that many elements; the
    // size of the array is not passed in.
    if (out) std::copy(elements.begin(), elements.end(), out);
    *count = UINT(elements.size());
    return S_OK;
  }
  std::vector<D3DVERTEXELEMENT9> elements;  // D3DDECL_END included
};

// Names are compared with the semantics of the effect program's inputs in PrepareDraw. That
// comparison does no null check: CreateVertexDeclaration has already refused usages without a
// name.
const char* SemanticOf(uint8_t usage) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION: return "POSITION";
    case D3DDECLUSAGE_BLENDWEIGHT: return "BONE_WEIGHT";
    case D3DDECLUSAGE_BLENDINDICES: return "BONE_INDEX";
    case D3DDECLUSAGE_NORMAL: return "NORMAL";
    case D3DDECLUSAGE_TEXCOORD: return "TEXCOORD";
    case D3DDECLUSAGE_TANGENT: return "TANGENT";
    case D3DDECLUSAGE_BINORMAL: return "BINORMAL";
    case D3DDECLUSAGE_COLOR: return "COLOR";
    default: return nullptr;
  }
}

// D3DCOLOR is read as normalised B, G, R, A bytes.
bool AttribFormat(uint8_t type, GLint& components, GLenum& glType, bool& normalized) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: components = 1; glType = GL_FLOAT; normalized = false; return true;
    case D3DDECLTYPE_FLOAT2: components = 2; glType = GL_FLOAT; normalized = false; return true;
    case D3DDECLTYPE_FLOAT3: components = 3; glType = GL_FLOAT; normalized = false; return true;
    case D3DDECLTYPE_FLOAT4: components = 4; glType = GL_FLOAT; normalized = false; return true;
    // GL takes GL_BGRA in place of a component count, and then requires normalised unsigned bytes
    // here.
    case D3DDECLTYPE_D3DCOLOR: components = GL_BGRA; glType = GL_UNSIGNED_BYTE; normalized = true; return true;
    case D3DDECLTYPE_UBYTE4: components = 4; glType = GL_UNSIGNED_BYTE; normalized = false; return true;
    default: return false;
  }
}

// The elements a flexible vertex format stands for, in its fixed order.
std::vector<D3DVERTEXELEMENT9> ElementsOfFvf(DWORD fvf) {
  std::vector<D3DVERTEXELEMENT9> out;
  uint16_t offset = 0;
  if (fvf & D3DFVF_XYZ) {
    out.push_back({0, offset, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0});
    offset += 12;
  }
  if (fvf & D3DFVF_NORMAL) {
    out.push_back({0, offset, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0});
    offset += 12;
  }
  if (fvf & D3DFVF_DIFFUSE) out.push_back({0, offset, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0});
  return out;
}

// The factory. It keeps no list of the devices it makes and adds no reference to itself on their
// behalf.
class Direct3D9Impl final : public Com<IDirect3D9> {
 public:
  Direct3D9Impl() = default;
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == kIidDirect3D9) {
      AddRef();
      *object = static_cast<IDirect3D9*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != D3DADAPTER_DEFAULT || !parameters || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF))
      return D3DERR_INVALIDCALL;
    if (!focus && !parameters->hDeviceWindow) return D3DERR_INVALIDCALL;
    if (parameters->BackBufferWidth == 0 || parameters->BackBufferHeight == 0 ||
        GlFormat(parameters->BackBufferFormat) == gl::Format::Unknown)
      return D3DERR_INVALIDCALL;
    // The GL device is made only now: the windows' shared context exists once a window does.
    gl::Device* g = gl::Device::Get();
    // An existing GL device is reused, so a second CreateDevice shares it with the first. The
    // error text is dropped; the caller sees D3DERR_NOTAVAILABLE.
    if (!g) {
      std::string error;
      g = gl::Device::Create(error);
    }
    if (!g || !g->MakeCurrent()) return D3DERR_NOTAVAILABLE;
    D3DPRESENT_PARAMETERS p = *parameters;
    // From here on the stored parameters have a window, which Present falls back to when it is
    // given none.
    if (!p.hDeviceWindow) p.hDeviceWindow = focus;
    *device = new DeviceImpl(g, p);
    return S_OK;
  }
};

// The transforms a new or reset device starts with.
const D3DMATRIX kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace

// Crosses from the Direct3D interface to the second base class of the texture implementations.
// Gives null for a null texture or for one that is not backed this way.
TextureBacking* BackingOf(IDirect3DBaseTexture9* texture) { return dynamic_cast<TextureBacking*>(texture); }

// Used for the back buffer, depth surfaces, texture levels and cube faces. `counted` is true for
// depth surfaces, which are default-pool objects of their own; a texture's surface is not counted
// again beside its texture, and the back buffer is checked separately by Reset.
SurfaceImpl::SurfaceImpl(DeviceImpl* d, std::shared_ptr<gl::Texture> texture, const D3DSURFACE_DESC& desc_,
                         IUnknown* container, bool counted)
    : device(d), desc(desc_), texture_(std::move(texture)), container_(container) {
  if (counted) {
    counter_ = d->Counter();
    ++counter_->live;
  }
}
SurfaceImpl::~SurfaceImpl() {
  // A surface from a texture leaves this to its container. A standalone one does it when it is the
  // last owner, before the GL texture goes.
  if (!container_ && texture_.use_count() == 1)
    if (gl::Device* g = gl::Device::Get()) g->Forget(texture_.get());
  if (counter_) --counter_->live;
}
HRESULT SurfaceImpl::QueryInterface(REFIID riid, void** object) { return Query(this, riid, object); }
HRESULT SurfaceImpl::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  device->AddRef();
  *out = device;
  return S_OK;
}
HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = desc;
  return S_OK;
}

// Expects the GL context to be current, as CreateDevice makes sure. The framebuffer made here
// serves as the read side of the copy in Present and lives as long as the device.
DeviceImpl::DeviceImpl(gl::Device* g, const D3DPRESENT_PARAMETERS& parameters)
    : gl_(g), params_(parameters), counter_(std::make_shared<PoolCounter>()) {
  world_ = view_ = projection_ = kIdentity;
  glCreateFramebuffers(1, &presentFbo_);
  MakeBackBuffer();
}

DeviceImpl::~DeviceImpl() {
  for (auto& t : targets_) t.Reset(nullptr);
  depth_.Reset(nullptr);
  backBuffer_.Reset(nullptr);
  // The GL device is shared and outlives this object, so it must not be left with these targets
  // bound.
  gl_->SetRenderTargets({}, nullptr);
  if (presentFbo_) glDeleteFramebuffers(1, &presentFbo_);
}

// Run by the constructor and by Reset. Replaces the back buffer, makes it target 0, clears the
// other targets and the depth surface, and sets the viewport to the full size. A caller that wants
// depth must set a depth surface afterwards.
bool DeviceImpl::MakeBackBuffer() {
  auto color = std::make_shared<gl::Texture>(gl::TextureKind::Texture2D, GlFormat(params_.BackBufferFormat),
                                             params_.BackBufferWidth, params_.BackBufferHeight, 1, 1);
  const D3DSURFACE_DESC desc{params_.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                             D3DMULTISAMPLE_NONE, 0, params_.BackBufferWidth, params_.BackBufferHeight};
  // The device's own reference; it does not block a reset.
  backBuffer_.Reset(nullptr);
  SurfaceImpl* surface = new SurfaceImpl(this, std::move(color), desc, nullptr, false);
  backBuffer_.Reset(surface);
  // Drops the reference that came with `new`; backBuffer_ holds its own. Reset relies on this, as
  // it expects exactly one reference once the targets are unbound.
  surface->Release();
  targets_[0] = backBuffer_;
  for (int i = 1; i < 4; ++i) targets_[i].Reset(nullptr);
  depth_.Reset(nullptr);
  viewport_ = {0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
  return true;
}

HRESULT DeviceImpl::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == kIidDevice9) {
    AddRef();
    *object = static_cast<IDirect3DDevice9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Reports the state set by LoseDevice; a successful Reset brings it back to S_OK.
HRESULT DeviceImpl::TestCooperativeLevel() {
  if (!lost) return S_OK;
  return resettable ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
}

// Works in three steps: drop the device's own bindings, check that nothing else is alive in the
// default pool, then rebuild the back buffer and default states. Bad parameters or a device that
// is not ready return before anything is touched.
HRESULT DeviceImpl::Reset(D3DPRESENT_PARAMETERS* parameters) {
  if (!parameters || parameters->BackBufferWidth == 0 || parameters->BackBufferHeight == 0 ||
      GlFormat(parameters->BackBufferFormat) == gl::Format::Unknown)
    return D3DERR_INVALIDCALL;
  if (lost && !resettable) return D3DERR_DEVICELOST;
  // Bindings of the device itself do not count; anything else held in the default
  // pool, the back buffer included, makes the reset fail.
  for (auto& t : targets_) t.Reset(nullptr);
  depth_.Reset(nullptr);
  // These releases come before the count is read: a default-pool buffer kept alive by its binding
  // alone is destroyed here and so does not block the reset.
  stream_.Reset(nullptr);
  indices_.Reset(nullptr);
  decl_.Reset(nullptr);
  gl_->SetRenderTargets({}, nullptr);
  // With the targets unbound, one reference is backBuffer_ itself. A caller still holding the
  // result of GetBackBuffer makes it two, and the reset is refused.
  if (counter_->live != 0 || (backBuffer_ && backBuffer_->Refs() != 1)) {
    // After a refusal the back buffer is the target again, but the other targets, depth surface,
    // buffers and vertex format stay unbound and must be set anew.
    targets_[0] = backBuffer_;
    return D3DERR_INVALIDCALL;
  }
  D3DPRESENT_PARAMETERS p = *parameters;
  if (!p.hDeviceWindow) p.hDeviceWindow = params_.hDeviceWindow;
  params_ = p;
  MakeBackBuffer();
  // Render states and transforms go back to their defaults, so the caller has to set its own again
  // after a reset.
  zEnable_ = 1;
  fillMode_ = D3DFILL_SOLID;
  lighting_ = 1;
  fvf_ = 0;
  world_ = view_ = projection_ = kIdentity;
  lost = false;
  return S_OK;
}

// Copies the back buffer into the window, scaled if the sizes differ, and then makes the normal
// context and targets current again. Refused inside a scene.
HRESULT DeviceImpl::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA*) {
  if (lost) return D3DERR_DEVICELOST;
  if (inScene_) return D3DERR_INVALIDCALL;
  gl::ContextProvider* provider = gl::GetContextProvider();
  if (!window) window = params_.hDeviceWindow;
  int width = 0, height = 0;
  if (!provider || !provider->BindWindow(window, width, height)) {
    // The context is restored on this path too, since the attempt to bind the window may have come
    // part way.
    if (provider) provider->MakeCurrent();
    return S_PRESENT_OCCLUDED;
  }
  const RECT all{0, 0, INT(params_.BackBufferWidth), INT(params_.BackBufferHeight)};
  RECT s = source ? *source : all;
  // The left edge is clamped first and then serves as the lower bound for the right, so std::clamp
  // gets a valid range and the rectangle cannot turn inside out. In an 800-wide buffer, 700 to 900
  // becomes 700 to 800.
  s.left = std::clamp(s.left, 0, all.right);
  s.right = std::clamp(s.right, s.left, all.right);
  s.top = std::clamp(s.top, 0, all.bottom);
  s.bottom = std::clamp(s.bottom, s.top, all.bottom);
  const RECT d = dest ? *dest : RECT{0, 0, width, height};
  // Our rows run top-down, the window's bottom-up.
  glNamedFramebufferTexture(presentFbo_, GL_COLOR_ATTACHMENT0, backBuffer_->Target()->Name(), 0);
  glNamedFramebufferReadBuffer(presentFbo_, GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The destination is given with its y edges swapped to flip the picture: in a 600-high window,
  // top 0 and bottom 600 become 600 and 0, so source row 0 lands at the window's top edge.
  glBlitNamedFramebuffer(presentFbo_, 0, s.left, s.top, s.right, s.bottom, d.left, height - d.top, d.right,
                         height - d.bottom, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // Detached again so that the framebuffer does not hold on to a back buffer texture that Reset is
  // to replace.
  glNamedFramebufferTexture(presentFbo_, GL_COLOR_ATTACHMENT0, 0, 0);
  provider->SwapWindow(window);
  provider->MakeCurrent();
  // The copy bound the window's framebuffer for drawing; this puts the device's own targets and
  // viewport back.
  BindTargets();
  return S_OK;
}

HRESULT DeviceImpl::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !backBuffer_) return D3DERR_INVALIDCALL;
  // This extra reference is what Reset notices if the caller forgets to release the surface.
  backBuffer_->AddRef();
  *surface = backBuffer_.Get();
  return S_OK;
}

HRESULT DeviceImpl::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, HANDLE*) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const gl::Format f = GlFormat(format);
  // Depth formats are refused here; CreateDepthStencilSurface makes those.
  if (width == 0 || height == 0 || f == gl::Format::Unknown || gl::Info(f).depth) return D3DERR_INVALIDCALL;
  // Render targets must be default-pool, so that Reset counts them, and uncompressed, since GL
  // cannot draw into block-compressed textures.
  if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && gl::Info(f).compressed) return D3DERR_INVALIDCALL;
  const UINT full = MipCount(width, height);
  // For 256 by 256 the full chain is 9: a request for 0 or 20 gives 9, and a request for 4 gives
  // 4.
  const UINT mips = levels == 0 ? full : std::min(levels, full);
  auto t = std::make_shared<gl::Texture>(gl::TextureKind::Texture2D, f, width, height, 1, mips);
  *texture = new TextureImpl(this, std::move(t), format, usage, pool);
  return S_OK;
}

HRESULT DeviceImpl::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture, HANDLE*) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const gl::Format f = GlFormat(format);
  if (edge == 0 || f == gl::Format::Unknown || gl::Info(f).depth) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || gl::Info(f).compressed))
    return D3DERR_INVALIDCALL;
  const UINT full = MipCount(edge, edge);
  const UINT mips = levels == 0 ? full : std::min(levels, full);
  auto t = std::make_shared<gl::Texture>(gl::TextureKind::Cube, f, edge, edge, 1, mips);
  *texture = new CubeTextureImpl(this, std::move(t), format, usage, pool);
  return S_OK;
}

HRESULT DeviceImpl::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, HANDLE*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0) return D3DERR_INVALIDCALL;
  *buffer = new VertexBufferImpl(this, {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf});
  return S_OK;
}

HRESULT DeviceImpl::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, HANDLE*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // The format fixes the index size, 2 or 4 bytes, that DrawIndexedPrimitive later reads from the
  // description.
  if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
  *buffer = new IndexBufferImpl(this, {format, D3DRTYPE_INDEXBUFFER, usage, pool, length});
  return S_OK;
}

HRESULT DeviceImpl::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                              DWORD, BOOL, IDirect3DSurface9** surface, HANDLE*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (width == 0 || height == 0 || format != D3DFMT_D24S8 || samples != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  auto t = std::make_shared<gl::Texture>(gl::TextureKind::Texture2D, gl::Format::D24S8, width, height, 1, 1);
  const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, samples, 0, width,
                             height};
  *surface = new SurfaceImpl(this, std::move(t), desc, nullptr, true);
  return S_OK;
}

HRESULT DeviceImpl::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  if (index >= 4 || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
  // Gives null for a null surface as well as for a foreign one; the next line tells the two apart
  // through `surface`.
  auto* s = dynamic_cast<SurfaceImpl*>(surface);
  if (surface && (!s || !(s->desc.Usage & D3DUSAGE_RENDERTARGET))) return D3DERR_INVALIDCALL;
  targets_[index].Reset(s);
  // Setting the first target resets the viewport to the whole of it.
  if (index == 0) viewport_ = {0, 0, s->desc.Width, s->desc.Height, 0.0f, 1.0f};
  // Bound at once, as on the device: an effect pass begun before the next draw must
  // see which textures are targets now, not which were at the last draw.
  BindTargets();
  return S_OK;
}

HRESULT DeviceImpl::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  auto* s = dynamic_cast<SurfaceImpl*>(surface);
  if (surface && (!s || !(s->desc.Usage & D3DUSAGE_DEPTHSTENCIL))) return D3DERR_INVALIDCALL;
  // Null is accepted and unbinds depth, after which Clear refuses the depth and stencil flags.
  depth_.Reset(s);
  BindTargets();
  return S_OK;
}

HRESULT DeviceImpl::BeginScene() {
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return S_OK;
}

HRESULT DeviceImpl::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return S_OK;
}

// Passes the recorded targets and viewport on to the GL device. SetViewport merely stores its
// values, so this call is what makes them take effect.
void DeviceImpl::BindTargets() {
  std::vector<gl::Texture*> colors;
  // Gaps are kept as null so that each target stays in its slot, and the trailing nulls are
  // trimmed below: A, null, C, null becomes A, null, C.
  for (auto& t : targets_) colors.push_back(t ? t->Target() : nullptr);
  while (!colors.empty() && !colors.back()) colors.pop_back();
  gl_->SetRenderTargets(colors, depth_ ? depth_->Target() : nullptr);
  gl_->SetViewport(float(viewport_.X), float(viewport_.Y), float(viewport_.Width), float(viewport_.Height),
                   viewport_.MinZ, viewport_.MaxZ);
}

// Clears by scissor instead of filling entire surfaces. Checks come first, so a refused call
// changes no GL state.
HRESULT DeviceImpl::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if ((count && !rects) || (!count && rects) || count > 1) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth_) return D3DERR_INVALIDCALL;
  BindTargets();
  // Only the viewport (or the given rectangle inside it) is cleared.
  RECT box{INT(viewport_.X), INT(viewport_.Y), INT(viewport_.X + viewport_.Width), INT(viewport_.Y + viewport_.Height)};
  if (count) {
    // Intersects with the viewport: with a 100-wide viewport at 0, a rectangle from 50 to 200
    // clears 50 to 100. An empty result is a success with nothing to do.
    box.left = std::max(box.left, rects->left);
    box.top = std::max(box.top, rects->top);
    box.right = std::min(box.right, rects->right);
    box.bottom = std::min(box.bottom, rects->bottom);
    if (box.right <= box.left || box.bottom <= box.top) return S_OK;
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(box.left, box.top, box.right - box.left, box.bottom - box.top);
  if (flags & D3DCLEAR_TARGET) {
    // The colour is packed as 0xAARRGGBB: 0x80FF0000 gives red 1, green and blue 0, and alpha 128
    // / 255, about 0.5.
    const float rgba[4] = {float((color >> 16) & 0xff) / 255.0f, float((color >> 8) & 0xff) / 255.0f,
                           float(color & 0xff) / 255.0f, float((color >> 24) & 0xff) / 255.0f};
    for (auto& t : targets_)
      if (t) gl_->ClearColor(t->Target(), rgba);
  }
  if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
    gl_->ClearDepth(depth_->Target(), (flags & D3DCLEAR_ZBUFFER) != 0, z, (flags & D3DCLEAR_STENCIL) != 0,
                    uint8_t(stencil));
  // Left enabled, the scissor would also clip later draws and the copy in Present.
  glDisable(GL_SCISSOR_TEST);
  return S_OK;
}

// The matrices are used by the built-in program alone and are uploaded at each such draw; an
// effect gets its own through its parameters.
HRESULT DeviceImpl::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  switch (state) {
    case D3DTS_WORLD: world_ = *matrix; return S_OK;
    case D3DTS_VIEW: view_ = *matrix; return S_OK;
    case D3DTS_PROJECTION: projection_ = *matrix; return S_OK;
    default: return D3DERR_INVALIDCALL;
  }
}

// The viewport must be non-empty and lie inside target 0. It is stored here and reaches GL at the
// next BindTargets, from a draw, a clear or a change of target.
HRESULT DeviceImpl::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport || !targets_[0]) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& d = targets_[0]->desc;
  if (viewport->Width == 0 || viewport->Height == 0 || viewport->X + viewport->Width > d.Width ||
      viewport->Y + viewport->Height > d.Height || viewport->MinZ < 0 || viewport->MaxZ > 1 ||
      viewport->MinZ > viewport->MaxZ)
    return D3DERR_INVALIDCALL;
  viewport_ = *viewport;
  return S_OK;
}

HRESULT DeviceImpl::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  switch (state) {
    case D3DRS_ZENABLE: zEnable_ = value; return S_OK;
    case D3DRS_FILLMODE:
      // Checked when set, so later code can compare fillMode_ without handling unknown values.
      if (value < D3DFILL_POINT || value > D3DFILL_SOLID) return D3DERR_INVALIDCALL;
      fillMode_ = value;
      return S_OK;
    case D3DRS_LIGHTING: lighting_ = value; return S_OK;
    default: return D3DERR_INVALIDCALL;
  }
}

// Copies and checks the caller's array up to its end marker. Because every element is checked
// here, draws can use the list without repeating the tests.
HRESULT DeviceImpl::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) {
  if (!decl) return D3DERR_INVALIDCALL;
  *decl = nullptr;
  if (!elements) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> list;
  for (size_t i = 0;; ++i) {
    // Bounds the scan if the end marker is missing: it must be among the first 64 entries, which
    // leaves 63 real elements.
    if (i >= 64) return D3DERR_INVALIDCALL;
    // Stored before the end test, so the marker becomes part of the list, as GetDeclaration
    // promises and PrepareDraw expects.
    list.push_back(elements[i]);
    if (elements[i].Stream == 0xFF) break;
    GLint c;
    GLenum t;
    bool n;
    if (elements[i].Stream != 0 || !SemanticOf(elements[i].Usage) || !AttribFormat(elements[i].Type, c, t, n))
      return D3DERR_INVALIDCALL;
  }
  *decl = new DeclarationImpl(std::move(list));
  return S_OK;
}

HRESULT DeviceImpl::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  if (decl && !dynamic_cast<DeclarationImpl*>(decl)) return D3DERR_INVALIDCALL;
  decl_.Reset(decl);
  // Declaration and fixed format exclude each other. Passing a null declaration therefore leaves
  // neither, and draws fail until one is set.
  fvf_ = 0;
  return S_OK;
}

HRESULT DeviceImpl::SetFVF(DWORD fvf) {
  // An unknown bit would shift the offsets of the components after it, so the format is refused as
  // a whole.
  if (fvf & ~DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE)) return D3DERR_INVALIDCALL;
  fvf_ = fvf;
  decl_.Reset(nullptr);
  return S_OK;
}

HRESULT DeviceImpl::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  if (stream != 0 || (buffer && !dynamic_cast<VertexBufferImpl*>(buffer))) return D3DERR_INVALIDCALL;
  stream_.Reset(buffer);
  // Kept in bytes and checked no further here; PrepareDraw refuses a stride of 0.
  streamOffset_ = offset;
  stride_ = stride;
  return S_OK;
}

HRESULT DeviceImpl::SetIndices(IDirect3DIndexBuffer9* buffer) {
  if (buffer && !dynamic_cast<IndexBufferImpl*>(buffer)) return D3DERR_INVALIDCALL;
  indices_.Reset(buffer);
  return S_OK;
}

// Switches draws to an effect's program, or back to the built-in one when `program` is null. Both
// pointers are stored, not copied, so program and inputs must stay alive until the next call, and
// `inputs` may not be null with a program.
void DeviceImpl::SetEffectProgram(gl::Program* program, const std::vector<ProgramInput>* inputs,
                                  const gl::BlendDesc& blend, const gl::DepthDesc& depth, const gl::RasterDesc& raster,
                                  bool hasRaster) {
  effectProgram_ = program;
  effectInputs_ = inputs;
  if (!program) return;
  gl::RasterDesc r = raster;
  // A pass without a rasterizer state keeps the device's fill mode.
  if (!hasRaster) r.wireframe = fillMode_ == D3DFILL_WIREFRAME;
  // Applied once here. PrepareDraw does not repeat it for effects, while the built-in path applies
  // its own states at every draw.
  gl_->ApplyStates(blend, depth, r);
}

// Links the built-in program at first use and keeps it. A failed link leaves fixed_ null, so the
// next draw tries again. Locations 0 and 4 in the vertex shader are the ones PrepareDraw feeds
// with position and colour.
gl::Program* DeviceImpl::FixedProgram() {
  if (fixed_) return fixed_.get();
  const char* vs = R"(#version 450 core
layout(location = 0) in vec3 Position;
layout(location = 4) in vec4 Diffuse;
uniform mat4 World;
uniform mat4 View;
uniform mat4 Proj;
out vec4 vDiffuse;
void main() {
  vDiffuse = Diffuse;
  gl_Position = Proj * (View * (World * vec4(Position, 1.0)));
}
)";
  const char* ps = R"(#version 450 core
in vec4 vDiffuse;
layout(location = 0) out vec4 Target;
void main() { Target = vDiffuse; }
)";
  std::string log;
  fixed_ = gl::Program::Link(vs, "", ps, {}, log);
  return fixed_.get();
}

// Does the shared work of both draw calls: turns the primitive count into a vertex count, resolves
// the vertex layout, selects the program and binds targets and vertex input. Returns false when
// something needed is missing, which the callers report as an invalid call.
bool DeviceImpl::PrepareDraw(D3DPRIMITIVETYPE type, UINT primitives, GLenum& mode, UINT& count) {
  switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS; count = primitives; break;
    case D3DPT_LINELIST: mode = GL_LINES; count = primitives * 2; break;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP; count = primitives + 1; break;
    // Lists use separate vertices, strips and fans share them: 12 triangles take 36 vertices as a
    // list and 14 as a strip or fan.
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES; count = primitives * 3; break;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; count = primitives + 2; break;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; count = primitives + 2; break;
    default: return false;
  }
  auto* vb = dynamic_cast<VertexBufferImpl*>(stream_.Get());
  if (!vb || primitives == 0 || stride_ == 0) return false;
  std::vector<D3DVERTEXELEMENT9> elements;
  if (auto* d = dynamic_cast<DeclarationImpl*>(decl_.Get())) {
    // Drops the end marker, which CreateVertexDeclaration guarantees to be the last element.
    elements.assign(d->elements.begin(), d->elements.end() - 1);
  } else if (fvf_) {
    elements = ElementsOfFvf(fvf_);
  } else {
    return false;
  }
  std::vector<gl::VertexAttrib> attribs;
  auto add = [&](const D3DVERTEXELEMENT9& e, uint32_t location) {
    GLint c;
    GLenum t;
    bool n;
    if (AttribFormat(e.Type, c, t, n)) attribs.push_back({location, c, t, n, false, e.Offset});
  };
  if (effectProgram_) {
    // Matches by semantic and index, so the order of the elements in the vertex does not matter.
    // Elements the program does not ask for are skipped, and an input without a matching element
    // gets no attribute.
    for (const ProgramInput& in : *effectInputs_)
      for (const D3DVERTEXELEMENT9& e : elements)
        if (in.semantic == SemanticOf(e.Usage) && in.index == e.UsageIndex) add(e, in.location);
    gl_->UseProgram(effectProgram_);
  } else {
    gl::Program* p = FixedProgram();
    if (!p) return false;
    // Elements other than the first position and first colour, normals for instance, are left out
    // because the built-in shader has no input for them.
    bool hasColor = false;
    for (const D3DVERTEXELEMENT9& e : elements) {
      if (e.Usage == D3DDECLUSAGE_POSITION && e.UsageIndex == 0) add(e, 0);
      if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0) {
        add(e, 4);
        hasColor = true;
      }
    }
    gl_->UseProgram(p);
    // Unlit vertices without a colour are white.
    if (!hasColor) glVertexAttrib4f(4, 1, 1, 1, 1);
    // Uploaded without transposing: GL reads the rows as columns, which turns the row-vector
    // matrices into the column-vector form that the shader's Proj * (View * (World * v)) needs.
    glProgramUniformMatrix4fv(p->Name(), p->Location("World"), 1, GL_FALSE, &world_.m[0][0]);
    glProgramUniformMatrix4fv(p->Name(), p->Location("View"), 1, GL_FALSE, &view_.m[0][0]);
    glProgramUniformMatrix4fv(p->Name(), p->Location("Proj"), 1, GL_FALSE, &projection_.m[0][0]);
    // Depth writes stay on and equal depth passes, so drawing the same geometry twice keeps the
    // second result.
    gl::DepthDesc depth{zEnable_ != 0, true, GL_LEQUAL};
    gl::RasterDesc raster;
    raster.wireframe = fillMode_ == D3DFILL_WIREFRAME;
    gl_->ApplyStates(gl::BlendDesc{}, depth, raster);
  }
  // Needed even though changes of target bind at once: a viewport set since then takes effect
  // here.
  BindTargets();
  gl_->SetVertexInput(vb->Gl(), stride_, streamOffset_, attribs);
  return true;
}

HRESULT DeviceImpl::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  if (lost) return D3DERR_DEVICELOST;
  if (!inScene_) return D3DERR_INVALIDCALL;
  GLenum mode;
  UINT count;
  if (!PrepareDraw(type, primitiveCount, mode, count)) return D3DERR_INVALIDCALL;
  gl_->Draw(mode, startVertex, count);
  return S_OK;
}

// The vertex range hints go unused. Indices are read from `startIndex` on, and `baseVertex` is
// added to each before the vertex is fetched.
HRESULT DeviceImpl::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex,
                                         UINT primitiveCount) {
  if (lost) return D3DERR_DEVICELOST;
  if (!inScene_) return D3DERR_INVALIDCALL;
  auto* ib = dynamic_cast<IndexBufferImpl*>(indices_.Get());
  GLenum mode;
  UINT count;
  // The index buffer is tested first, so a draw without one fails before PrepareDraw changes any
  // GL state.
  if (!ib || !PrepareDraw(type, primitiveCount, mode, count)) return D3DERR_INVALIDCALL;
  const bool wide = ib->Description().Format == D3DFMT_INDEX32;
  if (uint64_t(startIndex + count) * (wide ? 4 : 2) > ib->Description().Size) return D3DERR_INVALIDCALL;
  gl_->SetIndexBuffer(ib->Gl(), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, 0);
  gl_->DrawIndexed(mode, count, startIndex, baseVertex);
  return S_OK;
}

void LoseDevice(IDirect3DDevice9* device, bool canReset) {
  // A null or foreign device gives null here and the call does nothing.
  if (auto* d = dynamic_cast<DeviceImpl*>(device)) {
    d->lost = true;
    d->resettable = canReset;
  }
}

// Covers default-pool textures, buffers and depth surfaces. The back buffer is not included,
// though a reference held to it also stops a Reset. Zero for a null or foreign device.
UINT LiveDefaultPoolObjects(IDirect3DDevice9* device) {
  auto* d = dynamic_cast<DeviceImpl*>(device);
  return d ? UINT(d->Counter()->live.load()) : 0;
}

}  // namespace d3d9

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new d3d9::Direct3D9Impl();
}
