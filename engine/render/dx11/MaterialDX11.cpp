#include "engine/render/dx11/MaterialDX11.h"

#include <cstdio>

#include "engine/core/Log.h"
#include "engine/render/RenderService.h"
#include "engine/render/ShaderCode.h"
#include "engine/render/dx11/DX11Renderer.h"

namespace Tamrin {

namespace {

void Assert(const char* expression, int line) { ReportAssert(expression, "MaterialDX11", line); }

// The "SHADER_VER_%d" name of the macro list being built; the list is used before
// the next one is built.
char g_shaderVersionName[1000];

const char* const kDigits[8] = {"0", "1", "2", "3", "4", "5", "6", "7"};

bool Bit(uint32_t word, int n) { return (word >> n) & 1u; }

}  // namespace

CompiledMaterialRendererDataDX11::~CompiledMaterialRendererDataDX11() { ReleaseEffect(); }

void CompiledMaterialRendererDataDX11::ReleaseEffect() {
  if (effect) effect->Release();
  effect = nullptr;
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
  ReleaseEffect();
  CompiledShaderData* entry = Compile(compiled, code, macros);
  if (!entry) {
    Log::Error("[CompiledMaterialRendererDataDX11::Init] Compile Failed [%s]", code->path.c_str());
    return false;
  }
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
  const uint32_t key = compiledMaterial->key;
  const uint32_t flags = compiledMaterial->owner ? compiledMaterial->owner->flags : 0;
  auto add = [&](const char* name, const char* definition) { macros->push_back({name, definition}); };
  macros->clear();
  if (Bit(flags, 0)) add("_LIGHT_ENABLE", "1");
  if (Bit(flags, 1)) add("_ALPHA_BLENDING", "1");
  add("BLENDING_MODE", ((flags >> 2) & 3u) == 1 ? "_SourceAlpha" : "_Additive");
  if (Bit(key, 0)) add("_LIGHT", "1");
  snprintf(g_shaderVersionName, sizeof(g_shaderVersionName), "SHADER_VER_%d", int((key >> 25) & 15u));
  add(g_shaderVersionName, "1");
  const uint32_t cull = (key >> 15) & 3u;
  add("_CULL_MODE", cull == 1 ? "1" : cull == 2 ? "2" : "0");
  if (Bit(key, 1)) add("_POINT_LIGHT", "1");
  if (Bit(key, 24)) add("_DEPTH_TEST", "1");
  if (Bit(key, 23)) add("_DEPTH_WRITE", "1");
  if (Bit(key, 13)) add("_SHADOW_DEPTH", "1");
  if (Bit(key, 2)) add("_DIRECTIONAL_LIGHT", "1");
  if (Bit(key, 3)) add("_HAS_VERTEX_NORMAL", "1");
  if (Bit(key, 4)) add("_HAS_VERTEX_BINORMAL", "1");
  if (Bit(key, 5)) add("_HAS_VERTEX_TANGENT", "1");
  if (Bit(key, 21)) add("_HAS_BONE_INDEX", "1");
  if (Bit(key, 22)) add("_HAS_BONE_WEIGHT", "1");
  if (Bit(key, 6)) add("_HAS_VERTEX_COLOR", "1");
  const uint32_t uvChannels = (key >> 7) & 7u;
  if (uvChannels) add("_UV_CHANNEL_0", "1");
  add("_NUM_UV_CHANNELS", kDigits[uvChannels]);
  if (Bit(key, 10)) add("_DIFFUSE_TEXTURE", "1");
  if (Bit(key, 18)) add("_LIGHT_TEXTURE", "1");
  if (Bit(key, 19)) add("_SSAO_TEXTURE", "1");
  if (Bit(key, 29)) add("_TOON_SHADER", "1");
  if (Bit(key, 11)) add("_SPECULAR_TEXTURE", "1");
  if (Bit(key, 14)) add("_SHADOWMAP", "1");
  if (Bit(key, 17)) add("_GBUFFER", "1");
  if (Bit(key, 20)) add("_WIREFRAME", "1");
  if (Bit(key, 12)) add("_NORMAL_TEXTURE", "1");
  add(nullptr, nullptr);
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
    if (blob) blob->Release();
    if (errors) errors->Release();
    return ok;
  };
  // Cached code written by an older compiler no longer makes an effect; the cache
  // then compiles the source once more.
  hooks.create = [&](const std::vector<uint8_t>& bytes) {
    ReleaseEffect();
    HRESULT hr = D3DX11CreateEffectFromMemory(bytes.data(), bytes.size(), 0, renderer->GetDevice(), &effect);
    if (FAILED(hr)) effect = nullptr;
    return effect != nullptr;
  };
  const uint32_t flags = compiled->owner ? compiled->owner->flags : 0;
  FILETIME sourceTime = compiled->sourceTime;
  CompiledShaderData* entry = renderer->GetCompiledShaderDataCache().Acquire(
      *code, flags, compiled->key, RenderService::CheckShaderModification(), hooks, &sourceTime);
  if (entry) compiled->sourceTime = sourceTime;
  return entry;
}

bool CompiledMaterialRendererDataDX11::InitMaterialParamTable() {
  if (!effect || !compiledMaterial) return false;
  MaterialParamTable& table = compiledMaterial->params;
  table.Clear();
  const Material* material = compiledMaterial->owner;
  for (UINT index = 0;; ++index) {
    ID3DX11EffectVariable* variable = effect->GetVariableByIndex(index);
    if (!variable || !variable->IsValid()) break;
    D3DX11_EFFECT_VARIABLE_DESC desc{};
    variable->GetDesc(&desc);
    const std::string name = desc.Name ? desc.Name : "";
    MaterialParam existing;
    if (material && material->params.FindByName(name, &existing)) continue;
    MaterialParam param;
    param.name = name;
    param.group = MaterialParam::Group::Global;
    param.binding = MaterialParam::Binding::None;
    if (!desc.Semantic || !*desc.Semantic) {
      D3DX11_EFFECT_TYPE_DESC type{};
      variable->GetType()->GetDesc(&type);
      if (type.Type == D3D_SVT_FLOAT && type.Rows == 1 && type.Columns >= 1 && type.Columns <= 4) {
        param.binding = MaterialParam::Binding::Float1 + (type.Columns - 1);
        if (type.Columns == 1) {
          ID3DX11EffectScalarVariable* scalar = variable->AsScalar();
          if (scalar && scalar->IsValid()) scalar->GetFloat(&param.value[0]);
          else Assert("pVarVector->IsValid()", 652);
        } else {
          ID3DX11EffectVectorVariable* vector = variable->AsVector();
          float values[4] = {0, 0, 0, 0};
          if (vector && vector->IsValid()) {
            vector->GetFloatVector(values);
            for (UINT i = 0; i < type.Columns; ++i) param.value[i] = values[i];
          } else {
            Assert("pVarVector->IsValid()", 646);
          }
        }
      } else if (type.Type == D3D_SVT_FLOAT && type.Rows == 4 && type.Columns == 4) {
        param.binding = MaterialParam::Binding::Matrix;
      } else if (type.Type == D3D_SVT_TEXTURE || type.Type == D3D_SVT_TEXTURE2D || type.Type == D3D_SVT_TEXTURE3D ||
                 type.Type == D3D_SVT_TEXTURECUBE) {
        param.binding = MaterialParam::Binding::Texture;
      }
    } else {
      param.binding = MaterialParam::Binding::FromSemantic(desc.Semantic);
      param.group = MaterialParam::Binding::GroupOf(param.binding);
    }
    table.groups[param.group].push_back(param);
  }
  return true;
}

}  // namespace Tamrin
