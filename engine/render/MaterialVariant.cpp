/*
 * Turns a compiled material's key into shader macros, and the variables of the resulting effect
 * into material parameters. BuildMaterialMacros serves the step before compilation; afterwards
 * MakeVariantParam describes one reflected variable, and EffectDefaultCount takes that finished
 * parameter to tell how much of the effect's default to read. The dialect passed to all three
 * holds the differences between the back ends, and no state is kept here.
 */
#include "engine/render/MaterialVariant.h"

namespace Tamrin {

namespace {

// The macro list stores bare pointers, so the digits need static storage. Eight entries cover each
// value of the three-bit channel count.
const char* const kDigits[8] = {"0", "1", "2", "3", "4", "5", "6", "7"};

bool Bit(uint32_t word, int n) { return (word >> n) & 1u; }

}  // namespace

// Names and definitions are not copied: dialect.shaderVersionName must outlive the list. A
// compiled material without an owner is treated as having no material flags.
void BuildMaterialMacros(const CompiledMaterial& compiled, const MaterialDialect& dialect,
                         std::vector<MaterialMacro>* macros) {
  const uint32_t key = compiled.key;
  const uint32_t flags = compiled.owner ? compiled.owner->flags : 0;
  const bool dx11 = dialect.direct3D11;
  auto add = [&](const char* name, const char* definition) { macros->push_back({name, definition}); };
  macros->clear();
  if (Bit(flags, 0)) add("_LIGHT_ENABLE", "1");
  if (Bit(flags, 1)) add("_ALPHA_BLENDING", "1");
  // Defined even when alpha blending is off. Only mode 1 selects _SourceAlpha: flags 6 has bit 1
  // set for blending and (6 >> 2) & 3 = 1, while modes 0, 2 and 3 give _Additive.
  add("BLENDING_MODE", ((flags >> 2) & 3u) == 1 ? "_SourceAlpha" : "_Additive");
  if (Bit(key, 0)) add("_LIGHT", "1");
  if (dx11 && dialect.shaderVersionName) add(dialect.shaderVersionName, "1");
  const uint32_t cull = (key >> 15) & 3u;
  // Always defined; a field value of 3 falls back to "0".
  add("_CULL_MODE", cull == 1 ? "1" : cull == 2 ? "2" : "0");
  if (Bit(key, 1)) add("_POINT_LIGHT", "1");
  if (dx11 && Bit(key, 24)) add("_DEPTH_TEST", "1");
  if (dx11 && Bit(key, 23)) add("_DEPTH_WRITE", "1");
  if (Bit(key, 13)) add("_SHADOW_DEPTH", "1");
  if (Bit(key, 2)) add("_DIRECTIONAL_LIGHT", "1");
  if (Bit(key, 3)) add("_HAS_VERTEX_NORMAL", "1");
  if (Bit(key, 4)) add("_HAS_VERTEX_BINORMAL", "1");
  if (Bit(key, 5)) add("_HAS_VERTEX_TANGENT", "1");
  if (Bit(key, 21)) add("_HAS_BONE_INDEX", "1");
  if (Bit(key, 22)) add("_HAS_BONE_WEIGHT", "1");
  if (Bit(key, 6)) add("_HAS_VERTEX_COLOR", "1");
  // Bits 7 to 9 hold the count: key 0x100 gives 2, so _UV_CHANNEL_0 is defined and
  // _NUM_UV_CHANNELS is "2".
  const uint32_t uvChannels = (key >> 7) & 7u;
  if (uvChannels) add("_UV_CHANNEL_0", "1");
  add("_NUM_UV_CHANNELS", kDigits[uvChannels]);
  if (Bit(key, 10)) add("_DIFFUSE_TEXTURE", "1");
  if (Bit(key, 18)) add("_LIGHT_TEXTURE", "1");
  if (Bit(key, 19)) add("_SSAO_TEXTURE", "1");
  if (dx11 && Bit(key, 29)) add("_TOON_SHADER", "1");
  if (Bit(key, 11)) add("_SPECULAR_TEXTURE", "1");
  if (Bit(key, 14)) add("_SHADOWMAP", "1");
  if (Bit(key, 17)) add("_GBUFFER", "1");
  if (Bit(key, 20)) add("_WIREFRAME", "1");
  if (Bit(key, 12)) add("_NORMAL_TEXTURE", "1");
  add(nullptr, nullptr);
}

bool MakeVariantParam(const CompiledMaterial& compiled, const EffectVariableInfo& variable,
                      const MaterialDialect& dialect, MaterialParam* param) {
  using B = MaterialParam::Binding;
  using Type = EffectVariableInfo::Type;
  MaterialParam existing;
  // Returns before `param` is touched, so the caller's object keeps its old content on false.
  if (compiled.owner && compiled.owner->params.FindByName(variable.name, &existing)) return false;
  *param = MaterialParam();
  param->name = variable.name;
  param->group = MaterialParam::Group::Global;
  param->binding = B::None;
  if (variable.semantic.empty()) {
    // Without a semantic the shape decides. Float1 to Float4 are consecutive, so three columns
    // give 2 + 2 = 4, which is Float3. A shape that matches nothing keeps None, yet still returns
    // true and yields a parameter that binds nothing.
    if (variable.type == Type::Float && variable.rows == 1 && variable.columns >= 1 && variable.columns <= 4)
      param->binding = B::Float1 + (variable.columns - 1);
    else if (variable.type == Type::Float && variable.rows == 4 && variable.columns == 4)
      param->binding = B::Matrix;
    else if (variable.type == Type::Texture ||
             (dialect.direct3D11 && (variable.type == Type::TypedTexture2D || variable.type == Type::TypedTexture3D ||
                                     variable.type == Type::TypedTextureCube)))
      param->binding = B::Texture;
    return true;
  }
  const B::Enum binding = B::FromSemantic(variable.semantic.c_str());
  // Leaves the parameter at None in the global group, so the binder sets nothing for it.
  if (binding == B::Color && !dialect.direct3D11) return true;
  param->binding = binding;
  param->group = B::GroupOf(binding);
  return true;
}

uint32_t EffectDefaultCount(const MaterialParam& param, const EffectVariableInfo& variable,
                            const MaterialDialect& dialect) {
  using B = MaterialParam::Binding;
  if (!dialect.direct3D11) return 0;
  // Inverse of the mapping in MakeVariantParam: Float3 gives 4 - 2 + 1 = 3 floats.
  if (param.binding >= B::Float1 && param.binding <= B::Float4) return param.binding - B::Float1 + 1;
  // A colour is recognised by its semantic, which does not fix its width, so the count comes from
  // the reflected columns.
  const bool floats = variable.type == EffectVariableInfo::Type::Float && variable.rows == 1 &&
                      variable.columns >= 1 && variable.columns <= 4;
  return param.binding == B::Color && floats ? variable.columns : 0;
}

}  // namespace Tamrin
