#pragma once

#include <string>
#include <vector>

namespace fx {

struct Macro {
  std::string name;
  std::string definition;
};

// Supplies the text of an #include'd file.
class IncludeHandler {
 public:
  virtual ~IncludeHandler() = default;
  virtual bool Open(const std::string& name, std::string& content) = 0;
};

struct PreprocessedText {
  std::string text;
  // Source line (1-based) of every output line, so compiler messages point into the file.
  std::vector<int> lines;
};

// C-style preprocessing over the whole effect: comments removed, object-like #define and
// #undef, #if/#ifdef/#ifndef/#elif/#else/#endif with `defined` and integer arithmetic,
// #include through `include` (none given: an #include is an error). Directives leave an
// empty line behind so line numbers stay put.
bool Preprocess(const std::string& source, const std::vector<Macro>& macros, IncludeHandler* include,
                PreprocessedText& out, std::string& error);

}  // namespace fx
