#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/Material.h"

namespace Tamrin {

// What both back ends make of a compiled material's key and its effect's variables;
// Direct3D 11 adds four macros and knows the "Color" semantic and typed textures.
struct MaterialDialect {
  bool direct3D11 = true;
  // The "SHADER_VER_n" name, formatted by the caller (Direct3D 11 only).
  const char* shaderVersionName = nullptr;
};

struct MaterialMacro {
  const char* name;
  const char* definition;
};

// The macro list of the compiled material, in the order the compilers expect,
// ended by a pair of nulls.
void BuildMaterialMacros(const CompiledMaterial& compiled, const MaterialDialect& dialect,
                         std::vector<MaterialMacro>* macros);

// One variable of a compiled effect as reflection describes it.
struct EffectVariableInfo {
  enum class Type { Float, Texture, TypedTexture2D, TypedTexture3D, TypedTextureCube, Other };
  std::string name;
  std::string semantic;  // empty when none
  Type type = Type::Other;
  uint32_t rows = 0;
  uint32_t columns = 0;
};

// The parameter the compiled material's table gets for the variable: its binding and
// group from the semantic or the type. False when the material's own table already
// holds a parameter of that name (the material's value is bound first).
bool MakeVariantParam(const CompiledMaterial& compiled, const EffectVariableInfo& variable,
                      const MaterialDialect& dialect, MaterialParam* param);

// How many floats of the effect's default value the parameter starts from: the plain
// scalars and vectors, and on Direct3D 11 also a colour, so a colour only a newly
// chosen effect has starts at the colour its source gives rather than black. 0 for
// every other parameter and for all of them on Direct3D 9, which reads no defaults.
uint32_t EffectDefaultCount(const MaterialParam& param, const EffectVariableInfo& variable,
                            const MaterialDialect& dialect);

}  // namespace Tamrin
