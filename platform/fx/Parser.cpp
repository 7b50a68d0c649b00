/*
 * Reads preprocessed effect text in one forward pass and fills an EffectDesc. Top looks at the
 * next word and picks a declaration method; these pull tokens on demand from a shared position and
 * append a finished record to the output. Program bodies are not tokenized but copied whole as
 * GLSL. Passes look up programs and states among those already appended, so these must be declared
 * before the technique that uses them. The first error is kept, and a false return carries it up
 * to Run.
 */
#include "platform/fx/Effect.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace fx {
namespace {

enum class Tok { End, Ident, Number, String, Punct };

// `pos` is the token's offset in the preprocessed text, kept so that an error can point at the
// token after the parser has moved past it.
struct Token {
  Tok kind = Tok::End;
  std::string text;
  size_t pos = 0;
};

// The cast matters: std::tolower is undefined for a negative char, which a non-ASCII byte can be.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
// Lets enum values be written in either style: INV_SRC_ALPHA and InvSrcAlpha both become
// invsrcalpha.
std::string NoUnderscores(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
  return Lower(s);
}

class Parser {
 public:
  // Keeps references to both arguments, so they must outlive the parser.
  Parser(const PreprocessedText& text, EffectDesc& out) : in_(text), s_(text.text), out_(out) {}

  bool Run(std::string& error) {
    bool ok = Top();
    if (!ok) error = error_;
    return ok;
  }

 private:
  // ---- tokens ----
  int LineAt(size_t pos) const {
    size_t index = size_t(std::count(s_.begin(), s_.begin() + long(std::min(pos, s_.size())), '\n'));
    if (in_.lines.empty()) return int(index) + 1;
    return in_.lines[std::min(index, in_.lines.size() - 1)];
  }

