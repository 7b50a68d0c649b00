/*
 * Runs short source strings through fx::Preprocess and checks the resulting text, the line table
 * or the error message. Where layout is irrelevant the text is compared after Squash has removed
 * white space, and a separate test covers the line positions that this hides. MapInclude supplies
 * in-memory files for the include test, while the other tests pass a null handler. Failing cases
 * look for a key word in the message, and the last test feeds in input whose nesting or expansion
 * has to be stopped by limits.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/fx/Preprocessor.h"

namespace {

// Lets a case state just the text that survives, whatever blank lines the directives leave behind.
// Spaces inside string literals are dropped too.
std::string Squash(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\t') out.push_back(c);
  return out;
}

TEST(PreprocessorTest, ConditionalsAndSubstitution) {
  struct Case {
    const char* what;
    std::vector<fx::Macro> macros;
    const char* source;
    const char* expected;  // without white space
  };
  // With X = 3, (3 * 4 + 1) % 7 is 6 and 1 << 3 is 8. In the elif chain M == 2 holds twice, but
  // the first match wins. In the define chain A gives B and then 7, and after the #undef it gives
  // B, so bodies are expanded at use, not at definition. A macro is not expanded again inside its
  // own result, which is why A stops at A+1.
  const std::vector<Case> cases = {
      {"ifdef given", {{"A", "1"}}, "#ifdef A\nyes\n#else\nno\n#endif\n", "yes"},
      {"ifdef absent", {}, "#ifdef A\nyes\n#else\nno\n#endif\n", "no"},
      {"ifndef", {}, "#ifndef A\nyes\n#endif\n", "yes"},
      {"elif chain", {{"M", "2"}}, "#if M == 1\none\n#elif M == 2\ntwo\n#elif M == 2\nagain\n#else\nother\n#endif\n", "two"},
      {"defined forms", {{"B", ""}}, "#if defined(B) && !defined C\nok\n#endif\n", "ok"},
      {"arithmetic", {{"X", "3"}}, "#if (X * 4 + 1) % 7 == 6 && (1 << X) == 8 && -X < 0\nok\n#endif\n", "ok"},
      {"unknown name is 0", {}, "#if UNKNOWN\nbad\n#else\nok\n#endif\n", "ok"},
      {"nested skip", {}, "#if 0\n#if 1\nbad\n#endif\n#else\nok\n#endif\n", "ok"},
      {"skipped junk directive", {}, "#if 0\n#frobnicate\n#endif\nok\n", "ok"},
      {"substitution", {{"_CULL_MODE", "2"}}, "int c = _CULL_MODE; int d = _CULL_MODE2;\n", "intc=2;intd=_CULL_MODE2;"},
      {"define chain", {}, "#define A B\n#define B 7\nA\n#undef B\nA\n", "7B"},
      {"self reference stops", {}, "#define A A+1\nA\n", "A+1"},
      {"string kept", {{"X", "9"}}, "s = \"X\"; X\n", "s=\"X\";9"},
      {"comments removed", {{"X", "9"}}, "a // X\nb /* X\n X */ c\n", "abc"},
      {"macro picks a name", {{"BLENDING_MODE", "_SourceAlpha"}}, "BlendState = BLENDING_MODE;\n", "BlendState=_SourceAlpha;"},
      {"ternary and hex", {}, "#if (0x10 == 16 ? 2 : 0) == 2\nok\n#endif\n", "ok"},
  };
  for (const Case& c : cases) {
    fx::PreprocessedText out;
    std::string error;
    ASSERT_TRUE(fx::Preprocess(c.source, c.macros, nullptr, out, error)) << c.what << ": " << error;
    EXPECT_EQ(Squash(out.text), c.expected) << c.what;
  }
}

TEST(PreprocessorTest, LinesStayInPlace) {
  fx::PreprocessedText out;
  std::string error;
  ASSERT_TRUE(fx::Preprocess("#define A 1\n/* two\nlines */\n#if A\nfive\n#endif\nseven\\\n joined\nnine\n", {},
                             nullptr, out, error))
      << error;
  // Splits the output by hand so that entry i is output line i + 1.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < out.text.size(); ++i)
    if (out.text[i] == '\n') {
      lines.push_back(out.text.substr(start, i - start));
      start = i + 1;
    }
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[4], "five");
  EXPECT_EQ(Squash(lines[6]), "sevenjoined");
  EXPECT_EQ(lines[8], "nine");
  ASSERT_EQ(out.lines.size(), lines.size());
  // out.lines has one entry per output line and holds the source line counted from 1.
  EXPECT_EQ(out.lines[8], 9);
}

