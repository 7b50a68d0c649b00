/*
 * Provides the D3DX effect calls on top of OpenGL programs. Source text is compiled to bytecode
 * when a compiler object is created, and creating an effect reads such bytecode into desc and then
 * links one program per pass. Parameter setters change only values held on the CPU; BeginPass and
 * CommitChanges carry them to GL through Upload. Two flags enforce the order Begin, BeginPass,
 * EndPass, End. Parameter descriptions, current values and each pass's uniform locations share one
 * index, so their order must stay the same once linking is done.
 */
#include <algorithm>
#include <cstring>

#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/Impl.h"
#include "platform/fx/Effect.h"
#include "platform/gl/EffectStates.h"

namespace d3d9 {
namespace {

struct Pass {
  std::unique_ptr<gl::Program> program;
  std::vector<DeviceImpl::ProgramInput> inputs;
  // A negative entry marks a parameter that Upload skips for this program.
  std::vector<GLint> locations;  // per parameter
  // Per parameter, the values the program holds; the program is this pass's own, so
  // an unchanged value needs no upload.
  std::vector<std::vector<float>> sent;
  gl::BlendDesc blend;
  gl::DepthDesc depth;
  gl::RasterDesc raster;
  bool hasRaster = false;
};

// Current value of one parameter. Float parameters use floats and keep unit at -1; all other types
// use texture and a unit assigned in Link.
struct Value {
  std::vector<float> floats;
  Ref<IDirect3DBaseTexture9> texture;
  int unit = -1;
};

class EffectImpl final : public Com<ID3DXEffect> {
 public:
  explicit EffectImpl(DeviceImpl* device) : device_(device) {}
  ~EffectImpl() override {
    // The device was handed raw pointers to a program and an input list that this effect owns, so
    // an effect destroyed inside a pass has to withdraw them first.
    if (inPass_) device_->SetEffectProgram(nullptr, nullptr, {}, {}, {}, false);
  }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      AddRef();
      *object = static_cast<ID3DXEffect*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  bool Link(std::string& log);

