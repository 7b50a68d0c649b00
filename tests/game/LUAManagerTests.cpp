#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/LUAManager.h"
#include "game/RegisterLUAClass.h"
#include "tests/game/ScriptTestSupport.h"

using namespace Tamrin;
using ScriptTest::RunLua;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class LUAManagerTest : public ScriptTest::ScriptFixture {
 protected:
  // The value of a global as text ("nil" when it has none), read from outside Lua.
  std::string Global(const char* name) {
    lua_State* L = m_manager.GetLuaState();
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string out = text ? text : "nil";
    lua_pop(L, 1);
    return out;
  }

  LUAManager m_manager;
};

TEST_F(LUAManagerTest, WithoutStateEverythingSucceedsSilently) {
  ScriptFunction hook("OnLevelUpdate");
  EXPECT_TRUE(m_manager.RunFile("Missing"));
  EXPECT_TRUE((m_manager.CallFunction<float, float, void*>(hook, 0.5f, 1.0f, nullptr)));
  EXPECT_TRUE(hook.valid);
  EXPECT_EQ(m_manager.GetLuaState(), nullptr);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(LUAManagerTest, RunFileOpensTheScriptFolderAndDropsResults) {
  WriteScript("Level1", "loaded = 'yes'\nreturn 1, 'two', {}\n");
  m_manager.CreateState();
  EXPECT_TRUE(m_manager.RunFile("Level1"));
  EXPECT_EQ(Global("loaded"), "yes");
  EXPECT_EQ(lua_gettop(m_manager.GetLuaState()), 0);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(LUAManagerTest, MissingScriptLogsPathAndLuaMessage) {
  m_manager.CreateState();
  EXPECT_FALSE(m_manager.RunFile("Menu"));
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("[LUAManager::RunFile] File:..\\Data\\Script\\Menu.lua Msg : "));
  EXPECT_THAT(lines[0], HasSubstr("cannot open ../Data/Script/Menu.lua"));
  // The state stays usable.
  WriteScript("Menu", "menu = 1");
  EXPECT_TRUE(m_manager.RunFile("Menu"));
  EXPECT_EQ(Global("menu"), "1");
}

TEST_F(LUAManagerTest, ScriptErrorsAreLoggedWithTheirMessage) {
  struct Case {
    const char* source;
    const char* expectedEnd;  // of the log line after the path
  };
  const Case cases[] = {
      {"x = = 1", "Msg : ../Data/Script/Bad.lua:1: unexpected symbol near '='"},
      {"error('boom', 0)", "Msg : boom"},
      {"error(42, 0)", "Msg : 42"},
      {"error({})", " "},  // no text form: the path alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    WriteScript("Bad", c.source);
    m_manager.CreateState();
    const size_t before = LogLines().size();
    EXPECT_FALSE(m_manager.RunFile("Bad"));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), std::string("[LUAManager::RunFile] File:..\\Data\\Script\\Bad.lua") +
                                (c.expectedEnd[0] == ' ' ? "" : " ") + c.expectedEnd);
  }
}

TEST_F(LUAManagerTest, NamesThatLeaveTheScriptFolderAreRefused) {
  // A file reachable through "..": running it would set the marker.
  std::ofstream(m_root / "Data" / "Evil.lua") << "marker = 'ran'";
  m_manager.CreateState();
  const char* names[] = {"../Evil", "..\\Evil", "sub/x", "sub\\x", "..", "a..b"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const size_t before = LogLines().size();
    EXPECT_FALSE(m_manager.RunFile(name));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), std::string("[LUAManager::RunFile] Refused script name [") + name + "]");
  }
  EXPECT_EQ(Global("marker"), "nil");
}

TEST_F(LUAManagerTest, FailingHookIsReportedOnceAndSwitchedOff) {
  WriteScript("Level", "function OnLevelInit(dt, t, level) inited = true end");
  m_manager.CreateState();
  ASSERT_TRUE(m_manager.RunFile("Level"));
  ScriptFunction init("OnLevelInit");
  ScriptFunction update("OnLevelUpdate");
  EXPECT_TRUE((m_manager.CallFunction<float, float, void*>(init, 0.0f, 0.0f, nullptr)));

  EXPECT_FALSE((m_manager.CallFunction<float, float, void*>(update, 0.016f, 1.0f, nullptr)));
  EXPECT_FALSE(update.valid);
  for (int frame = 0; frame < 3; ++frame)
    EXPECT_TRUE((m_manager.CallFunction<float, float, void*>(update, 0.016f, 1.0f, nullptr)));
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("[LUA] Function:OnLevelUpdate Msg : "));
  EXPECT_THAT(lines[0], HasSubstr("attempt to call a nil value"));
  EXPECT_TRUE(init.valid);

  // The owner's next level start: a new state, hooks switched on again.
  WriteScript("Level2", "function OnLevelUpdate(dt, t, level) updated = dt end");
  m_manager.CreateState();
  update.valid = true;
  ASSERT_TRUE(m_manager.RunFile("Level2"));
  EXPECT_TRUE((m_manager.CallFunction<float, float, void*>(update, 0.5f, 1.0f, nullptr)));
  EXPECT_EQ(Global("updated"), "0.5");
  EXPECT_EQ(Global("inited"), "nil");  // nothing of the old state survives
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(LUAManagerTest, SecondReportListsBothErrorsOlderFirst) {
  WriteScript("Hooks", "function A() error('first', 0) end\nfunction B() error('second', 0) end");
  m_manager.CreateState();
  ASSERT_TRUE(m_manager.RunFile("Hooks"));
  ScriptFunction a("A");
  ScriptFunction b("B");
  EXPECT_FALSE((m_manager.CallFunction<void*>(a, nullptr)));
  EXPECT_FALSE((m_manager.CallFunction<void*>(b, nullptr)));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"[LUA] Function:A Msg : first",
                                                  "[LUA] Function:B Msg : first",
                                                  "[LUA] Function:B Msg : second"}));
}

