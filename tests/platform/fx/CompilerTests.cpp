/*
 * Compiles small effect sources and checks the outcome at three points: the compile result with
 * its error text, the description read back from the bytecode, and the GLSL generated from that
 * description. Valid sources mostly go through CompileAndRead, which turns source into bytecode
 * and bytecode into an EffectDesc; tests of faulty input call fx::Compile directly because they
 * need the failed result. Several tests share kEffect and rely on positions in it, such as
 * parameter indices and line numbers, so an edit to that text has to be matched in their
 * expectations.
 */
#include <gtest/gtest.h>

#include "platform/fx/Effect.h"
#include "tests/common/TestSupport.h"

namespace {

const char* const kEffect = R"(// test effect
float4x4 World : World;
float4x4 ViewProj;
float4 Tint = float4(1, 0.5, 0.25, 1);
float Gain = 2.5;
float3 Unused = {0.1, -0.2, 3e1};
float2 Offset;
Texture2D DiffuseTexture : DiffuseTexture;
TextureCube Sky;
float4x4 Bones[2] : BoneMatrix;

BlendState _Additive { BlendEnable = true; SrcBlend = One; DestBlend = One; }
BlendState _SourceAlpha { BlendEnable = TRUE; SrcBlend = SRC_ALPHA; DestBlend = INV_SRC_ALPHA; }
DepthStencilState DepthOn { DepthEnable = true; DepthWriteMask = All; DepthFunc = Less_Equal; }
RasterizerState Cull {
#if _CULL_MODE == 1
  CullMode = Front;
#elif _CULL_MODE == 2
  CullMode = None;
#else
  CullMode = Back;
#endif
}

VertexShader VS(float3 Position : POSITION, float2 UV : TEXCOORD0, float4 Color : COLOR) {
  out vec2 vUV;
  void main() {
    vUV = UV + Offset;
    gl_Position = ViewProj * (World * vec4(Position, 1.0));
  }
}

PixelShader PS {
  in vec2 vUV;
  layout(location = 0) out vec4 Target;
  void main() { Target = texture(DiffuseTexture, vUV) * Tint * Gain; }
}

technique11 Main {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = BLENDING_MODE;
    DepthStencilState = DepthOn;
    RasterizerState = Cull;
  }
}
technique Second { pass A { VertexShader = VS; PixelShader = NULL; } }
)";

// BLENDING_MODE turns into a state name inside pass P0. A _CULL_MODE of 0 matches neither tested
// value, so the #else branch makes Cull use Back.
const std::vector<fx::Macro> kMacros = {{"BLENDING_MODE", "_SourceAlpha"}, {"_CULL_MODE", "0"}};

// Failures are recorded with EXPECT because gtest's ASSERT macros need a void function. The caller
// therefore carries on after a failed compile, with whatever desc holds by then.
fx::EffectDesc CompileAndRead(const std::string& source, const std::vector<fx::Macro>& macros) {
  fx::CompileResult r = fx::Compile(source, macros, nullptr);
  EXPECT_TRUE(r.ok) << r.errors;
  fx::EffectDesc desc;
  std::string error;
  EXPECT_TRUE(fx::ReadBytecode(r.bytecode.data(), r.bytecode.size(), desc, error)) << error;
  return desc;
}

TEST(CompilerTest, CompilesWithoutAContextIntoVersionedBytecode) {
  fx::CompileResult r = fx::Compile(kEffect, kMacros, nullptr);
  ASSERT_TRUE(r.ok) << r.errors;
  // This has to stop the test on failure, because the next lines index the first bytes: four
  // letters of tag, then the version in byte 4.
  ASSERT_GE(r.bytecode.size(), 8u);
  EXPECT_EQ(std::string(r.bytecode.begin(), r.bytecode.begin() + 4), "TFXB");
  EXPECT_EQ(r.bytecode[4], fx::kBytecodeVersion);
}

