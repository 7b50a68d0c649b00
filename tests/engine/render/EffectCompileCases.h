#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/Material.h"
#include "tests/common/TestSupport.h"

namespace RenderTest {

// Hands `use` the macro list a back end's compiled-material data (`Data`, with macros of
// type `Macro`) builds for a key and material flags; the list lives during the call.
template <class Data, class Macro, class Result>
Result WithMacros(uint32_t key, uint32_t materialFlags, const std::function<Result(std::vector<Macro>&, bool)>& use) {
  Tamrin::Material material(Tamrin::AssetLocation::MakeEmpty(0));
  material.flags = materialFlags;
  Tamrin::CompiledMaterial compiled;
  compiled.key = key;
  compiled.owner = &material;
  Data data;
  data.compiledMaterial = &compiled;
  std::vector<Macro> macros;
  const bool built = data.InitMacros(&macros);
  return use(macros, built);
}

// Compiles an effect's source with the macro list a back end builds for a key and
// material flags; the compiler's errors, or "" when it compiled.
using CompileErrorsFn = std::string (*)(const std::string& source, uint32_t key, uint32_t materialFlags);

// No bit, every bit, each bit alone, and the combinations given.
inline std::vector<uint32_t> KeysWithEachBit(std::vector<uint32_t> combinations) {
  std::vector<uint32_t> keys = {0, 0xffffffffu};
  keys.insert(keys.end(), combinations.begin(), combinations.end());
  for (int bit = 0; bit < 32; ++bit) keys.push_back(1u << bit);
  return keys;
}

// Every shipped effect named, from the back end's folder, for every key and flags given.
inline void ExpectShippedEffectsCompile(CompileErrorsFn compile, const char* backEnd,
                                        const std::vector<const char*>& names, const std::vector<uint32_t>& keys,
                                        const std::vector<uint32_t>& flagSets) {
  for (const char* name : names) {
    const std::string source = TestSupport::ReadFile(TestSupport::SourceDir() / "Data/Shader" / backEnd / name);
    ASSERT_FALSE(source.empty()) << name;
    for (uint32_t key : keys)
      for (uint32_t flags : flagSets)
        EXPECT_EQ(compile(source, key, flags), "") << backEnd << " " << name << std::hex << " key " << key
                                                   << " flags " << flags;
  }
}

}  // namespace RenderTest