  D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override {
    if (parent || index >= desc.parameters.size()) return nullptr;
    // The handle is the address of the stored name. Changing desc.parameters after loading would
    // invalidate handles the caller already holds.
    return desc.parameters[index].name.c_str();
  }
  HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* out) override {
    const int i = Find(handle);
    if (i < 0 || !out) return D3DERR_INVALIDCALL;
    const fx::Parameter& p = desc.parameters[size_t(i)];
    *out = {};
    out->Name = p.name.c_str();
    out->Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
    out->Rows = p.rows;
    out->Columns = p.columns;
    out->Elements = p.elements;
    if (p.type == fx::ParamType::Float) {
      out->Type = D3DXPT_FLOAT;
      // Four rows decide for a matrix before the columns are looked at; otherwise one column is a
      // scalar and anything wider a vector.
      out->Class = p.rows == 4 ? D3DXPC_MATRIX_ROWS : p.columns == 1 ? D3DXPC_SCALAR : D3DXPC_VECTOR;
      // Four bytes per float, so 16 default floats report 64 bytes.
      out->Bytes = UINT(p.defaults.size() * 4);
    } else {
      // Indexed by the numeric value of fx::ParamType, so the order here has to follow that enum.
      static const D3DXPARAMETER_TYPE kinds[] = {D3DXPT_FLOAT,     D3DXPT_TEXTURE,     D3DXPT_TEXTURE2D,
                                                 D3DXPT_TEXTURE3D, D3DXPT_TEXTURECUBE, D3DXPT_TEXTURE1D};
      out->Type = kinds[size_t(p.type)];
      out->Class = D3DXPC_OBJECT;
      out->Bytes = 4;
    }
    return S_OK;
  }
  D3DXHANDLE GetTechnique(UINT index) override {
    return index < desc.techniques.size() ? desc.techniques[index].name.c_str() : nullptr;
  }
  HRESULT SetTechnique(D3DXHANDLE handle) override {
    // Accepts either a handle from GetTechnique, matched by address, or a name, matched by text. A
    // null handle never enters the loop and is rejected below.
    for (size_t i = 0; handle && i < desc.techniques.size(); ++i)
      if (handle == desc.techniques[i].name.c_str() || desc.techniques[i].name == handle) {
        technique_ = i;
        return S_OK;
      }
    return D3DERR_INVALIDCALL;
  }
  D3DXHANDLE GetCurrentTechnique() override {
    return technique_ < desc.techniques.size() ? desc.techniques[technique_].name.c_str() : nullptr;
  }
  HRESULT Begin(UINT* passes, DWORD) override {
    if (begun_ || technique_ >= desc.techniques.size()) return D3DERR_INVALIDCALL;
    begun_ = true;
    if (passes) *passes = UINT(desc.techniques[technique_].passes.size());
    return S_OK;
  }
  HRESULT BeginPass(UINT index) override {
    if (!begun_ || inPass_ || index >= passes_[technique_].size()) return D3DERR_INVALIDCALL;
    // Checked before any state changes, so after this failure no pass is open and EndPass would be
    // refused.
    if (device_->lost) return D3DERR_DEVICELOST;
    inPass_ = true;
    pass_ = index;
    Pass& p = *passes_[technique_][index];
    device_->SetEffectProgram(p.program.get(), &p.inputs, p.blend, p.depth, p.raster, p.hasRaster);
    Upload(p);
    return S_OK;
  }
  // Values set while a pass is open do not reach the program until this is called, or until a
  // later BeginPass.
  HRESULT CommitChanges() override {
    if (!inPass_) return D3DERR_INVALIDCALL;
    Upload(*passes_[technique_][pass_]);
    return S_OK;
  }
  HRESULT EndPass() override {
    if (!inPass_) return D3DERR_INVALIDCALL;
    inPass_ = false;
    device_->SetEffectProgram(nullptr, nullptr, {}, {}, {}, false);
    return S_OK;
  }
  HRESULT End() override {
    if (!begun_ || inPass_) return D3DERR_INVALIDCALL;
    begun_ = false;
    return S_OK;
  }
  HRESULT SetFloat(D3DXHANDLE handle, float value) override { return SetFloatArray(handle, &value, 1); }
  HRESULT GetFloat(D3DXHANDLE handle, float* value) override { return GetFloatArray(handle, value, 1); }
  // A count below the stored size is allowed and leaves the rest as it was: writing 3 values to a
  // 4-float parameter keeps the fourth. A larger count is refused whole.
  HRESULT SetFloatArray(D3DXHANDLE handle, const float* values, UINT count) override {
    Value* v = FloatValue(handle);
    if (!v || !values || count > v->floats.size()) return D3DERR_INVALIDCALL;
    std::copy(values, values + count, v->floats.begin());
    return S_OK;
  }
  HRESULT GetFloatArray(D3DXHANDLE handle, float* values, UINT count) override {
    Value* v = FloatValue(handle);
    if (!v || !values || count > v->floats.size()) return D3DERR_INVALIDCALL;
    std::copy(v->floats.begin(), v->floats.begin() + count, values);
    return S_OK;
  }
  HRESULT SetMatrix(D3DXHANDLE handle, const D3DMATRIX* matrix) override { return SetMatrixArray(handle, matrix, 1); }
  HRESULT SetMatrixArray(D3DXHANDLE handle, const D3DMATRIX* matrices, UINT count) override {
    const int i = Find(handle);
    if (i < 0 || !matrices || desc.parameters[size_t(i)].rows != 4) return D3DERR_INVALIDCALL;
    Value& v = values_[size_t(i)];
    // Sixteen floats per matrix: with 64 floats stored, a count of 4 fits, while 5 needs 80 and is
    // refused before anything is copied.
    if (size_t(count) * 16 > v.floats.size()) return D3DERR_INVALIDCALL;
    std::memcpy(v.floats.data(), matrices, size_t(count) * 16 * sizeof(float));
    return S_OK;
  }
  HRESULT SetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) override {
    const int i = Find(handle);
    if (i < 0 || desc.parameters[size_t(i)].type == fx::ParamType::Float) return D3DERR_INVALIDCALL;
    // A null texture is accepted and clears the parameter, but a non-null one must have a backing,
    // since Upload binds through it.
    if (texture && !BackingOf(texture)) return D3DERR_INVALIDCALL;
    values_[size_t(i)].texture.Reset(texture);
    return S_OK;
  }

  fx::EffectDesc desc;

