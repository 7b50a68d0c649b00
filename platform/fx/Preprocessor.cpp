/*
 * Turns effect source into plain text by resolving includes, conditionals and object-like macros,
 * and records a source line number for each line it emits. A run first strips comments, then goes
 * line by line: lines starting with # change the macro table, the condition stack or the input,
 * while other lines in an active branch are macro-expanded and emitted. Included text runs through
 * the same loop recursively, sharing the macro table and expansion budget but with its own
 * condition stack. Conditions have their `defined` tests replaced, then their macros expanded, and
 * last go to the integer expression parser. The first error ends the run.
 */
#include "platform/fx/Preprocessor.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <set>

namespace fx {
namespace {

// The top source is depth 0, so a chain of 16 nested includes is accepted and the 17th level is
// refused. A file that includes itself without a guard ends here.
constexpr int kMaxIncludeDepth = 16;
// Bounds the recursion of chained macros, where A expands to B, B to C and so on. Self-reference
// is stopped separately by the set of disabled names.
constexpr int kMaxExpansionDepth = 64;
// Parentheses and unary operators nest the #if parser's calls: bounded for the stack.
constexpr int kMaxExpressionDepth = 256;
// Macros may double their text at every level: a few dozen lines would expand to
// gigabytes. One effect's whole expansion is bounded in output and in replacements.
constexpr size_t kMaxExpandedBytes = size_t(16) << 20;
// Catches what the byte bound cannot: macros that expand to nothing add no output but still cost
// time.
constexpr std::uint64_t kMaxExpansionSteps = 1000000;

// What is left for the whole run. Ordinary lines, #if conditions and included files all draw on
// the same counters.
struct ExpansionBudget {
  size_t bytesLeft = kMaxExpandedBytes;
  std::uint64_t stepsLeft = kMaxExpansionSteps;
};

// The cast matters because the <cctype> functions are undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Removes comments and joins continued lines, keeping the number of lines.
std::string StripComments(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  int pendingNewlines = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c == '"') {
      size_t j = i + 1;
      while (j < in.size() && in[j] != '"' && in[j] != '\n') j += in[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, in.size());
      out.append(in, i, j - i);
      i = j;
    } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
      while (i < in.size() && in[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      i += 2;
      while (i < in.size() && !(in[i] == '*' && i + 1 < in.size() && in[i + 1] == '/')) {
        if (in[i] == '\n') ++pendingNewlines;
        ++i;
      }
      i = std::min(i + 2, in.size());
      out.push_back(' ');
    } else if (c == '\\' && i + 1 < in.size() && in[i + 1] == '\n') {
      ++pendingNewlines;
      i += 2;
    } else if (c == '\n') {
      out.push_back('\n');
      out.append(size_t(pendingNewlines), '\n');
      pendingNewlines = 0;
      ++i;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

class Expander {
 public:
  Expander(std::map<std::string, std::string>& macros, ExpansionBudget& budget)
      : macros_(macros), budget_(budget) {}

  // Appends the expansion of text to out, which may already hold something. Bytes are charged once
  // here, after the whole text succeeded; until then ExpandInto compares the growth since start
  // with the unreduced budget.
  bool Expand(const std::string& text, std::string& out, std::string& error) {
    std::set<std::string> disabled;
    const size_t before = out.size();
    start = before;
    if (!ExpandInto(text, out, disabled, 0, error)) return false;
    budget_.bytesLeft -= out.size() - before;  // ExpandInto never passes the budget
    return true;
  }

 private:
  // Scans text token by token and recurses into the body of each macro it meets, writing straight
  // to out. Bodies are stored unexpanded, so names inside them take the definitions in force at
  // the point of use.
  bool ExpandInto(const std::string& text, std::string& out, std::set<std::string>& disabled, int depth,
                  std::string& error) {
    if (depth > kMaxExpansionDepth) {
      error = "macro expansion is too deep";
      return false;
    }
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        size_t j = i + 1;
        while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
        j = std::min(j + 1, text.size());
        out.append(text, i, j - i);
        i = j;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        // Numbers are consumed with their letters and dots, so the f in 1.0f or the x1F in 0x1F is
        // never looked up as a macro.
        size_t j = i;
        while (j < text.size() && (IsIdentChar(text[j]) || text[j] == '.')) ++j;
        out.append(text, i, j - i);
        i = j;
      } else if (IsIdentStart(c)) {
        size_t j = i;
        while (j < text.size() && IsIdentChar(text[j])) ++j;
        std::string name = text.substr(i, j - i);
        auto it = macros_.find(name);
        if (it != macros_.end() && !disabled.count(name)) {
          // The old value is tested, so exactly kMaxExpansionSteps replacements pass and the next
          // one fails.
          if (budget_.stepsLeft-- == 0) {
            error = "macro expansion takes more than " + std::to_string(kMaxExpansionSteps) + " replacements";
            return false;
          }
          // Refuses an oversized body before walking it.
          if (it->second.size() > budget_.bytesLeft) {
            error = "macro expansion grows past " + std::to_string(kMaxExpandedBytes >> 20) + " MiB";
            return false;
          }
          // A name is not expanded again inside its own body: with A defined as A + 1, the text A
          // gives A + 1 and stops. Erasing it afterwards lets a second A on the same line expand
          // too. After a failure the name stays in the set, which Expand then discards.
          disabled.insert(name);
          if (!ExpandInto(it->second, out, disabled, depth + 1, error)) return false;
          disabled.erase(name);
        } else {
          out += name;
        }
        i = j;
      } else {
        out.push_back(c);
        ++i;
      }
      // Measured from the start of the whole text, not of this call, so output from all nesting
      // levels counts together. Checking after each token keeps the overshoot to a single token.
      if (out.size() - start > budget_.bytesLeft) {
        error = "macro expansion grows past " + std::to_string(kMaxExpandedBytes >> 20) + " MiB";
        return false;
      }
    }
    return true;
  }

  std::map<std::string, std::string>& macros_;
  ExpansionBudget& budget_;
  size_t start = 0;  // where this line's expansion began in its output
};

// Integer expression of an #if line after `defined` and macros have been replaced.
class ExpressionParser {
 public:
  explicit ExpressionParser(const std::string& text) : s_(text) {}

