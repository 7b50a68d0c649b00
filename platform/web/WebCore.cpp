/*
 * Creates off-screen WebKitGTK views and carries calls both ways between their pages and the
 * embedder. A script placed in the page posts each call as a message; the message is converted
 * within fixed bounds, checked against the page's location, the view's token and the registered
 * methods, and then handed to the method handler. The other way, scripts are sent to the page and
 * a result is awaited by turning the default main context, so embedder handlers may run during
 * that wait. WebCore::Update turns the same context and starts one snapshot per view, which
 * reaches the surface when its callback runs in a later turn. The callbacks hold plain pointers to
 * the view or its WebViewImpl, so the destructor has to detach or cancel them first.
 */
#include <gdk/gdkkeysyms.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/web/Web.h"

namespace web {

namespace {

WebCore* g_pCore = nullptr;

// The signal detail, the handler registration and the script built in InstallScript all use this
// one name; if they differed, no message would arrive.
constexpr const char* kHandlerName = "tamrinHost";
// Bounds on what a page may hand to the game in one call.
constexpr size_t kMaxArgs = 16;
// Counted in UTF-8 bytes, not characters, and applied to property names as well as string values:
// 2048 two-byte letters just fit.
constexpr size_t kMaxString = 4096;
// The argument array itself is depth 0 and an argument is depth 1. [[[[1]]]] passes, with the
// number at depth 4; one more pair of brackets puts it at depth 5 and the call is refused.
constexpr int kMaxDepth = 4;
// Also the longest array that FromJSC accepts, at any level.
constexpr size_t kMaxProperties = 64;

// Runs the default main context without blocking until done is set or the time is up.
void Spin(const bool& done, int timeoutMs) {
  // The clock counts microseconds, so 2000 ms becomes 2,000,000. Widening before the
  // multiplication keeps long timeouts from overflowing an int.
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  while (!done && g_get_monotonic_time() < end) {
    // Sleeps half a millisecond only when nothing was ready, so a busy loop is drained at full
    // speed and an idle one does not burn the processor. The flag can change between turns because
    // the callback that sets it runs inside the iteration.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
  }
}

// Resolves links and ".." to an absolute path. It works for files as well as folders and fails
// when the path does not exist; realpath allocates the result, hence the free.
bool RealFolder(const std::string& path, std::string* out) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return false;
  *out = real;
  free(real);
  return true;
}

// Converts a value that crossed from a page; false when it exceeds the bounds.
bool FromJSC(JSCValue* value, int depth, JSValue* out) {
  // This check is also what ends the recursion for an object that contains itself.
  if (depth > kMaxDepth) return false;
  if (jsc_value_is_undefined(value)) {
    *out = JSValue();
  } else if (jsc_value_is_null(value)) {
    *out = JSValue::Null();
  } else if (jsc_value_is_boolean(value)) {
    *out = JSValue(jsc_value_to_boolean(value) != FALSE);
  } else if (jsc_value_is_number(value)) {
    double d = jsc_value_to_double(value);
    // Whole numbers in int range become Integer, the rest Double: 3.0 gives Integer 3, while 2.5
    // and 3000000000 stay Double. The range has to be tested before the cast, which is undefined
    // for a value that does not fit.
    if (std::isfinite(d) && d == std::trunc(d) && d >= INT_MIN && d <= INT_MAX) {
      *out = JSValue(static_cast<int>(d));
    } else {
      *out = JSValue(d);
    }
  } else if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    size_t length = text ? std::strlen(text) : 0;
    bool ok = length <= kMaxString;
    if (ok) *out = JSValue(WebString::CreateFromUTF8(text, length));
    g_free(text);
    return ok;
  } else if (jsc_value_is_array(value)) {
    JSCValue* lengthValue = jsc_value_object_get_property(value, "length");
    int32_t length = jsc_value_to_int32(lengthValue);
    g_object_unref(lengthValue);
    if (length < 0 || static_cast<size_t>(length) > kMaxProperties) return false;
    JSArray array;
    for (int32_t i = 0; i < length; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
      JSValue converted;
      bool ok = FromJSC(item, depth + 1, &converted);
      // Released before the result is looked at, so the early return leaks nothing.
      g_object_unref(item);
      if (!ok) return false;
      array.Push(converted);
    }
    *out = JSValue(array);
  } else if (jsc_value_is_object(value)) {
    // The list is null for an object without enumerable properties; the loop and g_strfreev both
    // accept that, and the result is an empty object.
    gchar** names = jsc_value_object_enumerate_properties(value);
    JSObject object;
    bool ok = true;
    size_t count = 0;
    for (gchar** name = names; ok && name && *name; ++name) {
      // The 65th property fails the whole value; nothing is cut short and passed on.
      if (++count > kMaxProperties || std::strlen(*name) > kMaxString) {
        ok = false;
        break;
      }
      JSCValue* item = jsc_value_object_get_property(value, *name);
      JSValue converted;
      ok = FromJSC(item, depth + 1, &converted);
      g_object_unref(item);
      if (ok) object.SetProperty(WebString::CreateFromUTF8(*name, std::strlen(*name)), converted);
    }
    g_strfreev(names);
    if (!ok) return false;
    *out = JSValue(object);
  } else {
    *out = JSValue();
  }
  return true;
}

