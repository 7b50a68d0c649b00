#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fx/Preprocessor.h"

// The parsed form of one of our effect files (see EFFECT_FORMAT.md). It is what the
// bytecode carries and what reflection reads, so every declared parameter is present
// whether or not a program uses it.
namespace fx {

enum class ParamType : uint32_t { Float = 0, Texture = 1, Texture2D = 2, Texture3D = 3, TextureCube = 4, Texture1D = 5 };

struct Parameter {
  std::string name;
  std::string semantic;   // empty when none was given
  ParamType type = ParamType::Float;
  std::string typeName;   // as written: "float4x4", "Texture2D", ...
  uint32_t rows = 1;      // 4 for float4x4, 1 otherwise (0 for textures)
  uint32_t columns = 1;   // 1..4 (0 for textures)
  uint32_t elements = 0;  // array length, 0 when not an array
  std::vector<float> defaults;  // rows * columns * max(1, elements) floats, zero unless given
};

enum class Stage : uint32_t { Vertex = 0, Geometry = 1, Pixel = 2 };

struct InputElement {
  std::string semantic;   // upper case, without the index: "TEXCOORD"
  uint32_t index = 0;
  std::string name;       // the GLSL variable
  std::string glslType;   // "vec3", "uint", ...
  uint32_t components = 1;
  bool integer = false;
};

struct Program {
  std::string name;
  Stage stage = Stage::Vertex;
  std::vector<InputElement> inputs;     // vertex programs only
  std::vector<std::string> streamOut;   // geometry programs: captured outputs in buffer order
  std::string body;                     // GLSL 4.50 without #version
  uint32_t line = 1;                    // source line the body starts on
};

enum class Blend : uint32_t {
  Zero, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha, DestColor, InvDestColor
};
enum class BlendOp : uint32_t { Add, Subtract, RevSubtract, Min, Max };
enum class Compare : uint32_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class Cull : uint32_t { None, Front, Back };
enum class Fill : uint32_t { Solid, Wireframe };

struct BlendState {
  std::string name;
  bool enable = false;
  Blend src = Blend::One, dest = Blend::Zero;
  BlendOp op = BlendOp::Add;
  Blend srcAlpha = Blend::One, destAlpha = Blend::Zero;
  BlendOp opAlpha = BlendOp::Add;
  uint32_t writeMask = 15;
};

struct DepthStencilState {
  std::string name;
  bool depthEnable = true;
  bool depthWrite = true;
  Compare func = Compare::Less;
};

struct RasterizerState {
  std::string name;
  Cull cull = Cull::Back;
  Fill fill = Fill::Solid;
  bool frontCounterClockwise = false;
};

constexpr int32_t kNone = -1;

struct Pass {
  std::string name;
  int32_t vertex = kNone, geometry = kNone, pixel = kNone;  // indices into programs
  int32_t blend = kNone, depth = kNone, raster = kNone;     // indices into the state lists; none: defaults
};

struct Technique {
  std::string name;
  std::vector<Pass> passes;
};

struct EffectDesc {
  std::vector<Parameter> parameters;
  std::vector<Program> programs;
  std::vector<BlendState> blendStates;
  std::vector<DepthStencilState> depthStates;
  std::vector<RasterizerState> rasterStates;
  std::vector<Technique> techniques;
};

// Parses preprocessed effect text. Errors read "effect(line): error: text".
bool Parse(const PreprocessedText& text, EffectDesc& out, std::string& error);

// Full GLSL source of one program: #version, every parameter as a uniform, the vertex
// inputs at the attribute locations `location` gives, then the body under a #line.
using LocationFn = std::function<uint32_t(const std::string& semantic, uint32_t index)>;
std::string GenerateGlsl(const EffectDesc& desc, const Program& program, const LocationFn& location);

struct CompileResult {
  bool ok = false;
  std::vector<uint8_t> bytecode;
  std::string errors;  // the preprocessor's, parser's or GLSL compiler's own text
};

// Preprocesses with the macro list, parses and validates every program with glslang.
// Needs no GL context.
CompileResult Compile(const std::string& source, const std::vector<Macro>& macros, IncludeHandler* include);

// The versioned, self-contained bytecode of a parsed effect, and its reader. The reader
// checks every length against the bytes left.
constexpr uint32_t kBytecodeVersion = 1;
std::vector<uint8_t> WriteBytecode(const EffectDesc& desc);
bool ReadBytecode(const uint8_t* data, size_t size, EffectDesc& out, std::string& error);

}  // namespace fx
