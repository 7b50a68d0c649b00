/*
 * Builds an effect from bytecode and runs its passes on GL. D3DX11CreateEffectFromMemory reads the
 * description, then EffectImpl::Link creates a variable for each parameter and a GL program for
 * each pass. Setters only change values held in the variables; these reach GL when PassImpl::Apply
 * runs, so a pass must be applied again after a change. Lookups that fail return invalid objects,
 * not null, so calls can be chained and checked at the end with IsValid. Variables, techniques and
 * passes belong to the effect and are not counted, so their pointers die with it.
 */
#include "platform/d3d11/D3DX11Effect.h"

#include <cstring>

#include "platform/d3d11/Impl.h"
#include "platform/fx/Effect.h"
#include "platform/gl/EffectStates.h"

namespace d3d {
namespace {

class EffectImpl;
class VariableImpl;

class TypeImpl final : public ID3DX11EffectType {
 public:
  BOOL IsValid() override { return valid; }
  HRESULT GetDesc(D3DX11_EFFECT_TYPE_DESC* d) override {
    if (!d) return E_INVALIDARG;
    if (!valid) return E_FAIL;
    *d = desc;
    return S_OK;
  }
  // Stays false for the type of an invalid variable, whose desc is never filled in.
  bool valid = false;
  D3DX11_EFFECT_TYPE_DESC desc{};
};

// One typed face of a variable. It holds no value of its own: description, type and As calls go to
// the owner, so a view of one kind can be turned into another.
template <class I>
class View : public I {
 public:
  View(VariableImpl* owner, bool valid) : owner_(owner), valid_(valid) {}
  BOOL IsValid() override;
  ID3DX11EffectType* GetType() override;
  HRESULT GetDesc(D3DX11_EFFECT_VARIABLE_DESC* desc) override;
  ID3DX11EffectScalarVariable* AsScalar() override;
  ID3DX11EffectVectorVariable* AsVector() override;
  ID3DX11EffectMatrixVariable* AsMatrix() override;
  ID3DX11EffectShaderResourceVariable* AsShaderResource() override;

 protected:
  // Not counted: the owner holds its views in unique_ptr members, so it outlives them.
  VariableImpl* owner_;
  bool valid_;
};

class ScalarImpl final : public View<ID3DX11EffectScalarVariable> {
 public:
  using View::View;
  HRESULT SetFloat(float value) override;
  HRESULT GetFloat(float* value) override;
};
class VectorImpl final : public View<ID3DX11EffectVectorVariable> {
 public:
  using View::View;
  HRESULT SetFloatVector(const float* data) override;
  HRESULT GetFloatVector(float* data) override;
};
class MatrixImpl final : public View<ID3DX11EffectMatrixVariable> {
 public:
  using View::View;
  HRESULT SetMatrix(const float* data) override;
  HRESULT SetMatrixArray(const float* data, UINT offset, UINT count) override;
};
class ResourceImpl final : public View<ID3DX11EffectShaderResourceVariable> {
 public:
  using View::View;
  HRESULT SetResource(ID3D11ShaderResourceView* view) override;
};

// One declared parameter: its value lives here and is uploaded when a pass is applied.
class VariableImpl final : public ID3DX11EffectVariable {
 public:
  // All four views are built whatever the type, and at most one is valid, so the As methods never
  // return null. A 1x1 float gives a scalar, 1x3 a vector, four rows a matrix, and a non-float a
  // resource. A null p builds the placeholder, with no valid view.
  explicit VariableImpl(const fx::Parameter* p) : param(p) {
    const bool isFloat = p && p->type == fx::ParamType::Float;
    const bool scalar = isFloat && p->rows == 1 && p->columns == 1;
    const bool vector = isFloat && p->rows == 1 && p->columns > 1;
    const bool matrix = isFloat && p->rows == 4;
    scalar_ = std::make_unique<ScalarImpl>(this, scalar);
    vector_ = std::make_unique<VectorImpl>(this, vector);
    matrix_ = std::make_unique<MatrixImpl>(this, matrix);
    resource_ = std::make_unique<ResourceImpl>(this, p && !isFloat);
    if (!p) return;
    values = p->defaults;
    type_.valid = true;
    D3DX11_EFFECT_TYPE_DESC& d = type_.desc;
    // The name points into the effect's own description and lives as long as that does.
    d.TypeName = p->typeName.c_str();
    d.Elements = p->elements;
    d.Rows = p->rows;
    d.Columns = p->columns;
    if (isFloat) {
      d.Class = scalar ? D3D_SVC_SCALAR : vector ? D3D_SVC_VECTOR : D3D_SVC_MATRIX_COLUMNS;
      d.Type = D3D_SVT_FLOAT;
      // Sixteen bytes per row: a 4-row matrix gives 64, a scalar or vector 16. The sizes below
      // count 4 bytes per default float instead.
      d.Stride = p->rows * 16;
      d.UnpackedSize = UINT(p->defaults.size() * 4);
      d.PackedSize = d.UnpackedSize;
    } else {
      d.Class = D3D_SVC_OBJECT;
      // Indexed by the numeric value of fx::ParamType, so the two orders must match. The float
      // entry only holds its place, since floats take the branch above.
      static const D3D_SHADER_VARIABLE_TYPE kinds[] = {D3D_SVT_FLOAT,     D3D_SVT_TEXTURE,     D3D_SVT_TEXTURE2D,
                                                       D3D_SVT_TEXTURE3D, D3D_SVT_TEXTURECUBE, D3D_SVT_TEXTURE1D};
      d.Type = kinds[size_t(p->type)];
    }
  }
  BOOL IsValid() override { return param != nullptr; }
  ID3DX11EffectType* GetType() override { return &type_; }
  HRESULT GetDesc(D3DX11_EFFECT_VARIABLE_DESC* d) override {
    if (!d) return E_INVALIDARG;
    if (!param) return E_FAIL;
    *d = {};
    d->Name = param->name.c_str();
    d->Semantic = param->semantic.empty() ? nullptr : param->semantic.c_str();
    return S_OK;
  }
  ID3DX11EffectScalarVariable* AsScalar() override { return scalar_.get(); }
  ID3DX11EffectVectorVariable* AsVector() override { return vector_.get(); }
  ID3DX11EffectMatrixVariable* AsMatrix() override { return matrix_.get(); }
  ID3DX11EffectShaderResourceVariable* AsShaderResource() override { return resource_.get(); }