// Each view draws its own token once, in its constructor. InstallScript writes it into the page
// script and OnScriptMessage compares it with what comes back.
std::string RandomToken() {
  gchar* uuid = g_uuid_string_random();
  std::string token = uuid;
  g_free(uuid);
  return token;
}

// The GDK key of a Windows virtual key, for keys that bring no character.
guint KeyvalFromVirtualKey(int vk) {
  // Letters map to their lower-case keys whatever modifiers are held: 0x43 - 0x41 = 2, which gives
  // GDK_KEY_c.
  if (vk >= 0x41 && vk <= 0x5a) return GDK_KEY_a + static_cast<guint>(vk - 0x41);
  if (vk >= 0x30 && vk <= 0x39) return GDK_KEY_0 + static_cast<guint>(vk - 0x30);
  if (vk >= 0x60 && vk <= 0x69) return GDK_KEY_KP_0 + static_cast<guint>(vk - 0x60);
  if (vk >= 0x70 && vk <= 0x7b) return GDK_KEY_F1 + static_cast<guint>(vk - 0x70);
  switch (vk) {
    case 0x08: return GDK_KEY_BackSpace;
    case 0x09: return GDK_KEY_Tab;
    case 0x0d: return GDK_KEY_Return;
    case 0x10: return GDK_KEY_Shift_L;
    case 0x11: return GDK_KEY_Control_L;
    case 0x12: return GDK_KEY_Alt_L;
    case 0x1b: return GDK_KEY_Escape;
    case 0x20: return GDK_KEY_space;
    case 0x21: return GDK_KEY_Page_Up;
    case 0x22: return GDK_KEY_Page_Down;
    case 0x23: return GDK_KEY_End;
    case 0x24: return GDK_KEY_Home;
    case 0x25: return GDK_KEY_Left;
    case 0x26: return GDK_KEY_Up;
    case 0x27: return GDK_KEY_Right;
    case 0x28: return GDK_KEY_Down;
    case 0x2d: return GDK_KEY_Insert;
    case 0x2e: return GDK_KEY_Delete;
    // SendKey drops this value, so a key without a mapping produces no event at all.
    default: return GDK_KEY_VoidSymbol;
  }
}

}  // namespace

// The GTK and WebKit state of one view, kept out of the header so that its users need no GTK
// types. The window owns the view widget once it is added, so `view` is only borrowed; `content`
// and `cancel` are references the destructor must release.
struct WebViewImpl {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  GCancellable* cancel = nullptr;
  // Set by LoadURL and cleared by the finished event, which WebKit also emits after a load that
  // failed.
  bool loading = false;
  // True while a snapshot is on its way, so that RequestPaint never has two running for one view.
  bool painting = false;
  gulong messageSignal = 0;
  gulong loadSignal = 0;
  // The global objects' script for the page shown now, waiting for the loop's next turn.
  std::string unpublished;
  // Zero when no idle callback is queued. It must be reset whenever the source goes, because
  // removing a source id that no longer exists is an error in GLib.
  guint publishSource = 0;