  // Parses and computes in one pass. Leftover text is an error, so 1 2 or 1.0 is rejected rather
  // than read as 1. Failures that set no message of their own, such as an empty condition, are
  // reported as a bad expression.
  bool Evaluate(int64_t& value, std::string& error) {
    if (!Conditional(value)) {
      error = error_.empty() ? "bad #if expression" : error_;
      return false;
    }
    Skip();
    if (pos_ != s_.size()) {
      error = "unexpected text in #if expression";
      return false;
    }
    return true;
  }

 private:
  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Consumes op if it comes next, after skipping blanks. On a mismatch only the blanks are
  // consumed, so callers can try one operator after another.
  bool Accept(const char* op) {
    Skip();
    size_t n = std::char_traits<char>::length(op);
    if (s_.compare(pos_, n, op) != 0) return false;
    // Keep "<" from matching "<<" or "<=", "&" from matching "&&" and so on.
    if (n == 1 && pos_ + 1 < s_.size()) {
      char next = s_[pos_ + 1];
      char c = op[0];
      if ((c == '<' || c == '>') && (next == c || next == '=')) return false;
      if ((c == '&' || c == '|') && next == c) return false;
      if ((c == '!' || c == '=') && next == '=') return false;
    }
    pos_ += n;
    return true;
  }

  // Held by every call that can nest: false once the nesting passes the bound.
  class Nest {
   public:
    // The constructor counts even when the bound is passed, because the destructor runs either way
    // and must balance it. A parenthesis passes through both Conditional and Unary and so costs
    // two levels.
    explicit Nest(ExpressionParser& p) : p_(p) { ++p_.depth_; }
    ~Nest() { --p_.depth_; }
    bool ok() {
      if (p_.depth_ <= kMaxExpressionDepth) return true;
      p_.error_ = "#if expression nested too deeply";
      return false;
    }

   private:
    ExpressionParser& p_;
  };

  bool Conditional(int64_t& v) {
    Nest nest(*this);
    if (!nest.ok()) return false;
    if (!Binary(v, 0)) return false;
    if (Accept("?")) {
      int64_t a = 0, b = 0;
      // The last operand is again a full conditional, so a ? b : c ? d : e groups to the right.
      if (!Conditional(a) || !Accept(":") || !Conditional(b)) return false;
      v = v ? a : b;
    }
    return true;
  }