  const fx::Parameter* param;
  // Starts as a copy of the defaults and is never resized afterwards. The setters write in place,
  // so the defaults must already have room for every array element.
  std::vector<float> values;
  Ref<ID3D11ShaderResourceView> view;
  // Texture unit that Link gives to a non-float parameter; -1 marks one with no unit.
  int unit = -1;

 private:
  TypeImpl type_;
  std::unique_ptr<ScalarImpl> scalar_;
  std::unique_ptr<VectorImpl> vector_;
  std::unique_ptr<MatrixImpl> matrix_;
  std::unique_ptr<ResourceImpl> resource_;
};

template <class I>
BOOL View<I>::IsValid() { return valid_ && owner_->IsValid(); }
template <class I>
ID3DX11EffectType* View<I>::GetType() { return owner_->GetType(); }
template <class I>
HRESULT View<I>::GetDesc(D3DX11_EFFECT_VARIABLE_DESC* desc) { return owner_->GetDesc(desc); }
template <class I>
ID3DX11EffectScalarVariable* View<I>::AsScalar() { return owner_->AsScalar(); }
template <class I>
ID3DX11EffectVectorVariable* View<I>::AsVector() { return owner_->AsVector(); }
template <class I>
ID3DX11EffectMatrixVariable* View<I>::AsMatrix() { return owner_->AsMatrix(); }
template <class I>
ID3DX11EffectShaderResourceVariable* View<I>::AsShaderResource() { return owner_->AsShaderResource(); }

HRESULT ScalarImpl::SetFloat(float value) {
  if (!IsValid()) return E_FAIL;
  owner_->values[0] = value;
  return S_OK;
}
HRESULT ScalarImpl::GetFloat(float* value) {
  if (!IsValid()) return E_FAIL;
  if (!value) return E_INVALIDARG;
  *value = owner_->values[0];
  return S_OK;
}
HRESULT VectorImpl::SetFloatVector(const float* data) {
  if (!IsValid()) return E_FAIL;
  if (!data) return E_INVALIDARG;
  // Copies exactly as many floats as the vector has columns, so a 3-column vector reads 12 bytes
  // from the caller.
  std::memcpy(owner_->values.data(), data, owner_->param->columns * sizeof(float));
  return S_OK;
}
HRESULT VectorImpl::GetFloatVector(float* data) {
  if (!IsValid()) return E_FAIL;
  if (!data) return E_INVALIDARG;
  std::memcpy(data, owner_->values.data(), owner_->param->columns * sizeof(float));
  return S_OK;
}
HRESULT MatrixImpl::SetMatrix(const float* data) { return SetMatrixArray(data, 0, 1); }
HRESULT MatrixImpl::SetMatrixArray(const float* data, UINT offset, UINT count) {
  if (!IsValid()) return E_FAIL;
  // A parameter with 0 elements is not an array and counts as one matrix.
  const UINT elements = std::max(1u, owner_->param->elements);
  // The offset is tested first so that the unsigned subtraction cannot wrap. With 4 elements and
  // offset 3, a count of 1 passes and 2 is refused.
  if (!data || offset >= elements || count > elements - offset) return E_INVALIDARG;
  std::memcpy(owner_->values.data() + size_t(offset) * 16, data, size_t(count) * 16 * sizeof(float));
  return S_OK;
}
HRESULT ResourceImpl::SetResource(ID3D11ShaderResourceView* view) {
  if (!IsValid()) return E_FAIL;
  // Reset takes a reference, so the caller may release its own at once; a null view clears the
  // slot.
  owner_->view.Reset(view);
  return S_OK;
}

class PassImpl final : public ID3DX11EffectPass {
 public:
  PassImpl(EffectImpl* effect, const fx::Pass* pass) : effect_(effect), pass_(pass) {}
  BOOL IsValid() override { return pass_ != nullptr; }
  HRESULT GetDesc(D3DX11_PASS_DESC* d) override {
    if (!d) return E_INVALIDARG;
    if (!pass_) return E_FAIL;
    *d = {};
    d->Name = pass_->name.c_str();
    // Points into this pass, so the bytes must be used or copied before the effect goes away.
    d->pIAInputSignature = signature.data();
    d->IAInputSignatureSize = signature.size();
    d->SampleMask = 0xFFFFFFFFu;
    return S_OK;
  }
  HRESULT Apply(UINT flags, ID3D11DeviceContext* context) override;