// Serves includes from memory. A false return means the name is unknown, and content is then left
// as it was.
class MapInclude : public fx::IncludeHandler {
 public:
  std::map<std::string, std::string> files;
  bool Open(const std::string& name, std::string& content) override {
    auto it = files.find(name);
    if (it == files.end()) return false;
    content = it->second;
    return true;
  }
};

TEST(PreprocessorTest, IncludeGoesThroughTheHandler) {
  MapInclude inc;
  // SHARED is defined in the include and used after it, so macros have to outlive the included
  // text.
  inc.files["common.fxh"] = "#define SHARED 5\nshared = SHARED;\n";
  inc.files["loop.fxh"] = "#include \"loop.fxh\"\n";
  fx::PreprocessedText out;
  std::string error;
  ASSERT_TRUE(fx::Preprocess("#include \"common.fxh\"\nx = SHARED;\n", {}, &inc, out, error)) << error;
  EXPECT_EQ(Squash(out.text), "shared=5;x=5;");

  EXPECT_FALSE(fx::Preprocess("#include \"missing.fxh\"\n", {}, &inc, out, error));
  EXPECT_NE(error.find("missing.fxh"), std::string::npos);
  // loop.fxh includes itself without end, so the preprocessor has to notice this and fail.
  EXPECT_FALSE(fx::Preprocess("#include \"loop.fxh\"\n", {}, &inc, out, error));
  // Without a handler an #include is an error, even for a name that the map holds.
  EXPECT_FALSE(fx::Preprocess("#include \"common.fxh\"\n", {}, nullptr, out, error));
}

TEST(PreprocessorTest, FaultsNameTheLine) {
  struct Case { const char* source; const char* line; const char* text; };
  const std::vector<Case> cases = {
      {"a\n#if 1\nb\n", "(2)", "#endif"},
      {"#if 1\n#else\n#else\n#endif\n", "(3)", "#else"},
      {"x\n#endif\n", "(2)", "#endif"},
      {"#define F(x) x\n", "(1)", "function-like"},
      {"\n\n#bogus\n", "(3)", "bogus"},
      {"#if 1 / 0\n#endif\n", "(1)", "division"},
      {"#if (1\n#endif\n", "(1)", "#if"},
      {"#error stop here\n", "(1)", "stop here"},
  };
  for (const Case& c : cases) {
    fx::PreprocessedText out;
    std::string error;
    EXPECT_FALSE(fx::Preprocess(c.source, {}, nullptr, out, error)) << c.source;
    EXPECT_NE(error.find(c.line), std::string::npos) << c.source << " -> " << error;
    EXPECT_NE(error.find(c.text), std::string::npos) << c.source << " -> " << error;
  }
}

// Hostile effects: each must fail fast with a clear error instead of taking the
// stack, the memory or the time of the program that compiles it.
TEST(PreprocessorTest, RunawayInputFailsWithAClearError) {
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Level i names level i-1 twice: level n expands to 2^n leaves.
  auto doubling = [](int levels, const std::string& leaf) {
    std::string out = "#define M0 " + leaf + "\n";
    for (int i = 1; i <= levels; ++i)
      out += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    return out;
  };
  struct Case {
    const char* what;
    std::string source;
    const char* text;
  };
  // M30 stands for 2^30 leaves; at 64 characters each that is 64 GiB, so the size limit has to act
  // during expansion. The condition case adds a final 1 to complete its trailing plus, which
  // leaves size as the reason to fail. With an empty leaf there is little text to measure, so the
  // number of replacements, about 2^31, is what has to be limited.
  const std::vector<Case> cases = {
      {"parentheses", "#if " + repeat("(", 5000) + "1" + repeat(")", 5000) + "\n#endif\n", "nested too deeply"},
      {"unary operators", "#if " + repeat("!", 100000) + "1\n#endif\n", "nested too deeply"},
      {"growing text", doubling(30, std::string(64, 'a')) + "M30\n", "MiB"},
      {"growing condition", doubling(30, repeat("1+", 32)) + "#if M30 1\n#endif\n", "MiB"},
      {"empty macros", doubling(30, "") + "M30\n", "replacements"},
  };
  for (const Case& c : cases) {
    // Names the case by its label, as a source can run to over 100,000 characters.
    SCOPED_TRACE(c.what);
    fx::PreprocessedText out;
    std::string error;
    EXPECT_FALSE(fx::Preprocess(c.source, {}, nullptr, out, error));
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
  }
  // Deep but sane nesting still works.
  fx::PreprocessedText out;
  std::string error;
  // The limits must leave room for ordinary use: 60 nested parentheses and 2^10 = 1024 leaves have
  // to pass.
  EXPECT_TRUE(fx::Preprocess("#if " + repeat("(", 60) + "1" + repeat(")", 60) + "\nok\n#endif\n" +
                                 doubling(10, "x") + "M10\n",
                             {}, nullptr, out, error))
      << error;
}

}  // namespace
