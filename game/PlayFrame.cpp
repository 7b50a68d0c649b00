/*
 * Plays one level in a window: it shows the level through a PlayViewport and drives the level's
 * Lua script. Both factory functions construct the frame and then call Setup, which subscribes to
 * messages, builds the viewport and starts the script. From then on paints call the script's
 * update hook, mouse and key events are posted as messages, and a load request swaps the level and
 * starts a fresh script. Full screen is recorded in the viewport and carried out by the window,
 * sometimes only after a later size event. Shutdown undoes the setup and destroys the level.
 */
#include "game/PlayFrame.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <wx/dcclient.h>
#include <wx/glcanvas.h>

#include "engine/core/Guid.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/Entity.h"
#include "engine/world/Level.h"
#include "engine/world/LevelService.h"
#include "engine/world/SettingsComponents.h"
#include "game/InputKey.h"
#include "game/InputMsg.h"
#include "game/PlayViewport.h"
#include "game/RegisterLUAClass.h"
#include "game/SoundService.h"
#include "game/UIMessages.h"
#include "game/UISceneService.h"
#include "platform/os/Cursor.h"
#include "platform/os/Files.h"

namespace Tamrin {

namespace {

constexpr const char* kSourceFile = "PlayFrame";

// Text that doesn't start with a number becomes 0, and the constructor then leaves the window's
// size alone.
Vec2I ConfiguredSize() {
  return Vec2I(std::atoi(ConfigString("Resolution_Width").c_str()),
               std::atoi(ConfigString("Resolution_Height").c_str()));
}

// The page a level that cannot be loaded leaves the player on.
constexpr const char* kLevelFailurePage = "../Data/UI/LevelFailed.html";

// On failure `reason` gets the first error line the attempt logged.
Level* CreateLevelFromFile(const std::string& path, std::string* reason) {
  // Has to exist before the level is created, as it supplies the error lines for the reason.
  LogErrorCapture capture;
  LevelService* levels = GetService<LevelService>();
  Level* level = levels ? levels->CreateLevel(NewGuid(), path, false) : nullptr;
  if (!level && reason)
    *reason = !levels ? "[PlayFrame] no level service"
              : capture.Lines().empty() ? "[LevelService::CreateLevel] Level Creation From File[" + path + "] Failed."
                                        : capture.Lines().front();
  return level;
}

// Why a page the program names cannot be opened, or "" when it can.
std::string PageProblem(const std::string& url) {
  // Only the part before a query or fragment names a file: "menu.html?x=1" is checked as
  // "menu.html".
  const std::string path = url.substr(0, url.find_first_of("?#"));
  // With an error code passed in, a file system failure makes the checks return false instead of
  // throwing.
  std::error_code error;
  if (path.empty()) return "no page is named";
  if (!std::filesystem::is_regular_file(Platform::NativePath(path), error))
    return std::filesystem::exists(Platform::NativePath(path), error) ? "it is not a file" : "no such file";
  return "";
}

// Null in, null out: a missing level, a missing component and one of another type all give null.
GraphicsScene* SceneOf(Level* level) {
  return level ? dynamic_cast<GraphicsScene*>(level->GetComponent(LevelComponent::Type::GraphicsScene)) : nullptr;
}

void ToggleOption(Viewport& viewport, Viewport::Option option) {
  viewport.SetOption(option, !viewport.IsOptionOn(option));
}

}  // namespace

wxBEGIN_EVENT_TABLE(PlayFrame, RenderingFrame)
  EVT_PAINT(PlayFrame::OnPaint)
  EVT_MOTION(PlayFrame::OnMouseMove)
  EVT_LEFT_DOWN(PlayFrame::OnLeftDown)
  EVT_LEFT_UP(PlayFrame::OnLeftUp)
  EVT_RIGHT_DOWN(PlayFrame::OnRightDown)
  EVT_RIGHT_UP(PlayFrame::OnRightUp)
  EVT_KEY_DOWN(PlayFrame::OnKeyDown)
  EVT_KEY_UP(PlayFrame::OnKeyUp)
  EVT_ACTIVATE(PlayFrame::OnActivate)
  EVT_SIZE(PlayFrame::OnSize)
wxEND_EVENT_TABLE()

PlayFrame* PlayFrame::CreateStandalone(const std::string& levelPath) {
  // Loads the level before any window exists, so a start that can't even show the failure page
  // ends with null and no window to take down.
  std::string reason;
  Level* level = CreateLevelFromFile(levelPath, &reason);
  // No level named (a bare configuration) leaves the window empty, as asked.
  const bool failed = !level && !levelPath.empty();
  if (!level) ReportAssert("pLevel", kSourceFile, 62);
  if (failed) {
    // The failure page's only way on is the main menu: without either the player
    // would face a window that can do nothing.
    const std::string menu = ConfigString("MainMenu");
    // The menu is checked only if the failure page itself is fine, so page and problem always
    // describe the same file in the message below.
    std::string problem = PageProblem(kLevelFailurePage);
    std::string page = kLevelFailurePage;
    if (problem.empty()) {
      problem = PageProblem(menu);
      page = menu;
    }
    if (!problem.empty()) {
      Log::Error("[PlayFrame::CreateStandalone] page [%s] cannot be opened: %s", page.c_str(), problem.c_str());
      std::fprintf(stderr, "Skarn: the level [%s] cannot be loaded: %s\nSkarn: the page [%s] cannot be opened: %s\n",
                   levelPath.c_str(), reason.c_str(), page.c_str(), problem.c_str());
      return nullptr;
    }
  }
  auto* frame = new PlayFrame(nullptr, ConfigString("Title"), level, ConfiguredSize());
  frame->Setup();
  // Comes after Setup, which registers the message handlers and sets up the canvas whose size goes
  // into the request.
  if (failed) frame->ShowLevelFailure(levelPath, reason);
  if (ConfigBool("Fullscreen")) Platform::ShowCursor(false);
  return frame;
}

void PlayFrame::ShowLevelFailure(const std::string& path, const std::string& reason) {
  Log::Info("[PlayFrame] level [%s] cannot be loaded: showing %s", path.c_str(), kLevelFailurePage);
  // The path and the reason are encoded because a character such as & would otherwise end the
  // value early: "a&b" has to travel as "a%26b".
  const std::string url = std::string(kLevelFailurePage) + "?file=" + EncodeURLComponent(path) +
                          "&reason=" + EncodeURLComponent(reason);
  const wxSize client = m_pCanvas->GetClientSize();
  // A new view: the page that asked for the level may be gone with its level, and
  // keys must go to what is on screen from now on.
  PostMsg(OpenWebViewRequest::Create(client.x, client.y, 0, 0, url));
}

PlayFrame* PlayFrame::Create(Level* level, wxWindow* parent) {
  LevelService* levels = GetService<LevelService>();
  // Play runs on a copy, so whatever the script does leaves the given level as it was. The copy
  // belongs to this frame and is destroyed in Shutdown.
  Level* clone = levels && level ? levels->CreateClonnedLevel(*level) : nullptr;
  if (!clone) {
    Log::Error("[PlayFrame::Create] Level Clonning Failed");
    return nullptr;
  }
  auto* frame = new PlayFrame(parent, "Play", clone, ConfiguredSize());
  frame->Setup();
  return frame;
}

PlayFrame::PlayFrame(wxWindow* parent, const std::string& title, Level* level, const Vec2I& size)
    : RenderingFrame(parent, wxString::FromUTF8(title), size), m_pLevel(level) {
  // The frame's size is its outer size; the keys name the picture's size.
  if (size.x > 0 && size.y > 0) SetClientSize(size.x, size.y);
  // The client area is the GL canvas: its input and paints are the window's.
  m_pCanvas->Bind(wxEVT_PAINT, &PlayFrame::OnCanvasPaint, this);
  // Mouse and key events don't travel from a child window to its parent, so the frame's event
  // table alone would miss those that land on the canvas.
  m_pCanvas->Bind(wxEVT_MOTION, &PlayFrame::OnMouseMove, this);
  m_pCanvas->Bind(wxEVT_LEFT_DOWN, &PlayFrame::OnLeftDown, this);
  m_pCanvas->Bind(wxEVT_LEFT_UP, &PlayFrame::OnLeftUp, this);
  m_pCanvas->Bind(wxEVT_RIGHT_DOWN, &PlayFrame::OnRightDown, this);
  m_pCanvas->Bind(wxEVT_RIGHT_UP, &PlayFrame::OnRightUp, this);
  m_pCanvas->Bind(wxEVT_KEY_DOWN, &PlayFrame::OnKeyDown, this);
  m_pCanvas->Bind(wxEVT_KEY_UP, &PlayFrame::OnKeyUp, this);
}

PlayFrame::~PlayFrame() { Shutdown(); }

// Runs once, right after construction. Shutdown takes back the subscriptions and the canvas entry
// made here, so something added in one place needs its counterpart in the other.
void PlayFrame::Setup() {
  RegisterMessageHandlers();
  if (PostalService* post = GetService<PostalService>()) {
    post->AddHandler<PlayFrame, &PlayFrame::OnLoadLevelRequest>(MessageType::LoadLevelRequest, this);
    post->AddHandler<PlayFrame, &PlayFrame::OnSetPlayViewportCameraEntity>(MessageType::SetPlayViewportCameraEntity,
                                                                           this);
    post->AddHandler<PlayFrame, &PlayFrame::OnLevelNotify>(MessageType::LevelNotify, this);
  }
  // OnKeyDown and OnKeyUp pass no keys to the script while the level is frozen.
  if (m_pLevel) m_pLevel->SetFrozen(false);
  // The canvas service looks canvases up by name, so the name is set before the frame is added.
  SetName(kWindowName);
  if (RenderingCanvasService* canvases = GetService<RenderingCanvasService>())
    canvases->AddCanvas(this);
  else
    ReportAssert("pRenderingCanvasService", kSourceFile, 111);

  const wxSize client = m_pCanvas->GetClientSize();
  m_pPlayViewport = PlayViewport::Create(reinterpret_cast<void*>(m_pCanvas), Vec2I(client.x, client.y),
                                         SceneOf(m_pLevel));
  SetViewport(m_pPlayViewport);
  // A second pointer to the level. OnLoadLevelRequest and Shutdown have to change it along with
  // m_pLevel, or the viewport would be left with a destroyed level.
  m_pPlayViewport->level = m_pLevel;
  m_pPlayViewport->SetOption(Viewport::Shadow, ConfigBool("Shadow"));
  m_pPlayViewport->SetOption(Viewport::SSAO, ConfigBool("SSAO"));
  m_pCanvas->SetFocus();
  // Needed for a viewport that starts out full screen, since nothing else would bring the window
  // in line with it.
  ApplyWindowMode();
  // Comes last because the script's init hook runs in here and may already use the viewport or
  // post messages.
  StartLevel();
}

// A new Lua state makes sure that no globals of the previous script live on. The hooks are set
// valid again because one that failed in the old script would otherwise stay off in the new one.
void PlayFrame::StartLevel() {
  m_script.DestroyState();
  m_script.CreateState();
  RegisterLUAClasses(m_script.GetLuaState());
  for (ScriptFunction* hook :
       {&m_onLevelNotify, &m_onLevelInit, &m_onLevelUpdate, &m_onInputDeviceDown, &m_onInputDeviceUp})
    hook->valid = true;
  // Without a level there is still an empty state, and none of the old script is left in it.
  if (!m_pLevel) return;
  auto* setting = dynamic_cast<LevelSetting*>(m_pLevel->GetComponent(LevelComponent::Type::LevelSetting));
  if (!setting) {
    ReportAssert("pLevelSetting", kSourceFile, 224);
    return;
  }
  m_script.RunFile(setting->scriptName);
  // A hook the script doesn't define is nil when called: the call fails once, gets logged and
  // turns the hook off, so a missing update hook doesn't fill the log on each paint.
  CallTimedHook(m_onLevelInit);
}

void PlayFrame::CallTimedHook(ScriptFunction& hook) {
  if (!m_pLevel) return;
  // The script receives the level as a bare pointer, which is valid only as long as the level
  // lives.
  m_script.CallFunction(hook, m_pLevel->GetTotalTime(), m_pLevel->GetFrameTime(), m_pLevel);
}

// The order matters: messages are cut off first so that none reaches a half-closed frame, and the
// script and the viewport lose their hold on the level before it is destroyed. The flag lets the
// destructor call this again after an earlier call.
void PlayFrame::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  if (PostalService* post = GetService<PostalService>()) {
    post->RemoveHandler(MessageType::LoadLevelRequest, this);
    post->RemoveHandler(MessageType::SetPlayViewportCameraEntity, this);
    post->RemoveHandler(MessageType::LevelNotify, this);
  }
  if (RenderingCanvasService* canvases = GetService<RenderingCanvasService>()) canvases->RemoveCanvas(this);
  m_script.DestroyState();
  if (m_pPlayViewport) m_pPlayViewport->level = nullptr;
  if (m_pLevel)
    if (LevelService* levels = GetService<LevelService>()) levels->DestroyLevel(m_pLevel->GetGuid());
  m_pLevel = nullptr;
}