  EffectImpl* effect_;
  const fx::Pass* pass_;
  // Shared because Apply hands it to the context, which may still hold it after the effect is
  // gone.
  std::shared_ptr<gl::Program> program;
  std::vector<ProgramInput> inputs;
  std::vector<uint8_t> signature;
  std::vector<GLint> locations;  // per parameter
  // Per parameter, the values the program holds; the program is this pass's own, so
  // an unchanged value needs no upload.
  std::vector<std::vector<float>> sent;
  gl::BlendDesc blend;
  gl::DepthDesc depth;
  gl::RasterDesc raster;
};

class TechniqueImpl final : public ID3DX11EffectTechnique {
 public:
  explicit TechniqueImpl(const fx::Technique* t) : technique_(t), invalidPass_(nullptr, nullptr) {}
  BOOL IsValid() override { return technique_ != nullptr; }
  HRESULT GetDesc(D3DX11_TECHNIQUE_DESC* d) override {
    if (!d) return E_INVALIDARG;
    if (!technique_) return E_FAIL;
    *d = {technique_->name.c_str(), UINT(passes.size()), 0};
    return S_OK;
  }
  // An index past the end yields the placeholder pass, whose Apply returns E_FAIL.
  ID3DX11EffectPass* GetPassByIndex(UINT index) override {
    return index < passes.size() ? passes[index].get() : &invalidPass_;
  }
  std::vector<std::unique_ptr<PassImpl>> passes;

