#pragma once

#include <string>

#include "engine/core/Vec.h"
#include "engine/render/RenderingFrame.h"
#include "game/LUAManager.h"
#include "game/ScriptFunction.h"

class wxActivateEvent;
class wxKeyEvent;
class wxMouseEvent;

namespace Tamrin {

class Level;
class Message;
class PlayViewport;

// The window a level is played in: the level, its own Lua state with the six level
// hooks, and the play viewport. Other code finds it by its window name
// "PlayRenderingCanvas". Without a level (it could not be created) the window stays
// empty and every level step is skipped.
class PlayFrame : public RenderingFrame {
 public:
  static constexpr const char* kWindowName = "PlayRenderingCanvas";

  // The game's main window over a new level made from the file.
  // A level that cannot be loaded leaves the window on the failure page, which names
  // the file and the reason and leads to the main menu; null (the reason on standard
  // error) when neither that page nor the main menu's can be opened.
  static PlayFrame* CreateStandalone(const std::string& levelPath);
  // The editor's play window over a clone of the level; null when cloning fails.
  static PlayFrame* Create(Level* level, wxWindow* parent);

  PlayFrame(wxWindow* parent, const std::string& title, Level* level, const Vec2I& size);
  ~PlayFrame() override;

  virtual void Setup();
  void SetFullScreen(bool fullScreen);
  // Puts the window in or out of full screen as the viewport's flag says.
  void ApplyWindowMode();

  Level* GetLevel() const { return m_pLevel; }
  PlayViewport* GetPlayViewport() const { return m_pPlayViewport; }
  LUAManager& GetScript() { return m_script; }

 protected:
  void StartLevel();
  void Shutdown();
  // Opens the failure page for the file and the first error line its load logged.
  void ShowLevelFailure(const std::string& path, const std::string& reason);

  bool OnLoadLevelRequest(Message* message);
  bool OnSetPlayViewportCameraEntity(Message* message);
  bool OnLevelNotify(Message* message);

  void OnPaint(wxPaintEvent& event);
  void OnCanvasPaint(wxPaintEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnRightUp(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnActivate(wxActivateEvent& event);
  void OnSize(wxSizeEvent& event);

 private:
  void PostMouse(int32_t type, int32_t code, const wxMouseEvent& event);
  // The hook's level arguments: total time, frame time, the level.
  void CallTimedHook(ScriptFunction& hook);

  Level* m_pLevel = nullptr;
  LUAManager m_script;
  PlayViewport* m_pPlayViewport = nullptr;
  ScriptFunction m_onLevelInit{"OnLevelInit"};
  ScriptFunction m_onLevelUpdate{"OnLevelUpdate"};
  ScriptFunction m_onLevelNotify{"OnLevelNotify"};
  ScriptFunction m_onInputDeviceDown{"OnInputDeviceDown"};
  ScriptFunction m_onInputDeviceUp{"OnInputDeviceUp"};
  ScriptFunction m_pauseUIInGame{"PauseUI_InGame"};
  bool m_minimisePending = false;
  bool m_windowFullScreen = false;  // the window mode last asked of the window system
  wxSize m_windowedSize;          // the client size before full screen
  bool m_screenSizeSeen = false;  // the frame has been told its full-screen size
  bool m_leavePending = false;    // full screen left before that size came
  bool m_shutDown = false;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
