#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Message.h"
#include "engine/core/RefCounted.h"
#include "engine/core/Service.h"
#include "engine/render/Texture.h"
#include "engine/world/GameRuntimeHooks.h"
#include "platform/web/Web.h"

namespace Tamrin {

class SceneObject;
class UISceneService;

// The game-side objects the page's settings and level calls reach: the game
// window's viewport, the sound service, the game-controller service and the held
// levels. Installed by the program at start-up.
class UIGameLink {
 public:
  enum class Lookup { Found, NoCanvasService, NoCanvas, NoViewport };

  virtual ~UIGameLink() = default;

  // The viewport of the window named "PlayRenderingCanvas".
  virtual Lookup FindPlayViewport() = 0;
  virtual bool IsFullScreen() = 0;
  virtual void SetFullScreen(bool on) = 0;
  virtual bool IsOptionOn(uint32_t option) = 0;
  virtual void SetOption(uint32_t option, bool on) = 0;

  virtual bool HasSoundService() = 0;
  virtual bool IsMusicOn() = 0;
  virtual bool IsEffectsOn() = 0;
  virtual void SetMusicOn(bool on) = 0;
  virtual void SetEffectsOn(bool on) = 0;
  virtual void SetVolumeWithPrefix(const std::string& prefix, float volume) = 0;
  virtual void SetVolumeExceptPrefix(const std::string& prefix, float volume) = 0;
  virtual void ResumeAllSounds() = 0;

  virtual bool HasGameController() = 0;
  virtual bool IsInvertedY() = 0;
  virtual int32_t GetSensitivity() = 0;
  virtual void SetInvertedY(bool on) = 0;
  virtual void SetSensitivity(int32_t sensitivity) = 0;
  virtual void SetVerticalFactor(float factor) = 0;

  // False unless the handle names a level the level service holds now.
  virtual bool FindLevelFilePath(int32_t levelHandle, std::string* path) = 0;
  // Clears the level's paused flag and restarts its clock; false when no such level.
  virtual bool ResumeLevel(int32_t levelHandle) = 0;
};

// Percent-encodes every byte but letters, digits and the `keep` characters (for a
// query value; a path keeps '/' too).
std::string EncodeURLComponent(const std::string& text, const char* keep = "-._~");

// Awesomium-era helpers; text is UTF-8 on both sides.
std::string WebStringToString(const web::WebString& text);
web::WebString StringToWebString(const std::string& text);
web::WebString StringToWebString(const char* text);

// One page surface: the page's pixels (BGRA, premultiplied) in a texture's buffer.
class UISurface : public web::Surface {
 public:
  UISurface(int width, int height);
  ~UISurface() override;

  void Paint(unsigned char* srcBuffer, int srcRowSpan, const web::Rect& srcRect,
             const web::Rect& destRect) override;
  void Scroll(int, int, const web::Rect&) override {}
  RefPtr<SourceTexture> GetTexture() const { return m_texture; }

 private:
  RefPtr<SourceTexture> m_texture;
};

class UISurfaceFactory : public web::SurfaceFactory {
 public:
  web::Surface* CreateSurface(web::WebView* view, int width, int height) override;
  void DestroySurface(web::Surface* surface) override;
};

struct JSMethodCallback {
  UISceneService* object = nullptr;
  void (UISceneService::*method)(web::WebView*, const web::JSArray&) = nullptr;
};

class MethodDispatcher : public web::JSMethodHandler {
 public:
  void Bind(web::JSObject& object, const web::WebString& name, const JSMethodCallback& callback);
  void OnMethodCall(web::WebView* caller, unsigned remoteObjectId, const web::WebString& methodName,
                    const web::JSArray& args) override;
  web::JSValue OnMethodCallWithReturnValue(web::WebView* caller, unsigned remoteObjectId,
                                           const web::WebString& methodName, const web::JSArray& args) override;

 private:
  using Key = std::pair<unsigned, web::WebString>;
  std::map<Key, JSMethodCallback> m_boundMethods;
};

// The HTML user interface: one off-screen page over the game image, the page's
// calls into the game, and the levels' UI scenes.
class UISceneService : public Service, public UISceneHost {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::UISceneService;

  UISceneService();
  ~UISceneService() override;

  bool OnInit() override;
  bool OnUpdate() override;
  void OnRemove() override;

  RefPtr<SourceTexture> GetViewTexture() const { return m_viewTexture; }
  int32_t GetViewX() const { return m_viewX; }
  int32_t GetViewY() const { return m_viewY; }
  web::WebView* GetWebView() const { return m_pWebView; }

  // The levels' UI scenes (level component kind 8), whose objects each pass updates.
  void AddUIScene(UIScene* scene) override;
  void RemoveUIScene(UIScene* scene) override;
  const std::vector<UIScene*>& GetUIScenes() const { return m_uiScenes; }

  void SetGameLink(UIGameLink* link) { m_pGameLink = link; }

  // The page's methods of "js_object".
  struct PageMethod {
    const char* name;
    void (UISceneService::*method)(web::WebView*, const web::JSArray&);
  };
  static const std::vector<PageMethod>& PageMethods();
  void JS_LoadLevel(web::WebView* caller, const web::JSArray& args);
  void JS_RestartLevel(web::WebView* caller, const web::JSArray& args);
  void JS_QuitLevel(web::WebView* caller, const web::JSArray& args);
  void JS_ExitGame(web::WebView* caller, const web::JSArray& args);
  void JS_ResumeGame(web::WebView* caller, const web::JSArray& args);
  void JS_ApplyNewSettings(web::WebView* caller, const web::JSArray& args);
  void JS_ConnectionRequest(web::WebView* caller, const web::JSArray& args);
  void JS_OnJSClearNetworkData(web::WebView* caller, const web::JSArray& args);
  void JS_LoadMultiplayerLevel(web::WebView* caller, const web::JSArray& args);

 private:
  void RegisterMessageHandlers();
  void CreateJSObject(web::WebView* view);
  bool OnOpenWebViewRequest(Message* message);
  bool OnUpdateURLRequest(Message* message);
  bool OnInputDeviceDown(Message* message);
  bool OnCallJSFunctionRequest(Message* message);
  bool OnPauseResumeMenuMusic(Message* message);
  // Looks the game window's viewport up, logging the assertion of what is missing.
  bool FindPlayViewport(int serviceLine);
  web::JSValue EvaluateWindow();

  // The settings in force, in the order the pages get them.
  struct Settings {
    bool fullscreen = false, shadow = false, ssao = false, sound = false, music = false;
    bool hasPad = false, invertedY = false;
    int32_t sensitivity = 0;
    bool operator==(const Settings&) const = default;
  };
  Settings CurrentSettings() const;
  static web::JSArray ToJSArray(const Settings& settings);
  // Hands the page the settings whenever they change in the game (F6, the settings
  // page's Apply), so that what it shows is what is in force.
  void PushSettingsWhenChanged();

  std::vector<UIScene*> m_uiScenes;
  web::WebCore* m_pWebCore = nullptr;
  web::WebView* m_pWebView = nullptr;
  RefPtr<SourceTexture> m_viewTexture;
  int32_t m_viewX = 0;
  int32_t m_viewY = 0;
  MethodDispatcher m_dispatcher;
  std::unique_ptr<UISurfaceFactory> m_surfaceFactory;
  UIGameLink* m_pGameLink = nullptr;
  bool m_settingsPushed = false;
  Settings m_pushedSettings;
};

}  // namespace Tamrin