 private:
  const fx::Technique* technique_;
  PassImpl invalidPass_;
};

class EffectImpl final : public Com<ID3DX11Effect> {
 public:
  EffectImpl() : invalidVariable_(nullptr), invalidTechnique_(nullptr) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      AddRef();
      *object = static_cast<ID3DX11Effect*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  BOOL IsValid() override { return TRUE; }
  HRESULT GetDesc(D3DX11_EFFECT_DESC* d) override {
    if (!d) return E_INVALIDARG;
    *d = {};
    d->GlobalVariables = UINT(variables.size());
    d->Techniques = UINT(techniques.size());
    return S_OK;
  }
  ID3DX11EffectVariable* GetVariableByIndex(UINT index) override {
    return index < variables.size() ? variables[index].get() : &invalidVariable_;
  }
  ID3DX11EffectVariable* GetVariableByName(LPCSTR name) override {
    // A null name matches nothing and falls through to the placeholder. Reading param needs no
    // check, since Link gives every stored variable a real one.
    for (auto& v : variables)
      if (name && v->param->name == name) return v.get();
    return &invalidVariable_;
  }
  ID3DX11EffectTechnique* GetTechniqueByIndex(UINT index) override {
    return index < techniques.size() ? techniques[index].get() : &invalidTechnique_;
  }
  ID3DX11EffectTechnique* GetTechniqueByName(LPCSTR name) override {
    // Link fills techniques in the order of desc.techniques, so one index serves both.
    for (size_t i = 0; i < techniques.size(); ++i)
      if (name && desc.techniques[i].name == name) return techniques[i].get();
    return &invalidTechnique_;
  }

  bool Link(std::string& log);

  // Variables, techniques and passes keep pointers into this, so its vectors must not change once
  // Link has begun.
  fx::EffectDesc desc;
  std::vector<std::unique_ptr<VariableImpl>> variables;
  std::vector<std::unique_ptr<TechniqueImpl>> techniques;