  // The data pointer here is the WebViewImpl, while OnMessage gets the WebView; each has to match
  // its g_signal_connect call in the constructor.
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<WebViewImpl*>(data)->loading = false;
  }

  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    static_cast<WebView*>(data)->OnScriptMessage(webkit_javascript_result_get_js_value(result));
  }

  // Page scripts run in the order they are sent, so a script for the page goes only
  // after the objects it may use.
  void Publish() {
    // A direct call overtakes the queued idle callback, which would have nothing left to send.
    if (publishSource) g_source_remove(publishSource);
    publishSource = 0;
    if (unpublished.empty()) return;
    webkit_web_view_evaluate_javascript(view, unpublished.c_str(), -1, nullptr, nullptr, cancel, nullptr, nullptr);
    unpublished.clear();
  }
  static gboolean OnPublish(gpointer data) {
    auto* impl = static_cast<WebViewImpl*>(data);
    // Cleared first so that Publish does not remove the source that is being dispatched; the
    // return value ends it.
    impl->publishSource = 0;
    impl->Publish();
    return G_SOURCE_REMOVE;
  }
};

// Lines longer than 1023 bytes are cut. The handler gets a pointer into this stack frame and must
// copy the text if it wants to keep it.
void WebCore::Log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (m_logHandler) {
    m_logHandler(line);
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
}

// A missing default display is the sign that GTK is not initialised. That failure stores nothing,
// so a later call can still succeed; after a success, the config of further calls is ignored.
WebCore* WebCore::Initialize(const WebConfig& config) {
  if (g_pCore) return g_pCore;
  if (!gdk_display_get_default()) return nullptr;
  g_pCore = new WebCore(config);
  return g_pCore;
}

WebCore* WebCore::instance() { return g_pCore; }

// Each side must be 1 to 16384 pixels, otherwise the result is null. The session and type
// arguments have no effect. The caller ends the view with Destroy, as its destructor is private.
WebView* WebCore::CreateWebView(int width, int height, WebSession*, WebViewType) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  WebView* view = new WebView(this, width, height);
  m_views.push_back(view);
  return view;
}

void WebCore::Forget(WebView* view) {
  m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void WebCore::Update() {
  // Running the main context may dispatch the embedder's own handlers, which may
  // come back here.
  if (m_updating) return;
  m_updating = true;
  // The cap lets Update return even when sources keep becoming ready, for instance a page that
  // animates without pause.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  // This only starts snapshots; their callbacks need a later turn of the context, so a surface
  // usually shows the picture asked for by an earlier Update. Handlers that create or destroy
  // views ran in the loop above, not during this walk over the list.
  for (WebView* view : m_views) view->RequestPaint();
  m_updating = false;
}

// Builds the widget tree and wires the callbacks. The message signal is connected before the
// handler is registered, so no message can slip in between, and the content manager has to be
// passed at construction because WebKit does not let it be changed afterwards. The off-screen
// window is shown so that the view is realised and can draw.
WebView::WebView(WebCore* core, int width, int height)
    : m_pCore(core), m_width(width), m_height(height), m_impl(std::make_unique<WebViewImpl>()),
      m_token(RandomToken()) {
  WebViewImpl& impl = *m_impl;
  impl.cancel = g_cancellable_new();
  impl.content = webkit_user_content_manager_new();
  impl.messageSignal = g_signal_connect(impl.content, (std::string("script-message-received::") + kHandlerName).c_str(),
                                        G_CALLBACK(WebViewImpl::OnMessage), this);
  webkit_user_content_manager_register_script_message_handler(impl.content, kHandlerName);
  impl.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", impl.content, nullptr));
  impl.window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(impl.window), width, height);
  gtk_widget_set_size_request(GTK_WIDGET(impl.view), width, height);
  gtk_container_add(GTK_CONTAINER(impl.window), GTK_WIDGET(impl.view));
  gtk_widget_show_all(impl.window);
  impl.loadSignal = g_signal_connect(impl.view, "load-changed", G_CALLBACK(WebViewImpl::OnLoadChanged), &impl);
}

