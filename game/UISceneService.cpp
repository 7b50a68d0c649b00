/*
 * Keeps one off-screen HTML page in step with the game, carrying messages both ways. OnInit
 * registers the message handlers and starts the web core; posted requests then open a page, change
 * its URL, feed it input or call its script functions. In the other direction, a page call on
 * js_object goes through MethodDispatcher to a JS_ method, which posts a message or acts on the
 * UIGameLink. OnUpdate pumps the web core, publishes the loaded page's surface as the view texture
 * and pushes changed settings. The handlers share the current view and the game link, and either
 * may be null.
 */
#include "game/UISceneService.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/SceneObject.h"
#include "game/InputKey.h"
#include "game/InputMsg.h"
#include "game/UIMessages.h"
#include "engine/world/UIScene.h"
#include "platform/os/Files.h"

namespace Tamrin {

namespace {

constexpr const char* kSourceFile = "UISceneService";
// Opening a view waits for its page, but never for ever.
constexpr int kOpenTimeoutMs = 10000;
// These two ids are passed as they are to the game link's IsOptionOn and SetOption, so reading and
// applying settings must use the same pair.
constexpr uint32_t kOptionShadow = 9;
constexpr uint32_t kOptionSSAO = 10;

// Only logs: execution goes on, so a caller has to return by itself. The line number is whatever
// the caller passes, not the place of the call.
void Assertion(const char* expression, int line) {
  Log::Error("[Assert] %s [%s,%d]", expression, kSourceFile, line);
}

// The text goes in as an argument, not as the format, so a percent sign in a page's log line is
// printed instead of being read as a conversion.
void WebLog(const char* line) { Log::Warning("%s", line); }

// Pages name level files; only files inside the data folder may be loaded.
bool InsideDataFolder(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return false;
  std::error_code ec;
  // Canonical forms resolve ".." and symbolic links in the parts that exist, so "../Data/../other"
  // is compared by where it leads, not by how it is spelt. Both paths are taken from the working
  // folder, and a failure to resolve either one counts as outside.
  fs::path root = fs::weakly_canonical("../Data", ec);
  if (ec) return false;
  fs::path file = fs::weakly_canonical(Platform::NativePath(path), ec);
  if (ec) return false;
  std::string rootText = root.lexically_normal().string();
  std::string fileText = file.lexically_normal().string();
  // The closing slash makes the prefix end at a folder boundary: with "/game/Data/" as the root,
  // "/game/Data2/a" does not match, though it begins with "/game/Data".
  if (rootText.empty() || rootText.back() != '/') rootText += '/';
  // The size test also refuses the data folder itself; there must be something after the slash.
  return fileText.size() > rootText.size() && fileText.compare(0, rootText.size(), rootText) == 0;
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// Scripts and pages name pages as they name levels, by paths from the working folder;
// the web layer loads only URLs. Anything with a scheme is left as it is.
std::string ResolvePageURL(const std::string& url) {
  if (url.empty() || url.find("://") != std::string::npos) return url;
  const size_t cut = url.find_first_of("?#");
  const std::string path = url.substr(0, cut);
  const std::string rest = cut == std::string::npos ? std::string() : url.substr(cut);
  const std::string absolute = std::filesystem::absolute(Platform::NativePath(path)).lexically_normal().string();
  return "file://" + EncodeURLComponent(absolute, "/-._~") + rest;
}

}  // namespace

std::string EncodeURLComponent(const std::string& text, const char* keep) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: bytes from 0x80 up would be negative in a signed char, which
  // isalnum does not accept and which would index kHex wrongly.
  for (unsigned char c : text) {
    // strchr also finds the terminating zero of `keep`, so without the test of c a zero byte would
    // count as kept; it is written as %00 instead.
    if (std::isalnum(c) || (c && std::strchr(keep, c))) {
      out += char(c);
    } else {
      out += '%';
      // High four bits first, then the low four: a space, 0x20, gives "%20", and a two-byte UTF-8
      // letter gives two such groups.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string WebStringToString(const web::WebString& text) { return text.ToUTF8(); }

web::WebString StringToWebString(const std::string& text) {
  return web::WebString::CreateFromUTF8(text.data(), text.size());
}

web::WebString StringToWebString(const char* text) {
  // A null pointer is passed on with length 0, so strlen never sees it.
  return web::WebString::CreateFromUTF8(text, text ? std::strlen(text) : 0);
}

UISurface::UISurface(int width, int height) {
  // Four zero bytes per pixel, which is fully transparent in premultiplied BGRA, so nothing shows
  // before the first Paint. The factors are widened before multiplying to keep the product out of
  // int range limits.
  std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4, 0);
  m_texture = SourceTexture::CreateFromColorBuffer(Vec2I{width, height}, std::move(bytes), 1);
}

UISurface::~UISurface() = default;

// Copies changed page pixels into the texture's buffer without scaling, so rectangles of different
// size are ignored. srcRowSpan is in bytes, while the rectangles are in pixels.
void UISurface::Paint(unsigned char* srcBuffer, int srcRowSpan, const web::Rect& srcRect,
                      const web::Rect& destRect) {
  if (!m_texture || srcRect.width != destRect.width || srcRect.height != destRect.height) return;
  SourceTexture& texture = *m_texture;
  const int width = int(texture.width);
  const int height = int(texture.height);
  // A rectangle outside the buffer would write past it.
  if (destRect.x < 0 || destRect.y < 0 || destRect.width < 0 || destRect.height < 0 ||
      destRect.x + destRect.width > width || destRect.y + destRect.height > height || srcRect.x < 0 ||
      srcRect.y < 0)
    return;
  // One block copy only when the source rows are packed like the texture's.
  if (destRect.width == width && destRect.height == height && srcRect.x == 0 && srcRect.y == 0 &&
      srcRowSpan == width * 4) {
    std::memcpy(texture.bytes.data(), srcBuffer, size_t(width) * size_t(height) * 4);
  } else {
    for (int i = 0; i < destRect.height; ++i) {
      // Row by row, since source and texture may have different row lengths. In a texture 100
      // pixels wide, a destination at x 10, y 2 puts its row i = 1 at byte (3 * 100 + 10) * 4 =
      // 1240.
      std::memcpy(&texture.bytes[(size_t(destRect.y + i) * width + destRect.x) * 4],
                  srcBuffer + size_t(srcRect.y + i) * srcRowSpan + size_t(srcRect.x) * 4, size_t(destRect.width) * 4);
    }
  }
  // Reached only after a copy; a rejected call leaves the flag as it was.
  texture.dirty = true;
}

// The caller receives ownership and gives the surface back through DestroySurface. OnUpdate
// depends on the concrete type being UISurface to find the texture.
web::Surface* UISurfaceFactory::CreateSurface(web::WebView*, int width, int height) {
  return new UISurface(width, height);
}

void UISurfaceFactory::DestroySurface(web::Surface* surface) { delete surface; }

// Callbacks are stored under the pair of remote object id and method name, so the same name can be
// bound on several objects. A local object is skipped, and binding the same pair again replaces
// the earlier callback.
void MethodDispatcher::Bind(web::JSObject& object, const web::WebString& name, const JSMethodCallback& callback) {
  if (object.type() == web::kJSObjectType_Local) return;
  object.SetCustomMethod(name, false);
  m_boundMethods[Key(object.remote_id(), name)] = callback;
}

void MethodDispatcher::OnMethodCall(web::WebView* caller, unsigned remoteObjectId, const web::WebString& methodName,
                                    const web::JSArray& args) {
  // A call with no matching binding is dropped silently. Otherwise the stored member pointer is
  // called on the stored service, on the caller's stack.
  auto it = m_boundMethods.find(Key(remoteObjectId, methodName));
  if (it == m_boundMethods.end()) return;
  (it->second.object->*it->second.method)(caller, args);
}

// Nothing is ever bound with a return value.
web::JSValue MethodDispatcher::OnMethodCallWithReturnValue(web::WebView*, unsigned, const web::WebString&,
                                                           const web::JSArray&) {
  return web::JSValue::Undefined();
}

UISceneService::UISceneService() : Service(kId, 0) {}

UISceneService::~UISceneService() {
  // The view goes first, while the factory that made its surface is still installed. OnRemove
  // clears the pointer, so a view destroyed there is not destroyed again.
  if (m_pWebView) m_pWebView->Destroy();
  // The core holds a plain pointer to the factory, which dies with this service, so it is taken
  // out first. If another factory has been installed since, that one is left alone.
  if (m_pWebCore && m_pWebCore->surface_factory() == m_surfaceFactory.get()) {
    m_pWebCore->set_surface_factory(nullptr);
  }
}

bool UISceneService::OnInit() {
  RegisterMessageHandlers();
  m_pWebCore = web::WebCore::Initialize(web::WebConfig());
  if (!m_pWebCore) {
    Log::Error("[UISceneService::OnInit] no GTK display; pages cannot be shown");
    // Success is reported even without a web core, so the service goes on updating the UI scenes.
    // The handlers and OnUpdate test for the missing core or view themselves.
    return true;
  }
  m_surfaceFactory = std::make_unique<UISurfaceFactory>();
  // Has to be in place before the first view is created, so that views get UISurface objects whose
  // textures OnUpdate can publish.
  m_pWebCore->set_surface_factory(m_surfaceFactory.get());
  m_pWebCore->set_log_handler(WebLog);
  return true;
}

// A type added here must also go into the list in OnRemove, or the postal service would keep a
// handler pointing at a removed service.
void UISceneService::RegisterMessageHandlers() {
  PostalService* postal = GetService<PostalService>();
  if (!postal) return;
  postal->AddHandler<UISceneService, &UISceneService::OnOpenWebViewRequest>(MessageType::OpenWebViewRequest, this);
  postal->AddHandler<UISceneService, &UISceneService::OnUpdateURLRequest>(MessageType::UpdateURLRequest, this);
  postal->AddHandler<UISceneService, &UISceneService::OnInputDeviceDown>(MessageType::InputDeviceDown, this);
  postal->AddHandler<UISceneService, &UISceneService::OnCallJSFunctionRequest>(MessageType::CallJSFunctionRequest,
                                                                                this);
  postal->AddHandler<UISceneService, &UISceneService::OnPauseResumeMenuMusic>(MessageType::PauseResumeMenuMusic,
                                                                               this);
}

bool UISceneService::OnUpdate() {
  // Runs before the web core test, so scene objects are updated even where pages cannot be shown.
  // An object's Update must not add or remove UI scenes, as that would invalidate this loop over
  // the vector.
  for (UIScene* scene : m_uiScenes) {
    for (const RefPtr<SceneObject>& object : scene->GetUIObjects()) {
      if (object) object->Update();
    }
  }
  if (!m_pWebCore) return true;
  m_pWebCore->Update();
  // While a page loads, m_viewTexture keeps its last value, so the previous picture stays
  // available until the new page is ready. A surface of another type clears it.
  if (m_pWebView && !m_pWebView->IsLoading()) {
    auto* surface = dynamic_cast<UISurface*>(m_pWebView->surface());
    m_viewTexture = surface ? surface->GetTexture() : RefPtr<SourceTexture>();
  }
  PushSettingsWhenChanged();
  return true;
}

// Undoes the registration and drops the page, but leaves the core and the factory for the
// destructor. Without the postal service there is nothing to unregister.
void UISceneService::OnRemove() {
  if (PostalService* postal = GetService<PostalService>()) {
    for (int32_t type : {MessageType::OpenWebViewRequest, MessageType::UpdateURLRequest, MessageType::InputDeviceDown,
                         MessageType::CallJSFunctionRequest, MessageType::PauseResumeMenuMusic}) {
      postal->RemoveHandler(type, this);
    }
  }
  if (m_pWebView) {
    m_pWebView->Destroy();
    m_pWebView = nullptr;
  }
  m_viewTexture.Reset();
}

// The scene is not owned: whoever adds it must remove it before destroying it. Adding it twice
// would update its objects twice per pass.
void UISceneService::AddUIScene(UIScene* scene) { m_uiScenes.push_back(scene); }

void UISceneService::RemoveUIScene(UIScene* scene) {
  // Takes out every entry equal to the scene, and does nothing if it was not added.
  m_uiScenes.erase(std::remove(m_uiScenes.begin(), m_uiScenes.end(), scene), m_uiScenes.end());
}

bool UISceneService::OnOpenWebViewRequest(Message* message) {
  auto* request = static_cast<OpenWebViewRequest*>(message);
  if (!m_pWebCore) return false;
  web::WebURL url(StringToWebString(ResolvePageURL(request->GetURL())));
  // A level that opens its page over the menu's view of the same size takes that view
  // over: one view, its object already bound, no second page engine started.
  const bool reuse = m_pWebView && m_pWebView->width() == request->GetWidth() &&
                     m_pWebView->height() == request->GetHeight();
  // A new view is created before the old one is destroyed, so if creation fails the current page
  // stays in use.
  web::WebView* view = reuse ? m_pWebView : m_pWebCore->CreateWebView(request->GetWidth(), request->GetHeight());
  if (!view) {
    Log::Error("[UISceneService::OnOpenWebViewRequest] WebView Creation Failed[%d,%d]", request->GetWidth(),
               request->GetHeight());
    return false;
  }
  if (m_pWebView && !reuse) m_pWebView->Destroy();
  m_pWebView = view;
  m_settingsPushed = false;  // the new page learns them once it has loaded
  view->LoadURL(url);
  // Blocks the caller until the page has loaded or the time is up. The core has to be updated
  // inside the loop, because OnUpdate does not run meanwhile and loading would not advance. After
  // a timeout the view is kept, and OnUpdate publishes its texture once loading ends.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenTimeoutMs);
  while (view->IsLoading()) {
    if (std::chrono::steady_clock::now() > end) {
      Log::Error("[UISceneService::OnOpenWebViewRequest] Page Still Loading[%s]", request->GetURL().c_str());
      break;
    }
    m_pWebCore->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  view->SetTransparent(true);
  m_viewX = request->GetX();
  m_viewY = request->GetY();
  // Comes after the wait, and only for a new view; a reused one still has its object and its
  // method handler.
  if (!reuse) CreateJSObject(view);
  return false;
}

// The one table that links names on js_object to member functions; a new page method needs an
// entry here to be bound. It is built on the first call and shared afterwards.
const std::vector<UISceneService::PageMethod>& UISceneService::PageMethods() {
  static const std::vector<PageMethod> methods = {
      {"JS_LoadLevel", &UISceneService::JS_LoadLevel},
      {"JS_RestartLevel", &UISceneService::JS_RestartLevel},
      {"JS_QuitLevel", &UISceneService::JS_QuitLevel},
      {"JS_ExitGame", &UISceneService::JS_ExitGame},
      {"JS_ResumeGame", &UISceneService::JS_ResumeGame},
      {"JS_ApplyNewSettings", &UISceneService::JS_ApplyNewSettings},
      {"JS_ConnectionRequest", &UISceneService::JS_ConnectionRequest},
      {"JS_OnJSClearNetworkData", &UISceneService::JS_OnJSClearNetworkData},
      {"JS_LoadMultiplayerLevel", &UISceneService::JS_LoadMultiplayerLevel},
  };
  return methods;
}

void UISceneService::CreateJSObject(web::WebView* view) {
  web::JSValue result = view->CreateGlobalJavascriptObject(StringToWebString("js_object"));
  // If the object could not be made, nothing is bound, yet the handler is still installed and
  // simply finds no match.
  if (result.IsObject()) {
    web::JSObject object = result.ToObject();
    for (const PageMethod& m : PageMethods()) m_dispatcher.Bind(object, StringToWebString(m.name), {this, m.method});
  }
  view->set_js_method_handler(&m_dispatcher);
}

// Unlike opening a view, this does not wait for the page. Clearing the pushed flag makes
// PushSettingsWhenChanged send the settings to the new page even if their values have not changed.
bool UISceneService::OnUpdateURLRequest(Message* message) {
  if (m_pWebView) {
    const std::string& url = static_cast<UpdateURLRequest*>(message)->GetURL();
    m_pWebView->LoadURL(web::WebURL(StringToWebString(ResolvePageURL(url))));
    m_settingsPushed = false;
  }
  return false;
}

bool UISceneService::OnInputDeviceDown(Message* message) {
  if (!m_pWebView) return false;
  auto* input = static_cast<InputMsg*>(message);
  m_pWebView->Focus();
  if (input->GetDevice() == InputDevice::Mouse) {
    // A mouse press from the game is sent as a complete left click, down and up together, so the
    // page does not see a button held.
    m_pWebView->InjectMouseDown(web::kMouseButton_Left);
    m_pWebView->InjectMouseUp(web::kMouseButton_Left);
    return false;
  }
  web::WebKeyboardEvent event;
  event.type = web::WebKeyboardEvent::kTypeKeyDown;
  event.virtual_key_code = InputKeyToVirtualKey(input->GetCode());
  m_pWebView->InjectKeyboardEvent(event);
  // Keys without text send only down and up. For the others the character event goes between the
  // two, as in ordinary typing, and carries just the first byte of the text.
  if (const char* text = InputKeyToText(input->GetCode())) {
    web::WebKeyboardEvent character;
    character.type = web::WebKeyboardEvent::kTypeChar;
    character.virtual_key_code = event.virtual_key_code;
    character.text = std::string(text, 1);
    m_pWebView->InjectKeyboardEvent(character);
  }
  event.type = web::WebKeyboardEvent::kTypeKeyUp;
  m_pWebView->InjectKeyboardEvent(event);
  return false;
}

// Turns each way the lookup can fail into its own log line, numbered from the caller's base: 232
// gives 232, 234 or 236. A missing game link is reported as a missing canvas service. A true
// result therefore also tells the caller that m_pGameLink is not null.
bool UISceneService::FindPlayViewport(int serviceLine) {
  UIGameLink::Lookup found = m_pGameLink ? m_pGameLink->FindPlayViewport() : UIGameLink::Lookup::NoCanvasService;
  switch (found) {
    case UIGameLink::Lookup::Found: return true;
    case UIGameLink::Lookup::NoCanvasService: Assertion("pService", serviceLine); return false;
    case UIGameLink::Lookup::NoCanvas: Assertion("pCanvas", serviceLine + 2); return false;
    case UIGameLink::Lookup::NoViewport: Assertion("pViewport", serviceLine + 4); return false;
  }
  return false;
}

// Needs a current view; callers test m_pWebView first. They also test that the result is an object
// before invoking a page function on it.
web::JSValue UISceneService::EvaluateWindow() {
  return m_pWebView->ExecuteJavascriptWithResult(StringToWebString("window"), web::WebString());
}

bool UISceneService::OnCallJSFunctionRequest(Message* message) {
  if (!m_pWebView) return false;
  auto* request = static_cast<CallJSFunctionRequest*>(message);
  // Network data needs neither settings nor the game viewport, so it is delivered before those
  // checks. It is not posted again if the page is still loading.
  if (request->IsNetwork()) {
    web::JSValue window = EvaluateWindow();
    if (window.IsObject()) {
      web::JSArray args;
      args.Push(web::JSValue(StringToWebString(request->GetNetworkText())));
      args.Push(web::JSValue(int(request->GetNetworkCode())));
      web::JSObject object = window.ToObject();
      object.Invoke(StringToWebString("SetNetworkData"), args);
    }
    return false;
  }
  if (!FindPlayViewport(232)) return false;
  if (!m_pGameLink->HasSoundService()) {
    Assertion("pSoundService", 249);
    return false;
  }
  web::JSArray settings = ToJSArray(CurrentSettings());
  // Retried once per pass until the page is there to receive it.
  if (m_pWebView->IsLoading()) {
    // Only the handle and the text travel in the new message; the settings are read afresh on the
    // next attempt, so the page gets the values in force at delivery.
    PostMsg(CallJSFunctionRequest::Create(request->GetLevelHandle(), request->GetText()));
    return false;
  }
  web::JSValue window = EvaluateWindow();
  if (window.IsObject()) {
    web::JSArray args;
    args.Push(web::JSValue(int(request->GetLevelHandle())));
    args.Push(web::JSValue(StringToWebString(request->GetText())));
    args.Push(web::JSValue(settings));
    web::JSObject object = window.ToObject();
    object.Invoke(StringToWebString("SetData"), args);
  }
  return false;
}

// Uses m_pGameLink without a test, so callers must have found the play viewport first. Sound
// counts as on when either music or effects are on. Without a controller the last two fields keep
// their defaults, so they cannot make two snapshots differ.
UISceneService::Settings UISceneService::CurrentSettings() const {
  Settings s;
  s.fullscreen = m_pGameLink->IsFullScreen();
  s.shadow = m_pGameLink->IsOptionOn(kOptionShadow);
  s.ssao = m_pGameLink->IsOptionOn(kOptionSSAO);
  s.sound = m_pGameLink->IsMusicOn() || m_pGameLink->IsEffectsOn();
  s.music = m_pGameLink->IsMusicOn();
  s.hasPad = m_pGameLink->HasGameController();
  if (s.hasPad) {
    s.invertedY = m_pGameLink->IsInvertedY();
    s.sensitivity = m_pGameLink->GetSensitivity();
  }
  return s;
}

// Pages receive the values by position, so the order is part of the contract: five entries without
// a controller, seven with one, the inverted flag before the sensitivity.
web::JSArray UISceneService::ToJSArray(const Settings& s) {
  web::JSArray settings;
  for (bool flag : {s.fullscreen, s.shadow, s.ssao, s.sound, s.music}) settings.Push(web::JSValue(flag));
  if (s.hasPad) {
    settings.Push(web::JSValue(s.invertedY));
    settings.Push(web::JSValue(int(s.sensitivity)));
  }
  return settings;
}

void UISceneService::PushSettingsWhenChanged() {
  if (!m_pWebView || m_pWebView->IsLoading() || !m_pGameLink) return;
  // Quietly: without the game window (the editor) there are no settings in force.
  if (m_pGameLink->FindPlayViewport() != UIGameLink::Lookup::Found || !m_pGameLink->HasSoundService()) return;
  const Settings now = CurrentSettings();
  // The comparison keeps an unchanged set from being sent on each pass; a cleared pushed flag
  // overrides it after a page change.
  if (m_settingsPushed && now == m_pushedSettings) return;
  web::JSValue window = EvaluateWindow();
  // Returning before the snapshot is stored means the push is tried again on the next pass.
  if (!window.IsObject()) return;
  web::JSArray args;
  // The settings array is wrapped in the argument array, so SetSettings gets one parameter, not
  // five or seven.
  args.Push(web::JSValue(ToJSArray(now)));
  web::JSObject object = window.ToObject();
  object.Invoke(StringToWebString("SetSettings"), args);
  m_pushedSettings = now;
  m_settingsPushed = true;
}

// Sent at once to whatever page is current; without a view the request is dropped, not kept for
// later.
bool UISceneService::OnPauseResumeMenuMusic(Message* message) {
  if (!m_pWebView) return false;
  web::JSValue window = EvaluateWindow();
  if (window.IsObject()) {
    web::JSArray args;
    args.Push(web::JSValue(static_cast<PauseResumeMenuMusic*>(message)->GetPause()));
    web::JSObject object = window.ToObject();
    object.Invoke(StringToWebString("PauseResumeMusic"), args);
  }
  return false;
}

void UISceneService::JS_LoadLevel(web::WebView*, const web::JSArray& args) {
  std::string path = WebStringToString(args[0].ToString());
  if (!InsideDataFolder(path)) {
    Log::Warning("[UISceneService::JS_LoadLevel] refused a level outside the data folder [%s]", path.c_str());
    return;
  }
  // The check only decides whether to go on: the path is posted as the page wrote it, not in its
  // resolved form.
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadLevelRequest, path));
}

// The page gives a level handle, not a path. The path comes from the game link, so the data folder
// check is not needed here, and an unknown handle does nothing.
void UISceneService::JS_RestartLevel(web::WebView*, const web::JSArray& args) {
  std::string path;
  if (m_pGameLink && m_pGameLink->FindLevelFilePath(args[0].ToInteger(), &path)) {
    PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadLevelRequest, path));
  }
}

