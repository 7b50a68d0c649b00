/*
 * Scripts call the lcBasic and lcPlayViewport functions, and the tests compare the returned
 * values, the log and the posted messages. The lcBasic fixture registers itself as a handler for
 * three message types and stores what arrives once the queue is dispatched. The viewport fixture
 * runs its chunks in the open game window's script state, or in a state of its own when there is
 * no window. In both, a chunk leaves its answer in the global `out`, which Eval returns as text.
 * The cursor test stands apart and works on the system's display counter.
 */
#include <lua.hpp>

#include <regex>

#include "engine/world/Level.h"
#include "game/LevelHandles.h"
#include "game/LUAManager.h"
#include "game/RegisterLUAClass.h"
#include "platform/os/Cursor.h"
#include "game/UIMessages.h"
#include "tests/game/PlayTestSupport.h"
#include "tests/game/ScriptTestSupport.h"

using namespace PlayTest;
using ScriptTest::RunLua;

namespace {

// A script state with the nine libraries, and what its calls post.
class lcBasicTest : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    manager.AddService(std::make_unique<EntityService>());
    manager.AddService(std::make_unique<LevelService>());
    levels = GetService<LevelService>();
    lua.CreateState();
    RegisterLUAClasses(lua.GetLuaState());
    for (int32_t type : {MessageType::OpenWebViewRequest, MessageType::UpdateURLRequest,
                         MessageType::CallJSFunctionRequest})
      postal->AddHandler(type, this, &Record);
    RenderTest::StartLog();
  }
  // The handlers were registered with this fixture's address, so they are taken out while the
  // fixture and the queue both still exist.
  void TearDown() override {
    for (int32_t type : {MessageType::OpenWebViewRequest, MessageType::UpdateURLRequest,
                         MessageType::CallJSFunctionRequest})
      postal->RemoveHandler(type, this);
    lua.DestroyState();
    WorldFixture::TearDown();
  }
  static bool Record(void* self, Message* message) {
    // The RefPtr keeps the message alive after dispatch, so a test can inspect its fields later.
    static_cast<lcBasicTest*>(self)->received.push_back(RefPtr<Message>(message));
    return false;
  }
  // Runs `chunk` and returns the text of the global `out`.
  std::string Eval(const std::string& chunk) {
    RunLua(lua.GetLuaState(), chunk);
    lua_State* L = lua.GetLuaState();
    lua_getglobal(L, "out");
    // lua_tostring also accepts numbers but gives null for a boolean, which would come out here as
    // "nil".
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
    lua_pop(L, 1);
    return text;
  }
  // A light userdata is a bare pointer: Lua neither owns the level nor knows when it goes away.
  void PassLevel(Level* level) {
    lua_pushlightuserdata(lua.GetLuaState(), level);
    lua_setglobal(lua.GetLuaState(), "level");
  }
  // Clears the list and dispatches, so the result comes from messages still waiting in the queue.
  // -1 means that no page call came last, which is different from handle 0, the answer for a level
  // that is not known. The request stays in `received` for further checks.
  int32_t PostedHandle() {
    received.clear();
    postal->Dispatch();
    auto* request = received.empty() ? nullptr : dynamic_cast<CallJSFunctionRequest*>(received.back().Get());
    return request ? request->GetLevelHandle() : -1;
  }

  LUAManager lua;
  LevelService* levels = nullptr;
  std::vector<RefPtr<Message>> received;
};

// Put in front of each expression because a local function is visible only within its own chunk.
// %g drops trailing zeros, which keeps the expected texts short.
const char* const kShow = "local function show(v) return string.format('%g,%g,%g', v[1], v[2], v[3]) end ";