// Everything that could call back with a pointer to this view goes first: the queued publish, the
// running requests and the two signals. A snapshot that ends as cancelled returns without touching
// the view. Destroying the window takes the web view widget with it, and the surface goes back to
// the factory in use at this moment.
WebView::~WebView() {
  WebViewImpl& impl = *m_impl;
  if (impl.publishSource) g_source_remove(impl.publishSource);
  g_cancellable_cancel(impl.cancel);
  g_signal_handler_disconnect(impl.content, impl.messageSignal);
  g_signal_handler_disconnect(impl.view, impl.loadSignal);
  webkit_user_content_manager_unregister_script_message_handler(impl.content, kHandlerName);
  gtk_widget_destroy(impl.window);
  g_object_unref(impl.content);
  g_object_unref(impl.cancel);
  if (m_pSurface) {
    if (m_pCore->surface_factory()) {
      m_pCore->surface_factory()->DestroySurface(m_pSurface);
    } else {
      delete m_pSurface;
    }
  }
}

// Leaves the core's list first, so Update cannot reach a dead view. The pointer is invalid after
// this call, and so are the remote JSObjects that refer to it.
void WebView::Destroy() {
  m_pCore->Forget(this);
  delete this;
}

void WebView::LoadURL(const WebURL& url) {
  // Set before the request goes out, so IsLoading is true as soon as LoadURL returns.
  m_impl->loading = true;
  webkit_web_view_load_uri(m_impl->view, url.spec().ToUTF8().c_str());
}

bool WebView::IsLoading() const { return m_impl->loading; }

void WebView::SetTransparent(bool transparent) {
  // Only the alpha differs. RequestPaint asks for snapshots with a transparent background, so this
  // value decides whether empty page areas reach the surface see-through.
  GdkRGBA colour = {1.0, 1.0, 1.0, transparent ? 0.0 : 1.0};
  webkit_web_view_set_background_color(m_impl->view, &colour);
}

bool WebView::IsTrustedPage() const {
  const gchar* uri = webkit_web_view_get_uri(m_impl->view);
  if (!uri || std::strncmp(uri, "file://", 7) != 0) return false;
  // Queries and fragments do not name another file.
  std::string plain = uri;
  plain = plain.substr(0, plain.find_first_of("?#"));
  gchar* file = g_filename_from_uri(plain.c_str(), nullptr, nullptr);
  if (!file) return false;
  std::string page;
  std::string root;
  // Both sides are resolved, so links and ".." count by where they lead, and a missing file or
  // folder gives false. A relative folder is taken from the working directory at the time of each
  // call.
  bool ok = RealFolder(file, &page) && RealFolder(m_pCore->config().trusted_folder, &root);
  g_free(file);
  if (!ok) return false;
  // The closing slash makes the prefix end at a folder boundary: "/g/Data/" does not match
  // "/g/Data2/a.html", which "/g/Data" would.
  if (root != "/") root += "/";
  return page.size() > root.size() && page.compare(0, root.size(), root) == 0;
}

// Names are 1 to 64 bytes; others give Undefined. Asking again for a known name returns the same
// id, with the methods already bound to it.
JSValue WebView::CreateGlobalJavascriptObject(const WebString& name) {
  const std::string& text = name.ToUTF8();
  if (text.empty() || text.size() > 64) return JSValue();
  for (const GlobalObject& global : m_globals) {
    if (global.name == text) {
      JSObject object;
      object.m_type = kJSObjectType_RemoteGlobal;
      object.m_remoteId = global.id;
      object.m_pView = this;
      return JSValue(object);
    }
  }
  // Ids start at 1, so the 0 that ReadPageCall stores for a missing or non-numeric id matches no
  // object.
  m_globals.push_back({m_nextObjectId++, text, {}});
  InstallScript();
  JSObject object;
  object.m_type = kJSObjectType_RemoteGlobal;
  object.m_remoteId = m_globals.back().id;
  object.m_pView = this;
  return JSValue(object);
}

// An unknown id, an empty name or a method already present changes nothing and does not rebuild
// the script.
void WebView::AddMethod(unsigned objectId, const WebString& method) {
  for (GlobalObject& global : m_globals) {
    if (global.id != objectId) continue;
    const std::string& name = method.ToUTF8();
    if (name.empty() || std::find(global.methods.begin(), global.methods.end(), name) != global.methods.end()) return;
    global.methods.push_back(name);
    InstallScript();
  }
}

