/*
 * Tests how C functions are gathered into a sorted array and published to Lua as global tables.
 * The array tests call Add, Build and GetArray directly; the others publish into a fresh state and
 * read the tables back from Lua. RegisteredNames and FieldsOf give the two sides to compare, the
 * names a library enters and the names Lua ends up with. The stack is checked to be empty after
 * publishing.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include <set>
#include <string>
#include <vector>

#include "game/LUAManager.h"
#include "game/RegisterLUAClass.h"
#include "game/lc/lcEntity.h"
#include "game/lc/lcHidingSpot.h"
#include "game/lc/lcLevel.h"
#include "game/lc/lcNavigationMesh.h"
#include "game/lc/lcSound.h"
#include "game/lc/lcTeleportManager.h"
#include "game/lc/lcBasic.h"
#include "game/lcCamera.h"
#include "game/lc/lcPlayViewport.h"
#include "tests/game/ScriptTestSupport.h"

using namespace Tamrin;
using ScriptTest::RunLua;

namespace {

// The three functions return different numbers, so a result shows which one was stored under a
// name.
int ReturnOne(lua_State* L) {
  lua_pushinteger(L, 1);
  return 1;
}
int ReturnTwo(lua_State* L) {
  lua_pushinteger(L, 2);
  return 1;
}
int ReturnThree(lua_State* L) {
  lua_pushinteger(L, 3);
  return 1;
}

struct lcTestLibrary {
  static constexpr const char* kName = "lcTestLibrary";
  static void Register(LUAClassFunctionArray& functions) {
    functions.Add("Second", ReturnTwo);
    functions.Add("First", ReturnOne);
    functions.Add("Second", ReturnThree);  // entered again: the later one counts
  }
};

// The names of a global table's fields, sorted; "<not a table>" when it is none.
std::set<std::string> FieldsOf(lua_State* L, const char* global) {
  std::set<std::string> names;
  lua_getglobal(L, global);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    // Keeps a missing global apart from an empty table, which gives an empty set.
    return {"<not a table>"};
  }
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    // Drops the value but leaves the key, which lua_next needs to find the next field. The keys
    // must be strings, because lua_tostring would change a number key in place and upset the walk.
    lua_pop(L, 1);
    names.insert(lua_tostring(L, -1));
  }
  lua_pop(L, 1);
  return names;
}

template <class Library>
std::set<std::string> RegisteredNames() {
  LUAClassFunctionArray functions;
  // A library without a Register function adds nothing, so its set is empty.
  if constexpr (requires(LUAClassFunctionArray& f) { Library::Register(f); })
    Library::Register(functions);
  functions.Build();
  std::set<std::string> names;
  for (const luaL_Reg* entry = functions.GetArray(); entry->name; ++entry) names.insert(entry->name);
  return names;
}

using RegisterLUAClassTest = ScriptTest::ScriptFixture;

TEST(LUAClassFunctionArrayTest, BuildsSortedNullTerminatedArray) {
  LUAClassFunctionArray functions;
  EXPECT_EQ(functions.GetArray(), nullptr);
  functions.Add("b", ReturnTwo);
  functions.Add("a", ReturnOne);
  functions.Add("B", ReturnThree);
  functions.Add("a", ReturnThree);
  functions.Build();
  const luaL_Reg* array = functions.GetArray();
  ASSERT_NE(array, nullptr);
  // Names sort by character code, so "B" (66) comes before "a" (97). Four entries give three slots
  // because "a" was entered twice and the later function replaced the earlier.
  EXPECT_STREQ(array[0].name, "B");
  EXPECT_EQ(array[0].func, ReturnThree);
  EXPECT_STREQ(array[1].name, "a");
  EXPECT_EQ(array[1].func, ReturnThree);
  EXPECT_STREQ(array[2].name, "b");
  EXPECT_EQ(array[2].func, ReturnTwo);
  EXPECT_EQ(array[3].name, nullptr);
  EXPECT_EQ(array[3].func, nullptr);

  // Building again reflects later entries.
  functions.Add("c", ReturnOne);
  functions.Build();
  EXPECT_STREQ(functions.GetArray()[3].name, "c");
  EXPECT_EQ(functions.GetArray()[4].name, nullptr);

  LUAClassFunctionArray empty;
  empty.Build();
  // An array built from no entries is a lone terminator, unlike the null pointer before Build.
  ASSERT_NE(empty.GetArray(), nullptr);
  EXPECT_EQ(empty.GetArray()[0].name, nullptr);
}

TEST_F(RegisterLUAClassTest, PublishesExactlyTheEnteredFunctionsAndPopsTheTable) {
  LUAManager manager;
  manager.CreateState();
  lua_State* L = manager.GetLuaState();
  RegisterLUAClass<lcTestLibrary>(L);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(FieldsOf(L, "lcTestLibrary"), (std::set<std::string>{"First", "Second"}));
  // First gives 1 and the later Second gives 3, so 1 * 10 + 3 = 13; had the earlier entry won, it
  // would be 12.
  RunLua(L, "result = lcTestLibrary.First() * 10 + lcTestLibrary.Second()");
  lua_getglobal(L, "result");
  EXPECT_EQ(lua_tointeger(L, -1), 13);
  lua_pop(L, 1);

  RegisterLUAClass<lcCamera>(L);
  EXPECT_EQ(FieldsOf(L, "lcCamera"), std::set<std::string>{});
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(RegisterLUAClassTest, NineLibrariesInTheirOrder) {
  LUAManager manager;
  manager.CreateState();
  lua_State* L = manager.GetLuaState();
  // Record the order in which new globals appear.
  RunLua(L,
         "created = {}\n"
         "setmetatable(_G, {__newindex = function(t, k, v)\n"
         "  rawset(t, k, v)\n"
         "  if type(v) == 'table' then created[#created + 1] = k end\n"
         "end})");
  // __newindex fires only for globals that do not exist yet, so tables already in the state are
  // not recorded, and rawset stores the new one without calling the handler again.
  RegisterLUAClasses(L);
  EXPECT_EQ(lua_gettop(L), 0);
  RunLua(L, "setmetatable(_G, nil) order = table.concat(created, ' ')");
  lua_getglobal(L, "order");
  EXPECT_STREQ(lua_tostring(L, -1),
               "lcBasic lcPlayViewport lcEntity lcNavigationMesh lcHidingSpot lcLevel lcSound "
               "lcTeleportManager lcCamera");
  lua_pop(L, 1);

  // The expected names come from each library's own Register, so adding a function there needs no
  // change here.
  EXPECT_EQ(FieldsOf(L, "lcBasic"), RegisteredNames<lcBasic>());
  EXPECT_EQ(FieldsOf(L, "lcPlayViewport"), RegisteredNames<lcPlayViewport>());
  EXPECT_EQ(FieldsOf(L, "lcEntity"), RegisteredNames<lcEntity>());
  EXPECT_EQ(FieldsOf(L, "lcNavigationMesh"), RegisteredNames<lcNavigationMesh>());
  EXPECT_EQ(FieldsOf(L, "lcHidingSpot"), RegisteredNames<lcHidingSpot>());
  EXPECT_EQ(FieldsOf(L, "lcLevel"), RegisteredNames<lcLevel>());
  EXPECT_EQ(FieldsOf(L, "lcSound"), RegisteredNames<lcSound>());
  EXPECT_EQ(FieldsOf(L, "lcTeleportManager"), RegisteredNames<lcTeleportManager>());
  EXPECT_EQ(FieldsOf(L, "lcCamera"), std::set<std::string>{});
  EXPECT_TRUE(LogLines().empty());
}

}  // namespace