TEST_F(lcBasicTest, VectorArithmetic) {
  // Worked values: {3, 0, 4} has length 5 and becomes 0.6, 0, 0.8; {3, 4, 12} gives the root of
  // 169, which is 13; the dot product is 4 + 10 + 18 = 32. A zero or very short vector comes back
  // unchanged instead of being divided by its length.
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      {"show(lcBasic.vec3_normalize({0, 0, 0}))", "0,0,0"},
      {"show(lcBasic.vec3_normalize({0.000001, 0, 0}))", "1e-06,0,0"},
      {"show(lcBasic.vec3_normalize({3, 0, 4}))", "0.6,0,0.8"},
      {"string.format('%g', lcBasic.vec3_length({3, 4, 12}))", "13"},
      {"string.format('%g', lcBasic.vec3_dot({1, 2, 3}, {4, 5, 6}))", "32"},
      {"show(lcBasic.vec3_substract({1, 1, 1}, {1, 2, 3}))", "0,-1,-2"},
      {"show(lcBasic.vec3_add({1, 1, 1}, {1, 2, 3}))", "2,3,4"},
      {"show(lcBasic.vec3_product({1, 2, 3}, '2'))", "2,4,6"},
      // A factor that is not a number multiplies by 0; a vector that is no table reads 0.
      {"show(lcBasic.vec3_product({1, 2, 3}, 'x'))", "0,0,0"},
      {"show(lcBasic.vec3_add(7, {1, 2, 3}))", "1,2,3"},
      {"select('#', lcBasic.plot_var('a', 1, 2, 3, 4))", "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Eval(std::string(kShow) + "out = " + c.call), c.result) << c.call;
  // Comes from the vec3_add(7, ...) row: the call still returns a sum, but the wrong argument is
  // logged.
  EXPECT_NE(RenderTest::LogText().find("[GetArg<Vec3F>] Must be a Table"), std::string::npos);
}

TEST_F(lcBasicTest, LogFunctionsWriteTheirLevelWithTheScriptPrefix) {
  Eval("lcBasic.log_error('bad') lcBasic.log_info('fine') lcBasic.log_warning(12)");
  const std::string log = RenderTest::LogText();
  // The middle bracket varies, so the pattern accepts digits and underscores there. The line break
  // right after the text shows that nothing is added to it.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[ERROR\] \[[0-9_]+\] \[LUA\]bad\n)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[INFO\] \[[0-9_]+\] \[LUA\]fine\n)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[WARNING\] \[[0-9_]+\] \[LUA\]12\n)"))) << log;
}

TEST_F(lcBasicTest, PageRequestsArePostedWithTheirFields) {
  Eval("lcBasic.create_web_view({640, 360}, {10, -20}, '../Data/UI/MainMenu.html') "
       "lcBasic.update_url('../Data/UI/Pause.html')");
  // Posting only queues the messages; the handlers see them here, in the order in which the script
  // made its calls.
  postal->Dispatch();
  ASSERT_EQ(received.size(), 2u);
  auto* open = dynamic_cast<OpenWebViewRequest*>(received[0].Get());
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->GetWidth(), 640);
  EXPECT_EQ(open->GetHeight(), 360);
  EXPECT_EQ(open->GetX(), 10);
  EXPECT_EQ(open->GetY(), -20);
  EXPECT_EQ(open->GetURL(), "../Data/UI/MainMenu.html");
  auto* update = dynamic_cast<UpdateURLRequest*>(received[1].Get());
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->GetURL(), "../Data/UI/Pause.html");
}

// The page names a level by a handle of the live levels: the number 5, a stale handle
// or a made-up one name none.
TEST_F(lcBasicTest, ALevelHandleNamesOnlyALevelStillHeld) {
  Level* level = levels->CreateEmptyLevel(WorldTest::MakeGuid(1), "one");
  ASSERT_NE(level, nullptr);
  PassLevel(level);
  Eval("lcBasic.call_js_function(level, 'pause')");
  const int32_t handle = PostedHandle();
  // 0 is kept for "no level", so a real level must get another number.
  ASSERT_NE(handle, 0);
  EXPECT_EQ(FindLevelByHandle(handle), level);
  auto* request = dynamic_cast<CallJSFunctionRequest*>(received.back().Get());
  EXPECT_EQ(request->GetText(), "pause");
  // The same level keeps its handle.
  Eval("lcBasic.call_js_function(level, 'again')");
  EXPECT_EQ(PostedHandle(), handle);

  // A plain number is not a level pointer. The request is still posted, with handle 0.
  Eval("lcBasic.call_js_function(5, 'x')");
  EXPECT_EQ(PostedHandle(), 0);
  EXPECT_EQ(FindLevelByHandle(handle + 1000), nullptr);
  EXPECT_EQ(FindLevelByHandle(0), nullptr);

  // A pointer that is no held level is never followed and names none.
  int notALevel = 0;
  lua_pushlightuserdata(lua.GetLuaState(), &notALevel);
  lua_setglobal(lua.GetLuaState(), "level");
  Eval("lcBasic.call_js_function(level, 'x')");
  EXPECT_EQ(PostedHandle(), 0);

  // The handle was good until now; destroying the level ends it. From here on the test uses the
  // number alone, not the `level` pointer.
  levels->DestroyLevel(level->GetGuid());
  EXPECT_EQ(FindLevelByHandle(handle), nullptr);
}

// ---- lcPlayViewport, over the game window

class lcPlayViewportTest : public PlayFixture {
 protected:
  void SetUp() override {
    PlayFixture::SetUp();
    // A skip in the base SetUp returns from that method alone, so it has to be noticed here before
    // more work is done.
    if (IsSkipped()) return;
    // Both callbacks are empty, so the level's script has no effect of its own on what the tests
    // read.
    WriteScript("Quiet", "function OnLevelInit() end function OnLevelUpdate() end");
  }
  std::string Eval(const std::string& chunk) {
    // Without an open frame the chunk runs in `own`, which the test must have created first.
    lua_State* L = frame ? frame->GetScript().GetLuaState() : own.GetLuaState();
    RunLua(L, chunk);
    lua_getglobal(L, "out");
    // Booleans are tested first because lua_tostring gives null for them.
    std::string text = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                       : lua_tostring(L, -1) ? lua_tostring(L, -1)
                                             : "nil";
    lua_pop(L, 1);
    return text;
  }
  LUAManager own;
};