// Each method is a bound function, so its text shows no token; only the top frame
// gets the script, and calls from anywhere else carry no token.
void WebView::InstallScript() {
  // On object 1, calling play(5,"x") posts {t:token, o:1, m:"play", a:[5,"x"]}: bind supplies the
  // first two parameters and the slice from 2 leaves the page's own arguments. Names pass through
  // ToJSONString so that they stand in the source as string literals.
  std::string source = "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers." +
                       std::string(kHandlerName) + ";if(!h)return;var t=" + ToJSONString(m_token) +
                       ";var s=function(o,m){h.postMessage({t:t,o:o,m:m,a:Array.prototype.slice.call(arguments,2)});};";
  for (const GlobalObject& global : m_globals) {
    std::string name = ToJSONString(global.name);
    // An object already present under the name is kept and extended. The script can therefore run
    // again on the page shown now without breaking references the page holds.
    source += "var g=window[" + name + "];if(typeof g!=='object'||g===null){g={};window[" + name + "]=g;}";
    for (const std::string& method : global.methods) {
      source += "g[" + ToJSONString(method) + "]=s.bind(null," + std::to_string(global.id) + "," +
                ToJSONString(method) + ");";
    }
  }
  source += "})();";
  // The new source covers every global and method, so the previous script has to go or both would
  // run in each new page.
  webkit_user_content_manager_remove_all_scripts(m_impl->content);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_impl->content, script);
  webkit_user_script_unref(script);
  // The page shown now gets the objects too, once the methods bound in this turn of the
  // loop are there with them: a page that waits for the object must not find it bare.
  m_impl->unpublished = source;
  // One callback serves all changes of a turn: creating an object and binding three methods
  // rebuilds the script four times, but the page is sent only the last version.
  if (!m_impl->publishSource) m_impl->publishSource = g_idle_add(&WebViewImpl::OnPublish, m_impl.get());
}

// The token, id and method are filled in even when the arguments fail, so that the caller can
// check and report them; `args` is left as it was in that case.
bool ReadPageCall(void* raw, PageCall* out) {
  JSCValue* message = static_cast<JSCValue*>(raw);
  if (!jsc_value_is_object(message)) return false;
  JSCValue* token = jsc_value_object_get_property(message, "t");
  gchar* tokenText = jsc_value_is_string(token) ? jsc_value_to_string(token) : nullptr;
  out->token = tokenText ? tokenText : "";
  g_free(tokenText);
  g_object_unref(token);
  JSCValue* id = jsc_value_object_get_property(message, "o");
  JSCValue* method = jsc_value_object_get_property(message, "m");
  JSCValue* args = jsc_value_object_get_property(message, "a");
  out->objectId = jsc_value_is_number(id) ? static_cast<unsigned>(jsc_value_to_int32(id)) : 0;
  gchar* methodText = jsc_value_is_string(method) ? jsc_value_to_string(method) : nullptr;
  out->method = methodText ? methodText : "";
  g_free(methodText);
  JSValue converted;
  // The conversion itself admits 64 items, so the tighter limit on arguments comes after it: 17
  // plain numbers convert but still fail here.
  bool argsOk = jsc_value_is_array(args) && FromJSC(args, 0, &converted) && converted.ToArray().size() <= kMaxArgs;
  g_object_unref(id);
  g_object_unref(method);
  g_object_unref(args);
  if (argsOk) out->args = converted.ToArray();
  return argsOk;
}

bool ReadPageCallJSON(const std::string& json, PageCall* out) {
  static JSCContext* context = jsc_context_new();
  JSCValue* value = jsc_value_new_from_json(context, json.c_str());
  // A syntax error leaves an exception in this shared context, which lives as long as the process;
  // clearing it gives the next call a fresh start.
  jsc_context_clear_exception(context);
  if (!value) return false;
  const bool ok = ReadPageCall(value, out);
  g_object_unref(value);
  return ok;
}