 private:
  // Returns the parameter's index, or -1 for a null or unknown handle. Addresses are tried over
  // the whole list before any text, so a handle from GetParameter finds its own parameter without
  // string comparisons.
  int Find(D3DXHANDLE handle) const {
    if (!handle) return -1;
    for (size_t i = 0; i < desc.parameters.size(); ++i)
      if (handle == desc.parameters[i].name.c_str()) return int(i);
    for (size_t i = 0; i < desc.parameters.size(); ++i)
      if (desc.parameters[i].name == handle) return int(i);
    return -1;
  }
  // Null for unknown handles and for parameters that are not floats. The result points into
  // values_, which does not grow after Link.
  Value* FloatValue(D3DXHANDLE handle) {
    const int i = Find(handle);
    if (i < 0 || desc.parameters[size_t(i)].type != fx::ParamType::Float) return nullptr;
    return &values_[size_t(i)];
  }
  void Upload(Pass& p) {
    gl::Device* g = device_->Gl();
    const GLuint name = p.program->Name();
    for (size_t i = 0; i < values_.size(); ++i) {
      const fx::Parameter& param = desc.parameters[i];
      Value& v = values_[i];
      // Texture bindings go through the device rather than into the program, so the sent cache
      // does not cover them and they are bound again on every upload.
      if (param.type != fx::ParamType::Float) {
        TextureBacking* backing = v.texture ? BackingOf(v.texture.Get()) : nullptr;
        g->BindTexture(GLuint(v.unit), backing ? backing->ForSampling() : nullptr);
        continue;
      }
      const GLint location = p.locations[i];
      if (location < 0) continue;
      // Sized on the first upload. The empty entries then differ in length from any stored floats,
      // which forces the first transfer.
      if (p.sent.size() != values_.size()) p.sent.resize(values_.size());
      std::vector<float>& held = p.sent[i];
      // Compares bits, not numbers: 0.0 and -0.0 count as a change, while a NaN with the same bits
      // does not.
      if (held.size() == v.floats.size() &&
          std::memcmp(held.data(), v.floats.data(), v.floats.size() * sizeof(float)) == 0)
        continue;
      held = v.floats;
      // A parameter with 0 elements is still uploaded as one value; 8 elements give a count of 8.
      const GLsizei count = GLsizei(std::max(1u, param.elements));
      const float* data = v.floats.data();
      // GL_FALSE leaves the 16 floats in the order SetMatrix copied them, so each row given by the
      // caller becomes a column in GL.
      if (param.rows == 4) glProgramUniformMatrix4fv(name, location, count, GL_FALSE, data);
      else if (param.columns == 1) glProgramUniform1fv(name, location, count, data);
      else if (param.columns == 2) glProgramUniform2fv(name, location, count, data);
      else if (param.columns == 3) glProgramUniform3fv(name, location, count, data);
      else glProgramUniform4fv(name, location, count, data);
    }
  }

  // Plain pointer with no reference taken here, so the device must outlive the effect.
  DeviceImpl* device_;
  std::vector<Value> values_;
  // Indexed by technique, then pass. Holding each Pass by pointer keeps its address fixed while
  // the lists grow and move.
  std::vector<std::vector<std::unique_ptr<Pass>>> passes_;
  size_t technique_ = 0;
  size_t pass_ = 0;
  bool begun_ = false;
  bool inPass_ = false;
};

// Builds values_ and passes_ from desc, which must already be filled. It appends to both, so it is
// meant to run once per effect. On failure log holds the reason and the effect is left partly
// built, for the caller to release.
bool EffectImpl::Link(std::string& log) {
  int units = 0;
  for (const fx::Parameter& p : desc.parameters) {
    Value v;
    v.floats = p.defaults;
    // Units are numbered across the whole effect, not per pass: texture, float, texture gives 0,
    // -1, 1.
    if (p.type != fx::ParamType::Float) v.unit = units++;
    values_.push_back(std::move(v));
  }
  if (units > 16) {
    log = "too many textures";
    return false;
  }
  for (const fx::Technique& t : desc.techniques) {
    std::vector<std::unique_ptr<Pass>> list;
    for (const fx::Pass& fp : t.passes) {
      if (fp.geometry != fx::kNone) {
        log = "geometry programs are not available here";
        return false;
      }
      auto pass = std::make_unique<Pass>();
      const fx::Program& vs = desc.programs[size_t(fp.vertex)];
      std::vector<std::pair<std::string, uint32_t>> wanted;
      for (const fx::InputElement& e : vs.inputs) wanted.push_back({e.semantic, e.index});
      const std::vector<uint32_t> locations = gl::AssignAttributeLocations(wanted);
      // A shorter or longer result than requested is how a failed assignment shows.
      if (locations.size() != wanted.size()) {
        log = "too many vertex inputs in '" + vs.name + "'";
        return false;
      }
      for (size_t i = 0; i < wanted.size(); ++i) pass->inputs.push_back({wanted[i].first, wanted[i].second, locations[i]});
      // Gives the GLSL generator the same locations that are stored in pass->inputs, so shader and
      // vertex setup agree.
      auto locate = [&](const std::string& semantic, uint32_t index) {
        for (const auto& in : pass->inputs)
          if (in.semantic == semantic && in.index == index) return in.location;
        return 0u;
      };
      const std::string vsText = fx::GenerateGlsl(desc, vs, locate);
      std::string psText;
      // Without a pixel program the text stays empty and is passed to the link step that way.
      if (fp.pixel != fx::kNone) psText = fx::GenerateGlsl(desc, desc.programs[size_t(fp.pixel)], locate);
      pass->program = gl::Program::Link(vsText, "", psText, {}, log);
      if (!pass->program) return false;
      for (size_t i = 0; i < desc.parameters.size(); ++i) {
        const GLint location = pass->program->Location(desc.parameters[i].name);
        pass->locations.push_back(location);
        // A sampler's unit never changes after this, so it is written once here and Upload only
        // has to bind textures.
        if (location >= 0 && values_[i].unit >= 0) glProgramUniform1i(pass->program->Name(), location, values_[i].unit);
      }
      pass->hasRaster = gl::PassStates(desc, fp, &pass->blend, &pass->depth, &pass->raster);
      list.push_back(std::move(pass));
    }
    passes_.push_back(std::move(list));
  }
  return true;
}

