#include "apps/skarn/AppBase.h"

#include <atomic>
#include <csignal>

#include <wx/timer.h>

#include "editor/frame/EditorFrame.h"
#include "editor/frame/EditorScript.h"
#include "editor/frame/EditorService.h"
#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetService.h"
#include "engine/core/DebugService.h"
#include "engine/core/Log.h"
#include "engine/core/MemObj.h"
#include "engine/core/MiniDump.h"
#include "engine/core/PostalService.h"
#include "engine/render/RenderService.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/render/Viewport.h"
#include "engine/render/dx11/DX11Renderer.h"
#include "engine/render/dx9/DX9Renderer.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/PhysicsShape.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/LevelService.h"
#include "engine/world/physics/PhysicsScene.h"
#include "engine/world/properties/EntityModelNetworkProperty.h"
#include "game/GameControllerService.h"
#include "game/PlayFrame.h"
#include "game/PlayGameLink.h"
#include "game/ScriptProperty.h"
#include "game/ScriptService.h"
#include "game/SoundService.h"
#include "game/UISceneService.h"
#include "game/network/NetworkService.h"
#include "platform/os/Debug.h"

namespace Tamrin {

bool StartupFlags::editor = false;
bool StartupFlags::graphDebug = false;
bool StartupFlags::writeMiniDumps = false;

namespace {

std::atomic<bool> g_stopRequested{false};

// SIGINT and SIGTERM ask for the same ordered exit as the exit command; the post
// office is told from the main thread.
void OnStopSignal(int) { g_stopRequested.store(true); }

class PassTimer : public wxTimer {
 public:
  void Notify() override { wxWakeUpIdle(); }
};

}  // namespace

AppBase::AppBase() : m_pGameLink(std::make_unique<PlayGameLink>()) {}
AppBase::~AppBase() = default;

bool AppBase::OnInit() {
  if (!wxApp::OnInit()) return false;

  m_pServiceManager = std::make_unique<ServiceManager>();
  ServiceManager& manager = *m_pServiceManager;

  Log::Info("[ServiceManager::Init]");
  manager.GetConfig().LoadINI("Config.ini");
  Log::Info("[ServiceManager::Init] succeeded");

  const INILoader& config = manager.GetConfig();
  StartupFlags::editor = config.GetBool("Editor");
  Log::Init(config.GetBool("FileLog"), config.GetBool("DebugConsole"));
  m_consoleOpened = Log::IsConsoleLogging();
  StartupFlags::graphDebug = config.GetBool("GraphDebug");
  StartupFlags::writeMiniDumps = config.GetBool("WriteMiniDumps");

  // Process-wide: the canvases paint outside the idle step too.
  InstallCrashFilter(StartupFlags::writeMiniDumps);
  struct sigaction sa{};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  RegisterFactories();
  AddServices(manager, StartupFlags::editor);

  m_pMainWindow = CreateMainWindow(StartupFlags::editor);
  // No window (it said why on standard error): the program ends with a failure.
  if (!m_pMainWindow) return false;
  m_pMainWindow->Show(true);
  return true;
}

void AppBase::RegisterFactories() {
  // Object kinds read from files are made through these, so they come before any
  // service could load a file.
  RegisterSceneObjectFactory();
  RegisterAssetFactory();
  RegisterEntityModelPropertyFactory();
  RegisterScriptPropertyKind();
  RegisterEntityModelNetworkProperty();
  RegisterPhysicsShapeFactory();
  RegisterLevelComponentFactory();
}

void AppBase::AddServices(ServiceManager& manager, bool editor) {
  // Only the value "0" selects Direct3D 9; an absent key reads true.
  const bool dx11 = manager.GetConfig().GetBool("USE_DX11_RENDERER");
  // Start-up order, which is also the update and shutdown order.
  manager.AddService(std::make_unique<GraphicsSceneService>());
  manager.AddService(std::make_unique<PostalService>());
  manager.AddService(std::make_unique<RenderService>(dx11 ? CreateDX11Renderer : CreateDX9Renderer));
  manager.AddService(std::make_unique<ScriptService>());
  manager.AddService(std::make_unique<EntityService>());
  manager.AddService(std::make_unique<AssetService>());
  // Material textures named by an asset location come from the asset manager.
  if (auto* render = GetService<RenderService>()) render->SetTextureAssetResolver(GetService<AssetService>());
  manager.AddService(std::make_unique<LevelService>());
  manager.AddService(std::make_unique<DebugService>());
  manager.AddService(std::make_unique<PhysicsSceneService>());
  manager.AddService(std::make_unique<RenderingCanvasService>());
  manager.AddService(std::make_unique<UISceneService>());
  // The page's settings and level calls reach the game through the program's link.
  if (UISceneService* ui = GetService<UISceneService>()) ui->SetGameLink(m_pGameLink.get());
  manager.AddService(std::make_unique<SoundService>());
  auto controllers = std::make_unique<GameControllerService>();
  GameControllerService::InitDirectInput();  // no pad attached is fine
  manager.AddService(std::move(controllers));
  manager.AddService(std::make_unique<NetworkService>());
  // Last, so that the level service is there when it makes the editor's first level.
  if (editor) manager.AddService(std::make_unique<EditorService>());
}

wxFrame* AppBase::CreateMainWindow(bool editor) {
  if (editor) {
    EditorFrame* frame = EditorFrame::Create();
    StartEditorScriptFromEnvironment(frame);
    return frame;
  }
  return PlayFrame::CreateStandalone(m_pServiceManager->GetConfig().GetString("InitialLevel"));
}

bool AppBase::ProcessIdle() {
  Platform::SetThreadStackGuarantee(0x4000);

  if (g_stopRequested.exchange(false)) PostMsg(SimpleMsg::Create(MessageType::ExitRequest));

  // A service that waits inside its update (the UI service while a page opens) runs
  // the event loop, which comes back here: the pass in progress is never re-entered.
  if (m_updating) return wxApp::ProcessIdle();

  bool closeRequested = false;
  m_updating = true;
  const bool quit = m_pServiceManager && m_pServiceManager->Update();
  m_updating = false;
  if (quit) {
    closeRequested = true;
    // Asked again after every later pass until wxWidgets has destroyed the window
    // (the weak reference then reads null).
    if (m_pMainWindow) m_pMainWindow->Close(true);
  }
  const bool more = wxApp::ProcessIdle();
  if (closeRequested) return more;
  // Asking for idle events until the next pass is due would keep a core busy: the
  // loop sleeps until the timer (or any event) brings it back.
  // The last fraction of a millisecond is waited for here: a timer woken late would
  // delay the pass, and the gate keeps no time it was late by.
  const double wait = m_pServiceManager ? m_pServiceManager->SecondsToNextPass() : 0.0;
  const int wholeMs = int(wait * 1000.0);
  if (wholeMs < 1) return true;
  if (!m_pPassTimer) m_pPassTimer = std::make_unique<PassTimer>();
  m_pPassTimer->StartOnce(wholeMs);
  return more;
}

void AppBase::CleanUp() {
  m_pPassTimer.reset();
  if (m_pServiceManager) {
    m_pServiceManager->Shutdown();
    m_pServiceManager.reset();
  }
  if (m_consoleOpened) Platform::FreeConsole();
  if (MemTracker::IsEnabled()) {
    MemTracker::PringLog();
    MemTracker::SetEnabled(false);
  }
  MemPool::ReleaseAll();
  wxApp::CleanUp();
}

}  // namespace Tamrin
