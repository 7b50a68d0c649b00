#pragma once

// Off-screen HTML views over WebKitGTK, in the shape the game's UI service drives:
// one web core, views painted into surfaces that the embedder's factory makes, a
// global JavaScript object whose methods call back into the embedder, and page
// functions invoked with JSON-encoded arguments. GTK must already be initialised
// (the wx program does it; tests call gtk_init_check).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace web {

class WebView;

// UTF-8 text.
class WebString {
 public:
  WebString() = default;
  static WebString CreateFromUTF8(const char* data, size_t length) {
    WebString s;
    if (data) s.m_text.assign(data, length);
    return s;
  }
  const std::string& ToUTF8() const { return m_text; }
  bool IsEmpty() const { return m_text.empty(); }
  bool operator<(const WebString& other) const { return m_text < other.m_text; }
  bool operator==(const WebString& other) const { return m_text == other.m_text; }

 private:
  std::string m_text;
};

class WebURL {
 public:
  WebURL() = default;
  explicit WebURL(const WebString& url) : m_url(url) {}
  const WebString& spec() const { return m_url; }

 private:
  WebString m_url;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class JSValue;
class JSObject;
std::string ToJSON(const JSValue& value);

class JSArray {
 public:
  size_t size() const;
  void Push(const JSValue& value);
  const JSValue& At(size_t index) const;  // Undefined past the end
  const JSValue& operator[](size_t index) const { return At(index); }

 private:
  std::vector<JSValue> m_items;
};

enum JSObjectType { kJSObjectType_Local = 0, kJSObjectType_Remote = 1, kJSObjectType_RemoteGlobal = 2 };

// A local object is a copy of plain data; a remote one lives in a page and is named
// by its remote id there.
class JSObject {
 public:
  JSObject() = default;
  JSObjectType type() const { return m_type; }
  unsigned remote_id() const { return m_remoteId; }

  bool HasProperty(const WebString& name) const;
  JSValue GetProperty(const WebString& name) const;  // local objects; Undefined otherwise
  void SetProperty(const WebString& name, const JSValue& value);  // local objects

  // Remote global objects only: publishes a method that posts its calls to the
  // view's method handler. Calls with a return value are not supported.
  void SetCustomMethod(const WebString& name, bool hasReturnValue);
  // Remote objects only: calls the page function without waiting; a missing
  // function is no error.
  void Invoke(const WebString& name, const JSArray& args);

 private:
  friend class WebView;
  friend std::string ToJSON(const JSValue& value);
  JSObjectType m_type = kJSObjectType_Local;
  unsigned m_remoteId = 0;
  WebView* m_pView = nullptr;
  std::map<WebString, JSValue> m_properties;
};

class JSValue {
 public:
  enum class Kind { Undefined, Null, Boolean, Integer, Double, String, Array, Object };

  JSValue() = default;
  JSValue(bool value);
  JSValue(int value);
  JSValue(double value);
  JSValue(const WebString& value);
  JSValue(const JSArray& value);
  JSValue(const JSObject& value);

  static const JSValue& Undefined();
  static JSValue Null();

  Kind kind() const { return m_kind; }
  bool IsUndefined() const { return m_kind == Kind::Undefined; }
  bool IsNull() const { return m_kind == Kind::Null; }
  bool IsBoolean() const { return m_kind == Kind::Boolean; }
  bool IsInteger() const { return m_kind == Kind::Integer; }
  bool IsDouble() const { return m_kind == Kind::Double; }
  bool IsString() const { return m_kind == Kind::String; }
  bool IsArray() const { return m_kind == Kind::Array; }
  bool IsObject() const { return m_kind == Kind::Object; }

  // JavaScript's conversions, as far as these kinds go.
  bool ToBoolean() const;
  int ToInteger() const;
  double ToDouble() const;
  WebString ToString() const;
  const JSArray& ToArray() const;    // an empty array unless IsArray
  const JSObject& ToObject() const;  // an empty local object unless IsObject

 private:
  Kind m_kind = Kind::Undefined;
  bool m_bool = false;
  double m_number = 0.0;
  std::string m_string;
  std::shared_ptr<const JSArray> m_array;
  std::shared_ptr<const JSObject> m_object;
};

// After JSValue is complete: clang instantiates the vector's size() at its use.
inline size_t JSArray::size() const { return m_items.size(); }

// JSON text of a value: remote objects and non-finite numbers become null.
std::string ToJSON(const JSValue& value);
std::string ToJSON(const JSArray& array);
std::string ToJSONString(const std::string& utf8);

// A page's call into the game as it crossed: the page's token, the global object's
// id, the method and the arguments, converted within bounds (nesting, lengths, count).
struct PageCall {
  std::string token;
  unsigned objectId = 0;
  std::string method;
  JSArray args;
};
// `jsValue` is the JavaScriptCore value the page posted. False when it is no object
// or its arguments are malformed or past the bounds; the token and method are read
// from any object.
bool ReadPageCall(void* jsValue, PageCall* out);
// The same for a call's JSON text, parsed in a JavaScript context of its own.
bool ReadPageCallJSON(const std::string& json, PageCall* out);

class JSMethodHandler {
 public:
  virtual ~JSMethodHandler() = default;
  virtual void OnMethodCall(WebView* caller, unsigned remoteObjectId, const WebString& methodName,
                            const JSArray& args) = 0;
  virtual JSValue OnMethodCallWithReturnValue(WebView* caller, unsigned remoteObjectId,
                                              const WebString& methodName, const JSArray& args) = 0;
};

// What the view paints into: pixels are 32-bit BGRA in memory, premultiplied.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual void Paint(unsigned char* srcBuffer, int srcRowSpan, const Rect& srcRect,
                     const Rect& destRect) = 0;
  virtual void Scroll(int dx, int dy, const Rect& clipRect) = 0;
};