// The checks run from the outside in: where the page was loaded from, the token, the method, the
// arguments. Only a call that passes them all reaches the handler; the others are dropped, and the
// page gets no answer.
void WebView::OnScriptMessage(void* raw) {
  JSCValue* message = static_cast<JSCValue*>(raw);
  if (!IsTrustedPage()) {
    const gchar* uri = webkit_web_view_get_uri(m_impl->view);
    m_pCore->Log("[WebView] ignored a call from an untrusted page [%s]", uri ? uri : "");
    return;
  }
  if (!jsc_value_is_object(message)) return;
  PageCall call;
  const bool argsOk = ReadPageCall(message, &call);
  if (call.token != m_token) {
    m_pCore->Log("[WebView] ignored a call from another frame");
    return;
  }
  const unsigned objectId = call.objectId;
  const std::string& methodName = call.method;
  bool known = false;
  for (const GlobalObject& global : m_globals) {
    if (global.id == objectId) {
      // The method has to be registered on the very object named; one bound to object 1 cannot be
      // called through object 2.
      known = std::find(global.methods.begin(), global.methods.end(), methodName) != global.methods.end();
    }
  }
  if (!known || !argsOk) {
    m_pCore->Log("[WebView] ignored a malformed call of [%s]", methodName.c_str());
    return;
  }
  if (m_pHandler) {
    m_pHandler->OnMethodCall(this, objectId, WebString::CreateFromUTF8(methodName.data(), methodName.size()),
                             call.args);
  }
}

namespace {

// On the heap because the callback may run after the waiter gave up. Exactly one side deletes it:
// the waiter when `done` is set, the callback when `abandoned` is.
struct EvalWait {
  bool done = false;
  int remoteIndex = -1;  // the page kept an object under this index
  bool abandoned = false;
  JSValue result;
};

void OnEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  // Finished even for an abandoned wait, since the value or error it hands over must be released.
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  auto* wait = static_cast<EvalWait*>(data);
  if (wait->abandoned) {  // the waiter has gone
    if (error) g_error_free(error);
    if (value) g_object_unref(value);
    delete wait;
    return;
  }
  if (error) {
    g_error_free(error);
  } else if (value) {
    JSValue converted;
    // Arrays are left out because they cross by value through FromJSC.
    if (jsc_value_is_object(value) && !jsc_value_is_array(value)) {
      JSCValue* remote = jsc_value_object_get_property(value, "__remote");
      if (jsc_value_is_number(remote)) wait->remoteIndex = jsc_value_to_int32(remote);
      g_object_unref(remote);
    }
    // A value past the bounds leaves `result` as Undefined, the same as a script error.
    if (wait->remoteIndex < 0 && FromJSC(value, 0, &converted)) wait->result = converted;
    g_object_unref(value);
  }
  // Reached after errors too, so the waiter stops at once and does not sit out the timeout.
  wait->done = true;
}

}  // namespace

// The indirect eval runs the script in global scope, so its var declarations stay visible to later
// scripts. Objects and functions go into a table in the page, and indexOf makes the same object
// return the same index each time. The wait turns the main context, so page calls may reach the
// method handler before this returns.
JSValue WebView::ExecuteJavascriptWithResult(const WebString& script, const WebString& framePath) {
  if (!framePath.IsEmpty()) return JSValue();
  // Objects cannot cross as values; they stay in the page under an index.
  std::string source =
      "(function(){var v=(0,eval)(" + ToJSONString(script.ToUTF8()) +
      ");if(v!==null&&(typeof v==='object'&&!Array.isArray(v)||typeof v==='function')){"
      "if(!window.__tamrinRemote)Object.defineProperty(window,'__tamrinRemote',{value:[]});"
      "var r=window.__tamrinRemote;var i=r.indexOf(v);if(i<0){r.push(v);i=r.length-1;}"
      "return {__remote:i};}return v;})()";
  m_impl->Publish();
  auto* wait = new EvalWait;
  // Separate from the view's own cancellable, so that a timeout ends this evaluation and leaves
  // snapshots and other scripts running.
  GCancellable* cancel = g_cancellable_new();
  webkit_web_view_evaluate_javascript(m_impl->view, source.c_str(), -1, nullptr, nullptr, cancel, OnEvaluated, wait);
  Spin(wait->done, m_pCore->config().script_timeout_ms);
  if (!wait->done) {
    // Has to be set before the cancel, so that the callback finds it whenever it runs.
    wait->abandoned = true;  // the callback frees it
    g_cancellable_cancel(cancel);
    g_object_unref(cancel);
    return JSValue();
  }
  g_object_unref(cancel);
  JSValue result = wait->result;
  // Index 0 is a valid object, the first one the page stored; -1 means the value crossed directly.
  if (wait->remoteIndex >= 0) {
    JSObject object;
    object.m_type = kJSObjectType_Remote;
    object.m_remoteId = static_cast<unsigned>(wait->remoteIndex);
    object.m_pView = this;
    result = JSValue(object);
  }
  delete wait;
  return result;
}