void UISceneService::JS_QuitLevel(web::WebView*, const web::JSArray&) {
  if (FindPlayViewport(410)) {
    if (m_pGameLink->HasSoundService()) {
      // The settings travel in the query, so the menu page can read them from its own address. As
      // "?" is added here, the configured address must not already have a query. Controller values
      // are appended only when there is a controller, and ResolvePageURL later resolves the path
      // without touching the query.
      std::string url = ConfigString("MainMenu");
      url += "?fullscreen=";
      url += TrueFalse(m_pGameLink->IsFullScreen());
      url += "&shadow=";
      url += TrueFalse(m_pGameLink->IsOptionOn(kOptionShadow));
      url += "&ssao=";
      url += TrueFalse(m_pGameLink->IsOptionOn(kOptionSSAO));
      url += "&sound=";
      url += TrueFalse(m_pGameLink->IsMusicOn() || m_pGameLink->IsEffectsOn());
      url += "&music=";
      url += TrueFalse(m_pGameLink->IsMusicOn());
      if (m_pGameLink->HasGameController()) {
        url += "&inverted_y=";
        url += TrueFalse(m_pGameLink->IsInvertedY());
        url += "&sensitivity=" + std::to_string(m_pGameLink->GetSensitivity());
      }
      url += "&mainmenu=true";
      PostMsg(UpdateURLRequest::Create(url));
    } else {
      Assertion("pSoundService", 430);
    }
  }
  // Posted even when the menu address could not be built, so a failed lookup does not keep the
  // player in the level. When there is an address, its request is posted first.
  PostMsg(SimpleMsg::Create(MessageType::QuitLevelRequest));
}