class SurfaceFactory {
 public:
  virtual ~SurfaceFactory() = default;
  virtual Surface* CreateSurface(WebView* view, int width, int height) = 0;
  virtual void DestroySurface(Surface* surface) = 0;
};

enum MouseButton { kMouseButton_Left = 0, kMouseButton_Middle = 1, kMouseButton_Right = 2 };

struct WebKeyboardEvent {
  enum Type { kTypeKeyDown = 0, kTypeKeyUp = 1, kTypeChar = 2 };
  Type type = kTypeKeyDown;
  int modifiers = 0;
  int virtual_key_code = 0;
  std::string text;  // UTF-8; one character for kTypeChar
};

struct WebConfig {
  // Only file:// pages inside this folder (symbolic links resolved) may call the
  // methods of global JavaScript objects.
  std::string trusted_folder = "../Data";
  // How long ExecuteJavascriptWithResult waits for the page's answer.
  int script_timeout_ms = 2000;
};

class WebSession;
enum WebViewType { kWebViewType_Offscreen = 0 };

class WebCore {
 public:
  // The process's one core; later calls return it unchanged. Null when GTK has not
  // been initialised.
  static WebCore* Initialize(const WebConfig& config);
  static WebCore* instance();

  WebView* CreateWebView(int width, int height, WebSession* session = nullptr,
                         WebViewType type = kWebViewType_Offscreen);
  // Runs pending GTK and WebKit work without blocking, then has every view paint
  // its latest picture into its surface.
  void Update();

  void set_surface_factory(SurfaceFactory* factory) { m_pFactory = factory; }
  SurfaceFactory* surface_factory() const { return m_pFactory; }
  // Where refusals (untrusted callers, malformed calls) are reported.
  void set_log_handler(void (*handler)(const char* line)) { m_logHandler = handler; }

  const WebConfig& config() const { return m_config; }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  friend class WebView;
  explicit WebCore(const WebConfig& config) : m_config(config) {}
  void Forget(WebView* view);

  WebConfig m_config;
  SurfaceFactory* m_pFactory = nullptr;
  void (*m_logHandler)(const char* line) = nullptr;
  std::vector<WebView*> m_views;
  bool m_updating = false;
};

struct WebViewImpl;

class WebView {
 public:
  void Destroy();

  void LoadURL(const WebURL& url);
  bool IsLoading() const;
  void SetTransparent(bool transparent);
  Surface* surface() const { return m_pSurface; }

  // A global object of that name in every page this view shows from now on.
  JSValue CreateGlobalJavascriptObject(const WebString& name);
  void set_js_method_handler(JSMethodHandler* handler) { m_pHandler = handler; }
  JSMethodHandler* js_method_handler() const { return m_pHandler; }

  // Evaluates in the main frame (the frame path must be empty) and waits for the
  // value, at most the core's script timeout; Undefined on failure or timeout.
  // Objects come back as remote objects of this view.
  JSValue ExecuteJavascriptWithResult(const WebString& script, const WebString& framePath);

  void Focus();
  void InjectMouseDown(MouseButton button);
  void InjectMouseUp(MouseButton button);
  void InjectKeyboardEvent(const WebKeyboardEvent& event);

  int width() const { return m_width; }
  int height() const { return m_height; }
  // True when the page shown now is a file inside the trusted folder.
  bool IsTrustedPage() const;

 private:
  friend class WebCore;
  friend class JSObject;
  friend struct WebViewImpl;
  WebView(WebCore* core, int width, int height);
  ~WebView();

  void AddMethod(unsigned objectId, const WebString& method);
  void InvokeRemote(unsigned objectId, const WebString& name, const JSArray& args);
  void RequestPaint();
  void OnScriptMessage(void* jsValue);
  void InstallScript();

  WebCore* m_pCore;
  int m_width;
  int m_height;
  Surface* m_pSurface = nullptr;
  JSMethodHandler* m_pHandler = nullptr;
  std::unique_ptr<WebViewImpl> m_impl;
  int m_mouseX = 0;
  int m_mouseY = 0;
  int m_pendingKey = 0;  // a key-down waiting for its character
  unsigned m_lastCharKeyval = 0;
  unsigned m_nextObjectId = 1;
  struct GlobalObject {
    unsigned id;
    std::string name;
    std::vector<std::string> methods;
  };
  std::vector<GlobalObject> m_globals;
  std::string m_token;
};

}  // namespace web