TEST_F(lcPlayViewportTest, OptionsFullScreenAndResolution) {
  Open(WriteLevel("Quiet", "Quiet"));
  PlayViewport* view = frame->GetPlayViewport();
  // The rows share one viewport and run in order, so each starts from what the last one left. As
  // in Lua itself, nil switches an option off and 0 switches it on.
  const struct {
    const char* chunk;
    const char* out;
  } cases[] = {
      {"lcPlayViewport.SetShadow(false) out = lcPlayViewport.GetShadow()", "false"},
      {"lcPlayViewport.SetShadow(true) out = lcPlayViewport.GetShadow()", "true"},
      {"lcPlayViewport.SetShadow(nil) out = lcPlayViewport.GetShadow()", "false"},
      {"lcPlayViewport.SetSSAO(0) out = lcPlayViewport.GetSSAO()", "true"},
      {"lcPlayViewport.SetSSAO(false) out = lcPlayViewport.GetSSAO()", "false"},
      {"lcPlayViewport.SetFullScreen(true) out = lcPlayViewport.GetFullScreen()", "false"},
      {"local r = lcPlayViewport.GetResolution() out = r[1] .. 'x' .. r[2]", "160x120"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.chunk), c.out) << c.chunk;
  // The third row passed nil, so shadow is off at the end.
  EXPECT_FALSE(view->IsOptionOn(Viewport::Shadow));
  // SetFullScreen(true) has run by now, yet the window's own state is untouched.
  EXPECT_FALSE(view->fullScreen);
  // The game's own full-screen state is not the scripts' to see.
  view->fullScreen = true;
  EXPECT_EQ(Eval("out = lcPlayViewport.GetFullScreen()"), "false");

  // The canvas origin in screen coordinates depends on where the window stands, so the expected
  // point is that origin plus (3, 4).
  const wxPoint origin = frame->GetCanvas()->ClientToScreen(wxPoint(0, 0));
  EXPECT_EQ(Eval("local p = lcPlayViewport.ConvertClientToScreenPos({3, 4}, nil) out = p[1] .. ',' .. p[2]"),
            std::to_string(origin.x + 3) + "," + std::to_string(origin.y + 4));
  // The nil level is reported once, but the position is still worked out and returned.
  EXPECT_EQ(Count("[Assert] pLevel [lcPlayViewport,"), 1u);
}

TEST_F(lcPlayViewportTest, NamingTheCameraEntityPostsTheRequest) {
  Open(WriteLevel("Quiet", "Quiet"));
  Eval("lcPlayViewport.SetCameraEntityName('MainChar')");
  // The script call just posts a request. The level has no entity named MainChar, so the canvas's
  // "Not Found" line is the proof that the request arrived with its name.
  Deliver();
  EXPECT_EQ(Count("[PlayRenderingCanvas::OnSetPlayViewportCameraEntity] Entity [MainChar] Not Found"), 1u);
}

TEST_F(lcPlayViewportTest, WithoutTheGameWindowEachFunctionReportsAndReturnsNothing) {
  own.CreateState();
  RegisterLUAClasses(own.GetLuaState());
  // Each select counts the returned values, so "00" means that both getters returned nothing at
  // all, not even nil.
  EXPECT_EQ(Eval("out = select('#', lcPlayViewport.GetShadow()) .. select('#', lcPlayViewport.GetResolution())"),
            "00");
  Eval("lcPlayViewport.SetSSAO(true)");
  // One report for each of the two getters and one for the setter.
  EXPECT_EQ(Count("[Assert] pCanvas [lcPlayViewport,"), 3u);
  own.DestroyState();
}

}  // namespace

namespace {

// The cursor calls keep the system's display counter: shown while it is >= 0.
TEST(lcBasicCursor, ShowMouseCursorMovesTheDisplayCounter) {
  LUAManager lua;
  lua.CreateState();
  RegisterLUAClasses(lua.GetLuaState());
  // The counter starts at 0, so two hides take it to -2. The direct call below adds one and
  // returns the new value, -1.
  RunLua(lua.GetLuaState(), "lcBasic.show_mousecursor(false) lcBasic.show_mousecursor(false)");
  EXPECT_EQ(Platform::ShowCursor(true), -1);
  // The number 1 counts as true and raises the counter from -1 to 0; the hide that follows gives
  // -1 again.
  RunLua(lua.GetLuaState(), "lcBasic.show_mousecursor(1)");
  EXPECT_EQ(Platform::ShowCursor(false), -1);
  // Besides checking the result, this brings the counter back to its starting value of 0, so later
  // code in the process finds the cursor shown.
  EXPECT_EQ(Platform::ShowCursor(true), 0);
  lua.DestroyState();
}

}  // namespace