void UISceneService::JS_ExitGame(web::WebView*, const web::JSArray&) {
  PostMsg(SimpleMsg::Create(MessageType::ExitRequest));
}

void UISceneService::JS_ResumeGame(web::WebView*, const web::JSArray& args) {
  // The page to show comes as the second argument and is requested whether or not the level can be
  // resumed. Sounds restart only if the handle in the first argument named a level and a sound
  // service exists.
  PostMsg(UpdateURLRequest::Create(WebStringToString(args[1].ToString())));
  if (m_pGameLink && m_pGameLink->ResumeLevel(args[0].ToInteger())) {
    if (m_pGameLink->HasSoundService()) m_pGameLink->ResumeAllSounds();
  }
}

// Reads all values from the page's object first and then applies them through the game link.
// Nothing is sent back from here: PushSettingsWhenChanged notices the difference on a later pass.
void UISceneService::JS_ApplyNewSettings(web::WebView*, const web::JSArray& args) {
  if (!args[0].IsObject()) return;
  const web::JSObject& settings = args[0].ToObject();
  auto flag = [&](const char* name) { return settings.GetProperty(StringToWebString(name)).ToBoolean(); };
  const bool fullscreen = flag("fullscreen");
  const bool shadow = flag("shadow");
  const bool ssao = flag("ssao");
  const bool sound = flag("sound");
  const bool music = flag("music");
  const bool invertedY = flag("inverted_y");
  const int sensitivity = settings.GetProperty(StringToWebString("sensitivity")).ToInteger();
  if (!FindPlayViewport(503)) return;
  // The device is recreated only on a real change of mode; applying other settings leaves it
  // alone.
  if (fullscreen != m_pGameLink->IsFullScreen()) {
    m_pGameLink->SetFullScreen(fullscreen);
    PostMsg(SimpleMsg::Create(MessageType::RecreateDeviceRequest));
  }
  m_pGameLink->SetOption(kOptionShadow, shadow);
  m_pGameLink->SetOption(kOptionSSAO, ssao);
  if (m_pGameLink->HasSoundService()) {
    const float effectsVolume = sound ? 1.0f : 0.0f;
    // Music needs the main sound switch as well: sound off with music on gives both volumes 0,
    // while sound on with music off gives effects 1 and music 0. The "background" prefix divides
    // the two groups, so a sound belongs to exactly one of them.
    const float musicVolume = sound && music ? 1.0f : 0.0f;
    m_pGameLink->SetEffectsOn(sound);
    m_pGameLink->SetVolumeExceptPrefix("background", effectsVolume);
    m_pGameLink->SetMusicOn(sound && music);
    m_pGameLink->SetVolumeWithPrefix("background", musicVolume);
  }
  if (m_pGameLink->HasGameController()) {
    m_pGameLink->SetInvertedY(invertedY);
    m_pGameLink->SetSensitivity(sensitivity);
    // The factor has to follow the inverted flag: 1 when inverted, -1 when not.
    m_pGameLink->SetVerticalFactor(invertedY ? 1.0f : -1.0f);
  }
}

void UISceneService::JS_ConnectionRequest(web::WebView*, const web::JSArray&) {
  PostMsg(SimpleMsg::Create(MessageType::ConnectionRequest));
}

void UISceneService::JS_OnJSClearNetworkData(web::WebView*, const web::JSArray&) {
  PostMsg(SimpleMsg::Create(MessageType::ClearNetworkData));
}

// Applies the same folder rule as JS_LoadLevel and differs in the message type it posts.
void UISceneService::JS_LoadMultiplayerLevel(web::WebView*, const web::JSArray& args) {
  std::string path = WebStringToString(args[0].ToString());
  if (!InsideDataFolder(path)) {
    Log::Warning("[UISceneService::JS_LoadMultiplayerLevel] refused a level outside the data folder [%s]",
                 path.c_str());
    return;
  }
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadMultiplayerLevelRequest, path));
}

}  // namespace Tamrin
