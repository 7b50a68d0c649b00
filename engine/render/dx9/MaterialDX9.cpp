#include "engine/render/dx9/MaterialDX9.h"

#include <string>

#include "engine/core/Log.h"
#include "engine/render/ShaderCode.h"
#include "engine/render/dx9/DX9Renderer.h"

namespace Tamrin {

namespace {

void Assert(const char* expression, int line) { ReportAssert(expression, "MaterialDX9", line); }

const char* const kDigits[8] = {"0", "1", "2", "3", "4", "5", "6", "7"};

bool Bit(uint32_t word, int n) { return (word >> n) & 1u; }

}  // namespace

CompiledMaterialRendererDataDX9::~CompiledMaterialRendererDataDX9() { ReleaseEffect(); }

void CompiledMaterialRendererDataDX9::ReleaseEffect() {
  if (effect) effect->Release();
  effect = nullptr;
  technique = nullptr;
}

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
  compiledMaterial = compiled;
  ReleaseEffect();
  std::vector<D3DXMACRO> macros;
  if (!InitMacros(&macros)) {
    Log::Error("[CompiledMaterialRendererDataDX9::Init] InitMacros Failed");
    return false;
  }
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
  if (errors) errors->Release();
  if (!InitMaterialParamTable()) {
    Log::Error("[CompiledMaterialRendererDataDX9::Init] InitMaterialParamTable Failed");
    ReleaseEffect();
    return false;
  }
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
  const uint32_t key = compiledMaterial->key;
  const uint32_t flags = compiledMaterial->owner ? compiledMaterial->owner->flags : 0;
  auto add = [&](const char* name, const char* definition) { macros->push_back({name, definition}); };
  macros->clear();
  if (Bit(flags, 0)) add("_LIGHT_ENABLE", "1");
  if (Bit(flags, 1)) add("_ALPHA_BLENDING", "1");
  add("BLENDING_MODE", ((flags >> 2) & 3u) == 1 ? "_SourceAlpha" : "_Additive");
  if (Bit(key, 0)) add("_LIGHT", "1");
  const uint32_t cull = (key >> 15) & 3u;
  add("_CULL_MODE", cull == 1 ? "1" : cull == 2 ? "2" : "0");
  if (Bit(key, 1)) add("_POINT_LIGHT", "1");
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
  if (Bit(key, 11)) add("_SPECULAR_TEXTURE", "1");
  if (Bit(key, 14)) add("_SHADOWMAP", "1");
  if (Bit(key, 17)) add("_GBUFFER", "1");
  if (Bit(key, 20)) add("_WIREFRAME", "1");
  if (Bit(key, 12)) add("_NORMAL_TEXTURE", "1");
  add(nullptr, nullptr);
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
  hooks.compile = [&](const ShaderCode& source, std::vector<uint8_t>* out) {
    const char* path = source.path.c_str();
    ID3DXEffectCompiler* compiler = nullptr;
    ID3DXBuffer* errors = nullptr;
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
    out->assign(bytes, bytes + buffer->GetBufferSize());
    buffer->Release();
    return true;
  };
  const uint32_t flags = compiled->owner ? compiled->owner->flags : 0;
  FILETIME sourceTime = compiled->sourceTime;
  // The source's time is always compared here, whatever CheckShaderModification says.
  CompiledShaderData* entry =
      renderer->GetCompiledShaderDataCache().Acquire(*code, flags, compiled->key, true, hooks, &sourceTime);
  if (entry) compiled->sourceTime = sourceTime;
  return entry;
}

bool CompiledMaterialRendererDataDX9::InitMaterialParamTable() {
  if (!effect || !compiledMaterial) return false;
  MaterialParamTable& table = compiledMaterial->params;
  table.Clear();
  const Material* material = compiledMaterial->owner;
  for (UINT index = 0;; ++index) {
    D3DXHANDLE handle = effect->GetParameter(nullptr, index);
    if (!handle) break;
    D3DXPARAMETER_DESC desc{};
    if (FAILED(effect->GetParameterDesc(handle, &desc))) continue;
    const std::string name = desc.Name ? desc.Name : "";
    MaterialParam existing;
    if (material && material->params.FindByName(name, &existing)) continue;
    MaterialParam param;
    param.name = name;
    param.group = MaterialParam::Group::Global;
    param.binding = MaterialParam::Binding::None;
    if (!desc.Semantic || !*desc.Semantic) {
      if (desc.Type == D3DXPT_FLOAT && desc.Rows == 1 && desc.Columns >= 1 && desc.Columns <= 4)
        param.binding = MaterialParam::Binding::Float1 + (desc.Columns - 1);
      else if (desc.Type == D3DXPT_FLOAT && desc.Rows == 4 && desc.Columns == 4)
        param.binding = MaterialParam::Binding::Matrix;
      else if (desc.Type == D3DXPT_TEXTURE)
        param.binding = MaterialParam::Binding::Texture;
    } else {
      const MaterialParam::Binding::Enum binding = MaterialParam::Binding::FromSemantic(desc.Semantic);
      // "Color" is not a semantic of this back end.
      if (binding != MaterialParam::Binding::Color) {
        param.binding = binding;
        param.group = MaterialParam::Binding::GroupOf(binding);
      }
    }
    table.groups[param.group].push_back(param);
  }
  return true;
}

}  // namespace Tamrin