TEST(CompilerTest, ReflectionKeepsDeclarationOrderIncludingUnusedVariables) {
  fx::EffectDesc d = CompileAndRead(kEffect, kMacros);
  // A vector counts as one row, so float3 is 1 by 3, and a texture has 0 rows and columns.
  // elements is 0 for a plain variable and the array length otherwise, which makes it 2 for Bones.
  struct Expect {
    const char* name; const char* semantic; fx::ParamType type; uint32_t rows, cols, elements;
  };
  const std::vector<Expect> expected = {
      {"World", "World", fx::ParamType::Float, 4, 4, 0},
      {"ViewProj", "", fx::ParamType::Float, 4, 4, 0},
      {"Tint", "", fx::ParamType::Float, 1, 4, 0},
      {"Gain", "", fx::ParamType::Float, 1, 1, 0},
      {"Unused", "", fx::ParamType::Float, 1, 3, 0},
      {"Offset", "", fx::ParamType::Float, 1, 2, 0},
      {"DiffuseTexture", "DiffuseTexture", fx::ParamType::Texture2D, 0, 0, 0},
      {"Sky", "", fx::ParamType::TextureCube, 0, 0, 0},
      {"Bones", "BoneMatrix", fx::ParamType::Float, 4, 4, 2},
  };
  // A size mismatch ends the test here; the loop and the fixed indices below would otherwise read
  // past the end.
  ASSERT_EQ(d.parameters.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const fx::Parameter& p = d.parameters[i];
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.semantic, expected[i].semantic) << p.name;
    EXPECT_EQ(p.type, expected[i].type) << p.name;
    EXPECT_EQ(p.rows, expected[i].rows) << p.name;
    EXPECT_EQ(p.columns, expected[i].cols) << p.name;
    EXPECT_EQ(p.elements, expected[i].elements) << p.name;
  }
  // Both initializer forms give plain floats: float4(...) for Tint and braces for Unused, where
  // 3e1 becomes 30. Offset has no initializer and gets one zero per component.
  EXPECT_EQ(d.parameters[2].defaults, (std::vector<float>{1, 0.5f, 0.25f, 1}));
  EXPECT_EQ(d.parameters[3].defaults, (std::vector<float>{2.5f}));
  EXPECT_EQ(d.parameters[4].defaults, (std::vector<float>{0.1f, -0.2f, 30.0f}));
  EXPECT_EQ(d.parameters[5].defaults, (std::vector<float>{0, 0}));
  // Two 4 by 4 matrices take 2 * 16 = 32 floats, so an array without an initializer is still
  // filled to its full size.
  EXPECT_EQ(d.parameters[8].defaults.size(), 32u);

  ASSERT_EQ(d.techniques.size(), 2u);
  EXPECT_EQ(d.techniques[0].name, "Main");
  // PixelShader = NULL leaves the stage empty, which reads back as kNone and must not be used as
  // an index.
  EXPECT_EQ(d.techniques[1].passes[0].pixel, fx::kNone);
  // A pass holds an index into d.programs, not the program itself.
  const fx::Program& vs = d.programs[size_t(d.techniques[0].passes[0].vertex)];
  ASSERT_EQ(vs.inputs.size(), 3u);
  // The digit at the end of TEXCOORD0 is split off into index.
  EXPECT_EQ(vs.inputs[1].semantic, "TEXCOORD");
  EXPECT_EQ(vs.inputs[1].index, 0u);
  EXPECT_EQ(vs.inputs[2].semantic, "COLOR");
  EXPECT_EQ(vs.inputs[2].components, 4u);
}