// The index counts only in the page that issued it, as the table goes when that page does. The
// arguments are spliced in as a JSON array: 5 and "a" give f.apply(o,[5,"a"]), with the object as
// `this`.
void WebView::InvokeRemote(unsigned objectId, const WebString& name, const JSArray& args) {
  std::string source = "(function(){var r=window.__tamrinRemote;var o=r&&r[" + std::to_string(objectId) +
                       "];if(o===undefined||o===null)return;var f=o[" + ToJSONString(name.ToUTF8()) +
                       "];if(typeof f==='function')f.apply(o," + ToJSON(args) + ");})()";
  m_impl->Publish();
  webkit_web_view_evaluate_javascript(m_impl->view, source.c_str(), -1, nullptr, nullptr, m_impl->cancel, nullptr,
                                      nullptr);
}

// Any other kind of object, or a request for a return value, is ignored without a report. The view
// is a plain pointer and must still exist.
void JSObject::SetCustomMethod(const WebString& name, bool hasReturnValue) {
  if (m_type != kJSObjectType_RemoteGlobal || !m_pView || hasReturnValue) return;
  m_pView->AddMethod(m_remoteId, name);
}

void JSObject::Invoke(const WebString& name, const JSArray& args) {
  if (m_type != kJSObjectType_Remote || !m_pView) return;
  m_pView->InvokeRemote(m_remoteId, name, args);
}

void WebView::RequestPaint() {
  if (m_impl->painting) return;
  m_impl->painting = true;
  struct Callback {
    static void Done(GObject* source, GAsyncResult* result, gpointer data) {
      GError* error = nullptr;
      cairo_surface_t* image = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
      if (error) {
        bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        if (cancelled) return;  // the view has gone
        static_cast<WebView*>(data)->m_impl->painting = false;
        return;
      }
      auto* view = static_cast<WebView*>(data);
      view->m_impl->painting = false;
      if (!image) return;
      // Pending drawing has to be finished before the pixels are read directly.
      cairo_surface_flush(image);
      // On little-endian machines this format is the premultiplied BGRA that Surface::Paint
      // expects; other formats are not painted.
      if (cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
        int w = std::min(cairo_image_surface_get_width(image), view->m_width);
        int h = std::min(cairo_image_surface_get_height(image), view->m_height);
        SurfaceFactory* factory = view->m_pCore->surface_factory();
        // The surface is made for the first picture, so surface() is null until then. Without a
        // factory the picture is dropped and a later one tries again.
        if (!view->m_pSurface && factory) view->m_pSurface = factory->CreateSurface(view, view->m_width, view->m_height);
        if (view->m_pSurface && w > 0 && h > 0) {
          Rect rect{0, 0, w, h};
          // The pixels belong to the image destroyed below, so Paint must use or copy them before
          // it returns.
          view->m_pSurface->Paint(cairo_image_surface_get_data(image), cairo_image_surface_get_stride(image), rect,
                                  rect);
        }
      }
      cairo_surface_destroy(image);
    }
  };
  webkit_web_view_get_snapshot(m_impl->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, m_impl->cancel, Callback::Done, this);
}

