/*
 * Tests the conversions between Lua values and the engine's vectors, colours, integers and
 * strings. Each table of cases pushes a Lua expression, runs a reader on it, then compares the
 * output, and for vectors and colours the log as well. Outputs start with marker values, which
 * shows whether a reader wrote to them or left them alone. The stack is cleared after each case so
 * that indexes start afresh.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include <climits>
#include <cmath>
#include <string>

#include "game/LUAManager.h"
#include "game/ScriptArgs.h"
#include "tests/game/ScriptTestSupport.h"

using namespace Tamrin;

namespace {

class ScriptArgsTest : public ScriptTest::ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    m_manager.CreateState();
    L = m_manager.GetLuaState();
  }

  // Pushes the value of a Lua expression.
  void Push(const std::string& expression) {
    // Running "return 5", for example, leaves 5 on top of the stack. On failure the top holds
    // Lua's error message, which is printed.
    ASSERT_EQ(luaL_dostring(L, ("return " + expression).c_str()), LUA_OK) << lua_tostring(L, -1);
  }

  LUAManager m_manager;
  lua_State* L = nullptr;
};

// No case expects this number from a table, so finding it in the output means the reader did not
// write there.
constexpr float kUnset = -99.0f;

TEST_F(ScriptArgsTest, Vec3FReaderCases) {
  struct Case {
    const char* value;
    Vec3F expected;
    bool logged;
  };
  // Numeric strings convert, even with spaces around them; missing or other elements become 0. The
  // metatable case gives {10, 20, 30}, so elements are read through __index. A value that is no
  // table is logged and leaves the output as it was.
  const Case cases[] = {
      {"{1, '2', {}}", {1, 2, 0}, false},
      {"{0.5, -2.75, 1e3}", {0.5f, -2.75f, 1000}, false},
      {"{7}", {7, 0, 0}, false},
      {"{}", {0, 0, 0}, false},
      {"{'x', true, ' 4 '}", {0, 0, 4}, false},
      {"setmetatable({}, {__index = function(t, k) return k * 10 end})", {10, 20, 30}, false},
      {"5", {kUnset, kUnset, kUnset}, true},
      {"'1 2 3'", {kUnset, kUnset, kUnset}, true},
      {"nil", {kUnset, kUnset, kUnset}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const size_t before = LogLines().size();
    Push(c.value);
    lua_pushinteger(L, 0);  // the reader must address the value, not the top
    Vec3F out{kUnset, kUnset, kUnset};
    // The return is 1 even for a value that is no table, so it cannot be used to detect a bad
    // argument.
    EXPECT_EQ(GetArg<Vec3F>(L, -2, out), 1);
    EXPECT_EQ(out.x, c.expected.x);
    EXPECT_EQ(out.y, c.expected.y);
    EXPECT_EQ(out.z, c.expected.z);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
    const auto lines = LogLines();
    if (c.logged) {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back(), "[GetArg<Vec3F>] Must be a Table");
    } else {
      EXPECT_EQ(lines.size(), before);
    }
  }
}

TEST_F(ScriptArgsTest, Vec2IReaderRoundsToNearest) {
  struct Case {
    const char* value;
    int x, y;
    bool logged;
  };
  // Halves go to the even neighbour: 2.5 gives 2, while 3.5 and 4.5 both give 4. Values beyond the
  // int range stop at its ends, and not-a-number gives 0.
  const Case cases[] = {
      {"{3, -4}", 3, -4, false},
      {"{2.5, 2.7}", 2, 3, false},
      {"{-2.7, -2.5}", -3, -2, false},
      {"{3.5, '4.5'}", 4, 4, false},
      {"{0.49, -0.49}", 0, 0, false},
      {"{'2.7', {}}", 3, 0, false},
      {"{1e12, -1e12}", INT_MAX, INT_MIN, false},
      {"{0/0, 1}", 0, 1, false},
      {"{9}", 9, 0, false},
      {"5", 77, 88, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const size_t before = LogLines().size();
    Push(c.value);
    Vec2I out{77, 88};
    EXPECT_EQ(GetArg<Vec2I>(L, 1, out), 1);
    EXPECT_EQ(out.x, c.x);
    EXPECT_EQ(out.y, c.y);
    lua_settop(L, 0);
    const auto lines = LogLines();
    if (c.logged) {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back(), "[GetArg<Vec2I>] Must be a Table");
    } else {
      EXPECT_EQ(lines.size(), before);
    }
  }
}

TEST_F(ScriptArgsTest, ColorReaderStoresRedLastAndKeepsTheLowByte) {
  struct Case {
    const char* value;
    uint8_t b0, b1, b2;  // blue, green, red
    bool logged;
  };
  // Scripts list red, green, blue, while byte 0 is blue. In {256, -1, 2.7} red 256 keeps its low
  // byte 0, green -1 becomes 255, and blue is rounded to 3 before it is stored.
  const Case cases[] = {
      {"{30, 20, 10}", 10, 20, 30, false},
      {"{255, 0, 128}", 128, 0, 255, false},
      {"{256, -1, 2.7}", 3, 255, 0, false},
      {"{2.5, '7', 'red'}", 0, 7, 2, false},
      {"{1}", 0, 0, 1, false},
      {"true", 5, 6, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const size_t before = LogLines().size();
    Push(c.value);
    Color3B out;
    SetColorByte(out, 0, 5);
    SetColorByte(out, 1, 6);
    SetColorByte(out, 2, 7);
    EXPECT_EQ(GetArg<Color3B>(L, 1, out), 1);
    EXPECT_EQ(ColorByte(out, 0), c.b0);
    EXPECT_EQ(ColorByte(out, 1), c.b1);
    EXPECT_EQ(ColorByte(out, 2), c.b2);
    lua_settop(L, 0);
    EXPECT_EQ(LogLines().size(), before + (c.logged ? 1 : 0));
  }
}

TEST_F(ScriptArgsTest, IntegerRoundingIsTheSameEverywhere) {
  struct Case {
    double value;
    int expected;
  };
  const Case cases[] = {{2.5, 2},   {2.7, 3},   {-2.7, -3},       {-2.5, -2},        {3.5, 4},
                        {-0.5, 0},  {1.49, 1},  {2147483647.0, INT_MAX}, {-3e9, INT_MIN}, {NAN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(NumberToInt(c.value), c.expected);
    lua_pushnumber(L, c.value);
    // Lua numbers must round just as NumberToInt does, so both are held to the same expected
    // value.
    EXPECT_EQ(LuaToInt(L, -1), c.expected);
    lua_pop(L, 1);
  }
  lua_pushstring(L, "-2.7");
  EXPECT_EQ(LuaToInt(L, -1), -3);
  // A boolean is not a number to Lua, so true gives 0 rather than 1.
  lua_pushboolean(L, 1);
  EXPECT_EQ(LuaToInt(L, -1), 0);
}

TEST_F(ScriptArgsTest, StringReaderTakesArgumentOneAndNeverFails) {
  struct Case {
    const char* value;  // null: no argument at all
    std::string expected;
  };
  // The second case holds a zero byte and needs an explicit length of 3, since a plain literal
  // would end at "a". The number 12 arrives as text.
  const Case cases[] = {
      {"'Jump'", "Jump"}, {"'a\\0b'", std::string("a\0b", 3)}, {"12", "12"}, {"''", ""},
      {"nil", ""},        {"{}", ""},                          {"false", ""}, {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    if (c.value) Push(c.value);
    // Text already in the output must be replaced, even when the result is empty.
    std::string out = "previous";
    EXPECT_EQ(GetArg<std::string>(L, out), 1);
    EXPECT_EQ(out, c.expected);
    lua_settop(L, 0);
  }
}

TEST_F(ScriptArgsTest, PushersBuildArrayTables) {
  // Describe counts fields with pairs but joins only the array part, so a stray named field would
  // raise the count: {3, -4} gives "2:3,-4".
  ScriptTest::RunLua(L,
                     "function Describe(t)\n"
                     "  local n = 0\n"
                     "  for _ in pairs(t) do n = n + 1 end\n"
                     "  return n .. ':' .. table.concat(t, ',')\n"
                     "end");
  struct Case {
    const char* name;
    void (*push)(lua_State*);
    const char* expected;
  };
  const Case cases[] = {
      {"Vec2I", [](lua_State* S) { PushArg<Vec2I>(S, Vec2I{3, -4}); }, "2:3,-4"},
      {"Vec3F", [](lua_State* S) { PushArg<Vec3F>(S, Vec3F{1.5f, 0.0f, -8.0f}); }, "3:1.5,0,-8"},
      {"Color3B",
       [](lua_State* S) {
         // Blue is 10, green 20 and red 30, so the pushed table must begin with 30.
         Color3B c;
         SetColorByte(c, 0, 10);
         SetColorByte(c, 1, 20);
         SetColorByte(c, 2, 30);
         PushArg<Color3B>(S, c);
       },
       "3:30,20,10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lua_getglobal(L, "Describe");
    // lua_pcall expects the function below its argument, so Describe is fetched before the push.
    c.push(L);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), c.expected);
    lua_settop(L, 0);
  }

  // A colour read back from what was pushed is the same colour.
  Color3B colour;
  SetColorByte(colour, 0, 10);
  SetColorByte(colour, 1, 20);
  SetColorByte(colour, 2, 30);
  PushArg<Color3B>(L, colour);
  Color3B back;
  GetArg<Color3B>(L, -1, back);
  EXPECT_EQ(ColorByte(back, 0), 10);
  EXPECT_EQ(ColorByte(back, 1), 20);
  EXPECT_EQ(ColorByte(back, 2), 30);
}

}  // namespace