  bool Binary(int64_t& v, int level) {
    // Ordered from loosest to tightest binding; the index is the precedence level, and the level
    // past the end is Unary. Moving a row changes how expressions group.
    static const std::vector<std::vector<const char*>> levels = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"<<", ">>"},
        {"+", "-"}, {"*", "/", "%"}};
    if (level == int(levels.size())) return Unary(v);
    if (!Binary(v, level + 1)) return false;
    for (;;) {
      const char* matched = nullptr;
      for (const char* op : levels[size_t(level)])
        if (Accept(op)) {
          matched = op;
          break;
        }
      if (!matched) return true;
      int64_t r = 0;
      // The right operand is read one level tighter, which makes operators of the same level group
      // to the left: 10 - 3 - 2 becomes 7, then 5. In 1 + 2 * 3 the right operand of + is already
      // 6.
      if (!Binary(r, level + 1)) return false;
      std::string op = matched;
      if (op == "||") v = v || r;
      else if (op == "&&") v = v && r;
      else if (op == "|") v |= r;
      else if (op == "^") v ^= r;
      else if (op == "&") v &= r;
      else if (op == "==") v = v == r;
      else if (op == "!=") v = v != r;
      else if (op == "<=") v = v <= r;
      else if (op == ">=") v = v >= r;
      else if (op == "<") v = v < r;
      else if (op == ">") v = v > r;
      else if (op == "<<") v = (r < 0 || r > 62) ? 0 : int64_t(uint64_t(v) << r);
      else if (op == ">>") v = (r < 0 || r > 62) ? 0 : v >> r;
      else if (op == "+") v = int64_t(uint64_t(v) + uint64_t(r));
      else if (op == "-") v = int64_t(uint64_t(v) - uint64_t(r));
      else if (op == "*") v = int64_t(uint64_t(v) * uint64_t(r));
      else {
        // INT64_MIN / -1 does not fit in 64 bits and traps on some processors, so it is refused
        // together with a zero divisor.
        if (r == 0 || (v == INT64_MIN && r == -1)) {
          error_ = "division by zero in #if expression";
          return false;
        }
        v = op == "/" ? v / r : v % r;
      }
    }
  }

  bool Unary(int64_t& v) {
    Nest nest(*this);
    if (!nest.ok()) return false;
    if (Accept("!")) {
      if (!Unary(v)) return false;
      v = !v;
      return true;
    }
    if (Accept("-")) {
      if (!Unary(v)) return false;
      // Negated as unsigned because -INT64_MIN would overflow; it wraps back to INT64_MIN.
      v = int64_t(0 - uint64_t(v));
      return true;
    }
    if (Accept("+")) return Unary(v);
    if (Accept("~")) {
      if (!Unary(v)) return false;
      v = ~v;
      return true;
    }
    if (Accept("(")) return Conditional(v) && Accept(")");
    Skip();
    if (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      size_t j = pos_;
      int base = 10;
      if (s_[j] == '0' && j + 1 < s_.size() && (s_[j + 1] == 'x' || s_[j + 1] == 'X')) {
        base = 16;
        j += 2;
      }
      uint64_t n = 0;
      size_t digits = 0;
      for (; j < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[j])); ++j, ++digits) {
        int d = std::isdigit(static_cast<unsigned char>(s_[j])) ? s_[j] - '0' : (std::tolower(s_[j]) - 'a' + 10);
        // A letter after decimal digits ends the number: 12ab reads 12 and leaves ab for Evaluate
        // to reject. With base 16, 0x1F gives 1 * 16 + 15 = 31.
        if (d >= base) break;
        n = n * uint64_t(base) + uint64_t(d);
      }
      // Reached with no digits by a bare 0x.
      if (digits == 0) return false;
      while (j < s_.size() && (s_[j] == 'u' || s_[j] == 'U' || s_[j] == 'l' || s_[j] == 'L')) ++j;
      pos_ = j;
      v = int64_t(n);
      return true;
    }
    if (pos_ < s_.size() && IsIdentStart(s_[pos_])) {
      // An identifier that is no macro counts as 0, as in C.
      while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
      v = 0;
      return true;
    }
    return false;
  }

  // Held by reference, so the text must outlive the parser.
  const std::string& s_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
};

// One open #if. For #if 0, #elif 1, #else, taken goes from false to true at the #elif, and that
// keeps the #else off.
struct Condition {
  // False when the #if itself sits in a skipped branch; then none of its branches can become
  // active.
  bool parentActive;
  bool taken;   // some branch of this #if has been chosen
  bool active;  // the current branch is emitted
  bool sawElse;
  // Where the #if stood, for the message when its #endif never comes.
  int line;
};

