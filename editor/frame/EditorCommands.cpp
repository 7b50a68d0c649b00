// The main frame's commands: one row of the event table per menu item or tool.

#include "editor/frame/EditorFrame.h"

#include "editor/frame/LevelFiles.h"
#include "editor/views/RenderingWindow.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Guid.h"
#include "engine/core/Log.h"
#include "engine/core/MemObj.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/RenderService.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/Level.h"
#include "engine/world/LevelService.h"

namespace Tamrin {

wxBEGIN_EVENT_TABLE(EditorFrame, BaseFrame)
  EVT_MENU(EditorFrame::kQuit, EditorFrame::OnQuit)
  EVT_MENU(EditorFrame::kNewLevel, EditorFrame::OnNewLevel)
  EVT_MENU(EditorFrame::kLoadLevel, EditorFrame::OnLoadLevel)
  EVT_MENU(EditorFrame::kSaveLevel, EditorFrame::OnSaveLevel)
  EVT_MENU(EditorFrame::kSaveLevelAs, EditorFrame::OnSaveLevelAs)
  EVT_MENU(EditorFrame::kSaveHeap, EditorFrame::OnSaveHeap)
  EVT_MENU(EditorFrame::kExpandView, EditorFrame::OnExpandView)
  EVT_MENU(EditorFrame::kFocusSelection, EditorFrame::OnFocusSelection)
  EVT_MENU_RANGE(EditorFrame::kSelectMode, EditorFrame::kOrbitMode, EditorFrame::OnToolMode)
  EVT_MENU(EditorFrame::kReloadShaders, EditorFrame::OnReloadShaders)
wxEND_EVENT_TABLE()

namespace {

constexpr const char* kSourceFile = "EditorFrame";

Level* CurrentLevel() {
  auto* levels = GetService<LevelService>();
  return levels ? levels->GetCurrentLevel() : nullptr;
}

// The chosen path as the level service and the level file store it.
std::string RelativePath(const wxString& chosen) {
  return FileUtil::GetRelativePathFromExecutable(chosen.utf8_string());
}

}  // namespace

void EditorFrame::OnQuit(wxCommandEvent&) { PostMsg(SimpleMsg::Create(MessageType::ExitRequest)); }

void EditorFrame::OnNewLevel(wxCommandEvent&) {
  auto* levels = GetService<LevelService>();
  if (!levels) return;
  if (Level* current = levels->GetCurrentLevel()) levels->DestroyLevel(current->GetGuid());
  const Guid guid = NewGuid();
  levels->CreateEmptyLevel(guid, "Unnamed");
  levels->SetCurrentLevel(guid);
}

void EditorFrame::OnLoadLevel(wxCommandEvent&) {
  FileChoice choice;
  choice.message = "Select file to load";
  choice.wildcard = wxString::Format("Level File (*.lvl)|*.lvl|All files (%s)|%s", "*.*", "*.*");
  wxString chosen;
  if (!ChooseFile(this, choice, chosen)) return;
  LoadLevelFile(RelativePath(chosen));
}

void EditorFrame::LoadLevelFile(const std::string& path) {
  auto* levels = GetService<LevelService>();
  if (!levels) return;
  // The current level and its packages go only once the file is known to load.
  std::string reason;
  if (!CheckLevelFile(path, reason)) {
    Log::Error("[EditorFrame::LoadLevel] %s", reason.c_str());
    ShowEditorMessage(this, reason + "\nThe current level is kept.", "Load Level");
    return;
  }
  if (Level* current = levels->GetCurrentLevel()) levels->DestroyLevel(current->GetGuid());
  const Guid guid = NewGuid();
  if (Level* level = levels->CreateLevel(guid, path, true)) levels->SetCurrentLevel(level->GetGuid());
}

void EditorFrame::OnSaveLevel(wxCommandEvent&) {
  if (Level* level = CurrentLevel()) SaveLevel(*level);
}

void EditorFrame::OnSaveLevelAs(wxCommandEvent&) {
  if (Level* level = CurrentLevel()) SaveLevelAs(*level);
}

void EditorFrame::SaveLevel(Level& level) {
  if (level.GetPath().empty()) {
    SaveLevelAs(level);
    return;
  }
  SavePackagesThenLevel(level, level.GetPath());
}

void EditorFrame::SaveLevelAs(Level& level) {
  FileChoice choice;
  choice.save = true;
  choice.message = "Save Level As";
  choice.defaultFile = wxString::FromUTF8(level.GetName());
  choice.wildcard = "Level Files (*.lvl)|*.lvl";
  wxString chosen;
  if (!ChooseFile(this, choice, chosen)) return;
  SavePackagesThenLevel(level, RelativePath(chosen));
}

bool EditorFrame::SavePackagesThenLevel(Level& level, const std::string& path) {
  if (!SaveAllPackages(this)) {
    ShowEditorMessage(this,
                      "Not every asset package was saved, so the level was not written either.\n"
                      "Nothing was lost: the level and its packages stay open as they are.",
                      "Save Level");
    return false;
  }
  if (!level.Save(path)) {
    Log::Error("[EditorFrame::SaveLevel] Level Save Failed");
    ShowEditorMessage(this, "The level could not be written to [" + path + "]. It stays open as it is.",
                      "Save Level");
    return false;
  }
  return true;
}

void EditorFrame::OnSaveHeap(wxCommandEvent&) { MemTracker::SaveToFile(); }

void EditorFrame::OnExpandView(wxCommandEvent&) {
  if (!m_pRenderingWindow) return;
  m_pRenderingWindow->maximized = !m_pRenderingWindow->maximized;
  if (m_pRenderingWindow->maximized) m_pRenderingWindow->Maximize();
  else m_pRenderingWindow->Restore();
}

void EditorFrame::OnFocusSelection(wxCommandEvent&) {
  if (m_pRenderingWindow && m_pRenderingWindow->GetActiveCanvas())
    m_pRenderingWindow->GetActiveCanvas()->FocusSelection();
}

void EditorFrame::OnToolMode(wxCommandEvent& event) {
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
  if (Level* level = CurrentLevel()) PostMsg(SceneUpdateNotify::Create(level->GetGuid()));
  else ReportAssert("pLevel", kSourceFile, __LINE__);
}

}  // namespace Tamrin
