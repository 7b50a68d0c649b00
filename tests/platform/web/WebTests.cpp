/*
 * Drives web views with small HTML pages and checks what comes back: pixels, method calls, script
 * results and log lines. A view test writes its page under Data, loads it with Open, publishes
 * js_object with Bind where needed, and then runs scripts or injects input. Much of this arrives
 * asynchronously, so tests pump the core with UpdateUntil until the factory's surface, the
 * recorder or g_logLines shows the effect. The last tests convert values and JSON without a view.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/web/Web.h"
#include "tests/common/TestSupport.h"
#include "tests/platform/web/WebTestSupport.h"

using namespace web;
using WebTestSupport::EvalString;
using WebTestSupport::FileUrl;
using WebTestSupport::UpdateFor;
using WebTestSupport::UpdateUntil;
using WebTestSupport::WS;

namespace {

// Keeps what the view paints in memory, four bytes per pixel and rows without padding, so tests
// can read single pixels.
class BufferSurface : public Surface {
 public:
  // The 0xcd filler differs from transparent black, so a pixel that was never painted cannot pass
  // for a clear one.
  BufferSurface(int width, int height) : width(width), height(height), pixels(size_t(width) * height * 4, 0xcd) {}
  // Copies row by row because the source rows are rowSpan bytes apart while the rows here are
  // width * 4. Only srcRect's size is used, and nothing is clipped: the area must fit at
  // destRect's corner.
  void Paint(unsigned char* src, int rowSpan, const Rect& srcRect, const Rect& destRect) override {
    ++paints;
    for (int y = 0; y < srcRect.height; ++y) {
      // In a surface 64 wide, row 2 of an area placed at x 30, y 0 starts at byte (2 * 64 + 30) *
      // 4 = 632.
      std::memcpy(&pixels[(size_t(destRect.y + y) * width + destRect.x) * 4],
                  src + size_t(srcRect.y + y) * rowSpan + srcRect.x * 4, size_t(srcRect.width) * 4);
    }
  }
  void Scroll(int, int, const Rect&) override {}
  // The four bytes are blue, green, red, alpha. The pointer lasts only as long as the surface.
  const uint8_t* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }

  int width, height;
  std::vector<uint8_t> pixels;
  int paints = 0;
};

// Makes the surfaces and counts how many were created and destroyed, so a test can check that a
// view gives its surface back.
class Factory : public SurfaceFactory {
 public:
  Surface* CreateSurface(WebView*, int width, int height) override {
    ++created;
    return last = new BufferSurface(width, height);
  }
  void DestroySurface(Surface* surface) override {
    ++destroyed;
    // Clears the pointer before the delete so that tests polling last never read a freed surface.
    if (surface == last) last = nullptr;
    delete surface;
  }
  BufferSurface* last = nullptr;
  int created = 0;
  int destroyed = 0;
};

// One page call as the handler received it, kept so that it can be checked after the update loop
// has returned.
struct Call {
  unsigned object;
  std::string method;
  JSArray args;
};

// Records calls that want no answer. Calls that want one are answered with undefined and not
// recorded.
class Recorder : public JSMethodHandler {
 public:
  void OnMethodCall(WebView*, unsigned id, const WebString& name, const JSArray& args) override {
    calls.push_back({id, name.ToUTF8(), args});
  }
  JSValue OnMethodCallWithReturnValue(WebView*, unsigned, const WebString&, const JSArray&) override {
    return JSValue();
  }
  std::vector<Call> calls;
};

// Global because the log callback receives only the line and no context; SetUp therefore empties
// it for each test.
std::vector<std::string> g_logLines;
void CollectLog(const char* line) { g_logLines.push_back(line); }

// Gives each test a core wired to its own factory, recorder and log. The view stays null until
// Open makes it, and TearDown also runs after a skipped or failed SetUp, which is why it checks
// both pointers.
class WebViewTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running on a machine without a display.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(WebTestSupport::EnsureGtk()) << "no X display";
    // Returns the parent folder as an absolute path, so pages can still be written through work
    // after the process has moved into Exe.
    work = WebTestSupport::EnterExeFolder();
    core = WebCore::Initialize(WebConfig());
    ASSERT_NE(core, nullptr);
    core->set_surface_factory(&factory);
    core->set_log_handler(CollectLog);
    g_logLines.clear();
  }
  void TearDown() override {
    // The view goes first, while the factory is still attached to take back its surface.
    if (view) view->Destroy();
    if (!core) return;
    // The factory is a member of this fixture and dies with it, while the core is not shut down
    // here; leaving it attached would leave a dangling pointer.
    core->set_surface_factory(nullptr);
    core->set_log_handler(nullptr);
  }

  // Opens a view on a page of the test's folder and waits for it.
  void Open(const std::filesystem::path& page, int width = 64, int height = 32) {
    view = core->CreateWebView(width, height);
    ASSERT_NE(view, nullptr);
    view->set_js_method_handler(&recorder);
    view->LoadURL(WebURL(WS(FileUrl(page))));
    // Shows that the load has begun; otherwise the wait below would succeed at once for a load
    // that never started.
    ASSERT_TRUE(view->IsLoading());
    ASSERT_TRUE(UpdateUntil(core, [&] { return !view->IsLoading(); }));
  }

  // Publishes js_object with the given methods and returns its handle. Needs the view from Open.
  // It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  JSObject Bind(const std::vector<std::string>& methods) {
    JSValue global = view->CreateGlobalJavascriptObject(WS("js_object"));
    EXPECT_TRUE(global.IsObject());
    JSObject object = global.ToObject();
    EXPECT_EQ(object.type(), kJSObjectType_RemoteGlobal);
    // Methods bound with false reach the recorder's OnMethodCall.
    for (const std::string& m : methods) object.SetCustomMethod(WS(m), false);
    return object;
  }

  std::filesystem::path work;
  WebCore* core = nullptr;
  WebView* view = nullptr;
  Factory factory;
  Recorder recorder;
};

// Allows for small rounding differences when colours are blended.
bool Near(int a, int b, int tolerance = 3) { return std::abs(a - b) <= tolerance; }

// The page has a red square at x 0 to 19, a half-transparent blue one at x 30 to 49, and nothing
// elsewhere.
TEST_F(WebViewTest, PaintsTheTransparentPageAsPremultipliedBGRA) {
  TestSupport::WriteFile(work / "Data/paint.html",
                         "<html><body style='margin:0;background:transparent'>"
                         "<div style='position:absolute;left:0;top:0;width:20px;height:20px;background:rgb(255,0,0)'></div>"
                         "<div style='position:absolute;left:30px;top:0;width:20px;height:20px;"
                         "background:rgba(0,0,255,0.5)'></div></body></html>");
  Open(work / "Data/paint.html");
  view->SetTransparent(true);
  // Transparency is switched on after loading, so early paints may still be opaque. The wait ends
  // only when the empty corner has alpha 0 and the red square is there.
  ASSERT_TRUE(UpdateUntil(core, [&] {
    BufferSurface* s = factory.last;
    return s && s->paints > 0 && s->At(60, 28)[3] == 0 && s->At(5, 5)[2] > 200;
  }));
  ASSERT_EQ(view->surface(), factory.last);
  EXPECT_EQ(factory.last->width, 64);
  EXPECT_EQ(factory.last->height, 32);
  const uint8_t* red = factory.last->At(5, 5);
  EXPECT_TRUE(Near(red[0], 0) && Near(red[1], 0) && Near(red[2], 255) && Near(red[3], 255))
      << int(red[0]) << "," << int(red[1]) << "," << int(red[2]) << "," << int(red[3]);
  // Half of 255 is about 128, in both the blue byte and alpha. Colour that was not premultiplied
  // would leave 255 in byte 0.
  const uint8_t* blue = factory.last->At(40, 10);
  EXPECT_TRUE(Near(blue[0], 128) && Near(blue[1], 0) && Near(blue[2], 0) && Near(blue[3], 128))
      << int(blue[0]) << "," << int(blue[1]) << "," << int(blue[2]) << "," << int(blue[3]);
  const uint8_t* clear = factory.last->At(60, 28);
  // The OR is zero only if all four bytes are zero.
  EXPECT_EQ(clear[0] | clear[1] | clear[2] | clear[3], 0);
}

TEST_F(WebViewTest, DestroyingTheViewReturnsItsSurfaceToTheFactory) {
  TestSupport::WriteFile(work / "Data/p.html", "<html><body>x</body></html>");
  Open(work / "Data/p.html");
  // Loading can end before the first surface is made, so the test waits for the surface itself.
  ASSERT_TRUE(UpdateUntil(core, [&] { return factory.last != nullptr; }));
  EXPECT_EQ(factory.created, 1);
  view->Destroy();
  // Keeps TearDown from destroying the view a second time.
  view = nullptr;
  EXPECT_EQ(factory.destroyed, 1);
  UpdateFor(core, 100);  // late snapshots of the dead view must not arrive
  EXPECT_EQ(factory.created, 1);
}

TEST_F(WebViewTest, AMissingPageStillEndsLoading) {
  // Open carries the main check: it fails if loading has not ended within UpdateUntil's ten
  // seconds.
  Open(work / "Data/none.html");
  EXPECT_FALSE(view->IsLoading());
}

// A page that waits for the object and then calls a method must find the method with
// it: the page notes, right after the script that made the object, whether it came bare.
TEST_F(WebViewTest, AShownPageGetsTheObjectWithItsMethods) {
  // The setter catches the moment js_object is assigned. Its microtask runs once the assigning
  // script has finished, and sets bare to true if JS_Last is not yet a function.
  TestSupport::WriteFile(work / "Data/wait.html",
                         "<html><body><script>var bare = null, store;"
                         "Object.defineProperty(window, 'js_object', {configurable: true,"
                         " get: function () { return store; },"
                         " set: function (v) { store = v; queueMicrotask(function () {"
                         "  bare = typeof store.JS_Last !== 'function'; }); }});"
                         "</script></body></html>");
  Open(work / "Data/wait.html");
  // JS_Last is bound last, so it is the one that would be missing if the page got the object too
  // early.
  Bind({"JS_First", "JS_Second", "JS_Last"});
  JSValue seen;
  ASSERT_TRUE(UpdateUntil(core, [&] {
    seen = view->ExecuteJavascriptWithResult(WS("bare"), WebString());
    // bare starts as null, so a boolean means the setter has run and its microtask has noted the
    // result.
    return seen.IsBoolean();
  }));
  EXPECT_FALSE(seen.ToBoolean()) << "the page saw the object before its methods";
}

TEST_F(WebViewTest, PageCallsReachTheHandlerWithTheirArguments) {
  TestSupport::WriteFile(work / "Data/calls.html", "<html><body>calls</body></html>");
  Open(work / "Data/calls.html");
  JSObject object = Bind({"JS_Ping", "JS_Other"});
  view->ExecuteJavascriptWithResult(WS("js_object.JS_Ping('lvl/a.lvl', 5, 2.5, true, {fullscreen: true, n: 3}, [1, 'x'])"),
                                    WebString());
  // The call is delivered while the core updates, not necessarily before the script call returns.
  ASSERT_TRUE(UpdateUntil(core, [&] { return !recorder.calls.empty(); }));
  ASSERT_EQ(recorder.calls.size(), 1u);
  const Call& call = recorder.calls[0];
  EXPECT_EQ(call.object, object.remote_id());
  EXPECT_EQ(call.method, "JS_Ping");
  ASSERT_EQ(call.args.size(), 6u);
  EXPECT_EQ(call.args[0].ToString().ToUTF8(), "lvl/a.lvl");
  // JavaScript has a single number type, so the kind follows the value: 5 arrives as an integer,
  // 2.5 as a double.
  EXPECT_TRUE(call.args[1].IsInteger());
  EXPECT_EQ(call.args[1].ToInteger(), 5);
  EXPECT_TRUE(call.args[2].IsDouble());
  EXPECT_TRUE(call.args[3].IsBoolean() && call.args[3].ToBoolean());
  ASSERT_TRUE(call.args[4].IsObject());
  // An object passed as an argument arrives as a local copy whose properties can be read directly,
  // unlike the remote handle that Bind returns.
  EXPECT_EQ(call.args[4].ToObject().type(), kJSObjectType_Local);
  EXPECT_TRUE(call.args[4].ToObject().GetProperty(WS("fullscreen")).ToBoolean());
  EXPECT_EQ(call.args[4].ToObject().GetProperty(WS("n")).ToInteger(), 3);
  ASSERT_TRUE(call.args[5].IsArray());
  EXPECT_EQ(call.args[5].ToArray()[1].ToString().ToUTF8(), "x");
}

TEST_F(WebViewTest, TheObjectIsThereInEveryLaterPageFromItsFirstScript) {
  TestSupport::WriteFile(work / "Data/a.html", "<html><body>a</body></html>");
  // The call stands in the head, so the object must be in place before the page's first script
  // runs.
  TestSupport::WriteFile(work / "Data/b.html",
                         "<html><head><script>js_object.JS_Hello('early');</script></head><body>b</body></html>");
  Open(work / "Data/a.html");
  Bind({"JS_Hello"});
  // There is no second Bind: the binding made on the first page has to carry over to this one.
  view->LoadURL(WebURL(WS(FileUrl(work / "Data/b.html"))));
  ASSERT_TRUE(UpdateUntil(core, [&] { return !recorder.calls.empty(); }));
  EXPECT_EQ(recorder.calls[0].method, "JS_Hello");
  EXPECT_EQ(recorder.calls[0].args[0].ToString().ToUTF8(), "early");
}

// One place to call from, and whether a call from there should reach the handler.
struct OriginCase {
  const char* name;
  const char* page;      // where the calling page is, relative to the work folder
  bool accepted;
};

class OriginTest : public WebViewTest, public testing::WithParamInterface<OriginCase> {};

// The object is bound on a page inside Data and the view then moves to the calling page, so the
// outcome depends on where the caller lies, not on where the binding was made.
TEST_P(OriginTest, OnlyPagesInsideTheDataFolderMayCall) {
  const char* calling = "<html><body><script>js_object.JS_Ping('hi');</script></body></html>";
  TestSupport::WriteFile(work / "Data/trusted.html", "<html><body>t</body></html>");
  TestSupport::WriteFile(work / "Other/page.html", calling);
  TestSupport::WriteFile(work / "Data/sub/page.html", calling);
  // DataX starts with the same letters as Data, so comparing path prefixes without the separator
  // would let it in.
  TestSupport::WriteFile(work / "DataX/page.html", calling);
  // The link lies inside Data but its target does not, so the check has to follow links before
  // comparing.
  std::filesystem::create_symlink(work / "Other/page.html", work / "Data/link.html");
  Open(work / "Data/trusted.html");
  Bind({"JS_Ping"});
  view->LoadURL(WebURL(WS(FileUrl(work / GetParam().page))));
  ASSERT_TRUE(UpdateUntil(core, [&] { return !view->IsLoading(); }));
  if (GetParam().accepted) {
    ASSERT_TRUE(UpdateUntil(core, [&] { return !recorder.calls.empty(); }));
    EXPECT_TRUE(g_logLines.empty());
  } else {
    // A refused call leaves no trace but the log line. Waiting for that line first gives meaning
    // to the empty call list checked next.
    ASSERT_TRUE(UpdateUntil(core, [&] { return !g_logLines.empty(); }));
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_NE(g_logLines[0].find("untrusted"), std::string::npos) << g_logLines[0];
  }
}

// The names become part of the test names, where only letters, digits and underscores are allowed.
INSTANTIATE_TEST_SUITE_P(Pages, OriginTest,
                         testing::Values(OriginCase{"sub_folder", "Data/sub/page.html", true},
                                         OriginCase{"outside", "Other/page.html", false},
                                         OriginCase{"symlink_out", "Data/link.html", false},
                                         OriginCase{"prefix_sibling", "DataX/page.html", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame's page lies in Data as well, so its folder is no ground for refusal. It skips
// js_object and posts straight to the message handler with a made-up token.
TEST_F(WebViewTest, AFrameOfATrustedPageCannotCallWithoutTheToken) {
  TestSupport::WriteFile(work / "Data/frame.html",
                         "<html><body><script>"
                         "var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tamrinHost;"
                         "if (h) h.postMessage({t: 'guess', o: 1, m: 'JS_Ping', a: []});"
                         "</script></body></html>");
  TestSupport::WriteFile(work / "Data/top.html", "<html><body>top</body></html>");
  Open(work / "Data/top.html");
  Bind({"JS_Ping"});
  // The frame is added after the binding, when the handler is already in use. The closing 1 gives
  // the script a plain result.
  view->ExecuteJavascriptWithResult(
      WS("var f = document.createElement('iframe'); f.src = 'frame.html'; document.body.appendChild(f); 1"),
      WebString());
  ASSERT_TRUE(UpdateUntil(core, [&] { return !g_logLines.empty(); }));
  // The text shows that the call was refused for coming from a frame, not for some other reason.
  EXPECT_NE(g_logLines[0].find("another frame"), std::string::npos) << g_logLines[0];
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(WebViewTest, OversizedOrUnboundCallsAreDropped) {
  TestSupport::WriteFile(work / "Data/p.html", "<html><body>p</body></html>");
  Open(work / "Data/p.html");
  Bind({"JS_Ping"});
  // An argument of 100000 characters is over the size accepted for one call, so it must end in a
  // log line and not at the handler.
  view->ExecuteJavascriptWithResult(WS("js_object.JS_Ping('x'.repeat(100000)); 1"), WebString());
  ASSERT_TRUE(UpdateUntil(core, [&] { return !g_logLines.empty(); }));
  EXPECT_TRUE(recorder.calls.empty());
  // A method the game never bound does not exist in the page.
  JSValue unbound = view->ExecuteJavascriptWithResult(WS("typeof js_object.JS_Nope"), WebString());
  EXPECT_EQ(unbound.ToString().ToUTF8(), "undefined");
}

TEST_F(WebViewTest, PageFunctionsGetTheirArgumentsAsJSON) {
  // SetData stores its arguments as JSON text, so a single string comparison covers their number,
  // order, kinds and contents.
  TestSupport::WriteFile(work / "Data/f.html",
                         "<html><body><script>function SetData(){ window.got = JSON.stringify("
                         "Array.prototype.slice.call(arguments)); }</script></body></html>");
  Open(work / "Data/f.html");
  JSValue window = view->ExecuteJavascriptWithResult(WS("window"), WebString());
  ASSERT_TRUE(window.IsObject());
  // window comes back as a remote handle, not a copy, so Invoke on it acts on the live page.
  EXPECT_EQ(window.ToObject().type(), kJSObjectType_Remote);
  JSArray settings;
  settings.Push(JSValue(true));
  settings.Push(JSValue(5));
  JSArray args;
  args.Push(JSValue(-7));
  // Holds a quote, a backslash, a closing script tag, a newline, U+2028 and text that would end a
  // call early; each must arrive as plain data.
  args.Push(JSValue(WS("a\"b\\c</script>\n\xe2\x80\xa8')+alert(1)//")));
  args.Push(JSValue(settings));
  JSObject copy = window.ToObject();
  copy.Invoke(WS("NoSuchFunction"), args);  // no effect, no error
  copy.Invoke(WS("SetData"), args);
  // The page's own JSON.stringify leaves U+2028 as it is.
  std::string expected = "[-7,\"a\\\"b\\\\c</script>\\n\xe2\x80\xa8')+alert(1)//\",[true,5]]";
  // The arguments must arrive as a number, a string and a nested array, with the array's boolean
  // still a boolean.
  EXPECT_EQ(EvalString(core, view, "window.got", [](const std::string& s) { return !s.empty(); }), expected);
}

// One script with the kind its result should have. A null text means that only the kind is
// compared.
struct EvalCase {
  const char* script;
  JSValue::Kind kind;
  const char* text;
};

// googletest finds PrintTo by argument-dependent lookup and uses it to print the parameter;
// without it the report would show the struct's raw bytes.
void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.script; }
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.page; }

class EvalTest : public WebViewTest, public testing::WithParamInterface<EvalCase> {};

TEST_P(EvalTest, ResultsComeBackByKind) {
  TestSupport::WriteFile(work / "Data/e.html", "<html><body>e</body></html>");
  Open(work / "Data/e.html");
  JSValue value = view->ExecuteJavascriptWithResult(WS(GetParam().script), WebString());
  EXPECT_EQ(value.kind(), GetParam().kind);
  if (GetParam().text) {
    EXPECT_EQ(value.ToString().ToUTF8(), GetParam().text);
  }
}

// A script that throws gives Undefined, the same as one that evaluates to undefined, so callers
// cannot tell the two apart by kind.
INSTANTIATE_TEST_SUITE_P(Scripts, EvalTest,
                         testing::Values(EvalCase{"1+2", JSValue::Kind::Integer, "3"},
                                         EvalCase{"1.5", JSValue::Kind::Double, "1.5"},
                                         EvalCase{"'a'+'b'", JSValue::Kind::String, "ab"},
                                         EvalCase{"false", JSValue::Kind::Boolean, "false"},
                                         EvalCase{"null", JSValue::Kind::Null, nullptr},
                                         EvalCase{"undefined", JSValue::Kind::Undefined, nullptr},
                                         EvalCase{"[1,'x']", JSValue::Kind::Array, nullptr},
                                         EvalCase{"document.body", JSValue::Kind::Object, nullptr},
                                         EvalCase{"throw new Error('x')", JSValue::Kind::Undefined, nullptr}));

// The script keeps the page busy for three seconds, so the configured timeout has to be clearly
// shorter for the test to mean anything.
TEST_F(WebViewTest, ASlowScriptGivesUpAtTheTimeoutAndTheViewGoesOn) {
  TestSupport::WriteFile(work / "Data/e.html", "<html><body>e</body></html>");
  Open(work / "Data/e.html");
  auto start = std::chrono::steady_clock::now();
  JSValue slow = view->ExecuteJavascriptWithResult(
      WS("(function(){ var t = Date.now(); while (Date.now() - t < 3000) {} return 1; })()"), WebString());
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(slow.IsUndefined());
  // The lower bound allows 50 ms for timer rounding, the upper one 800 ms for a loaded machine.
  EXPECT_GE(waited.count(), WebConfig().script_timeout_ms - 50);
  EXPECT_LT(waited.count(), WebConfig().script_timeout_ms + 800);
  // The late answer is dropped; later scripts get their own.
  EXPECT_EQ(EvalString(core, view, "'after'", [](const std::string& s) { return !s.empty(); }), "after");
}

TEST_F(WebViewTest, AFramePathIsNotEvaluated) {
  TestSupport::WriteFile(work / "Data/e.html", "<html><body>e</body></html>");
  Open(work / "Data/e.html");
  // The same kind of script gives a number in the main page, so undefined here comes from the
  // frame path.
  EXPECT_TRUE(view->ExecuteJavascriptWithResult(WS("1"), WS("//iframe")).IsUndefined());
}

TEST_F(WebViewTest, KeysReachTheFocusedPageAsDownCharacterUp) {
  TestSupport::WriteFile(work / "Data/k.html",
                         "<html><body><input id='i'><script>window.log = [];"
                         "var i = document.getElementById('i'); i.focus();"
                         "['keydown','keypress','keyup'].forEach(function(t){ i.addEventListener(t, function(e){"
                         " window.log.push(t + ':' + (t == 'keypress' ? e.key : e.keyCode)); }); });"
                         "</script></body></html>");
  Open(work / "Data/k.html");
  // Key events go to the focused widget, so focus has to come before the first key.
  view->Focus();
  auto key = [&](WebKeyboardEvent::Type type, int vk, const char* text) {
    WebKeyboardEvent event;
    event.type = type;
    event.virtual_key_code = vk;
    if (text) event.text = text;
    view->InjectKeyboardEvent(event);
  };
  // A letter takes three events: down and up carry key code 0x41, which is 65, and the Char event
  // between them carries the text.
  key(WebKeyboardEvent::kTypeKeyDown, 0x41, nullptr);
  key(WebKeyboardEvent::kTypeChar, 0x41, "a");
  key(WebKeyboardEvent::kTypeKeyUp, 0x41, nullptr);
  // Enter gets no Char event, yet the expected log has keypress:Enter, so the key down alone must
  // produce it.
  key(WebKeyboardEvent::kTypeKeyDown, 0x0d, nullptr);
  key(WebKeyboardEvent::kTypeKeyUp, 0x0d, nullptr);
  // keyup:13 is the last event sent, so once it is logged the others have arrived. The part after
  // the bar is the field's value and shows that the letter was typed once.
  std::string log = EvalString(core, view, "window.log.join(' ') + '|' + document.getElementById('i').value",
                               [](const std::string& s) { return s.find("keyup:13") != std::string::npos; });
  EXPECT_EQ(log, "keydown:65 keypress:a keyup:65 keydown:13 keypress:Enter keyup:13|a");
}

TEST_F(WebViewTest, AClickLandsAtThePointerPosition) {
  TestSupport::WriteFile(work / "Data/c.html",
                         "<html><body style='margin:0'><div id='d' style='width:64px;height:32px'></div><script>"
                         "window.clicks = '';"
                         "document.addEventListener('click', function(e){ window.clicks += e.target.id + '@' + e.clientX + ',' + e.clientY; });"
                         "</script></body></html>");
  Open(work / "Data/c.html");
  view->Focus();
  // No pointer move is injected first, so the click must land at the starting position 0,0, which
  // the div covers.
  view->InjectMouseDown(kMouseButton_Left);
  view->InjectMouseUp(kMouseButton_Left);
  EXPECT_EQ(EvalString(core, view, "window.clicks", [](const std::string& s) { return !s.empty(); }), "d@0,0");
}

TEST(WebJSON, StringsAreEscapedForScripts) {
  EXPECT_EQ(ToJSONString("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
  // U+2029 is escaped because older JavaScript treats it as a line end inside a string literal;
  // the accented letter stays as UTF-8.
  EXPECT_EQ(ToJSONString("x\xe2\x80\xa9y\xc3\xa9"), "\"x\\u2029y\xc3\xa9\"");
  JSObject object;
  object.SetProperty(WS("b"), JSValue(1.5));
  object.SetProperty(WS("a"), JSValue::Null());
  JSArray array;
  array.Push(JSValue(object));
  array.Push(JSValue(std::nan("")));
  array.Push(JSValue());
  // Properties come out in name order, a before b although b was set first. NaN and undefined have
  // no JSON form and become null.
  EXPECT_EQ(ToJSON(array), "[{\"a\":null,\"b\":1.5},null,null]");
}

// Follows the ECMAScript rule: cut towards zero, then wrap to 32 bits. 4294967301 is 2^32 + 5 and
// gives 5; 2147483648 is 2^31 and wraps to INT32_MIN. A string must be a number as a whole, so
// "12x" gives 0, as do NaN and undefined.
TEST(WebJSValue, ToIntegerFollowsToInt32) {
  struct {
    JSValue value;
    int expected;
  } cases[] = {
      {JSValue(3.9), 3},         {JSValue(-3.9), -3},         {JSValue(4294967301.0), 5},
      {JSValue(2147483648.0), INT32_MIN}, {JSValue(std::nan("")), 0}, {JSValue(WS("12")), 12},
      {JSValue(WS("12x")), 0},   {JSValue(true), 1},          {JSValue(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToInteger(), c.expected) << ToJSON(c.value);
}

}  // namespace