// One source yields different states from the macro list alone: _CULL_MODE 1 keeps the Front
// branch, 2 keeps None, and 0 falls through to Back.
TEST(CompilerTest, MacroListSelectsStates) {
  struct Case { const char* blend; const char* cull; const char* blendName; fx::Cull expected; };
  const std::vector<Case> cases = {
      {"_SourceAlpha", "0", "_SourceAlpha", fx::Cull::Back},
      {"_SourceAlpha", "1", "_SourceAlpha", fx::Cull::Front},
      {"_SourceAlpha", "2", "_SourceAlpha", fx::Cull::None},
  };
  for (const Case& c : cases) {
    fx::EffectDesc d = CompileAndRead(kEffect, {{"BLENDING_MODE", c.blend}, {"_CULL_MODE", c.cull}});
    const fx::Pass& pass = d.techniques[0].passes[0];
    // kNone cannot index blendStates, so the test has to stop before the lookups.
    ASSERT_NE(pass.blend, fx::kNone);
    EXPECT_EQ(d.blendStates[size_t(pass.blend)].name, c.blendName);
    // Spelling variants map to one value: SRC_ALPHA in the source is Blend::SrcAlpha, and
    // Less_Equal is Compare::LessEqual.
    EXPECT_EQ(d.blendStates[size_t(pass.blend)].src, fx::Blend::SrcAlpha);
    EXPECT_EQ(d.rasterStates[size_t(pass.raster)].cull, c.expected) << "cull " << c.cull;
    EXPECT_EQ(d.depthStates[size_t(pass.depth)].func, fx::Compare::LessEqual);
  }
  // A blend name that no state carries fails to compile.
  fx::CompileResult bad = fx::Compile(kEffect, {{"BLENDING_MODE", "_Nothing"}, {"_CULL_MODE", "0"}}, nullptr);
  // The message has to show the name after substitution, not the word BLENDING_MODE that stands in
  // the source.
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.errors.find("_Nothing"), std::string::npos) << bad.errors;

  fx::EffectDesc d = CompileAndRead(kEffect, {{"BLENDING_MODE", "_Additive"}, {"_CULL_MODE", "0"}});
  const fx::BlendState& b = d.blendStates[size_t(d.techniques[0].passes[0].blend)];
  EXPECT_EQ(b.name, "_Additive");
  EXPECT_TRUE(b.enable);
  EXPECT_EQ(b.dest, fx::Blend::One);
}