void PlayFrame::SetFullScreen(bool fullScreen) {
  // Asking for the current mode does nothing, so the device isn't recreated without need.
  if (!m_pPlayViewport || m_pPlayViewport->fullScreen == fullScreen) return;
  m_pPlayViewport->fullScreen = fullScreen;
  PostMsg(SimpleMsg::Create(MessageType::RecreateDeviceRequest));
  ApplyWindowMode();
}

// The viewport's flag says what is wanted and m_windowFullScreen what was last asked of the
// window. Work is done only when they differ, so it can be called at any time.
void PlayFrame::ApplyWindowMode() {
  // The swap chain only records the mode; the window system's part is the frame's.
  if (!m_pPlayViewport || m_pPlayViewport->fullScreen == m_windowFullScreen) return;
  m_windowFullScreen = m_pPlayViewport->fullScreen;
  if (m_windowFullScreen) {
    // Going back to full screen cancels a leave that is still waiting for the screen's size.
    m_leavePending = false;
    if (IsFullScreen()) return;  // its leaving was still waiting
    // Has to be read before the switch, because OnSize recognises the screen's size by its
    // difference from this one.
    m_windowedSize = GetClientSize();
    m_screenSizeSeen = false;
    ShowFullScreen(true);
    return;
  }
  if (!IsFullScreen()) return;
  // Left before the frame has been told the screen's size (a quick key on a busy
  // machine), the toolkit would restore the size it believes the window still has and
  // the window would stay as large as the screen: leave once that size has come.
  if (!m_screenSizeSeen && m_windowedSize != wxGetDisplaySize()) {
    // With a 1280x720 window on a 1920x1080 screen, a second F6 before the size event lands here,
    // and OnSize finishes the job once 1920x1080 arrives. A window already as large as the screen
    // gets no such event, so the test above lets it leave at once.
    m_leavePending = true;
    return;
  }
  ShowFullScreen(false);
}