// The off-screen toplevel cannot take X focus (its focus handler reaches for an X
// window it does not have), so only the view itself is told it has focus.
void WebView::Focus() {
  GtkWidget* widget = GTK_WIDGET(m_impl->view);
  gtk_widget_grab_focus(widget);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || gtk_widget_has_focus(widget) == FALSE) return;
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  // gdk_event_free drops a reference to the window, so the event needs one of its own; SendButton
  // and SendKey do the same.
  event->focus_change.window = GDK_WINDOW(g_object_ref(window));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = TRUE;
  gtk_widget_send_focus_change(widget, event);
  gdk_event_free(event);
}

namespace {

GdkDevice* Device(GdkWindow* window, bool keyboard) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  if (!seat) return nullptr;
  return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

void SendButton(GtkWidget* widget, bool press, int x, int y) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return;
  GdkEvent* event = gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  event->button.x_root = x;
  event->button.y_root = y;
  event->button.button = 1;
  // GDK reports the buttons held just before the event: none for the press, the left one for the
  // release.
  event->button.state = press ? 0 : GDK_BUTTON1_MASK;
  gdk_event_set_device(event, Device(window, false));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Dispatches one key event to the toplevel, which passes it to the focused widget.
void SendKey(GtkWidget* toplevel, bool press, guint keyval) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window || keyval == GDK_KEY_VoidSymbol) return;
  GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys,
                                        &count) &&
      count > 0) {
    // The first keymap entry that yields this key is used; with no entry the code and group stay
    // 0.
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gunichar c = gdk_keyval_to_unicode(keyval);
  // g_unichar_to_utf8 writes at most 6 bytes and no terminator, so the zeroed buffer supplies it.
  // Keys without a character, such as arrows, leave the text empty.
  char text[8] = {};
  if (c) g_unichar_to_utf8(c, text);
  // Copied to the GLib heap because gdk_event_free frees this string.
  event->key.string = g_strdup(text);
  event->key.length = static_cast<gint>(std::strlen(text));
  gdk_event_set_device(event, Device(window, true));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

// The other buttons are ignored, here and in InjectMouseUp.
void WebView::InjectMouseDown(MouseButton button) {
  if (button == kMouseButton_Left) SendButton(GTK_WIDGET(m_impl->view), true, m_mouseX, m_mouseY);
}

void WebView::InjectMouseUp(MouseButton button) {
  if (button == kMouseButton_Left) SendButton(GTK_WIDGET(m_impl->view), false, m_mouseX, m_mouseY);
}

// GTK makes the character from the press itself, so a key-down waits for the
// character event that may follow and the press carries that character's key.
void WebView::InjectKeyboardEvent(const WebKeyboardEvent& event) {
  switch (event.type) {
    case WebKeyboardEvent::kTypeKeyDown:
      // The previous key brought no character, so its press goes out now, before the new key takes
      // its place.
      if (m_pendingKey) SendKey(m_impl->window, true, KeyvalFromVirtualKey(m_pendingKey));
      m_pendingKey = event.virtual_key_code;
      break;
    case WebKeyboardEvent::kTypeChar: {
      const char* text = event.text.c_str();
      // Unusable text leaves the key-down pending, and it is later pressed by its virtual key.
      if (!g_utf8_validate(text, -1, nullptr) || !*text) break;
      guint keyval = gdk_unicode_to_keyval(g_utf8_get_char(text));
      SendKey(m_impl->window, true, keyval);
      m_pendingKey = 0;
      // Kept for the release: key-down 0x41 with the character "A" presses GDK_KEY_A, and the
      // key-up must release that same key, not the GDK_KEY_a its virtual code gives.
      m_lastCharKeyval = keyval;
      break;
    }
    case WebKeyboardEvent::kTypeKeyUp: {
      guint keyval = KeyvalFromVirtualKey(event.virtual_key_code);
      // No character came, as with an arrow key, so the delayed press is sent right before the
      // release.
      if (m_pendingKey) {
        SendKey(m_impl->window, true, KeyvalFromVirtualKey(m_pendingKey));
        m_pendingKey = 0;
      } else if (m_lastCharKeyval) {
        keyval = m_lastCharKeyval;
      }
      m_lastCharKeyval = 0;
      SendKey(m_impl->window, false, keyval);
      break;
    }
  }
}

}  // namespace web