  // Returns an End token, again and again, once the text is used up. Comments are not recognized
  // here: a slash would come out as punctuation.
  Token Next() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    Token t;
    t.pos = pos_;
    if (pos_ >= s_.size()) return t;
    char c = s_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = pos_;
      while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) ++j;
      t.kind = Tok::Ident;
      t.text = s_.substr(pos_, j - pos_);
      pos_ = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && pos_ + 1 < s_.size() &&
                                                              std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
      // Takes the whole run of letters, digits and dots, plus a sign right after an e, so 1.5e-3f
      // and 0x0F are single tokens. Whether the run is a valid number is left to the caller. The
      // first character is a digit or a dot, so looking back at j - 1 stays inside the token.
      size_t j = pos_;
      while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '.' ||
                               ((s_[j] == '-' || s_[j] == '+') && (s_[j - 1] == 'e' || s_[j - 1] == 'E'))))
        ++j;
      t.kind = Tok::Number;
      t.text = s_.substr(pos_, j - pos_);
      pos_ = j;
    } else if (c == '"') {
      // There are no escapes; a string without a closing quote runs to the end of the text.
      size_t j = s_.find('"', pos_ + 1);
      if (j == std::string::npos) j = s_.size();
      t.kind = Tok::String;
      t.text = s_.substr(pos_ + 1, j - pos_ - 1);
      pos_ = std::min(j + 1, s_.size());
    } else {
      t.kind = Tok::Punct;
      t.text = std::string(1, c);
      ++pos_;
    }
    return t;
  }

  // Scans ahead and puts the position back. No token is buffered, so code that moves pos_
  // directly, as ProgramDecl does, needs no other state reset.
  Token Peek() {
    size_t save = pos_;
    Token t = Next();
    pos_ = save;
    return t;
  }

  // Keeps the first message, which comes from where the fault was found, and ignores later ones.
  // The result is false in all cases, so callers can return it directly.
  bool Fail(const std::string& what, size_t pos) {
    if (error_.empty()) error_ = "effect(" + std::to_string(LineAt(pos)) + "): error: " + what;
    return false;
  }
  bool Fail(const std::string& what) { return Fail(what, pos_); }

  // Consumes the token even when it does not match; AcceptPunct is the form that leaves a mismatch
  // in place.
  bool Expect(const char* punct) {
    Token t = Next();
    if (t.kind != Tok::Punct || t.text != punct) return Fail(std::string("expected '") + punct + "'", t.pos);
    return true;
  }
  bool AcceptPunct(const char* punct) {
    Token t = Peek();
    if (t.kind == Tok::Punct && t.text == punct) {
      Next();
      return true;
    }
    return false;
  }
  bool Ident(std::string& name, const char* what) {
    Token t = Next();
    if (t.kind != Tok::Ident) return Fail(std::string("expected ") + what, t.pos);
    name = t.text;
    return true;
  }

  // ---- top level ----
  bool Top() {
    for (;;) {
      Token t = Peek();
      if (t.kind == Tok::End) return true;
      // Stray semicolons are skipped, so a block may end in either } or };.
      if (t.kind == Tok::Punct && t.text == ";") {
        Next();
        continue;
      }
      if (t.kind != Tok::Ident) return Fail("unexpected '" + t.text + "'", t.pos);
      bool ok;
      // The keyword has only been peeked at, so the declaration methods consume it themselves. A
      // word that is no keyword is taken as the type of a parameter.
      if (t.text == "technique" || t.text == "technique10" || t.text == "technique11") ok = TechniqueDecl();
      else if (t.text == "BlendState") ok = BlendDecl();
      else if (t.text == "DepthStencilState") ok = DepthDecl();
      else if (t.text == "RasterizerState") ok = RasterDecl();
      else if (t.text == "VertexShader") ok = ProgramDecl(Stage::Vertex);
      else if (t.text == "GeometryShader") ok = ProgramDecl(Stage::Geometry);
      else if (t.text == "PixelShader") ok = ProgramDecl(Stage::Pixel);
      else ok = ParameterDecl();
      if (!ok) return false;
    }
  }

  // Parameters, programs, state blocks and techniques share one set, so a program cannot reuse a
  // parameter's name. Pass names are not in it; they need to be unique only within their
  // technique.
  bool NameFree(const std::string& name, size_t pos) {
    if (!names_.insert(name).second) return Fail("'" + name + "' is declared twice", pos);
    return true;
  }

  // ---- parameters ----
  bool ParameterDecl() {
    Token typeTok = Next();
    if (typeTok.text == "uniform" || typeTok.text == "shared") typeTok = Next();
    Parameter p;
    p.typeName = typeTok.text;
    const std::string& ty = typeTok.text;
    // Empty because a Parameter starts as one row and one column.
    if (ty == "float") {
    } else if (ty == "float2" || ty == "float3" || ty == "float4") {
      // "float" has five letters, so ty[5] is the digit: '3' - '0' gives 3 columns.
      p.columns = uint32_t(ty[5] - '0');
    } else if (ty == "float4x4") {
      p.rows = 4;
      p.columns = 4;
    } else if (ty == "texture" || ty == "Texture" || ty == "textureCUBE") {
      p.type = ParamType::Texture;
    } else if (ty == "Texture2D") {
      p.type = ParamType::Texture2D;
    } else if (ty == "Texture3D") {
      p.type = ParamType::Texture3D;
    } else if (ty == "TextureCube") {
      p.type = ParamType::TextureCube;
    } else if (ty == "Texture1D") {
      p.type = ParamType::Texture1D;
    } else {
      return Fail("unknown type '" + ty + "'", typeTok.pos);
    }
    const bool isTexture = p.type != ParamType::Float;
    // A zero shape makes the value count below zero, so a texture carries no defaults.
    if (isTexture) p.rows = p.columns = 0;
    Token nameTok = Peek();
    if (!Ident(p.name, "a parameter name") || !NameFree(p.name, nameTok.pos)) return false;
    if (AcceptPunct("[")) {
      Token n = Next();
      char* end = nullptr;
      long count = n.kind == Tok::Number ? std::strtol(n.text.c_str(), &end, 10) : 0;
      // The kind is tested first because `end` stays null for other tokens. The number must use up
      // the whole token, so 8 passes and 8u does not. The limit of 4096 is the one ReadBytecode
      // enforces.
      if (n.kind != Tok::Number || *end != '\0' || count < 1 || count > 4096)
        return Fail("array size must be 1..4096", n.pos);
      if (isTexture) return Fail("texture arrays are not supported", n.pos);
      p.elements = uint32_t(count);
      if (!Expect("]")) return false;
    }
    if (AcceptPunct(":")) {
      if (!Ident(p.semantic, "a semantic")) return false;
    }
    // max(1, elements) treats a non-array as one element: float4x4 gives 16 values, and float2
    // with [3] gives 1 * 2 * 3 = 6.
    const size_t count = size_t(p.rows) * p.columns * std::max<uint32_t>(1, p.elements);
    p.defaults.assign(count, 0.0f);
    if (AcceptPunct("=")) {
      if (isTexture) return Fail("a texture has no default value");
      std::vector<float> values;
      size_t at = pos_;
      if (!Initializer(values)) return false;
      // The count must match exactly; a single number is not spread over a vector, so a float3 set
      // to 1 is refused.
      if (values.size() != count)
        return Fail("'" + p.name + "' needs " + std::to_string(count) + " default values", at);
      p.defaults = values;
    }
    if (!Expect(";")) return false;
    out_.parameters.push_back(std::move(p));
    return true;
  }

  bool Number(float& v) {
    bool negative = false;
    while (Peek().kind == Tok::Punct && (Peek().text == "-" || Peek().text == "+")) negative ^= Next().text == "-";
    Token t = Next();
    if (t.kind != Tok::Number) return Fail("expected a number", t.pos);
    std::string text = t.text;
    // strtod knows no f suffix, so it is removed first: 0.5f is read as 0.5. The test below then
    // refuses leftovers such as the second dot in 1.2.3.
    if (!text.empty() && (text.back() == 'f' || text.back() == 'F')) text.pop_back();
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return Fail("bad number '" + t.text + "'", t.pos);
    v = float(negative ? -d : d);
    return true;
  }

  // Appends numbers in reading order and drops the nesting, so {{1, 2}, {3, 4}} and {1, 2, 3, 4}
  // fill a float2 array of 2 alike. The depth limit bounds the recursion. Empty braces add
  // nothing, and a comma before the closing brace is an error.
  bool Initializer(std::vector<float>& values, int depth = 0) {
    if (depth > 4) return Fail("initializer nested too deeply");
    Token t = Peek();
    if (t.kind == Tok::Punct && t.text == "{") {
      Next();
      if (AcceptPunct("}")) return true;
      do {
        if (!Initializer(values, depth + 1)) return false;
      } while (AcceptPunct(","));
      return Expect("}");
    }
    // The word itself is not checked against the parameter's type; only the number of values
    // counts in the end.
    if (t.kind == Tok::Ident) {  // float4(1, 2, 3, 4)
      Next();
      if (!Expect("(")) return false;
      do {
        if (!Initializer(values, depth + 1)) return false;
      } while (AcceptPunct(","));
      return Expect(")");
    }
    float v = 0;
    if (!Number(v)) return false;
    values.push_back(v);
    return true;
  }

  // ---- programs ----
  static bool VertexType(const std::string& hlsl, InputElement& e) {
    static const std::map<std::string, std::pair<const char*, uint32_t>> types = {
        {"float", {"float", 1}}, {"float2", {"vec2", 2}},  {"float3", {"vec3", 3}},  {"float4", {"vec4", 4}},
        {"uint", {"uint", 1}},   {"uint2", {"uvec2", 2}},  {"uint3", {"uvec3", 3}},  {"uint4", {"uvec4", 4}},
        {"int", {"int", 1}},     {"int2", {"ivec2", 2}},   {"int3", {"ivec3", 3}},   {"int4", {"ivec4", 4}}};
    auto it = types.find(hlsl);
    if (it == types.end()) return false;
    e.glslType = it->second.first;
    e.components = it->second.second;
    // The table's names start with f, u or i, so the first letter tells float inputs from integer
    // ones: uint4 gives uvec4, 4 components and integer true.
    e.integer = hlsl[0] != 'f';
    return true;
  }

  bool ProgramDecl(Stage stage) {
    Next();
    Program prog;
    prog.stage = stage;
    Token nameTok = Peek();
    if (!Ident(prog.name, "a program name") || !NameFree(prog.name, nameTok.pos)) return false;
    // The input list is optional and read for vertex programs only; a parenthesis after another
    // program's name fails at the check for the opening brace.
    if (stage == Stage::Vertex && AcceptPunct("(")) {
      if (!AcceptPunct(")")) {
        do {
          InputElement e;
          std::string type, semantic;
          Token typeTok = Peek();
          if (!Ident(type, "an input type")) return false;
          if (!VertexType(type, e)) return Fail("unknown input type '" + type + "'", typeTok.pos);
          if (!Ident(e.name, "an input name") || !Expect(":")) return false;
          Token semTok = Peek();
          if (!Ident(semantic, "a semantic")) return false;
          // Splits trailing digits off the semantic: TexCoord12 becomes TEXCOORD with index 12,
          // and Position becomes POSITION with index 0. POSITION and POSITION0 are therefore the
          // same semantic and clash in the check below.
          size_t digits = semantic.size();
          while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
          e.semantic = Upper(semantic.substr(0, digits));
          e.index = digits < semantic.size() ? uint32_t(std::strtoul(semantic.c_str() + digits, nullptr, 10)) : 0;
          for (const InputElement& other : prog.inputs)
            if (other.semantic == e.semantic && other.index == e.index)
              return Fail("semantic '" + semantic + "' is used twice", semTok.pos);
          prog.inputs.push_back(std::move(e));
        } while (AcceptPunct(","));
        if (!Expect(")")) return false;
      }
    }
    if (stage == Stage::Geometry && Peek().kind == Tok::Ident && Peek().text == "StreamOut") {
      Next();
      if (!Expect("(")) return false;
      // At least one name is required, and the order written is the order kept.
      do {
        std::string name;
        if (!Ident(name, "a captured output name")) return false;
        prog.streamOut.push_back(name);
      } while (AcceptPunct(","));
      if (!Expect(")")) return false;
    }
    Token open = Next();
    if (open.kind != Tok::Punct || open.text != "{") return Fail("expected '{' before the program body", open.pos);
    // Finds the end of the body by counting braces alone, so every brace counts wherever it stands
    // in the GLSL.
    size_t start = pos_;
    int depth = 1;
    size_t i = start;
    for (; i < s_.size() && depth > 0; ++i) {
      if (s_[i] == '{') ++depth;
      else if (s_[i] == '}') --depth;
    }
    if (depth != 0) return Fail("program body has no closing '}'", open.pos);
    // The loop stops one past the closing brace, hence the - 1. With start 11 and the brace at 13,
    // i is 14 and the body is the 14 - 1 - 11 = 2 characters between the braces.
    prog.body = s_.substr(start, i - 1 - start);
    // Taken just after the opening brace, where the copied text starts, so that the #line in the
    // generated GLSL agrees with it.
    prog.line = uint32_t(LineAt(start));
    pos_ = i;
    out_.programs.push_back(std::move(prog));
    return true;
  }

  // ---- state blocks ----
  template <typename Fn>
  bool Assignments(Fn&& assign) {
    if (!Expect("{")) return false;
    while (!AcceptPunct("}")) {
      std::string key;
      Token keyTok = Peek();
      if (!Ident(key, "a state name") || !Expect("=")) return false;
      Token value = Next();
      if (value.kind != Tok::Ident && value.kind != Tok::Number)
        return Fail("expected a value for '" + key + "'", value.pos);
      if (!assign(key, value)) return false;
      if (!Expect(";")) return false;
      (void)keyTok;
    }
    return true;
  }

  bool Bool(const Token& v, bool& out) {
    std::string s = Lower(v.text);
    if (s == "true" || s == "1") out = true;
    else if (s == "false" || s == "0") out = false;
    else return Fail("expected true or false", v.pos);
    return true;
  }

  template <typename E>
  bool Enum(const Token& v, const std::map<std::string, E>& names, E& out) {
    auto it = names.find(NoUnderscores(v.text));
    if (it == names.end()) return Fail("unknown value '" + v.text + "'", v.pos);
    out = it->second;
    return true;
  }

  bool BlendDecl() {
    Next();
    BlendState b;
    Token nameTok = Peek();
    if (!Ident(b.name, "a state name") || !NameFree(b.name, nameTok.pos)) return false;
    static const std::map<std::string, Blend> factors = {
        {"zero", Blend::Zero},          {"one", Blend::One},
        {"srccolor", Blend::SrcColor},  {"invsrccolor", Blend::InvSrcColor},
        {"srcalpha", Blend::SrcAlpha},  {"invsrcalpha", Blend::InvSrcAlpha},
        {"destalpha", Blend::DestAlpha}, {"invdestalpha", Blend::InvDestAlpha},
        {"destcolor", Blend::DestColor}, {"invdestcolor", Blend::InvDestColor}};
    static const std::map<std::string, BlendOp> ops = {{"add", BlendOp::Add},
                                                       {"subtract", BlendOp::Subtract},
                                                       {"revsubtract", BlendOp::RevSubtract},
                                                       {"min", BlendOp::Min},
                                                       {"max", BlendOp::Max}};
    // Keys ignore case, and a state that is not mentioned keeps the default from BlendState. Color
    // and alpha are separate: setting SrcBlend leaves srcAlpha as it was.
    bool ok = Assignments([&](const std::string& key, const Token& v) {
      std::string k = Lower(key);
      if (k == "blendenable") return Bool(v, b.enable);
      if (k == "srcblend") return Enum(v, factors, b.src);
      if (k == "destblend") return Enum(v, factors, b.dest);
      if (k == "blendop") return Enum(v, ops, b.op);
      if (k == "srcblendalpha") return Enum(v, factors, b.srcAlpha);
      if (k == "destblendalpha") return Enum(v, factors, b.destAlpha);
      if (k == "blendopalpha") return Enum(v, ops, b.opAlpha);
      if (k == "rendertargetwritemask") {
        char* end = nullptr;
        // Base 0 accepts decimal, hexadecimal and octal, so 15, 0x0F and 017 all give the full
        // mask.
        unsigned long mask = std::strtoul(v.text.c_str(), &end, 0);
        if (v.kind != Tok::Number || *end != '\0' || mask > 15) return Fail("write mask must be 0..15", v.pos);
        b.writeMask = uint32_t(mask);
        return true;
      }
      return Fail("unknown blend state '" + key + "'", v.pos);
    });
    if (!ok) return false;
    out_.blendStates.push_back(b);
    return true;
  }

  bool DepthDecl() {
    Next();
    DepthStencilState d;
    Token nameTok = Peek();
    if (!Ident(d.name, "a state name") || !NameFree(d.name, nameTok.pos)) return false;
    static const std::map<std::string, Compare> funcs = {
        {"never", Compare::Never},     {"less", Compare::Less},         {"equal", Compare::Equal},
        {"lessequal", Compare::LessEqual}, {"greater", Compare::Greater}, {"notequal", Compare::NotEqual},
        {"greaterequal", Compare::GreaterEqual}, {"always", Compare::Always}};
    bool ok = Assignments([&](const std::string& key, const Token& v) {
      std::string k = Lower(key);
      if (k == "depthenable") return Bool(v, d.depthEnable);
      // Written as Zero or All but kept as a bool. Case is ignored, but underscores are not
      // removed here as they are in Enum.
      if (k == "depthwritemask") {
        std::string s = Lower(v.text);
        if (s != "zero" && s != "all") return Fail("depth write mask is Zero or All", v.pos);
        d.depthWrite = s == "all";
        return true;
      }
      if (k == "depthfunc") return Enum(v, funcs, d.func);
      return Fail("unknown depth-stencil state '" + key + "'", v.pos);
    });
    if (!ok) return false;
    out_.depthStates.push_back(d);
    return true;
  }

  bool RasterDecl() {
    Next();
    RasterizerState r;
    Token nameTok = Peek();
    if (!Ident(r.name, "a state name") || !NameFree(r.name, nameTok.pos)) return false;
    static const std::map<std::string, Cull> culls = {{"none", Cull::None}, {"front", Cull::Front}, {"back", Cull::Back}};
    static const std::map<std::string, Fill> fills = {{"solid", Fill::Solid}, {"wireframe", Fill::Wireframe}};
    bool ok = Assignments([&](const std::string& key, const Token& v) {
      std::string k = Lower(key);
      if (k == "cullmode") return Enum(v, culls, r.cull);
      if (k == "fillmode") return Enum(v, fills, r.fill);
      if (k == "frontcounterclockwise") return Bool(v, r.frontCounterClockwise);
      return Fail("unknown rasterizer state '" + key + "'", v.pos);
    });
    if (!ok) return false;
    out_.rasterStates.push_back(r);
    return true;
  }

  // ---- techniques ----
  template <typename T>
  static int32_t Find(const std::vector<T>& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].name == name) return int32_t(i);
    return kNone;
  }

  bool TechniqueDecl() {
    Next();
    Technique t;
    Token nameTok = Peek();
    if (!Ident(t.name, "a technique name") || !NameFree(t.name, nameTok.pos)) return false;
    if (!Expect("{")) return false;
    while (!AcceptPunct("}")) {
      Token passTok = Next();
      if (passTok.kind != Tok::Ident || passTok.text != "pass") return Fail("expected 'pass'", passTok.pos);
      Pass p;
      if (!Ident(p.name, "a pass name")) return false;
      for (const Pass& other : t.passes)
        if (other.name == p.name) return Fail("pass '" + p.name + "' is declared twice", passTok.pos);
      // Pass keys are compared exactly as written, unlike the keys of state blocks.
      bool ok = Assignments([&](const std::string& key, const Token& v) {
        const bool null = v.text == "NULL" || v.text == "null";
        auto program = [&](Stage stage, int32_t& slot) {
          // NULL leaves the slot alone, so it stays kNone unless an earlier line of the pass
          // filled it. The state settings below have no such case.
          if (null) return true;
          int32_t index = Find(out_.programs, v.text);
          // The stage is checked along with the name, so naming a vertex program as PixelShader
          // fails here. ReadBytecode enforces the same rule on stored passes.
          if (index == kNone || out_.programs[size_t(index)].stage != stage)
            return Fail("'" + v.text + "' is no " + key + " program", v.pos);
          slot = index;
          return true;
        };
        auto state = [&](auto& list, int32_t& slot) {
          int32_t index = Find(list, v.text);
          if (index == kNone) return Fail("unknown " + key + " '" + v.text + "'", v.pos);
          slot = index;
          return true;
        };
        if (key == "VertexShader") return program(Stage::Vertex, p.vertex);
        if (key == "GeometryShader") return program(Stage::Geometry, p.geometry);
        if (key == "PixelShader") return program(Stage::Pixel, p.pixel);
        if (key == "BlendState") return state(out_.blendStates, p.blend);
        if (key == "DepthStencilState") return state(out_.depthStates, p.depth);
        if (key == "RasterizerState") return state(out_.rasterStates, p.raster);
        return Fail("unknown pass setting '" + key + "'", v.pos);
      });
      if (!ok) return false;
      // Geometry, pixel and state slots may stay kNone, but a vertex program is required, both
      // here and in ReadBytecode.
      if (p.vertex == kNone) return Fail("pass '" + p.name + "' has no vertex program", passTok.pos);
      t.passes.push_back(std::move(p));
    }
    out_.techniques.push_back(std::move(t));
    return true;
  }

  const PreprocessedText& in_;
  const std::string& s_;
  EffectDesc& out_;
  // Offset of the next unread character; the token methods and the brace scan in ProgramDecl move
  // it forward.
  size_t pos_ = 0;
  std::string error_;
  std::set<std::string> names_;
};

}  // namespace

bool Parse(const PreprocessedText& text, EffectDesc& out, std::string& error) {
  // Clears earlier content, as the parser only appends. After a failure `out` still holds the
  // declarations finished before the error, so it is usable only when this returns true.
  out = EffectDesc{};
  Parser p(text, out);
  return p.Run(error);
}

}  // namespace fx