 private:
  VariableImpl invalidVariable_;
  TechniqueImpl invalidTechnique_;
};

// Turns desc into live objects, so desc must be filled first and a GL context must be current.
// After a false return the effect is only partly built and fit only for release.
bool EffectImpl::Link(std::string& log) {
  int units = 0;
  for (const fx::Parameter& p : desc.parameters) {
    variables.push_back(std::make_unique<VariableImpl>(&p));
    // Units are numbered over the non-float parameters alone: float, texture, float, texture gives
    // -1, 0, -1, 1. All passes share this numbering.
    if (p.type != fx::ParamType::Float) variables.back()->unit = units++;
  }
  if (units > 32) {
    log = "too many textures";
    return false;
  }
  for (const fx::Technique& t : desc.techniques) {
    auto technique = std::make_unique<TechniqueImpl>(&t);
    for (const fx::Pass& p : t.passes) {
      auto pass = std::make_unique<PassImpl>(this, &p);
      const fx::Program& vs = desc.programs[size_t(p.vertex)];
      // Filled in step with signature, one entry per vertex input, so index i means the same input
      // in wanted, signature and locations.
      std::vector<std::pair<std::string, uint32_t>> wanted;
      std::vector<SignatureElement> signature;
      for (const fx::InputElement& e : vs.inputs) {
        wanted.push_back({e.semantic, e.index});
        signature.push_back({e.semantic, e.index, e.components, e.integer});
      }
      const std::vector<uint32_t> locations = gl::AssignAttributeLocations(wanted);
      if (locations.size() != wanted.size()) {
        log = "too many vertex inputs in '" + vs.name + "'";
        return false;
      }
      for (size_t i = 0; i < wanted.size(); ++i) pass->inputs.push_back({wanted[i].first, wanted[i].second, locations[i]});
      pass->signature = WriteSignature(signature);
      // Gives the GLSL generator the location chosen for an input, so the shader text agrees with
      // pass->inputs, which input layouts are matched to. An input that is not found gets 0.
      auto locate = [&](const std::string& semantic, uint32_t index) {
        for (const ProgramInput& in : pass->inputs)
          if (in.semantic == semantic && in.index == index) return in.location;
        return 0u;
      };
      const std::string vsText = fx::GenerateGlsl(desc, vs, locate);
      std::string gsText, psText;
      std::vector<std::string> captured;
      if (p.geometry != fx::kNone) {
        const fx::Program& gs = desc.programs[size_t(p.geometry)];
        gsText = fx::GenerateGlsl(desc, gs, locate);
        // Stream output is captured from a geometry program only; without one the list stays
        // empty.
        captured = gs.streamOut;
      }
      if (p.pixel != fx::kNone) psText = fx::GenerateGlsl(desc, desc.programs[size_t(p.pixel)], locate);
      std::unique_ptr<gl::Program> program = gl::Program::Link(vsText, gsText, psText, captured, log);
      if (!program) return false;
      pass->program = std::move(program);
      for (size_t i = 0; i < desc.parameters.size(); ++i) {
        // The location is negative when the linked program does not use the name. It is stored
        // even then, so that locations keeps the same index as desc.parameters. A parameter's
        // texture unit never changes after this, so the sampler uniform is set here once and not
        // in Apply.
        const GLint location = pass->program->Location(desc.parameters[i].name);
        pass->locations.push_back(location);
        if (location >= 0 && variables[i]->unit >= 0) glProgramUniform1i(pass->program->Name(), location, variables[i]->unit);
      }
      gl::PassStates(desc, p, &pass->blend, &pass->depth, &pass->raster);
      technique->passes.push_back(std::move(pass));
    }
    techniques.push_back(std::move(technique));
  }
  return true;
}

HRESULT PassImpl::Apply(UINT flags, ID3D11DeviceContext* context) {
  (void)flags;
  if (!pass_ || !program) return E_FAIL;
  // The cast refuses null as well as a context of another class.
  auto* ctx = dynamic_cast<ContextImpl*>(context);
  if (!ctx) return E_INVALIDARG;
  ctx->SetProgram(program, inputs);
  gl::Device* g = ctx->Gl();
  g->ApplyStates(blend, depth, raster);
  const GLuint name = program->Name();
  for (size_t i = 0; i < effect_->variables.size(); ++i) {
    VariableImpl& v = *effect_->variables[i];
    const fx::Parameter& p = *v.param;
    const GLint location = locations[i];
    if (p.type != fx::ParamType::Float) {
      // Textures are bound on each Apply, without the check that uniforms get, because texture
      // units are not private to this pass and another may have used them since. A variable with
      // no view passes a null texture.
      const ViewInfo view = v.view ? ViewOf(v.view.Get()) : ViewInfo{};
      g->BindTexture(GLuint(v.unit), view.texture);
      // The level range is inclusive: first mip 2 with 3 mips gives levels 2 to 4.
      if (view.texture && view.mips) view.texture->SetLevels(GLint(view.firstMip), GLint(view.firstMip + view.mips - 1));
      continue;
    }
    if (location < 0) continue;  // dropped by the linker
    // Sized on first use. An empty entry differs in size from a value that has floats, which
    // forces the first upload.
    if (sent.size() != effect_->variables.size()) sent.resize(effect_->variables.size());
    std::vector<float>& held = sent[i];
    // Bytes are compared, not numbers, so 0.0 and -0.0 count as different and an unchanged NaN
    // counts as equal.
    if (held.size() == v.values.size() &&
        std::memcmp(held.data(), v.values.data(), v.values.size() * sizeof(float)) == 0)
      continue;
    held = v.values;
    const GLsizei count = GLsizei(std::max(1u, p.elements));
    const float* data = v.values.data();
    // GL_FALSE sends the floats in their stored order, and GL reads each run of four as one
    // column.
    if (p.rows == 4) glProgramUniformMatrix4fv(name, location, count, GL_FALSE, data);
    else if (p.columns == 1) glProgramUniform1fv(name, location, count, data);
    else if (p.columns == 2) glProgramUniform2fv(name, location, count, data);
    else if (p.columns == 3) glProgramUniform3fv(name, location, count, data);
    else glProgramUniform4fv(name, location, count, data);
  }
  return S_OK;
}

}  // namespace
}  // namespace d3d

HRESULT D3DX11CreateEffectFromMemory(const void* data, SIZE_T size, UINT flags, ID3D11Device* device,
                                     ID3DX11Effect** effect) {
  (void)flags;
  if (!effect) return E_INVALIDARG;
  *effect = nullptr;
  // The cast also refuses a null device.
  if (!data || size == 0 || !dynamic_cast<d3d::DeviceImpl*>(device)) return E_INVALIDARG;
  auto* e = new d3d::EffectImpl();
  std::string error;
  if (!fx::ReadBytecode(static_cast<const uint8_t*>(data), size, e->desc, error) || !e->Link(error)) {
    // Drops the only reference, which deletes the half-built effect along with what Link had made.
    e->Release();
    return E_FAIL;
  }
  *effect = e;
  return S_OK;
}
