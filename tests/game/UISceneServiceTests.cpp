/*
 * Drives the UI scene service with real messages and a real web view, and checks what comes out:
 * messages for the game, calls on the game link, functions called in the page and pixels in the
 * view texture. SetUp connects the parts, from the menu address in the config to the recorder for
 * chosen message types. Requests enter through PostMsg and are delivered by UpdateService, so
 * tests pump passes until a result shows. Surface painting and method binding are tested without a
 * page.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/UIScene.h"
#include "game/InputKey.h"
#include "game/InputMsg.h"
#include "game/UIMessages.h"
#include "game/UISceneService.h"
#include "tests/common/TestSupport.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/platform/web/WebTestSupport.h"

using namespace Tamrin;

namespace {

// The game-side objects as plain values, recording what the service changes.
class FakeGameLink : public UIGameLink {
 public:
  // A test sets the field to NoCanvas to play a missing game window.
  Lookup FindPlayViewport() override { return lookup; }
  bool IsFullScreen() override { return fullScreen; }
  void SetFullScreen(bool on) override { fullScreen = on; }
  // Options are bit numbers. The starting value has bit 9 set, so option 9 answers true and option
  // 10 false.
  bool IsOptionOn(uint32_t option) override { return (options >> option) & 1u; }
  void SetOption(uint32_t option, bool on) override {
    options = on ? (options | (1u << option)) : (options & ~(1u << option));
  }
  bool HasSoundService() override { return hasSound; }
  bool IsMusicOn() override { return musicOn; }
  bool IsEffectsOn() override { return effectsOn; }
  void SetMusicOn(bool on) override { musicOn = on; }
  void SetEffectsOn(bool on) override { effectsOn = on; }
  // The last volume for each prefix is kept, and an empty map shows that no such call was made.
  void SetVolumeWithPrefix(const std::string& prefix, float volume) override { withPrefix[prefix] = volume; }
  void SetVolumeExceptPrefix(const std::string& prefix, float volume) override { exceptPrefix[prefix] = volume; }
  void ResumeAllSounds() override { ++resumes; }
  bool HasGameController() override { return hasController; }
  bool IsInvertedY() override { return invertedY; }
  int32_t GetSensitivity() override { return sensitivity; }
  void SetInvertedY(bool on) override { invertedY = on; }
  void SetSensitivity(int32_t value) override { sensitivity = value; }
  void SetVerticalFactor(float factor) override { verticalFactor = factor; }
  // An unknown handle returns false and leaves the path alone. The same map decides in ResumeLevel
  // which levels are held.
  bool FindLevelFilePath(int32_t handle, std::string* path) override {
    auto it = levels.find(handle);
    if (it == levels.end()) return false;
    *path = it->second;
    return true;
  }
  bool ResumeLevel(int32_t handle) override {
    if (!levels.count(handle)) return false;
    resumedLevels.push_back(handle);
    return true;
  }

  Lookup lookup = Lookup::Found;
  // These starting values are what the page tests expect to see, for example
  // [true,true,false,true,true,false,5] in SetData. The fourth value, sound, is true there
  // although effectsOn is false, so it is more than a copy of that flag.
  bool fullScreen = true;
  uint32_t options = (1u << 9);  // Shadow on, SSAO off
  bool hasSound = true;
  bool musicOn = true;
  bool effectsOn = false;
  std::map<std::string, float> withPrefix, exceptPrefix;
  int resumes = 0;
  bool hasController = true;
  bool invertedY = false;
  int32_t sensitivity = 5;
  // The service sets 1 or -1 in the settings tests, so 0 means that it was never called.
  float verticalFactor = 0.0f;
  std::map<int32_t, std::string> levels;
  std::vector<int32_t> resumedLevels;
};

// A recorded message. The text stays empty except for types 26, 35 and 40, which carry a string
// the tests look at.
struct Posted {
  int32_t type;
  std::string text;
};

class UISceneServiceTest : public ScriptTest::ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    // Without a display there can be no web view. Skipping leaves SetUp here, but TearDown still
    // runs, with no manager made yet.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(WebTestSupport::EnsureGtk()) << "no X display";
    TestSupport::WriteFile(m_root / "Data/menu.html", "<html><body>menu</body></html>");
    TestSupport::WriteFile("Config.ini", std::string(TestSupport::kQuietConfig) + "MainMenu " +
                                             WebTestSupport::FileUrl(m_root / "Data/menu.html") + "\n");
    // Made here and reset in TearDown, so that the manager lives entirely within the time the log
    // is open.
    m_manager.emplace();
    m_manager->GetConfig().LoadINI("Config.ini");
    // The postal service goes in first, because the UI service subscribes to messages.
    ASSERT_TRUE(m_manager->AddService(std::make_unique<PostalService>()));
    auto service = std::make_unique<UISceneService>();
    // The manager takes ownership in the next step; this pointer stays usable until TearDown
    // resets the manager.
    m_service = service.get();
    ASSERT_TRUE(m_manager->AddService(std::move(service)));
    m_service->SetGameLink(&m_link);
    PostalService* postal = GetService<PostalService>();
    for (int32_t type : {18, 26, 27, 35, 38, 39, 40, 41, 42}) {
      // The lambda captures nothing, so the fixture travels as the handler's first argument. It
      // returns false and the service still gets messages such as 26, which it must act on.
      postal->AddHandler(type, this, [](void* self, Message* m) {
        static_cast<UISceneServiceTest*>(self)->Record(m);
        return false;
      });
    }
  }
  void TearDown() override {
    if (m_manager) m_manager->Shutdown();
    m_manager.reset();
    ScriptFixture::TearDown();
  }

  // The type number alone decides the cast, so a type added here must really carry a string
  // message.
  void Record(Message* m) {
    std::string text;
    if (m->GetType() == 35 || m->GetType() == 40) text = static_cast<SimpleMsg1<std::string>*>(m)->GetValue();
    if (m->GetType() == 26) text = static_cast<UpdateURLRequest*>(m)->GetURL();
    m_posted.push_back({m->GetType(), text});
  }
  std::vector<Posted> PostedOfType(int32_t type) const {
    std::vector<Posted> out;
    for (const Posted& p : m_posted)
      if (p.type == type) out.push_back(p);
    return out;
  }

  // Runs update passes until the condition holds or the deadline passes.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + TestSupport::Deadline();
    while (std::chrono::steady_clock::now() < end) {
      // The pass comes before the check, so posted messages are delivered even when the condition
      // already holds.
      m_manager->UpdateService();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Types a key into the page and waits until the page's own handlers have seen it: a
  // listener added after the page's runs after them.
  void PressInPage(int32_t key) {
    // The counter and its listener are installed once per page. A newly loaded page has a new
    // window object and starts again from 0.
    RunInPage("if (!window.__pressed) { window.__pressed = 0;"
              " document.addEventListener('keydown', function () { ++window.__pressed; }); }");
    // Accepting any answer takes the count after a single pass; the wait for the key below then
    // looks for exactly one more.
    const std::string before = PageString("String(window.__pressed)", [](const std::string&) { return true; });
    const std::string after = std::to_string(std::stoi(before) + 1);
    PostMsg(InputMsg::Create(MessageType::InputDeviceDown, InputDevice::Key, key, Vec2I{0, 0}));
    ASSERT_EQ(PageString("String(window.__pressed)", [&](const std::string& s) { return s == after; }), after);
    // What the page's handlers called is delivered by the next pass.
    m_manager->UpdateService();
  }

  std::string PageUrl(const std::string& name) { return WebTestSupport::FileUrl(m_root / "Data" / name); }

  // The place 10, -5 is what the first view test reads back. Like any helper with ASSERT, it
  // returns to the test after a failure.
  void OpenPage(const std::string& name, const std::string& html, int width = 64, int height = 32) {
    TestSupport::WriteFile(m_root / "Data" / name, html);
    PostMsg(OpenWebViewRequest::Create(width, height, 10, -5, PageUrl(name)));
    m_manager->UpdateService();  // opening waits for the page
    ASSERT_NE(m_service->GetWebView(), nullptr);
    ASSERT_FALSE(m_service->GetWebView()->IsLoading());
  }

  // Runs a script in the page as the page's own code would.
  void RunInPage(const std::string& script) {
    // The appended 1 makes the script's result a plain number, whatever the call in front of it
    // yields.
    m_service->GetWebView()->ExecuteJavascriptWithResult(WebTestSupport::WS(script + ";1"), web::WebString());
  }
  // Evaluates the script once per pass until the answer is accepted. On a timeout it returns the
  // last answer, so the caller's comparison shows what the page really held. Results that are not
  // strings count as empty, which is why callers wrap numbers in String().
  std::string PageString(const std::string& script, const std::function<bool(const std::string&)>& accept) {
    std::string last;
    PumpUntil([&] {
      web::JSValue v = m_service->GetWebView()->ExecuteJavascriptWithResult(WebTestSupport::WS(script), web::WebString());
      last = v.IsString() ? v.ToString().ToUTF8() : "";
      return accept(last);
    });
    return last;
  }

  std::optional<ServiceManager> m_manager;
  UISceneService* m_service = nullptr;
  FakeGameLink m_link;
  std::vector<Posted> m_posted;
};

// Each page function stores its name followed by its arguments as JSON, so a call
// SetNetworkData("marker", 0) reads SetNetworkData["marker",0]. The red square in the top left
// corner and the transparent rest are there for the paint test.
const char* const kRecordingPage =
    "<html><body style='margin:0;background:transparent'>"
    "<div style='position:absolute;left:0;top:0;width:20px;height:20px;background:rgb(255,0,0)'></div>"
    "<script>window.got = [];"
    "function SetData(){ window.got.push('SetData' + JSON.stringify(Array.prototype.slice.call(arguments))); }"
    "function SetNetworkData(){ window.got.push('SetNetworkData' + JSON.stringify(Array.prototype.slice.call(arguments))); }"
    "function PauseResumeMusic(){ window.got.push('PauseResumeMusic' + JSON.stringify(Array.prototype.slice.call(arguments))); }"
    "</script></body></html>";

TEST_F(UISceneServiceTest, OpeningAViewPlacesItAndPaintsThePageIntoTheViewTexture) {
  OpenPage("page.html", kRecordingPage);
  EXPECT_EQ(m_service->GetViewX(), 10);
  EXPECT_EQ(m_service->GetViewY(), -5);
  ASSERT_TRUE(PumpUntil([&] {
    RefPtr<SourceTexture> t = m_service->GetViewTexture();
    // The pixel at 5, 5 lies inside the red square: (5 * 64 + 5) * 4 = 1300, with red at 1302.
    return t && t->bytes.size() == 64u * 32u * 4u && t->bytes[(5 * 64 + 5) * 4 + 2] > 200;
  }));
  RefPtr<SourceTexture> texture = m_service->GetViewTexture();
  EXPECT_EQ(texture->width, 64u);
  EXPECT_EQ(texture->height, 32u);
  EXPECT_TRUE(texture->dirty);
  const uint8_t* red = &texture->bytes[(5 * 64 + 5) * 4];
  // Small margins allow for rounding when the page's colours are turned into bytes.
  EXPECT_LE(red[0], 3);
  EXPECT_LE(red[1], 3);
  EXPECT_GE(red[3], 252);
  // The pixel at column 60, row 30 is well outside the 20-pixel square, so its alpha must be 0.
  const uint8_t* clear = &texture->bytes[(30 * 64 + 60) * 4];
  EXPECT_EQ(clear[3], 0) << "the view is transparent where the page draws nothing";
}

TEST_F(UISceneServiceTest, ASecondOpenReplacesTheViewAndItsObject) {
  OpenPage("a.html", kRecordingPage);
  web::WebView* first = m_service->GetWebView();
  // The different size is what makes the service build a new view here; with equal sizes it would
  // keep the open one.
  OpenPage("b.html", kRecordingPage, 32, 16);
  EXPECT_NE(m_service->GetWebView(), first);
  EXPECT_EQ(m_service->GetWebView()->width(), 32);
  // The new view has a new script object, so this call arrives only if the methods were bound
  // again.
  RunInPage("js_object.JS_ConnectionRequest()");
  ASSERT_TRUE(PumpUntil([&] { return !PostedOfType(38).empty(); }));
}

// A level opening its page over the menu's view of the same size keeps that one view:
// the new page loads into it, is placed where asked, and still reaches the game.
TEST_F(UISceneServiceTest, AnOpenOfTheSameSizeLoadsIntoTheOpenView) {
  OpenPage("a.html", "<html><body><script>window.page = 'a';</script></body></html>");
  web::WebView* first = m_service->GetWebView();
  TestSupport::WriteFile(m_root / "Data" / "b.html", kRecordingPage);
  PostMsg(OpenWebViewRequest::Create(64, 32, 3, 4, PageUrl("b.html")));
  m_manager->UpdateService();
  // Comparing the pointers shows that no second view was made.
  EXPECT_EQ(m_service->GetWebView(), first);
  EXPECT_FALSE(first->IsLoading());
  EXPECT_EQ(m_service->GetViewX(), 3);
  EXPECT_EQ(m_service->GetViewY(), 4);
  // Page a never sets window.got, so finding an object there proves that page b has been loaded.
  EXPECT_EQ(PageString("typeof window.got", [](const std::string& s) { return s == "object"; }), "object")
      << "the second page is the one shown";
  RunInPage("js_object.JS_ConnectionRequest()");
  ASSERT_TRUE(PumpUntil([&] { return !PostedOfType(38).empty(); }));
}

struct PageCallCase {
  const char* name;
  const char* script;
  int32_t type;      // 0: nothing is posted
  const char* text;
};

// gtest calls this to describe a parameter, so failures show the case's name instead of its raw
// bytes.
void PrintTo(const PageCallCase& c, std::ostream* os) { *os << c.name; }

class PageCallTest : public UISceneServiceTest, public testing::WithParamInterface<PageCallCase> {};

// Runs one page call and then a marker call that posts type 39. Once the marker has come through,
// the earlier call has been handled too, which is the only way to be sure that a refused call
// posted nothing.
TEST_P(PageCallTest, PageMethodsPostTheirMessages) {
  // Handle 77 is the one level held, so restarting 78 has no path to load.
  m_link.levels[77] = "../Data/Level/Seventy.lvl";
  OpenPage("page.html", kRecordingPage);
  RunInPage(GetParam().script);
  // A marker call afterwards shows when the page's earlier call has been handled.
  RunInPage("js_object.JS_OnJSClearNetworkData()");
  ASSERT_TRUE(PumpUntil([&] { return !PostedOfType(39).empty(); }));
  std::vector<Posted> others;
  for (const Posted& p : m_posted)
    if (p.type != 39) others.push_back(p);
  if (GetParam().type == 0) {
    // The streamed part is evaluated only when the check fails, and then there is a first element
    // to read.
    EXPECT_TRUE(others.empty()) << others[0].type;
  } else {
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].type, GetParam().type);
    EXPECT_EQ(others[0].text, GetParam().text);
  }
}

// Level paths are accepted below ../Data, with slashes or backslashes, and posted as written. A
// path that climbs out again, an absolute one, one in another folder or a missing argument posts
// nothing. The doubled escapes pass through C++ and then JavaScript, so each group of four
// backslashes ends as one.
INSTANTIATE_TEST_SUITE_P(
    Methods, PageCallTest,
    testing::Values(
        PageCallCase{"load", "js_object.JS_LoadLevel('../Data/Level/Level1.lvl')", 35, "../Data/Level/Level1.lvl"},
        PageCallCase{"load_backslashes", "js_object.JS_LoadLevel('..\\\\Data\\\\Level\\\\L.lvl')", 35,
                     "..\\Data\\Level\\L.lvl"},
        PageCallCase{"load_outside", "js_object.JS_LoadLevel('../Other/Level1.lvl')", 0, ""},
        PageCallCase{"load_climbing_out", "js_object.JS_LoadLevel('../Data/../../etc/passwd')", 0, ""},
        PageCallCase{"load_absolute", "js_object.JS_LoadLevel('/etc/passwd')", 0, ""},
        PageCallCase{"load_missing_argument", "js_object.JS_LoadLevel()", 0, ""},
        PageCallCase{"multiplayer", "js_object.JS_LoadMultiplayerLevel('../Data/Level/Multi.lvl')", 40,
                     "../Data/Level/Multi.lvl"},
        PageCallCase{"multiplayer_outside", "js_object.JS_LoadMultiplayerLevel('../x.lvl')", 0, ""},
        PageCallCase{"restart_held", "js_object.JS_RestartLevel(77)", 35, "../Data/Level/Seventy.lvl"},
        PageCallCase{"restart_gone", "js_object.JS_RestartLevel(78)", 0, ""},
        PageCallCase{"exit", "js_object.JS_ExitGame()", 42, ""},
        PageCallCase{"connect", "js_object.JS_ConnectionRequest()", 38, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UISceneServiceTest, QuittingOpensTheMainMenuWithTheSettingsThenEndsTheLevel) {
  OpenPage("page.html", kRecordingPage);
  RunInPage("js_object.JS_QuitLevel()");
  ASSERT_TRUE(PumpUntil([&] { return !PostedOfType(41).empty(); }));
  ASSERT_GE(m_posted.size(), 2u);
  // The order matters: the request for the menu page is posted before the message that ends the
  // level.
  EXPECT_EQ(m_posted[0].type, 26);
  EXPECT_EQ(m_posted[0].text, PageUrl("menu.html") +
                                  "?fullscreen=true&shadow=true&ssao=false&sound=true&music=true"
                                  "&inverted_y=false&sensitivity=5&mainmenu=true");
  EXPECT_EQ(m_posted[1].type, 41);
  // The posted request then loads the menu into the view.
  EXPECT_EQ(PageString("document.body.textContent", [](const std::string& s) { return s == "menu"; }), "menu");
}

TEST_F(UISceneServiceTest, QuittingWithoutAControllerLeavesItsSettingsOut) {
  // Without a controller, inverted_y and sensitivity are left out of the address altogether rather
  // than sent with default values; mainmenu still comes last.
  m_link.hasController = false;
  m_link.effectsOn = true;
  m_link.musicOn = false;
  m_link.fullScreen = false;
  OpenPage("page.html", kRecordingPage);
  RunInPage("js_object.JS_QuitLevel()");
  ASSERT_TRUE(PumpUntil([&] { return !PostedOfType(41).empty(); }));
  ASSERT_FALSE(PostedOfType(26).empty());
  // Sound stays true with effects on and music off, so the two flags are reported independently of
  // the music setting.
  EXPECT_EQ(PostedOfType(26)[0].text,
            PageUrl("menu.html") + "?fullscreen=false&shadow=true&ssao=false&sound=true&music=false&mainmenu=true");
}

TEST_F(UISceneServiceTest, ResumingLoadsTheURLAndResumesOnlyAHeldLevel) {
  m_link.levels[5] = "../Data/Level/Five.lvl";
  OpenPage("page.html", kRecordingPage);
  // Level 6 is not held. Its page is still requested, but nothing is resumed for it.
  RunInPage("js_object.JS_ResumeGame(6, 'menu.html')");
  // ToJSONString puts the address in quotes and escapes it, which makes it a valid JavaScript
  // literal.
  RunInPage("js_object.JS_ResumeGame(5, " + web::ToJSONString(PageUrl("menu.html")) + ")");
  ASSERT_TRUE(PumpUntil([&] { return PostedOfType(26).size() == 2; }));
  EXPECT_EQ(PostedOfType(26)[0].text, "menu.html");
  EXPECT_EQ(m_link.resumedLevels, std::vector<int32_t>{5});
  // Two calls came in but sounds were resumed once, for the held level alone.
  EXPECT_EQ(m_link.resumes, 1);
}

// The settings as the page passes them, followed by the state expected on the game side. The
// effects volume goes to everything but the "background" sounds, the music volume to those.
struct SettingsCase {
  const char* name;
  const char* settings;
  bool fullScreen, shadow, ssao, effectsOn, musicOn;
  float effectsVolume, musicVolume;
  bool invertedY;
  int sensitivity;
  float verticalFactor;
  bool recreate;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsTest : public UISceneServiceTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, NewSettingsReachTheViewportSoundAndController) {
  const SettingsCase& c = GetParam();
  OpenPage("page.html", kRecordingPage);
  RunInPage(std::string("js_object.JS_ApplyNewSettings(") + c.settings + ")");
  RunInPage("js_object.JS_OnJSClearNetworkData()");
  ASSERT_TRUE(PumpUntil([&] { return !PostedOfType(39).empty(); }));
  EXPECT_EQ(m_link.fullScreen, c.fullScreen);
  EXPECT_EQ(m_link.IsOptionOn(9), c.shadow);
  EXPECT_EQ(m_link.IsOptionOn(10), c.ssao);
  EXPECT_EQ(m_link.effectsOn, c.effectsOn);
  EXPECT_EQ(m_link.musicOn, c.musicOn);
  // A prefix that was never set makes at() throw, so a missing volume call fails the test instead
  // of reading as 0.
  EXPECT_EQ(m_link.exceptPrefix.at("background"), c.effectsVolume);
  EXPECT_EQ(m_link.withPrefix.at("background"), c.musicVolume);
  EXPECT_EQ(m_link.invertedY, c.invertedY);
  EXPECT_EQ(m_link.sensitivity, c.sensitivity);
  EXPECT_EQ(m_link.verticalFactor, c.verticalFactor);
  // Type 18 is expected only when the full screen setting really changes. The link starts in full
  // screen, so that is the windowed case alone.
  EXPECT_EQ(PostedOfType(18).size(), c.recreate ? 1u : 0u);
}

// Sound is the master switch: with sound off, music asked for as on still ends up off at volume 0.
// With sound on, music:false silences the music only. The vertical factor is 1 for inverted y and
// -1 otherwise.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsTest,
    testing::Values(
        SettingsCase{"sound_off_music_on",
                     "{fullscreen:true, shadow:false, ssao:true, sound:false, music:true, inverted_y:true, sensitivity:9}",
                     true, false, true, false, false, 0.0f, 0.0f, true, 9, 1.0f, false},
        SettingsCase{"windowed_all_sound",
                     "{fullscreen:false, shadow:true, ssao:false, sound:true, music:true, inverted_y:false, sensitivity:2}",
                     false, true, false, true, true, 1.0f, 1.0f, false, 2, -1.0f, true},
        SettingsCase{"effects_only",
                     "{fullscreen:true, shadow:true, ssao:true, sound:true, music:false, inverted_y:false, sensitivity:0}",
                     true, true, true, true, false, 1.0f, 0.0f, false, 0, -1.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UISceneServiceTest, SettingsThatAreNoObjectChangeNothing) {
  OpenPage("page.html", kRecordingPage);
  // An array is an object to JavaScript too, but it has to be refused like the plain string.
  RunInPage("js_object.JS_ApplyNewSettings('fullscreen'); js_object.JS_ApplyNewSettings([false])");
  RunInPage("js_object.JS_OnJSClearNetworkData()");
  ASSERT_TRUE(PumpUntil([&] { return !PostedOfType(39).empty(); }));
  // The link still holds its starting values, and the empty map shows that not even the volumes
  // were sent.
  EXPECT_TRUE(m_link.fullScreen);
  EXPECT_TRUE(m_link.withPrefix.empty());
  EXPECT_EQ(m_link.verticalFactor, 0.0f);
}

TEST_F(UISceneServiceTest, DataReachesSetDataWithSevenSettingsOrFive) {
  OpenPage("page.html", kRecordingPage);
  // The quotes in the text have to reach the page as part of the string and not end the argument
  // early.
  PostMsg(CallJSFunctionRequest::Create(1234, "he said \"hi\""));
  std::string got = PageString("window.got.join('|')", [](const std::string& s) { return !s.empty(); });
  EXPECT_EQ(got, "SetData[1234,\"he said \\\"hi\\\"\",[true,true,false,true,true,false,5]]");
  m_link.hasController = false;
  PostMsg(CallJSFunctionRequest::Create(-8, ""));
  // The first call is still in the page's list, so the separator shows that the second has
  // arrived. Without a controller the last two settings drop out, which leaves five.
  got = PageString("window.got.join('|')", [](const std::string& s) { return s.find('|') != std::string::npos; });
  EXPECT_EQ(got.substr(got.find('|') + 1), "SetData[-8,\"\",[true,true,false,true,true]]");
}

TEST_F(UISceneServiceTest, DataForAPageStillLoadingWaitsForIt) {
  OpenPage("page.html", kRecordingPage);
  // A page that keeps loading for a while.
  TestSupport::WriteFile(m_root / "Data/slow.html",
                         std::string("<html><head><script>var t = Date.now(); while (Date.now() - t < 600) {}</script>"
                                     "</head><body>") + (kRecordingPage + 6));
  // The busy loop in the head holds the page in loading for about 600 ms, so the data request
  // posted right behind this one arrives too early. Above, + 6 steps over the "<html>" of the
  // recording page, since the new head has its own.
  PostMsg(UpdateURLRequest::Create(PageUrl("slow.html")));
  PostMsg(CallJSFunctionRequest::Create(3, "late"));
  // Waits for the end of loading as well, because the first delivery of type 27 happens while the
  // page can't take the data yet.
  ASSERT_TRUE(PumpUntil([&] { return !PostedOfType(27).empty() && !m_service->GetWebView()->IsLoading(); }));
  // However often the request was posted again, the page must get the data exactly once.
  EXPECT_EQ(PageString("window.got.join('|')", [](const std::string& s) { return !s.empty(); }),
            "SetData[3,\"late\",[true,true,false,true,true,false,5]]");
  EXPECT_GE(PostedOfType(27).size(), 2u) << "re-posted while the page loaded";
}

TEST_F(UISceneServiceTest, MissingGameWindowIsReportedAndSkipsSetData) {
  OpenPage("page.html", kRecordingPage);
  m_link.lookup = UIGameLink::Lookup::NoCanvas;
  PostMsg(CallJSFunctionRequest::Create(1, "x"));
  // One pass delivers the request while the canvas is missing; the link is put right again
  // afterwards.
  m_manager->UpdateService();
  m_link.lookup = UIGameLink::Lookup::Found;
  std::vector<std::string> errors = LogLines();
  // The log line is compared as a whole, including the number in its brackets.
  EXPECT_NE(std::find(errors.begin(), errors.end(), "[Assert] pCanvas [UISceneService,234]"), errors.end());
  // The notice serves as a marker. It must be the first entry in the page's list, which shows that
  // SetData was not called before it.
  PostMsg(CallJSFunctionRequest::CreateNetworkNotice("marker", 0));
  EXPECT_EQ(PageString("window.got.join('|')", [](const std::string& s) { return !s.empty(); }),
            "SetNetworkData[\"marker\",0]");
}

TEST_F(UISceneServiceTest, NoticesAndMusicReachTheirPageFunctions) {
  OpenPage("page.html", kRecordingPage);
  PostMsg(CallJSFunctionRequest::CreateNetworkNotice("Player joined", 3));
  PostMsg(PauseResumeMenuMusic::Create(true));
  // Waiting for the separator means waiting for both calls, which have to arrive in the order they
  // were posted.
  EXPECT_EQ(PageString("window.got.join('|')", [](const std::string& s) { return s.find('|') != std::string::npos; }),
            "SetNetworkData[\"Player joined\",3]|PauseResumeMusic[true]");
}

TEST_F(UISceneServiceTest, AKeyPressReachesThePageAsDownCharacterUp) {
  OpenPage("keys.html",
           "<html><body><input id='i'><script>window.log = []; var i = document.getElementById('i'); i.focus();"
           "['keydown','keypress','keyup'].forEach(function(t){ i.addEventListener(t, function(e){"
           " window.log.push(t + ':' + (t == 'keypress' ? e.key : e.keyCode)); }); });</script></body></html>");
  // A single key-down message has to produce all three page events, with no separate message for
  // the release.
  PostMsg(InputMsg::Create(MessageType::InputDeviceDown, InputDevice::Key, InputKey::A, Vec2I{0, 0}));
  // keydown and keyup report the key code 65, while keypress reports the typed character, a small
  // "a". keyup comes last, so it is the one to wait for.
  EXPECT_EQ(PageString("window.log.join(' ') + '|' + document.getElementById('i').value",
                       [](const std::string& s) { return s.find("keyup") != std::string::npos; }),
            "keydown:65 keypress:a keyup:65|a");
}

TEST_F(UISceneServiceTest, AClickIsAPressAndReleaseAtThePointer) {
  OpenPage("click.html",
           "<html><body style='margin:0'><div id='d' style='width:64px;height:32px'></div><script>window.c = '';"
           "document.addEventListener('mousedown', function(){ window.c += 'down '; });"
           "document.addEventListener('click', function(e){ window.c += 'click@' + e.clientX + ',' + e.clientY; });"
           "</script></body></html>");
  // One message must give both a press and a release, because the page raises a click only after
  // the two.
  PostMsg(InputMsg::Create(MessageType::InputDeviceDown, InputDevice::Mouse, 2, Vec2I{30, 20}));
  EXPECT_EQ(PageString("window.c", [](const std::string& s) { return s.find("click") != std::string::npos; }),
            "down click@0,0");
}

TEST_F(UISceneServiceTest, WithoutAViewRequestsDoNothing) {
  // No page was opened, so each of these requests finds no view and must end there quietly.
  PostMsg(UpdateURLRequest::Create(PageUrl("menu.html")));
  PostMsg(CallJSFunctionRequest::Create(1, "x"));
  PostMsg(PauseResumeMenuMusic::Create(false));
  PostMsg(InputMsg::Create(MessageType::InputDeviceDown, InputDevice::Key, InputKey::A, Vec2I{0, 0}));
  // One pass delivers the requests; a re-post would come with the next.
  m_manager->UpdateService();
  m_manager->UpdateService();
  EXPECT_EQ(PostedOfType(27).size(), 1u) << "dropped, not re-posted";
  EXPECT_EQ(m_service->GetWebView(), nullptr);
  EXPECT_FALSE(m_service->GetViewTexture());
}

TEST_F(UISceneServiceTest, RemovingTheServiceClosesTheViewAndItsSubscriptions) {
  OpenPage("page.html", kRecordingPage);
  // Waits for a texture first, so that the check after removal has something to lose.
  ASSERT_TRUE(PumpUntil([&] { return bool(m_service->GetViewTexture()); }));
  PostalService* postal = GetService<PostalService>();
  // Handlers are counted before and after, which checks the service's own subscription whatever
  // else is registered for this type.
  const size_t before = postal->HandlerCount(MessageType::OpenWebViewRequest);
  m_service->OnRemove();
  EXPECT_EQ(m_service->GetWebView(), nullptr);
  EXPECT_FALSE(m_service->GetViewTexture());
  EXPECT_EQ(postal->HandlerCount(MessageType::OpenWebViewRequest), before - 1);
  EXPECT_EQ(postal->HandlerCount(MessageType::InputDeviceDown), 0u);
}

// Replaces the normal update with a counter, so the passes that reach an object can be counted
// exactly.
class CountingObject : public SceneObject {
 public:
  void Update() override { ++updates; }
  int updates = 0;
};

TEST_F(UISceneServiceTest, UIScenesHaveTheirObjectsUpdatedEachPassUntilRemoved) {
  UIScene scene(nullptr);
  auto* a = new CountingObject;
  auto* b = new CountingObject;
  // The scene's reference keeps the object alive, so the plain pointers can be read until the
  // scene goes out of scope.
  scene.AddUIObject(RefPtr<SceneObject>(a));
  scene.AddUIObject(RefPtr<SceneObject>(b));
  m_service->AddUIScene(&scene);
  m_manager->UpdateService();
  m_manager->UpdateService();
  EXPECT_EQ(a->updates, 2);
  EXPECT_EQ(b->updates, 2);
  // The scene is a local handed over by address, so it has to be taken out before the test
  // returns. Its objects live on, and their counts must stand still.
  m_service->RemoveUIScene(&scene);
  m_manager->UpdateService();
  EXPECT_EQ(a->updates, 2);
}

// Surface paints need no page.
struct PaintCase {
  const char* name;
  web::Rect src, dest;
  // Bytes from one source row to the next. 400 is 100 pixels of 4 bytes, while 416 and 480 leave
  // spare bytes at the end of each row that must not be copied.
  int rowSpan;
  bool changes;
};

void PrintTo(const PaintCase& c, std::ostream* os) { *os << c.name; }

class SurfacePaintTest : public testing::TestWithParam<PaintCase> {};

TEST_P(SurfacePaintTest, OnlyTheDestinationRowsChange) {
  const PaintCase& c = GetParam();
  UISurface surface(100, 40);
  // Fetched before painting, so the checks also show that the surface paints into this same
  // texture.
  RefPtr<SourceTexture> texture = surface.GetTexture();
  ASSERT_TRUE(texture);
  ASSERT_EQ(texture->bytes.size(), 100u * 40u * 4u);
  EXPECT_TRUE(std::all_of(texture->bytes.begin(), texture->bytes.end(), [](uint8_t b) { return b == 0; }));
  // Each source byte tells where it came from.
  std::vector<uint8_t> source(size_t(c.rowSpan) * 40);
  // Values run from 1 to 251 and are never 0, so a copied byte can't be taken for an untouched
  // one. As 251 does not divide the row lengths, a copy from the wrong row shows up too.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(1 + i % 251);
  surface.Paint(source.data(), c.rowSpan, c.src, c.dest);
  EXPECT_EQ(texture->dirty, c.changes);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100 * 4; ++x) {
      // Texture rows are 400 bytes long without padding, whatever the source's row length is.
      const uint8_t got = texture->bytes[size_t(y) * 400 + x];
      const bool inside = c.changes && y >= c.dest.y && y < c.dest.y + c.dest.height && x >= c.dest.x * 4 &&
                          x < (c.dest.x + c.dest.width) * 4;
      uint8_t want = 0;
      if (inside) {
        // Goes back from the destination byte to its source. In offset_source, row 7 and byte 20
        // come from source row 2: 2 * 480 + 3 * 4 = 972, which holds 1 + 972 % 251 = 220.
        const size_t from = size_t(c.src.y + y - c.dest.y) * c.rowSpan + size_t(c.src.x) * 4 + (x - c.dest.x * 4);
        want = source[from];
      }
      ASSERT_EQ(got, want) << "row " << y << " byte " << x;
    }
  }
}

// The last two cases are refused as a whole, not clipped: 10 source rows don't fit 12, and 95 + 10
// goes past the width of 100. The texture then stays zero and is not marked dirty.
INSTANTIATE_TEST_SUITE_P(
    Rects, SurfacePaintTest,
    testing::Values(PaintCase{"small_rect", {0, 0, 10, 10}, {5, 7, 10, 10}, 400, true},
                    PaintCase{"offset_source", {3, 2, 10, 10}, {5, 7, 10, 10}, 480, true},
                    PaintCase{"whole", {0, 0, 100, 40}, {0, 0, 100, 40}, 400, true},
                    PaintCase{"whole_with_wider_rows", {0, 0, 100, 40}, {0, 0, 100, 40}, 416, true},
                    PaintCase{"sizes_differ", {0, 0, 10, 10}, {0, 0, 10, 12}, 400, false},
                    PaintCase{"past_the_edge", {0, 0, 10, 10}, {95, 0, 10, 10}, 400, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MethodDispatcherTest, LocalObjectsAreNotBoundAndUnknownCallsDoNothing) {
  MethodDispatcher dispatcher;
  web::JSObject local;
  dispatcher.Bind(local, StringToWebString("JS_ExitGame"), {nullptr, &UISceneService::JS_ExitGame});
  // Nothing is bound, so a call under the local object's id must not reach the null object.
  dispatcher.OnMethodCall(nullptr, local.remote_id(), StringToWebString("JS_ExitGame"), web::JSArray());
  // A call for an object that was never bound answers with undefined.
  EXPECT_TRUE(dispatcher.OnMethodCallWithReturnValue(nullptr, 0, StringToWebString("JS_ExitGame"), web::JSArray())
                  .IsUndefined());
  // The accented letter takes two bytes in UTF-8, and both have to survive the way there and back.
  EXPECT_EQ(WebStringToString(StringToWebString("caf\xc3\xa9")), "caf\xc3\xa9");
  // The cast picks the overload for C strings, where a null pointer gives an empty string.
  EXPECT_TRUE(StringToWebString(static_cast<const char*>(nullptr)).IsEmpty());
}

}  // namespace

// The shipped lobby page: it asks for the connection at once and loads the
// multiplayer level only after the partner notice.
TEST_F(UISceneServiceTest, TheLobbyPageConnectsAndLoadsTheLevelOnceAPartnerIsThere) {
  // The page is copied from the source tree into the test's own folder and opened from there.
  OpenPage("UI/Multiplayer.html", TestSupport::ReadFile(TestSupport::SourceDir() / "Data/UI/Multiplayer.html"));
  // Type 38 has to come without any key, so the page asks for the connection by itself.
  ASSERT_TRUE(PumpUntil([&] { return !PostedOfType(38).empty(); }));
  PostMsg(CallJSFunctionRequest::CreateNetworkNotice("> Connection to server successful. Waiting for partner...", 1));
  EXPECT_EQ(PageString("document.getElementById('status').textContent",
                       [](const std::string& s) { return s.find("Waiting") != std::string::npos; }),
            "> Connection to server successful. Waiting for partner...");
  // The first notice carries 1, which is not enough: a key pressed now must not load the level.
  PressInPage(InputKey::A);
  EXPECT_TRUE(PostedOfType(40).empty()) << "no partner yet";
  // The notice with 2 is what makes the page accept a key.
  PostMsg(CallJSFunctionRequest::CreateNetworkNotice("> Partner connected. Ready to go!", 2));
  EXPECT_EQ(PageString("document.getElementById('status').textContent",
                       [](const std::string& s) { return s.find("Partner") != std::string::npos; }),
            "> Partner connected. Ready to go!");
  PressInPage(InputKey::A);
  ASSERT_EQ(PostedOfType(40).size(), 1u);
  EXPECT_EQ(PostedOfType(40)[0].text, "../Data/Level/Multi.lvl");
  // The level is asked for once.
  PressInPage(InputKey::A);
  EXPECT_EQ(PostedOfType(40).size(), 1u);
}

// The multiplayer level's page: a lost server is shown, and B then leaves the level.
TEST_F(UISceneServiceTest, TheMultiplayerPageShowsALostServerAndLeavesOnB) {
  OpenPage("UI/MultiplayerInGame.html",
           TestSupport::ReadFile(TestSupport::SourceDir() / "Data/UI/MultiplayerInGame.html"));
  // B is taken as the key code that follows A.
  auto pressB = [&] { PressInPage(InputKey::A + 1); };
  // Pressed once before the notice, to show that the key alone does not leave the level.
  pressB();
  EXPECT_TRUE(PostedOfType(41).empty()) << "nothing to leave while the round runs";
  // The value -1 tells the page that the server is lost. The wait for the text below makes sure
  // the page has handled it before B is pressed again.
  PostMsg(CallJSFunctionRequest::CreateNetworkNotice("> Connection to server failed!", -1));
  EXPECT_EQ(PageString("document.getElementById('notice').textContent",
                       [](const std::string& s) { return !s.empty(); }),
            "> Connection to server failed!");
  pressB();
  EXPECT_EQ(PostedOfType(41).size(), 1u);
}
