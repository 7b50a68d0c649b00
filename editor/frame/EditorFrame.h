#pragma once

#include <string>

#include <wx/aui/aui.h>

#include "editor/frame/BaseFrame.h"
#include "editor/views/EditorPages.h"

class wxAuiNotebook;

namespace Tamrin {

class AssetManagerWindow;
class Level;
class RenderingWindow;

// The level editor's main window: menus, five tool bars, the notebook of panes on the
// right and the four-view window in the centre, all laid out by one docking manager.
class EditorFrame : public BaseFrame {
 public:
  // Menu items and tools; tool clicks arrive as menu commands of these ids.
  enum Command {
    kQuit = 0, kSystemSetting = 1, kNewLevel = 2, kLoadLevel = 3, kSaveLevel = 4, kSaveLevelAs = 5,
    kLevelSetting = 6, kSkyBoxConfig = 7, kConfigOcean = 8, kStatistics = 10, kSaveHeap = 11,
    kCreateNavMesh = 12, kDeleteNavMesh = 13, kUpdateNavMesh = 14, kUpdateHidingSpots = 15,
    kConfigLighting = 16, kUndo = 17, kRedo = 18, kExpandView = 19, kFocusSelection = 20, kPlay = 21,
    kSelectMode = 23, kMoveMode = 24, kRotateMode = 25, kUniformScaleMode = 26, kScaleMode = 27,
    kOrbitMode = 28, kReloadShaders = 29,
  };

  // Builds the frame, shown full screen and maximised; never null.
  static EditorFrame* Create();
  ~EditorFrame() override;

  wxAuiManager& GetAuiManager() { return m_auiManager; }
  RenderingWindow* GetRenderingWindow() const { return m_pRenderingWindow; }
  AssetManagerWindow* GetAssetManagerWindow() const { return m_pAssetManagerWindow; }
  wxAuiNotebook* GetNotebook() const { return m_pNotebook; }
  const EditorPages& GetPages() const { return m_pages; }
  int GetToolMode() const { return m_toolMode; }

  void SaveLevel(Level& level);
  void SaveLevelAs(Level& level);
  // The load command once its file is chosen (a path relative to the program).
  void LoadLevelFile(const std::string& path);

 private:
  EditorFrame(const wxString& title, const wxSize& size);
  void CreateMenus();
  void CreateToolBars();
  void CreatePanes();

  void OnQuit(wxCommandEvent& event);
  void OnNewLevel(wxCommandEvent& event);
  void OnLoadLevel(wxCommandEvent& event);
  void OnSaveLevel(wxCommandEvent& event);
  void OnSaveLevelAs(wxCommandEvent& event);
  void OnLevelSetting(wxCommandEvent& event);
  void OnSkyBoxConfig(wxCommandEvent& event);
  void OnConfigOcean(wxCommandEvent& event);
  void OnConfigLighting(wxCommandEvent& event);
  void OnSaveHeap(wxCommandEvent& event);
  void OnUpdateNavMesh(wxCommandEvent& event);
  void OnDeleteNavMesh(wxCommandEvent& event);
  void OnUpdateHidingSpots(wxCommandEvent& event);
  void OnExpandView(wxCommandEvent& event);
  void OnFocusSelection(wxCommandEvent& event);
  void OnStatistics(wxCommandEvent& event);
  void OnPlay(wxCommandEvent& event);
  void OnToolMode(wxCommandEvent& event);
  void OnReloadShaders(wxCommandEvent& event);

  // Packages first: a level must never name a package file that was not written.
  bool SavePackagesThenLevel(Level& level, const std::string& path);

  wxAuiManager m_auiManager;
  RenderingWindow* m_pRenderingWindow = nullptr;
  AssetManagerWindow* m_pAssetManagerWindow = nullptr;
  // The right-hand notebook; its pages are its child windows.
  wxAuiNotebook* m_pNotebook = nullptr;
  EditorPages m_pages;
  int m_toolMode = 1;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
