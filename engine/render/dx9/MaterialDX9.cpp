/*
 * Turns a material's shader source into a Direct3D 9 effect and lists the parameters that the
 * effect exposes. Init drives the work: it builds the macros, gets compiled bytes through the
 * renderer's shader cache, creates the effect from them, fills the material's parameter table and
 * selects the first technique. Compile hands the cache a hook that runs the D3DX compiler and
 * returns plain bytes. The effect and its technique handle live and die together, and a step that
 * fails leaves neither behind.
 */
#include "engine/render/dx9/MaterialDX9.h"

#include <string>

#include "engine/core/Log.h"
#include "engine/render/MaterialVariant.h"
#include "engine/render/ShaderCode.h"
#include "engine/render/dx9/DX9Renderer.h"

namespace Tamrin {

namespace {

// Only reports; each caller goes on to return its own failure value, false or null.
void Assert(const char* expression, int line) { ReportAssert(expression, "MaterialDX9", line); }

}  // namespace

CompiledMaterialRendererDataDX9::~CompiledMaterialRendererDataDX9() { ReleaseEffect(); }

// The technique handle belongs to the effect, so both are cleared together. Clearing them also
// lets this run repeatedly, as Init, the reset handler and the destructor may each call it.
void CompiledMaterialRendererDataDX9::ReleaseEffect() {
  if (effect) effect->Release();
  effect = nullptr;
  technique = nullptr;
}

// Drops the effect entirely instead of keeping it through the reset, so Init must run again before
// there is an effect to draw with.
bool CompiledMaterialRendererDataDX9::OnBeforeDeviceReset() {
  ReleaseEffect();
  return true;
}

bool CompiledMaterialRendererDataDX9::Init(CompiledMaterial* compiled) {
  if (!compiled) {
    Assert("pCompiledMaterial", 22);
    return false;
  }
  DX9Renderer* renderer = DX9Renderer::GetCurrentDX9();
  if (!renderer) {
    Assert("pRenderer", 26);
    return false;
  }
  ShaderCode* code = compiled->shaderCode;
  if (!code) {
    Assert("pCode", 31);
    return false;
  }
  // Set before InitMacros and InitMaterialParamTable, which read this member and take no material
  // argument.
  compiledMaterial = compiled;
  // D3DXCreateEffect overwrites the pointer, so an effect from an earlier Init must go first or it
  // would leak. It also means that a failed second Init leaves no old effect in use.
  ReleaseEffect();
  std::vector<D3DXMACRO> macros;
  if (!InitMacros(&macros)) {
    Log::Error("[CompiledMaterialRendererDataDX9::Init] InitMacros Failed");
    return false;
  }
  // The entry comes from the renderer's cache; Init only reads its bytes and doesn't free it.
  CompiledShaderData* entry = Compile(code, compiled, macros);
  if (!entry) {
    Log::Error("[CompiledMaterialRendererDataDX9::Init] Compile Failed [%s]", code->path.c_str());
    return false;
  }
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXCreateEffect(renderer->GetDevice(), entry->code.data(), UINT(entry->code.size()), nullptr,
                                      nullptr, D3DXFX_DONOTSAVESTATE, nullptr, &effect, &errors);
  if (FAILED(hr) || !effect) {
    effect = nullptr;
    if (errors) {
      Log::Error("[CompiledMaterialRendererDataDX9::Init] D3DXCreateEffect[%s,%x] Failed\n %s \n", code->path.c_str(),
                 uint32_t(hr), static_cast<const char*>(errors->GetBufferPointer()));
      errors->Release();
    } else {
      Log::Error("[CompiledMaterialRendererDataDX9::Init] D3DXCreateEffect[%s,%x] Failed[No Error Msg]",
                 code->path.c_str(), uint32_t(hr));
    }
    return false;
  }
  // A successful call can still return a message buffer, for instance with warnings, and it has to
  // be released too.
  if (errors) errors->Release();
  if (!InitMaterialParamTable()) {
    Log::Error("[CompiledMaterialRendererDataDX9::Init] InitMaterialParamTable Failed");
    ReleaseEffect();
    return false;
  }
  // Index 0 is the only technique asked for, so any further ones in the effect go unused.
  D3DXHANDLE first = effect->GetTechnique(0);
  if (!first) {
    Log::Error("[CompiledMaterialRendererDataDX9::Init] GetTechnique Failed");
    ReleaseEffect();
    return false;
  }
  if (FAILED(effect->SetTechnique(first))) {
    Log::Error("[CompiledMaterialRendererDataDX9::Init] SetTechnique Failed");
    ReleaseEffect();
    return false;
  }
  technique = first;
  return true;
}

bool CompiledMaterialRendererDataDX9::InitMacros(std::vector<D3DXMACRO>* macros) {
  if (!compiledMaterial) {
    Assert("m_pCompiledMaterial", 209);
    return false;
  }
  MaterialDialect dialect;
  dialect.direct3D11 = false;
  std::vector<MaterialMacro> list;
  BuildMaterialMacros(*compiledMaterial, dialect, &list);
  macros->clear();
  for (const MaterialMacro& m : list) macros->push_back({m.name, m.definition});
  return true;
}

CompiledShaderData* CompiledMaterialRendererDataDX9::Compile(ShaderCode* code, CompiledMaterial* compiled,
                                                             const std::vector<D3DXMACRO>& macros) {
  DX9Renderer* renderer = DX9Renderer::GetCurrentDX9();
  if (!renderer) {
    Assert("pRenderer", 116);
    return nullptr;
  }
  CompiledShaderDataCache::CompileHooks hooks;
  hooks.logTag = "CompiledMaterialRendererDataDX9::Compile";
  // The hook captures the macros by reference, so it must not be kept or run after Compile
  // returns.
  hooks.compile = [&](const ShaderCode& source, std::vector<uint8_t>* out) {
    const char* path = source.path.c_str();
    ID3DXEffectCompiler* compiler = nullptr;
    ID3DXBuffer* errors = nullptr;
    // Empty source never reaches D3DX. It gets D3DERR_INVALIDCALL with compiler and errors still
    // null, and so ends in the "No Error Msg" branch below.
    HRESULT hr = source.source.empty()
                     ? D3DERR_INVALIDCALL
                     : D3DXCreateEffectCompiler(reinterpret_cast<const char*>(source.source.data()),
                                                UINT(source.source.size()), macros.data(), nullptr, 0, &compiler,
                                                &errors);
    if (FAILED(hr) || !compiler) {
      if (errors) {
        Log::Error("[CompiledMaterialRendererDataDX9::Compile] D3DXCreateEffectCompiler[%s,%x] Failed\n %s \n", path,
                   uint32_t(hr), static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
      } else {
        Log::Error("[CompiledMaterialRendererDataDX9::Compile] D3DXCreateEffectCompiler[%s,%x] Failed[No Error Msg]",
                   path, uint32_t(hr));
      }
      return false;
    }
    if (errors) errors->Release();
    // Without this, a CompileEffect failure that sets no message would read and release the buffer
    // already released above.
    errors = nullptr;
    ID3DXBuffer* buffer = nullptr;
    hr = compiler->CompileEffect(0, &buffer, &errors);
    compiler->Release();
    if (FAILED(hr) || !buffer) {
      if (errors) {
        Log::Error("[CompiledMaterialRendererDataDX9::Compile] CompileEffect[%s,%x] Failed\n %s \n", path,
                   uint32_t(hr), static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
      } else {
        Log::Error("[CompiledMaterialRendererDataDX9::Compile] CompileEffect[%s,%x] Failed[No Error Msg]", path,
                   uint32_t(hr));
      }
      return false;
    }
    if (errors) errors->Release();
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetBufferPointer());
    // The bytes are copied out because the D3DX buffer is released on the next step.
    out->assign(bytes, bytes + buffer->GetBufferSize());
    buffer->Release();
    return true;
  };
  const uint32_t flags = compiled->owner ? compiled->owner->flags : 0;
  // Acquire works on a copy, so the material's stored time changes only when an entry comes back.
  FILETIME sourceTime = compiled->sourceTime;
  // The source's time is always compared here, whatever CheckShaderModification says.
  CompiledShaderData* entry =
      renderer->GetCompiledShaderDataCache().Acquire(*code, flags, compiled->key, true, hooks, &sourceTime);
  if (entry) compiled->sourceTime = sourceTime;
  return entry;
}

// Fails only when the effect or the material is missing; an effect without usable parameters gives
// an empty table and true.
bool CompiledMaterialRendererDataDX9::InitMaterialParamTable() {
  using Type = EffectVariableInfo::Type;
  if (!effect || !compiledMaterial) return false;
  MaterialParamTable& table = compiledMaterial->params;
  // Init can run again on the same material, and without clearing, its parameters would be listed
  // twice.
  table.Clear();
  MaterialDialect dialect;
  dialect.direct3D11 = false;
  // There is no count to check against: GetParameter returns null past the last top-level
  // parameter, which ends the loop. With three parameters, indices 0 to 2 are read and index 3
  // stops it.
  for (UINT index = 0;; ++index) {
    D3DXHANDLE handle = effect->GetParameter(nullptr, index);
    if (!handle) break;
    D3DXPARAMETER_DESC desc{};
    if (FAILED(effect->GetParameterDesc(handle, &desc))) continue;
    EffectVariableInfo info;
    // D3DX may leave these pointers null, as for a parameter without a semantic, and a std::string
    // must not be built from null.
    info.name = desc.Name ? desc.Name : "";
    info.semantic = desc.Semantic ? desc.Semantic : "";
    info.rows = desc.Rows;
    info.columns = desc.Columns;
    // A float4x4 gives Float with 4 rows and 4 columns, while int, bool and sampler parameters
    // become Other.
    info.type = desc.Type == D3DXPT_FLOAT     ? Type::Float
                : desc.Type == D3DXPT_TEXTURE ? Type::Texture
                                              : Type::Other;
    // No defaults are read on this back end.
    MaterialParam param;
    // Parameters that MakeVariantParam turns down are left out without an error; the others are
    // filed under the group it chose.
    if (MakeVariantParam(*compiledMaterial, info, dialect, &param)) table.groups[param.group].push_back(param);
  }
  return true;
}

}  // namespace Tamrin
