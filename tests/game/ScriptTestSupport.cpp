/*
 * Gives a test its folder tree, a log to read back and a guarded way to run Lua. SetUp must run
 * first: it enters "run" and opens the log that LogLines later finds by its file name, while
 * m_root keeps pointing at the folder above.
 */
#include "tests/game/ScriptTestSupport.h"

#include <lua.hpp>

#include <fstream>
#include <sstream>

#include "engine/core/Log.h"
#include "tests/common/TestSupport.h"

namespace ScriptTest {

void ScriptFixture::SetUp() {
  m_root = std::filesystem::current_path();
  std::filesystem::create_directories(m_root / "run");
  std::filesystem::create_directories(m_root / "Data" / "Script");
  std::filesystem::current_path(m_root / "run");
  TestSupport::WriteFile("Config.ini", TestSupport::kQuietConfig);
  Tamrin::Log::Init(true, false);
}

void ScriptFixture::TearDown() { Tamrin::Log::Close(); }

void ScriptFixture::WriteScript(const std::string& name, const std::string& text) {
  TestSupport::WriteFile(m_root / "Data" / "Script" / (name + ".lua"), text);
}

std::vector<std::string> ScriptFixture::LogLines(const std::string& label) const {
  std::vector<std::string> lines;
  std::ifstream in(Tamrin::Log::FileName());
  std::string line;
  while (std::getline(in, line)) {
    // "%10s [dd_hh_mm_ss] text"
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, label.size(), label) != 0) continue;
    // The search begins behind the label, because "[ERROR] " itself contains "] ". The match is
    // then the one that closes the time stamp.
    const size_t stamp = line.find("] ", start + label.size());
    if (stamp == std::string::npos) continue;
    lines.push_back(line.substr(stamp + 2));
  }
  return lines;
}

void RunLua(lua_State* L, const std::string& chunk) {
  // Going back to this height also drops the error message, which has been copied into the failure
  // text by then.
  const int base = lua_gettop(L);
  if (luaL_dostring(L, chunk.c_str()) != LUA_OK) ADD_FAILURE() << "Lua chunk failed: " << lua_tostring(L, -1);
  lua_settop(L, base);
}

}  // namespace ScriptTest