TEST_F(LUAManagerTest, StackStaysBoundedOverRepeatedFailures) {
  WriteScript("Fail", "n = n or 0\nfunction F() n = n + 1 error('failure ' .. n, 0) end\nreturn 1, 2, 3");
  m_manager.CreateState();
  lua_State* L = m_manager.GetLuaState();
  RegisterLUAClasses(L);
  EXPECT_EQ(lua_gettop(L), 0);
  ScriptFunction hook("F");
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(m_manager.RunFile("Fail"));
    hook.valid = true;
    EXPECT_FALSE((m_manager.CallFunction<int>(hook, i)));
  }
  EXPECT_EQ(lua_gettop(L), LUAManager::kMaxKeptErrors);
  // The latest report lists the kept errors, newest last.
  const auto lines = LogLines();
  ASSERT_GE(lines.size(), size_t(LUAManager::kMaxKeptErrors));
  EXPECT_EQ(lines.back(), "[LUA] Function:F Msg : failure 50");
  EXPECT_EQ(lines[lines.size() - LUAManager::kMaxKeptErrors],
            "[LUA] Function:F Msg : failure " + std::to_string(50 - LUAManager::kMaxKeptErrors + 1));
}

TEST_F(LUAManagerTest, FullStackFailsTheCallWithoutPushing) {
  WriteScript("Ok", "function F(a, b) called = true end");
  m_manager.CreateState();
  ASSERT_TRUE(m_manager.RunFile("Ok"));
  lua_State* L = m_manager.GetLuaState();
  for (int i = 0; i < 2000000 && lua_checkstack(L, 1); ++i) lua_pushnil(L);
  const int full = lua_gettop(L);
  ScriptFunction hook("F");
  EXPECT_FALSE((m_manager.CallFunction<Vec2I, void*>(hook, Vec2I{1, 2}, nullptr)));
  EXPECT_FALSE(hook.valid);
  EXPECT_EQ(lua_gettop(L), full);
  EXPECT_FALSE(m_manager.RunFile("Ok"));
  EXPECT_EQ(lua_gettop(L), full);
  lua_settop(L, 0);
  EXPECT_EQ(Global("called"), "nil");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[LUA] Function:F Msg : Lua stack is full");
}

TEST_F(LUAManagerTest, ArgumentsArriveInOrderWithTheirLuaTypes) {
  WriteScript("Args",
              "function Record(...)\n"
              "  local out = {}\n"
              "  for i = 1, select('#', ...) do\n"
              "    local v = select(i, ...)\n"
              "    local t = type(v)\n"
              "    if t == 'table' then\n"
              "      local parts = {}\n"
              "      for k, e in pairs(v) do parts[#parts + 1] = k .. '=' .. e end\n"
              "      table.sort(parts)\n"
              "      t = 'table{' .. table.concat(parts, ',') .. '}'\n"
              "    elseif t == 'number' or t == 'string' or t == 'boolean' then\n"
              "      t = t .. ':' .. tostring(v)\n"
              "    elseif t == 'userdata' then\n"
              "      last = v\n"
              "    end\n"
              "    out[#out + 1] = t\n"
              "  end\n"
              "  got = table.concat(out, ' ')\n"
              "end");
  m_manager.CreateState();
  ASSERT_TRUE(m_manager.RunFile("Args"));
  lua_State* L = m_manager.GetLuaState();
  ScriptFunction hook("Record");
  int entity = 0;

  ASSERT_TRUE((m_manager.CallFunction<int, int, Vec2I, void*, bool, bool>(
      hook, 1, 24, Vec2I{3, -4}, &entity, true, false)));
  EXPECT_EQ(Global("got"),
            "number:1 number:24 table{1=3,2=-4} userdata boolean:true boolean:false");
  lua_getglobal(L, "last");
  EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
  EXPECT_EQ(lua_touserdata(L, -1), &entity);
  lua_pop(L, 1);

  ASSERT_TRUE((m_manager.CallFunction<void*, Vec3F, float, void*, void*>(
      hook, nullptr, Vec3F{1.5f, -2.0f, 0.25f}, 0.75f, &entity, nullptr)));
  EXPECT_EQ(Global("got"), "nil table{1=1.5,2=-2,3=0.25} number:0.75 userdata nil");

  ASSERT_TRUE((m_manager.CallFunction<std::string, void*>(hook, std::string("Jump"), nullptr)));
  EXPECT_EQ(Global("got"), "string:Jump nil");
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