bool PlayFrame::OnLoadLevelRequest(Message* message) {
  const std::string& path = static_cast<SimpleMsg1<std::string>*>(message)->GetValue();
  LevelService* levels = GetService<LevelService>();
  // The old level goes before the new one is loaded, so after a failed load there is no level to
  // fall back on and m_pLevel is null.
  if (levels && m_pLevel) levels->DestroyLevel(m_pLevel->GetGuid());
  std::string reason;
  m_pLevel = CreateLevelFromFile(path, &reason);
  if (!m_pLevel) {
    ReportAssert("m_pLevel", kSourceFile, 244);
    ShowLevelFailure(path, reason);
  }
  if (m_pLevel) m_pLevel->SetFrozen(false);
  if (m_pPlayViewport) {
    m_pPlayViewport->level = m_pLevel;
    // The viewport must let go of the old level's scene too. After a failed load SceneOf gives
    // null here.
    m_pPlayViewport->GetSceneView().scene = SceneOf(m_pLevel);
  }
  // Also called when loading failed, because it throws away the old script, which may still hold a
  // pointer to the destroyed level.
  StartLevel();
  return false;
}

bool PlayFrame::OnSetPlayViewportCameraEntity(Message* message) {
  const std::string& name = static_cast<SimpleMsg1<std::string>*>(message)->GetValue();
  auto* entities =
      m_pLevel ? dynamic_cast<EntityManager*>(m_pLevel->GetComponent(LevelComponent::Type::EntityManager)) : nullptr;
  if (!entities) {
    ReportAssert("pEntityManager", kSourceFile, 185);
    return false;
  }
  // If no entity has this name, the current camera stays in place.
  Entity* entity = entities->FindEntityByName(name);
  if (!entity) {
    Log::Warning("[PlayRenderingCanvas::OnSetPlayViewportCameraEntity] Entity [%s] Not Found", name.c_str());
    return false;
  }
  if (!m_pPlayViewport) {
    ReportAssert("pViewport", kSourceFile, 195);
    return false;
  }
  m_pPlayViewport->SetCameraEntity(entity);
  return false;
}