class Processor {
 public:
  // A macro passed in without a value becomes 1, so it works in #if. A #define without a value
  // stores empty text instead. Unnamed entries are dropped, and a later duplicate replaces an
  // earlier one.
  Processor(const std::vector<Macro>& macros, IncludeHandler* include) : include_(include) {
    for (const Macro& m : macros)
      if (!m.name.empty()) macros_[m.name] = m.definition.empty() ? "1" : m.definition;
  }

  // Processes one source or included file. The condition stack is local, so an #if must be closed
  // in the file that opened it, while macros persist after the call returns.
  bool Run(const std::string& source, const std::string& file, int depth, PreprocessedText& out,
           std::string& error) {
    const std::string text = StripComments(source);
    std::vector<Condition> stack;
    size_t start = 0;
    int line = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string raw = text.substr(start, end - start);
      ++line;
      const bool active = stack.empty() || stack.back().active;
      size_t p = raw.find_first_not_of(" \t\r");
      // Directives are handled in skipped branches too, since nested #if and #endif must still be
      // paired there.
      if (p != std::string::npos && raw[p] == '#') {
        if (!Directive(raw.substr(p + 1), file, line, depth, stack, out, error)) return false;
      } else if (active) {
        std::string expanded;
        if (!Expander(macros_, budget_).Expand(raw, expanded, error)) return Fail(file, line, error, error);
        Emit(out, expanded, line);
      } else {
        Emit(out, "", line);
      }
      // Tested after the line is handled, so text ending in a newline yields one last empty line
      // and an empty source yields one line.
      if (end == text.size()) break;
      start = end + 1;
    }
    if (!stack.empty()) return Fail(file, stack.back().line, "#if without #endif", error);
    return true;
  }

 private:
  // Adds the text and its line number together; lines has one entry per call.
  static void Emit(PreprocessedText& out, const std::string& text, int line) {
    out.text += text;
    out.text += '\n';
    out.lines.push_back(line);
  }

  static bool Fail(const std::string& file, int line, const std::string& what, std::string& error) {
    // The message is built completely before the assignment, so what may refer to the same string
    // as error, as it does when Run passes on an expansion error.
    error = file + "(" + std::to_string(line) + "): error: " + what;
    return false;
  }

  // `defined` must go first because expansion would replace the name it asks about: with A set to
  // 2, defined(A) would turn into defined(2). With B set to 3, defined(A) && B > 2 becomes 1 && B
  // > 2, then 1 && 3 > 2, which is true.
  bool EvalCondition(const std::string& expr, bool& value, std::string& error) {
    // Replace `defined NAME` and `defined(NAME)` before any expansion.
    std::string replaced;
    size_t i = 0;
    while (i < expr.size()) {
      if (IsIdentStart(expr[i])) {
        size_t j = i;
        while (j < expr.size() && IsIdentChar(expr[j])) ++j;
        std::string word = expr.substr(i, j - i);
        if (word == "defined") {
          size_t k = expr.find_first_not_of(" \t", j);
          bool paren = k != std::string::npos && expr[k] == '(';
          if (paren) k = expr.find_first_not_of(" \t", k + 1);
          if (k == std::string::npos || !IsIdentStart(expr[k])) {
            error = "'defined' needs a name";
            return false;
          }
          size_t e = k;
          while (e < expr.size() && IsIdentChar(expr[e])) ++e;
          // The spaces keep the digit from joining neighbouring text into another token.
          replaced += macros_.count(expr.substr(k, e - k)) ? " 1 " : " 0 ";
          if (paren) {
            e = expr.find_first_not_of(" \t", e);
            if (e == std::string::npos || expr[e] != ')') {
              error = "'defined(' without ')'";
              return false;
            }
            ++e;
          }
          i = e;
          continue;
        }
        replaced += word;
        i = j;
      } else {
        replaced.push_back(expr[i++]);
      }
    }
    std::string expanded;
    if (!Expander(macros_, budget_).Expand(replaced, expanded, error)) return false;
    int64_t v = 0;
    if (!ExpressionParser(expanded).Evaluate(v, error)) return false;
    value = v != 0;
    return true;
  }

  static std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
  }

  bool Directive(const std::string& body, const std::string& file, int line, int depth,
                 std::vector<Condition>& stack, PreprocessedText& out, std::string& error) {
    // Trimming after the # allows blanks before the directive name, as in # define.
    std::string rest = Trim(body);
    size_t n = 0;
    while (n < rest.size() && IsIdentChar(rest[n])) ++n;
    const std::string name = rest.substr(0, n);
    const std::string arg = Trim(rest.substr(n));
    const bool active = stack.empty() || stack.back().active;
    std::string why;

    if (name == "if" || name == "ifdef" || name == "ifndef") {
      bool value = false;
      if (active) {
        if (name == "if") {
          if (!EvalCondition(arg, value, why)) return Fail(file, line, why, error);
        } else {
          std::string macro = Trim(arg);
          if (macro.empty() || !IsIdentStart(macro[0])) return Fail(file, line, "#" + name + " needs a name", error);
          value = macros_.count(macro) != 0;
          if (name == "ifndef") value = !value;
        }
      }
      // Pushed even in a skipped branch, where the condition is not evaluated, so that the
      // matching #endif pops this entry and not an outer one.
      stack.push_back({active, active && value, active && value, false, line});
    } else if (name == "elif") {
      if (stack.empty() || stack.back().sawElse) return Fail(file, line, "#elif without #if", error);
      auto& top = stack.back();
      bool value = false;
      // Once a branch has been taken, later #elif conditions are not evaluated, so errors in them
      // go unreported.
      if (top.parentActive && !top.taken) {
        if (!EvalCondition(arg, value, why)) return Fail(file, line, why, error);
      }
      top.active = top.parentActive && !top.taken && value;
      top.taken = top.taken || top.active;
    } else if (name == "else") {
      if (stack.empty() || stack.back().sawElse) return Fail(file, line, "#else without #if", error);
      auto& top = stack.back();
      top.active = top.parentActive && !top.taken;
      top.taken = true;
      top.sawElse = true;
    } else if (name == "endif") {
      if (stack.empty()) return Fail(file, line, "#endif without #if", error);
      stack.pop_back();
    } else if (!active) {
      // Directives inside a skipped branch are not looked at.
    } else if (name == "define") {
      size_t k = 0;
      while (k < arg.size() && IsIdentChar(arg[k])) ++k;
      if (k == 0 || !IsIdentStart(arg[0])) return Fail(file, line, "#define needs a name", error);
      // Only a parenthesis directly after the name means parameters; #define A (1) has a blank
      // first and is an ordinary macro.
      if (k < arg.size() && arg[k] == '(') return Fail(file, line, "function-like macros are not supported", error);
      // Stored without expansion, silently replacing any earlier definition.
      macros_[arg.substr(0, k)] = Trim(arg.substr(k));
    } else if (name == "undef") {
      macros_.erase(Trim(arg));
    } else if (name == "include") {
      // The length test comes first: front and back need a non-empty string, and a lone quote
      // would otherwise match as both opening and closing.
      if (arg.size() < 2 || !((arg.front() == '"' && arg.back() == '"') || (arg.front() == '<' && arg.back() == '>')))
        return Fail(file, line, "#include needs a quoted name", error);
      const std::string included = arg.substr(1, arg.size() - 2);
      std::string content;
      // Without a handler every active #include fails.
      if (!include_ || !include_->Open(included, content))
        return Fail(file, line, "cannot open include file '" + included + "'", error);
      if (depth + 1 > kMaxIncludeDepth) return Fail(file, line, "#include nested too deeply", error);
      // Returns without emitting a line of its own: the included lines take the place of the
      // directive, and their recorded numbers count within the included file.
      return Run(content, included, depth + 1, out, error);
    } else if (name == "pragma") {
      // Nothing to do; kept silent as C compilers do for unknown pragmas.
    } else if (name == "error") {
      return Fail(file, line, "#error " + arg, error);
    } else {
      return Fail(file, line, "unknown directive #" + name, error);
    }
    // Directives that get here leave an empty line behind, skipped ones included, which keeps the
    // output in step with the source.
    Emit(out, "", line);
    return true;
  }

  std::map<std::string, std::string> macros_;
  // Not owned, and may be null.
  IncludeHandler* include_;
  ExpansionBudget budget_;
};

}  // namespace

// Starts each call from cleared outputs and a new Processor, so no macros or used-up budget carry
// over. After a failure, out may hold the text emitted before the error. Messages about the top
// source name it effect, as in effect(3): error: followed by the reason.
bool Preprocess(const std::string& source, const std::vector<Macro>& macros, IncludeHandler* include,
                PreprocessedText& out, std::string& error) {
  out = PreprocessedText{};
  error.clear();
  Processor p(macros, include);
  return p.Run(source, "effect", 0, out, error);
}

}  // namespace fx
