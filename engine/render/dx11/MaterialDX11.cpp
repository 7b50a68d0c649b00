/*
 * Turns a compiled material's shader source into a Direct3D 11 effect, keeps the effect's first
 * technique and fills the material's parameter table from the effect's variables. Init sets the
 * order: it builds the macro list from the material, has Compile fetch bytecode through the
 * renderer's shader data cache, then reads the table and the technique. The cache is given two
 * hooks, one that compiles source and one that tries bytes as an effect, so the effect may already
 * exist when Compile returns. A device reset drops effect and technique, and Init then runs again
 * on the same compiled material.
 */
#include "engine/render/dx11/MaterialDX11.h"

#include <cstdio>

#include "engine/core/Log.h"
#include "engine/render/MaterialVariant.h"
#include "engine/render/RenderService.h"
#include "engine/render/ShaderCode.h"
#include "engine/render/dx11/DX11Renderer.h"

namespace Tamrin {

namespace {

void Assert(const char* expression, int line) { ReportAssert(expression, "MaterialDX11", line); }

// The "SHADER_VER_%d" name of the macro list being built; the list is used before
// the next one is built.
char g_shaderVersionName[1000];

}  // namespace

CompiledMaterialRendererDataDX11::~CompiledMaterialRendererDataDX11() { ReleaseEffect(); }

void CompiledMaterialRendererDataDX11::ReleaseEffect() {
  if (effect) effect->Release();
  effect = nullptr;
  // The technique belongs to the effect and has no reference of its own, so it must be forgotten
  // together with it.
  technique = nullptr;
}

bool CompiledMaterialRendererDataDX11::OnBeforeDeviceReset() {
  ReleaseEffect();
  return true;
}

bool CompiledMaterialRendererDataDX11::Init(CompiledMaterial* compiled) {
  if (!compiled) {
    Assert("pCompiledMaterial", 23);
    return false;
  }
  // InitMacros and InitMaterialParamTable read this member, so it is set before either runs.
  // OnAfterDeviceReset passes it back in to repeat the whole initialisation.
  compiledMaterial = compiled;
  DX11Renderer* renderer = DX11Renderer::GetCurrentDX11();
  if (!renderer) {
    Assert("pRenderer", 27);
    return false;
  }
  ShaderCode* code = compiled->shaderCode;
  if (!code) {
    Assert("pCode", 30);
    return false;
  }
  std::vector<D3D10_SHADER_MACRO> macros;
  if (!InitMacros(&macros)) {
    Log::Error("[CompiledMaterialRendererDataDX11::Init] InitMacros Failed");
    return false;
  }
  // An old effect left here would pass the null test after Compile and be taken for the new one.
  ReleaseEffect();
  CompiledShaderData* entry = Compile(compiled, code, macros);
  if (!entry) {
    Log::Error("[CompiledMaterialRendererDataDX11::Init] Compile Failed [%s]", code->path.c_str());
    return false;
  }
  // The create hook in Compile may already have made the effect while trying the bytes; it is made
  // here when that did not happen.
  if (!effect) {
    HRESULT hr = D3DX11CreateEffectFromMemory(entry->code.data(), entry->code.size(), 0, renderer->GetDevice(),
                                              &effect);
    if (FAILED(hr) || !effect) {
      Log::Error("[CompiledMaterialRendererDataDX11::Init] D3DXCreateEffect[%s,%x] Failed[No Error Msg]",
                 code->path.c_str(), uint32_t(hr));
      effect = nullptr;
      return false;
    }
  }
  if (!InitMaterialParamTable()) {
    Log::Error("[CompiledMaterialRendererDataDX11::Init] InitMaterialParamTable Failed");
    ReleaseEffect();
    return false;
  }
  ID3DX11EffectTechnique* first = effect->GetTechniqueByIndex(0);
  if (!first || !first->IsValid()) {
    Log::Error("[CompiledMaterialRendererDataDX11::Init] GetTechniqueByIndex Failed");
    ReleaseEffect();
    return false;
  }
  technique = first;
  return true;
}

bool CompiledMaterialRendererDataDX11::InitMacros(std::vector<D3D10_SHADER_MACRO>* macros) {
  if (!compiledMaterial) {
    Assert("m_pCompiledMaterial", 177);
    return false;
  }
  // Bits 25 to 28 of the key hold the version, 0 to 15. A key of 0x06000000 shifted right by 25
  // gives 3, so the macro is named SHADER_VER_3.
  snprintf(g_shaderVersionName, sizeof(g_shaderVersionName), "SHADER_VER_%d",
           int((compiledMaterial->key >> 25) & 15u));
  MaterialDialect dialect;
  dialect.shaderVersionName = g_shaderVersionName;
  std::vector<MaterialMacro> list;
  BuildMaterialMacros(*compiledMaterial, dialect, &list);
  macros->clear();
  for (const MaterialMacro& m : list) macros->push_back({m.name, m.definition});
  return true;
}

CompiledShaderData* CompiledMaterialRendererDataDX11::Compile(CompiledMaterial* compiled, ShaderCode* code,
                                                              const std::vector<D3D10_SHADER_MACRO>& macros) {
  DX11Renderer* renderer = DX11Renderer::GetCurrentDX11();
  if (!renderer) {
    Assert("pRenderer", 93);
    return nullptr;
  }
  CompiledShaderDataCache::CompileHooks hooks;
  hooks.logTag = "CompiledMaterialRendererDataDX11::Compile";
  hooks.compile = [&](const ShaderCode& source, std::vector<uint8_t>* out) {
    if (source.source.empty()) {
      Log::Error("[CompiledMaterialRendererDataDX11::Compile] Empty Shader Source [%s]", source.path.c_str());
      return false;
    }
    ID3D10Blob* blob = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3DX11CompileFromMemory(reinterpret_cast<const char*>(source.source.data()), source.source.size(),
                                         nullptr, macros.data(), nullptr, nullptr, "fx_5_0", 0, 0, nullptr, &blob,
                                         &errors, nullptr);
    bool ok = SUCCEEDED(hr) && blob;
    if (!ok) {
      if (errors)
        Log::Error("[CompiledMaterialRendererDataDX11::Compile] D3DX11CompileFromMemory[%s,%x] Failed\n %.*s \n",
                   source.path.c_str(), uint32_t(hr), int(errors->GetBufferSize()),
                   static_cast<const char*>(errors->GetBufferPointer()));
      else
        Log::Error("[CompiledMaterialRendererDataDX11::Compile] D3DX11CompileFromMemory[%s,%x] Failed",
                   source.path.c_str(), uint32_t(hr));
    } else {
      const auto* bytes = static_cast<const uint8_t*>(blob->GetBufferPointer());
      out->assign(bytes, bytes + blob->GetBufferSize());
    }
    // The bytecode has been copied into the output by now, so both blobs are released whether or
    // not the compile succeeded.
    if (blob) blob->Release();
    if (errors) errors->Release();
    return ok;
  };
  // Cached code written by an older compiler no longer makes an effect; the cache
  // then compiles the source once more.
  hooks.create = [&](const std::vector<uint8_t>& bytes) {
    // Each try starts without an effect, so a second try cannot leak the first one's. A success
    // stays in the member, where Init finds it.
    ReleaseEffect();
    HRESULT hr = D3DX11CreateEffectFromMemory(bytes.data(), bytes.size(), 0, renderer->GetDevice(), &effect);
    if (FAILED(hr)) effect = nullptr;
    return effect != nullptr;
  };
  const uint32_t flags = compiled->owner ? compiled->owner->flags : 0;
  // The cache works on a copy of the time, which is written back only when an entry came out; a
  // failed compile leaves the material's time as it was.
  FILETIME sourceTime = compiled->sourceTime;
  CompiledShaderData* entry = renderer->GetCompiledShaderDataCache().Acquire(
      *code, flags, compiled->key, RenderService::CheckShaderModification(), hooks, &sourceTime);
  if (entry) compiled->sourceTime = sourceTime;
  return entry;
}

bool CompiledMaterialRendererDataDX11::InitMaterialParamTable() {
  using Type = EffectVariableInfo::Type;
  if (!effect || !compiledMaterial) return false;
  MaterialParamTable& table = compiledMaterial->params;
  // Init runs again after a device reset, and without this the groups would collect every
  // parameter twice.
  table.Clear();
  for (UINT index = 0;; ++index) {
    ID3DX11EffectVariable* variable = effect->GetVariableByIndex(index);
    // Asking past the last variable yields an object that is not valid rather than a null, so the
    // validity test is what ends this loop.
    if (!variable || !variable->IsValid()) break;
    D3DX11_EFFECT_VARIABLE_DESC desc{};
    variable->GetDesc(&desc);
    D3DX11_EFFECT_TYPE_DESC type{};
    variable->GetType()->GetDesc(&type);
    EffectVariableInfo info;
    info.name = desc.Name ? desc.Name : "";
    info.semantic = desc.Semantic ? desc.Semantic : "";
    info.rows = type.Rows;
    info.columns = type.Columns;
    switch (type.Type) {
      case D3D_SVT_FLOAT: info.type = Type::Float; break;
      case D3D_SVT_TEXTURE: info.type = Type::Texture; break;
      case D3D_SVT_TEXTURE2D: info.type = Type::TypedTexture2D; break;
      case D3D_SVT_TEXTURE3D: info.type = Type::TypedTexture3D; break;
      case D3D_SVT_TEXTURECUBE: info.type = Type::TypedTextureCube; break;
      default: info.type = Type::Other; break;
    }
    MaterialParam param;
    // A variable that makes no parameter is passed over and gets no table entry.
    if (!MakeVariantParam(*compiledMaterial, info, MaterialDialect(), &param)) continue;
    const uint32_t defaults = EffectDefaultCount(param, info, MaterialDialect());
    if (defaults == 1) {
      ID3DX11EffectScalarVariable* scalar = variable->AsScalar();
      if (scalar && scalar->IsValid()) scalar->GetFloat(&param.value[0]);
      else Assert("pVarVector->IsValid()", 652);
    } else if (defaults > 1) {
      ID3DX11EffectVectorVariable* vector = variable->AsVector();
      // There is room for a full four-float vector whatever the default count. With three
      // defaults, the first three values are copied and the parameter's fourth is left alone.
      float values[4] = {0, 0, 0, 0};
      if (vector && vector->IsValid()) {
        vector->GetFloatVector(values);
        for (uint32_t i = 0; i < defaults; ++i) param.value[i] = values[i];
      } else {
        Assert("pVarVector->IsValid()", 646);
      }
    }
    table.groups[param.group].push_back(param);
  }
  return true;
}

}  // namespace Tamrin