TEST(CompilerTest, GlslErrorsCarryTheCompilerTextAtTheFileLine) {
  std::string source = kEffect;
  const std::string good = "vUV = UV + Offset;";
  source.replace(source.find(good), good.size(), "vUV = UV + NotDeclared;");
  fx::CompileResult r = fx::Compile(source, kMacros, nullptr);
  ASSERT_FALSE(r.ok);
  // A failed compile hands back no bytecode, not even for the parts before the fault.
  EXPECT_TRUE(r.bytecode.empty());
  EXPECT_NE(r.errors.find("NotDeclared"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("undeclared identifier"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find(":28:"), std::string::npos) << r.errors;  // the line in the effect file
  EXPECT_NE(r.errors.find("'VS'"), std::string::npos) << r.errors;
}

TEST(CompilerTest, FormatFaultsAreReportedWithTheirLine) {
  struct Case { const char* source; const char* text; const char* line; };
  const std::vector<Case> cases = {
      {"float4 A = {1, 2};\n", "needs 4 default values", "(1)"},
      {"\ndouble A;\n", "unknown type", "(2)"},
      {"float A;\nfloat A;\n", "declared twice", "(2)"},
      {"float A[0];\n", "array size", "(1)"},
      {"Texture2D T = 1;\n", "no default", "(1)"},
      {"technique T {\n pass P { PixelShader = Nope; }\n}\n", "Nope", "(2)"},
      {"PixelShader PS { void main() {} }\ntechnique T { pass P { PixelShader = PS; } }\n", "no vertex program", "(2)"},
      {"VertexShader VS { void main() {}\n", "closing", "(1)"},
      {"BlendState B { SrcBlend = Sideways; }\n", "Sideways", "(1)"},
      {"RasterizerState R { Wobble = 1; }\n", "Wobble", "(1)"},
      {"VertexShader VS(float3 P : POSITION, float3 Q : position) { void main() {} }\n", "used twice", "(1)"},
  };
  for (const Case& c : cases) {
    fx::CompileResult r = fx::Compile(c.source, {}, nullptr);
    EXPECT_FALSE(r.ok) << c.source;
    EXPECT_NE(r.errors.find(c.text), std::string::npos) << c.source << " -> " << r.errors;
    EXPECT_NE(r.errors.find(c.line), std::string::npos) << c.source << " -> " << r.errors;
  }
}

TEST(BytecodeTest, RoundTripsAndRejectsDamage) {
  fx::CompileResult r = fx::Compile(kEffect, kMacros, nullptr);
  ASSERT_TRUE(r.ok) << r.errors;
  fx::EffectDesc d;
  std::string error;
  ASSERT_TRUE(fx::ReadBytecode(r.bytecode.data(), r.bytecode.size(), d, error));
  // Writing back what was read must give identical bytes, so the reader may lose nothing that is
  // stored and the writer must be deterministic.
  EXPECT_EQ(fx::WriteBytecode(d), r.bytecode);
  EXPECT_NE(d.programs[0].body.find("gl_Position"), std::string::npos);

  // Every truncation fails cleanly.
  for (size_t n = 0; n < r.bytecode.size(); ++n) {
    // n runs from 0 to one byte short of the full size. A fresh description each round keeps
    // leftovers of one attempt out of the next.
    fx::EffectDesc part;
    EXPECT_FALSE(fx::ReadBytecode(r.bytecode.data(), n, part, error)) << n;
  }
  std::vector<uint8_t> newer = r.bytecode;
  // Byte 4 holds the version, and a reader must refuse a higher one rather than guess at its
  // layout.
  newer[4] = uint8_t(fx::kBytecodeVersion + 1);
  EXPECT_FALSE(fx::ReadBytecode(newer.data(), newer.size(), d, error));
  EXPECT_NE(error.find("version"), std::string::npos);
  std::vector<uint8_t> huge = r.bytecode;
  // Two 0xFF bytes make the count at least 65535, while the data holds nine parameters.
  huge[8] = 0xFF;  // parameter count
  huge[9] = 0xFF;
  EXPECT_FALSE(fx::ReadBytecode(huge.data(), huge.size(), d, error));
}

TEST(GlslTest, UniformsInputsAndLineMapping) {
  fx::EffectDesc d = CompileAndRead(kEffect, kMacros);
  const fx::Program& vs = d.programs[0];
  // The callback chooses the attribute locations searched for below: POSITION gets 0, COLOR gets
  // 4, and TEXCOORD0 gets 8 + 0 = 8.
  std::string glsl = fx::GenerateGlsl(d, vs, [](const std::string& semantic, uint32_t index) {
    return semantic == "POSITION" ? 0u : semantic == "COLOR" ? 4u : 8u + index;
  });
  // rfind with position 0 tests for a prefix; GLSL wants #version ahead of any other statement.
  EXPECT_EQ(glsl.rfind("#version 450 core\n", 0), 0u);
  EXPECT_NE(glsl.find("uniform mat4 Bones[2];"), std::string::npos);
  // Unused is declared although VS does not read it.
  EXPECT_NE(glsl.find("uniform vec3 Unused;"), std::string::npos);
  EXPECT_NE(glsl.find("uniform samplerCube Sky;"), std::string::npos);
  EXPECT_NE(glsl.find("layout(location = 8) in vec2 UV;"), std::string::npos);
  EXPECT_NE(glsl.find("layout(location = 4) in vec4 Color;"), std::string::npos);
  EXPECT_NE(glsl.find("#line 25\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(EffectFormatNoteTest, ExampleCompilesAndItsMacrosChooseStates) {
  const std::string note = TestSupport::ReadFile(TestSupport::SourceDir() / "platform/fx/EFFECT_FORMAT.md");
  // The opening fence and its newline are 6 characters long, so the example begins at start + 6.
  // The newline before the closing fence is left out of it.
  const size_t start = note.find("```fx\n");
  ASSERT_NE(start, std::string::npos);
  const size_t end = note.find("\n```", start + 6);
  ASSERT_NE(end, std::string::npos);
  const std::string example = note.substr(start + 6, end - start - 6);

  // Without macros the example has to fall back on its own choices, Opaque and Back.
  fx::EffectDesc plain = CompileAndRead(example, {});
  ASSERT_EQ(plain.techniques.size(), 1u);
  const fx::Pass& p = plain.techniques[0].passes[0];
  EXPECT_EQ(plain.blendStates[size_t(p.blend)].name, "Opaque");
  EXPECT_EQ(plain.rasterStates[size_t(p.raster)].cull, fx::Cull::Back);
  EXPECT_EQ(plain.parameters.size(), 7u);

  fx::EffectDesc blended = CompileAndRead(
      example, {{"_ALPHA_BLENDING", "1"}, {"BLENDING_MODE", "_SourceAlpha"}, {"_CULL_MODE", "2"}, {"_WIREFRAME", "1"}});
  const fx::Pass& q = blended.techniques[0].passes[0];
  EXPECT_EQ(blended.blendStates[size_t(q.blend)].name, "_SourceAlpha");
  EXPECT_EQ(blended.rasterStates[size_t(q.raster)].cull, fx::Cull::None);
  EXPECT_EQ(blended.rasterStates[size_t(q.raster)].fill, fx::Fill::Wireframe);
}

}  // namespace

namespace {

TEST(CompilerTest, EveryCutOfAnEffectFailsCleanly) {
  const std::string full = kEffect;
  size_t failures = 0;
  for (size_t n = 0; n < full.size(); n += 3) {
    fx::CompileResult r = fx::Compile(full.substr(0, n), kMacros, nullptr);
    // Either outcome is allowed for a cut, but a failure needs a message and must leave no
    // bytecode.
    if (!r.ok) {
      ++failures;
      EXPECT_FALSE(r.errors.empty()) << "cut at " << n;
      EXPECT_TRUE(r.bytecode.empty()) << "cut at " << n;
    }
  }
  // Only cuts between whole declarations can compile.
  EXPECT_GT(failures, full.size() / 3 / 2);
}

}  // namespace

namespace {

// A Direct3D 9 effect binds only plain textures; "textureCUBE" is one of them that the
// programs sample as a cube map.
TEST(GlslTest, APlainCubeTextureIsSampledByDirection) {
  const char* effect = R"(textureCUBE Sky;
texture Flat;
VertexShader VS(float3 Position : POSITION) {
  out vec3 vDirection;
  void main() { vDirection = Position; gl_Position = vec4(Position, 1.0); }
}
PixelShader PS {
  in vec3 vDirection;
  layout(location = 0) out vec4 Target;
  void main() { Target = texture(Sky, vDirection) * texture(Flat, vDirection.xy); }
}
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)";
  fx::EffectDesc d = CompileAndRead(effect, {});
  ASSERT_EQ(d.parameters.size(), 2u);
  // Both textures reflect as the same plain type; the difference shows up later, in the generated
  // sampler declarations.
  EXPECT_EQ(d.parameters[0].type, fx::ParamType::Texture);
  EXPECT_EQ(d.parameters[1].type, fx::ParamType::Texture);
  ASSERT_EQ(d.programs.size(), 2u);
  const std::string glsl = fx::GenerateGlsl(d, d.programs[1], [](const std::string&, uint32_t) { return 0u; });
  EXPECT_NE(glsl.find("uniform samplerCube Sky;"), std::string::npos) << glsl;
  EXPECT_NE(glsl.find("uniform sampler2D Flat;"), std::string::npos) << glsl;
}

}  // namespace