bool PlayFrame::OnLevelNotify(Message* message) {
  const std::string& text = static_cast<SimpleMsg1<std::string>*>(message)->GetValue();
  if (m_pLevel) m_script.CallFunction(m_onLevelNotify, text, m_pLevel);
  return false;
}

void PlayFrame::OnPaint(wxPaintEvent& event) {
  // The script runs before the picture is drawn, so its changes show in this frame. It also runs
  // while the window is minimised.
  CallTimedHook(m_onLevelUpdate);
  if (IsIconized()) {
    // Creating the paint context tells Windows that the area has been painted. Without it the
    // paint request would stay open and keep coming back.
    wxPaintDC dc(this);
    return;
  }
  RenderingFrame::OnPaint(event);
}

// The canvas covers the client area, so the script's update follows its paints.
void PlayFrame::OnCanvasPaint(wxPaintEvent& event) {
  CallTimedHook(m_onLevelUpdate);
  if (IsIconized()) {
    // This paint request belongs to the canvas, so the context has to be made for the canvas and
    // not for the frame.
    wxPaintDC dc(m_pCanvas);
    return;
  }
  RenderingFrame::OnCanvasPaint(event);
}

void PlayFrame::PostMouse(int32_t type, int32_t code, const wxMouseEvent& event) {
  PostMsg(InputMsg::Create(type, InputDevice::Mouse, code, Vec2I(event.GetX(), event.GetY())));
}

