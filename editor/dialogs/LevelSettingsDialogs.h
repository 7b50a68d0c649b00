#pragma once

#include <string>

#include <wx/aui/aui.h>
#include <wx/dialog.h>

#include "engine/core/Vec.h"
#include "engine/render/AssetLocation.h"
#include "engine/world/SettingsComponents.h"

class wxPropertyGrid;
class wxPropertyGridEvent;
class wxPropertyGridManager;
class wxPropertyGridPage;

namespace Tamrin {

class Level;

// The shape the four level-settings dialogs share: a property grid with one page
// "Value Setting" in the centre and "Apply" and "Cancel" at the bottom, laid out by a
// docking manager of its own. Apply ends the dialog with 1, Cancel (and the close box)
// with something else; working values live in the dialog until then.
class LevelSettingsDialog : public wxDialog {
 public:
  ~LevelSettingsDialog() override;

  wxPropertyGridManager* GetGridManager() const { return m_pGridManager; }
  wxPropertyGrid* GetGrid() const { return m_pGrid; }
  wxPropertyGridPage* GetPage() const { return m_pPage; }

 protected:
  LevelSettingsDialog(wxWindow* parent, const wxString& title);
  // Builds the grid (then the caller fills its page) and the two buttons.
  void CreateGrid(int gridId);
  void CreateButtons(int applyId, int cancelId);
  void OnCancel(wxCommandEvent& event);

  wxPropertyGridManager* m_pGridManager = nullptr;
  wxPropertyGrid* m_pGrid = nullptr;
  wxPropertyGridPage* m_pPage = nullptr;
  wxAuiManager m_auiManager;
};

// The level's script name.
class LevelSettingDlg : public LevelSettingsDialog {
 public:
  enum { kGridId = 30, kApplyId = 31, kCancelId = 32 };
  LevelSettingDlg(const LevelSetting& setting, wxWindow* parent);

  // The working copy of the component's value, read by the caller after Apply.
  std::string scriptName;

 private:
  void OnApply(wxCommandEvent& event);
  void OnGridChanged(wxPropertyGridEvent& event);
  wxDECLARE_EVENT_TABLE();
};

// The ambient light: colour and dimmer.
class LightingConfigDlg : public LevelSettingsDialog {
 public:
  enum { kGridId = 33, kApplyId = 34, kCancelId = 35 };
  LightingConfigDlg(wxWindow* parent, const LightingConfig& config);

  // The working copy of the component's values, read by the caller after Apply.
  Vec3F color;
  float dimmer = 0.0f;

 private:
  void OnApply(wxCommandEvent& event);
  void OnGridChanged(wxPropertyGridEvent& event);
  wxDECLARE_EVENT_TABLE();
};

// The sky box's texture and translation; Apply writes them into the level.
class SkyBoxEditor : public LevelSettingsDialog {
 public:
  enum { kGridId = 30, kApplyId = 31, kCancelId = 32 };
  SkyBoxEditor(wxWindow* parent, Level* level);

  AssetLocation texture;
  Vec3F translation;

 private:
  void Fill();
  void OnApply(wxCommandEvent& event);
  void OnGridChanged(wxPropertyGridEvent& event);
  Level* m_pLevel;
  wxDECLARE_EVENT_TABLE();
};

// The ocean; Apply writes it into the level.
class OceanConfigEditor : public LevelSettingsDialog {
 public:
  enum { kGridId = 30, kApplyId = 31, kCancelId = 32 };
  OceanConfigEditor(wxWindow* parent, Level* level);

  bool enable = false;
  float position = 0.0f;
  float waveHeight = 0.0f;
  float patchDist = 0.0f;

 private:
  void Fill();
  void OnApply(wxCommandEvent& event);
  void OnGridChanged(wxPropertyGridEvent& event);
  Level* m_pLevel;
  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
