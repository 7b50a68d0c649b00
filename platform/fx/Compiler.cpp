/*
 * Runs an effect from source text to bytecode and builds the GLSL for its programs. Compile
 * preprocesses, parses, then generates and validates each program; the GLSL is used only for that
 * check, because the bytecode carries the parsed description. Validation is serialized by one
 * mutex, which also covers the library's start-up.
 */
#include "platform/fx/Effect.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <mutex>

namespace fx {
namespace {

// Gives the element type only; GenerateGlsl adds the array size. The column count indexes the
// table, so 3 gives vec3, and entry 0 catches counts outside 1..4.
const char* UniformType(const Parameter& p) {
  switch (p.type) {
    // A plain texture is untyped, as on Direct3D 9; "textureCUBE" names one sampled as a cube.
    case ParamType::Texture: return p.typeName == "textureCUBE" ? "samplerCube" : "sampler2D";
    case ParamType::Texture2D: return "sampler2D";
    case ParamType::Texture3D: return "sampler3D";
    case ParamType::TextureCube: return "samplerCube";
    case ParamType::Texture1D: return "sampler1D";
    case ParamType::Float: break;
  }
  if (p.rows == 4) return "mat4";
  static const char* vectors[] = {"float", "float", "vec2", "vec3", "vec4"};
  return vectors[p.columns <= 4 ? p.columns : 0];
}

std::mutex glslangMutex;

// The static initializer runs once per process, on the first validation.
void InitGlslang() {
  static bool done = [] {
    glslang::InitializeProcess();
    return true;
  }();
  (void)done;
}

EShLanguage Language(Stage stage) {
  switch (stage) {
    case Stage::Vertex: return EShLangVertex;
    case Stage::Geometry: return EShLangGeometry;
    case Stage::Pixel: return EShLangFragment;
  }
  return EShLangVertex;
}

bool Validate(const std::string& source, Stage stage, std::string& log) {
  std::lock_guard<std::mutex> lock(glslangMutex);
  InitGlslang();
  const EShLanguage lang = Language(stage);
  glslang::TShader shader(lang);
  const char* text = source.c_str();
  shader.setStrings(&text, 1);
  // Plain GLSL for a GL driver, not SPIR-V: uniforms need no explicit locations.
  shader.setEnvInput(glslang::EShSourceGlsl, lang, glslang::EShClientNone, 0);
  const bool ok = shader.parse(GetDefaultResources(), 450, ECoreProfile, false, false, EShMsgDefault);
  log = shader.getInfoLog();
  if (ok) {
    // Linking finds faults that parsing one shader does not, such as a missing main. The program
    // lives in this inner scope so that it is destroyed before the shader it refers to.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(EShMsgDefault)) {
      log += program.getInfoLog();
      return false;
    }
  }
  return ok;
}

}  // namespace

std::string GenerateGlsl(const EffectDesc& desc, const Program& program, const LocationFn& location) {
  std::string s = "#version 450 core\n";
  for (const Parameter& p : desc.parameters) {
    s += "uniform ";
    s += UniformType(p);
    s += ' ';
    s += p.name;
    if (p.elements) {
      s += '[';
      s += std::to_string(p.elements);
      s += ']';
    }
    s += ";\n";
  }
  if (program.stage == Stage::Vertex) {
    for (const InputElement& e : program.inputs) {
      s += "layout(location = " + std::to_string(location(e.semantic, e.index)) + ") in " + e.glslType + ' ' +
           e.name + ";\n";
    }
  }
  s += "#line " + std::to_string(program.line) + "\n";
  s += program.body;
  s += '\n';
  return s;
}

CompileResult Compile(const std::string& source, const std::vector<Macro>& macros, IncludeHandler* include) {
  CompileResult result;
  PreprocessedText text;
  if (!Preprocess(source, macros, include, text, result.errors)) return result;
  EffectDesc desc;
  if (!Parse(text, desc, result.errors)) return result;
  // Locations only need to be distinct here; the runtime assigns the real ones.
  for (const Program& program : desc.programs) {
    // Restarts for each program, since locations need to differ only within one vertex shader.
    uint32_t next = 0;
    std::string glsl = GenerateGlsl(desc, program, [&](const std::string&, uint32_t) { return next++; });
    std::string log;
    if (!Validate(glsl, program.stage, log)) {
      // The loop goes on after a failure, so one compile reports all the failing programs; the
      // test below then stops before any bytecode is written.
      result.errors += "program '" + program.name + "':\n" + log;
    }
  }
  if (!result.errors.empty()) return result;
  result.bytecode = WriteBytecode(desc);
  result.ok = true;
  return result;
}

}  // namespace fx