// A move carries code 1 whether or not the left button is held, just like the moves
// GameControllerService posts.
void PlayFrame::OnMouseMove(wxMouseEvent& event) { PostMouse(MessageType::MouseMove, 1, event); }
void PlayFrame::OnLeftDown(wxMouseEvent& event) {
  // Keys go to the window with the focus, so a left click on the picture brings them back to the
  // game.
  m_pCanvas->SetFocus();
  PostMouse(MessageType::InputDeviceDown, 1, event);
}
void PlayFrame::OnLeftUp(wxMouseEvent& event) { PostMouse(MessageType::InputDeviceUp, 1, event); }
void PlayFrame::OnRightDown(wxMouseEvent& event) { PostMouse(MessageType::InputDeviceDown, 2, event); }
void PlayFrame::OnRightUp(wxMouseEvent& event) { PostMouse(MessageType::InputDeviceUp, 2, event); }

// A function key acts on the viewport and is then posted like other keys. F1 has no engine number,
// so it toggles the collision option and goes out with code 0.
void PlayFrame::OnKeyDown(wxKeyEvent& event) {
  const int key = InputKeyFromWxKey(event.GetKeyCode());
  if (m_pPlayViewport) {
    switch (event.GetKeyCode()) {
      case WXK_F1: ToggleOption(*m_pPlayViewport, Viewport::Collision); break;
      case WXK_F2: {
        SceneView& view = m_pPlayViewport->GetSceneView();
        view.ShowHelpers = !view.ShowHelpers;
        break;
      }
      case WXK_F3: ToggleOption(*m_pPlayViewport, Viewport::NavigationMesh); break;
      case WXK_F4: ToggleOption(*m_pPlayViewport, Viewport::Wireframe); break;
      case WXK_F5: ToggleOption(*m_pPlayViewport, Viewport::HidingSpots); break;
      case WXK_F6: SetFullScreen(!m_pPlayViewport->fullScreen); break;
      default: break;
    }
  }
  PostMsg(InputMsg::Create(MessageType::InputDeviceDown, InputDevice::Key, key, Vec2I(0, 0)));
  // The message above is posted even without a level, while the script gets a key only when its
  // level exists and isn't frozen. The first argument, 1, is the value of InputDevice::Key.
  if (m_pLevel && !m_pLevel->IsFrozen())
    m_script.CallFunction(m_onInputDeviceDown, 1, key, Vec2I(0, 0), m_pLevel);
}

