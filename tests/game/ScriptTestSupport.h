#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

struct lua_State;

namespace ScriptTest {

// Runs each test one folder below the fresh working folder, so that "../Data/Script"
// lies inside it, with the log going to a file that the test reads back.
class ScriptFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void WriteScript(const std::string& name, const std::string& text);
  // The texts of the log lines of one level ("[ERROR]", "[INFO]"), in order.
  std::vector<std::string> LogLines(const std::string& label = "[ERROR]") const;

  std::filesystem::path m_root;
};

// Runs a chunk, drops its results, and fails the test when it raises an error.
void RunLua(lua_State* L, const std::string& chunk);

}  // namespace ScriptTest