class BufferImpl final : public Com<ID3DXBuffer> {
 public:
  explicit BufferImpl(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      AddRef();
      *object = static_cast<ID3DXBuffer*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  void* GetBufferPointer() override { return bytes_.data(); }
  DWORD GetBufferSize() override { return DWORD(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// The terminating zero is part of the buffer and its reported size: "ab" gives 3 bytes. The caller
// owns the returned object.
ID3DXBuffer* TextBuffer(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return new BufferImpl(std::move(bytes));
}

// Holds bytecode that was already compiled at creation. CompileEffect ignores its flags and gives
// out a fresh copy each time, so a buffer does not depend on the compiler staying alive.
class CompilerImpl final : public Com<ID3DXEffectCompiler> {
 public:
  explicit CompilerImpl(std::vector<uint8_t> code) : code_(std::move(code)) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      AddRef();
      *object = static_cast<ID3DXEffectCompiler*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT CompileEffect(DWORD, ID3DXBuffer** effect, ID3DXBuffer** errors) override {
    if (errors) *errors = nullptr;
    if (!effect) return D3DERR_INVALIDCALL;
    *effect = new BufferImpl(code_);
    return S_OK;
  }

 private:
  std::vector<uint8_t> code_;
};

}  // namespace
}  // namespace d3d9

HRESULT D3DXCreateEffectCompiler(LPCSTR source, UINT length, const D3DXMACRO* defines, ID3DXInclude* include,
                                 DWORD, ID3DXEffectCompiler** compiler, ID3DXBuffer** errors) {
  if (errors) *errors = nullptr;
  if (!compiler) return D3DERR_INVALIDCALL;
  *compiler = nullptr;
  // Include handlers are not offered: every effect of ours is one file.
  if (!source || length == 0 || include) return D3DERR_INVALIDCALL;
  std::vector<fx::Macro> macros;
  // The macro list ends at the first null Name; a null Definition becomes empty text.
  for (const D3DXMACRO* m = defines; m && m->Name; ++m) macros.push_back({m->Name, m->Definition ? m->Definition : ""});
  // The length is passed explicitly, so source need not be zero-terminated.
  fx::CompileResult r = fx::Compile(std::string(source, length), macros, nullptr);
  if (!r.ok) {
    if (errors) *errors = d3d9::TextBuffer(r.errors);
    return E_FAIL;
  }
  *compiler = new d3d9::CompilerImpl(std::move(r.bytecode));
  return S_OK;
}

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO*, ID3DXInclude*,
                         DWORD, ID3DXEffectPool*, ID3DXEffect** effect, ID3DXBuffer** errors) {
  if (errors) *errors = nullptr;
  if (!effect) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  // Yields null for a null device or one that is another implementation of the interface; both are
  // refused.
  auto* d = dynamic_cast<d3d9::DeviceImpl*>(device);
  if (!d || !data || length == 0) return D3DERR_INVALIDCALL;
  auto* e = new d3d9::EffectImpl(d);
  std::string error;
  // Link works from the desc that ReadBytecode fills, so it runs only if reading succeeded. Either
  // step leaves its message in error.
  if (!fx::ReadBytecode(static_cast<const uint8_t*>(data), length, e->desc, error) || !e->Link(error)) {
    e->Release();
    if (errors) *errors = d3d9::TextBuffer(error);
    return E_FAIL;
  }
  *effect = e;
  return S_OK;
}