void PlayFrame::OnKeyUp(wxKeyEvent& event) {
  const int key = InputKeyFromWxKey(event.GetKeyCode());
  PostMsg(InputMsg::Create(MessageType::InputDeviceUp, InputDevice::Key, key, Vec2I(0, 0)));
  if (m_pLevel && !m_pLevel->IsFrozen())
    m_script.CallFunction(m_onInputDeviceUp, 1, key, Vec2I(0, 0), m_pLevel);
}

void PlayFrame::OnActivate(wxActivateEvent& event) {
  const bool active = event.GetActive();
  immediateRecreate = active;
  const bool fullScreen = m_pPlayViewport && m_pPlayViewport->fullScreen;
  if (active && fullScreen) PostMsg(SimpleMsg::Create(MessageType::RecreateDeviceRequest));
  if (!active && fullScreen) {
    // The window isn't minimised here; OnSize does it at the next size event.
    m_minimisePending = true;
    // A level that is already frozen or paused is left out, so the script isn't asked to pause a
    // second time.
    if (m_pLevel && !m_pLevel->IsFrozen() && !m_pLevel->IsPaused())
      m_script.CallFunction(m_pauseUIInGame, m_pLevel);
  }
  if (SoundService* sound = GetService<SoundService>()) {
    if (active)
      sound->ResumeAll();
    else
      sound->PauseAll();
    // The message carries true for pausing, hence the negation.
    PostMsg(PauseResumeMenuMusic::Create(!active));
  }
  if (active && m_pCanvas) m_pCanvas->SetFocus();
  // Lets wxWidgets go on with its own handling of the activation.
  event.Skip();
}

void PlayFrame::OnSize(wxSizeEvent& event) {
  // In full screen, a size other than the windowed one means that the frame has now been told how
  // large the screen is.
  if (IsFullScreen() && GetClientSize() != m_windowedSize) {
    m_screenSizeSeen = true;
    if (m_leavePending) {
      m_leavePending = false;
      // After the toolkit has finished with this size, as a later key would.
      CallAfter([this] {
        // Checked again because F6 may have been pressed between the size event and this call, in
        // which case full screen is wanted after all.
        if (!m_windowFullScreen && IsFullScreen()) ShowFullScreen(false);
      });
    }
  }
  RenderingFrame::OnSize(event);
  // Carries out the minimising that OnActivate asked for, after the base class has dealt with the
  // new size.
  if (m_minimisePending) {
    Iconize(true);
    m_minimisePending = false;
  }
}

}  // namespace Tamrin
