// The main frame's commands: one row of the event table per menu item or tool.

#include "editor/frame/EditorFrame.h"

#include "editor/assets/AssetManagerWindow.h"
#include <wx/filedlg.h>

#include "editor/assets/FileChoice.h"
#include "editor/dialogs/LevelSettingsDialogs.h"
#include "editor/frame/LevelFiles.h"
#include "editor/views/RenderingWindow.h"
#include "editor/views/StatisticsViewer.h"
#include "engine/core/Guid.h"
#include "engine/core/Log.h"
#include "engine/core/MemObj.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/RenderService.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/Level.h"
#include "engine/world/LevelService.h"
#include "engine/world/SettingsComponents.h"
#include "engine/world/navigation/HidingSpotManager.h"
#include "engine/world/navigation/NavigationMesh.h"
#include "game/PlayFrame.h"

namespace Tamrin {

// Create and Update of the navigation mesh share one handler, since both rebuild it from the
// level's geometry. The tool modes are bound as an inclusive id range, so their ids must stay
// consecutive from kSelectMode to kOrbitMode.
wxBEGIN_EVENT_TABLE(EditorFrame, BaseFrame)
  EVT_MENU(EditorFrame::kQuit, EditorFrame::OnQuit)
  EVT_MENU(EditorFrame::kNewLevel, EditorFrame::OnNewLevel)
  EVT_MENU(EditorFrame::kLoadLevel, EditorFrame::OnLoadLevel)
  EVT_MENU(EditorFrame::kSaveLevel, EditorFrame::OnSaveLevel)
  EVT_MENU(EditorFrame::kSaveLevelAs, EditorFrame::OnSaveLevelAs)
  EVT_MENU(EditorFrame::kLevelSetting, EditorFrame::OnLevelSetting)
  EVT_MENU(EditorFrame::kSkyBoxConfig, EditorFrame::OnSkyBoxConfig)
  EVT_MENU(EditorFrame::kConfigOcean, EditorFrame::OnConfigOcean)
  EVT_MENU(EditorFrame::kStatistics, EditorFrame::OnStatistics)
  EVT_MENU(EditorFrame::kSaveHeap, EditorFrame::OnSaveHeap)
  EVT_MENU(EditorFrame::kCreateNavMesh, EditorFrame::OnUpdateNavMesh)
  EVT_MENU(EditorFrame::kDeleteNavMesh, EditorFrame::OnDeleteNavMesh)
  EVT_MENU(EditorFrame::kUpdateNavMesh, EditorFrame::OnUpdateNavMesh)
  EVT_MENU(EditorFrame::kUpdateHidingSpots, EditorFrame::OnUpdateHidingSpots)
  EVT_MENU(EditorFrame::kConfigLighting, EditorFrame::OnConfigLighting)
  EVT_MENU(EditorFrame::kExpandView, EditorFrame::OnExpandView)
  EVT_MENU(EditorFrame::kFocusSelection, EditorFrame::OnFocusSelection)
  EVT_MENU(EditorFrame::kPlay, EditorFrame::OnPlay)
  EVT_MENU_RANGE(EditorFrame::kSelectMode, EditorFrame::kOrbitMode, EditorFrame::OnToolMode)
  EVT_MENU(EditorFrame::kReloadShaders, EditorFrame::OnReloadShaders)
wxEND_EVENT_TABLE()

namespace {

// The source label given to ReportAssert by the checks below.
constexpr const char* kSourceFile = "EditorFrame";

// A missing level service and a missing current level both give null, without a log line. The save
// commands use this form and simply do nothing then; commands that need a level go through
// RequireLevel.
Level* CurrentLevel() {
  auto* levels = GetService<LevelService>();
  return levels ? levels->GetCurrentLevel() : nullptr;
}

// The current level, or null with the assertion line.
Level* RequireLevel() {
  Level* level = CurrentLevel();
  if (!level) ReportAssert("pLevel", kSourceFile, __LINE__);
  return level;
}

// The level's component of a kind, or null with the assertion line naming it.
template <class Component>
Component* RequireComponent(Level& level, LevelComponent::Type::Enum kind, const char* expression) {
  // The cast turns both an absent component and one of another class into null. __LINE__ is this
  // helper's own line whoever calls, so the expression text is what tells the callers apart in the
  // log.
  auto* component = dynamic_cast<Component*>(level.GetComponent(kind));
  if (!component) ReportAssert(expression, kSourceFile, __LINE__);
  return component;
}

// One file from a dialog; false when it was cancelled.
bool ChooseFile(wxWindow* parent, const wxString& message, const wxString& defaultFile, const wxString& wildcard,
                long style, wxString& path) {
  FileRequest request;
  request.message = message;
  request.defaultFile = defaultFile;
  request.wildcard = wildcard;
  request.style = style;
  std::vector<wxString> paths;
  // An accepted dialog with an empty list counts as cancelled, which keeps front() valid. On
  // false, path is left untouched.
  if (!ChooseFiles(parent, request, paths) || paths.empty()) return false;
  path = paths.front();
  return true;
}

}  // namespace

// Only posts the request; the frame is not closed from within its own menu handler.
void EditorFrame::OnQuit(wxCommandEvent&) { PostMsg(SimpleMsg::Create(MessageType::ExitRequest)); }

// The current level is destroyed before its replacement is made. The new guid ties the last two
// calls together: the level is created under it and then made current by it.
void EditorFrame::OnNewLevel(wxCommandEvent&) {
  auto* levels = GetService<LevelService>();
  if (!levels) return;
  if (Level* current = levels->GetCurrentLevel()) levels->DestroyLevel(current->GetGuid());
  const Guid guid = NewGuid();
  levels->CreateEmptyLevel(guid, "Unnamed");
  levels->SetCurrentLevel(guid);
}

void EditorFrame::OnLoadLevel(wxCommandEvent&) {
  wxString chosen;
  if (!ChooseFile(this, "Select file to load", wxEmptyString,
                  wxString::Format("Level File (*.lvl)|*.lvl|All files (%s)|%s", "*.*", "*.*"), wxFD_OPEN, chosen))
    return;
  LoadLevelFile(StoredPath(chosen));
}

void EditorFrame::LoadLevelFile(const std::string& path) {
  auto* levels = GetService<LevelService>();
  if (!levels) return;
  // The current level and its packages go only once the file is known to load.
  std::string reason;
  // Order matters: a file that fails this check returns before DestroyLevel, so the user keeps the
  // open level and is shown the reason.
  if (!CheckLevelFile(path, reason)) {
    Log::Error("[EditorFrame::LoadLevel] %s", reason.c_str());
    ShowEditorMessage(this, reason + "\nThe current level is kept.", "Load Level");
    return;
  }
  if (Level* current = levels->GetCurrentLevel()) levels->DestroyLevel(current->GetGuid());
  const Guid guid = NewGuid();
  // Makes the level current by the guid it reports itself, and only if CreateLevel returned one.
  if (Level* level = levels->CreateLevel(guid, path, true)) levels->SetCurrentLevel(level->GetGuid());
}

void EditorFrame::OnSaveLevel(wxCommandEvent&) {
  if (Level* level = CurrentLevel()) SaveLevel(*level);
}

void EditorFrame::OnSaveLevelAs(wxCommandEvent&) {
  if (Level* level = CurrentLevel()) SaveLevelAs(*level);
}

// A level without a path has no file to write to yet, so it takes the Save As route, which asks
// for one. Otherwise the known path is reused without a dialog.
void EditorFrame::SaveLevel(Level& level) {
  if (level.GetPath().empty()) {
    SaveLevelAs(level);
    return;
  }
  SavePackagesThenLevel(level, level.GetPath());
}

void EditorFrame::SaveLevelAs(Level& level) {
  wxString chosen;
  if (!ChooseFile(this, "Save Level As", wxString::FromUTF8(level.GetName()), "Level Files (*.lvl)|*.lvl",
                  wxFD_SAVE | wxFD_OVERWRITE_PROMPT, chosen))
    return;
  // The result can be ignored, because SavePackagesThenLevel shows its own message on failure.
  SavePackagesThenLevel(level, StoredPath(chosen));
}

// Writes the packages first and the level only if all of them succeeded, so a failed or incomplete
// package save leaves the level file untouched. Returns true only when both steps worked.
bool EditorFrame::SavePackagesThenLevel(Level& level, const std::string& path) {
  // Dialogs raised while saving belong to the asset manager's package list when that window
  // exists, otherwise to this frame. The casts give both branches of the conditional the same
  // pointer type.
  wxWindow* dialogParent = m_pAssetManagerWindow ? static_cast<wxWindow*>(m_pAssetManagerWindow->GetPackageListView())
                                                 : static_cast<wxWindow*>(this);
  if (!AssetManagerWindow::SaveAllPackages(dialogParent)) {
    ShowEditorMessage(this,
                      "Not every asset package was saved, so the level was not written either.\n"
                      "Nothing was lost: the level and its packages stay open as they are.",
                      "Save Level");
    return false;
  }
  // By now the packages are on disk, and they stay saved even if writing the level fails.
  if (!level.Save(path)) {
    Log::Error("[EditorFrame::SaveLevel] Level Save Failed");
    ShowEditorMessage(this, "The level could not be written to [" + path + "]. It stays open as it is.",
                      "Save Level");
    return false;
  }
  return true;
}

void EditorFrame::OnLevelSetting(wxCommandEvent&) {
  Level* level = RequireLevel();
  if (!level) return;
  auto* setting = RequireComponent<LevelSetting>(*level, LevelComponent::Type::LevelSetting, "pLevelSetting");
  if (!setting) return;
  LevelSettingDlg dialog(*setting, this);
  // The dialog edited its own copy, so the component changes only here, and only for Apply's
  // result of 1.
  if (dialog.ShowModal() == 1) setting->scriptName = dialog.scriptName;
}

// The dialog's result is not needed: on Apply, SkyBoxEditor writes to the level and posts the
// scene update itself.
void EditorFrame::OnSkyBoxConfig(wxCommandEvent&) {
  if (Level* level = RequireLevel()) {
    SkyBoxEditor dialog(this, level);
    dialog.ShowModal();
  }
}

// As with the sky box, OceanConfigEditor does its own writing and notifying, so nothing follows
// ShowModal.
void EditorFrame::OnConfigOcean(wxCommandEvent&) {
  if (Level* level = RequireLevel()) {
    OceanConfigEditor dialog(this, level);
    dialog.ShowModal();
  }
}

// Unlike the sky box and ocean dialogs, this one receives only the component. Writing the values
// back and posting the scene update therefore happen here, after Apply; any other result leaves
// the light unchanged.
void EditorFrame::OnConfigLighting(wxCommandEvent&) {
  Level* level = RequireLevel();
  if (!level) return;
  auto* lighting = RequireComponent<LightingConfig>(*level, LevelComponent::Type::LightingConfig, "pLightingConfig");
  if (!lighting) return;
  LightingConfigDlg dialog(this, *lighting);
  if (dialog.ShowModal() != 1) return;
  lighting->color = dialog.color;
  lighting->dimmer = dialog.dimmer;
  PostMsg(SceneUpdateNotify::Create(level->GetGuid()));
}

// Serves both the Create and the Update command. Geometry is collected before Build so that the
// mesh is built from the level as it is now.
void EditorFrame::OnUpdateNavMesh(wxCommandEvent&) {
  Level* level = RequireLevel();
  if (!level) return;
  if (auto* mesh = RequireComponent<NavigationMesh>(*level, LevelComponent::Type::NavigationMesh, "pNavMesh")) {
    mesh->CollectGeometry();
    mesh->Build();
  }
}

// Removes the cells but not the component, so a later Create or Update still finds a
// NavigationMesh to fill.
void EditorFrame::OnDeleteNavMesh(wxCommandEvent&) {
  Level* level = RequireLevel();
  if (!level) return;
  if (auto* mesh = RequireComponent<NavigationMesh>(*level, LevelComponent::Type::NavigationMesh, "pNavMesh"))
    mesh->DeleteCells();
}

void EditorFrame::OnUpdateHidingSpots(wxCommandEvent&) {
  Level* level = RequireLevel();
  if (!level) return;
  auto* spots = RequireComponent<HidingSpotManager>(*level, LevelComponent::Type::HidingSpotManager, "pHSM");
  if (!spots) return;
  spots->Update();
  // Posted after Update, so whoever handles the message sees the new hiding spots.
  PostMsg(SceneUpdateNotify::Create(level->GetGuid()));
}

void EditorFrame::OnSaveHeap(wxCommandEvent&) { MemTracker::SaveToFile(); }

void EditorFrame::OnExpandView(wxCommandEvent&) {
  if (!m_pRenderingWindow) return;
  // Flips the flag first and then acts on its new value: from false it becomes true and the window
  // is maximized, and the next call restores it. The flag lives in the rendering window, not in
  // this frame.
  m_pRenderingWindow->maximized = !m_pRenderingWindow->maximized;
  if (m_pRenderingWindow->maximized) m_pRenderingWindow->Maximize();
  else m_pRenderingWindow->Restore();
}

// Does nothing without a rendering window or while no canvas is active.
void EditorFrame::OnFocusSelection(wxCommandEvent&) {
  if (m_pRenderingWindow && m_pRenderingWindow->GetActiveCanvas())
    m_pRenderingWindow->GetActiveCanvas()->FocusSelection();
}

void EditorFrame::OnPlay(wxCommandEvent&) {
  Level* level = RequireLevel();
  if (!level) return;
  // The window plays a clone: the edited level stays as it is.
  if (PlayFrame* play = PlayFrame::Create(level, this)) play->Show(true);
  else Log::Error("[EditorFrame::OnPlay] PlayFrame::Create Failed");
}

void EditorFrame::OnToolMode(wxCommandEvent& event) {
  // Modes count from 1 in the order of the ids: kSelectMode gives 1, the id after it 2. Reordering
  // the ids would change the mode numbers. The mode is stored even when there is no rendering
  // window to receive it.
  m_toolMode = event.GetId() - kSelectMode + 1;
  if (m_pRenderingWindow) m_pRenderingWindow->SetToolMode(m_toolMode);
}

void EditorFrame::OnReloadShaders(wxCommandEvent&) {
  auto* render = GetService<RenderService>();
  if (!render) {
    ReportAssert("pRenderService", kSourceFile, __LINE__);
    return;
  }
  render->ReloadMaterial();
  // Materials are reloaded even without a level; only the scene update is skipped then, and
  // RequireLevel reports the missing level.
  if (Level* level = RequireLevel()) PostMsg(SceneUpdateNotify::Create(level->GetGuid()));
}

void EditorFrame::OnStatistics(wxCommandEvent&) { OpenStatisticsViewer(this); }

}  // namespace Tamrin
