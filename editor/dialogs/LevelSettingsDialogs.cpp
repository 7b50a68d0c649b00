/*
 * Lets the user edit a level's settings components through property grids, working on values held
 * in the dialog. Each concrete constructor calls CreateGrid, fills the page, then calls
 * CreateButtons, whose final Update lays out the panes. Grid change events copy the edited
 * property into the matching dialog field. LevelSettingDlg and LightingConfigDlg are given a
 * component and leave the writing back to their caller, while SkyBoxEditor and OceanConfigEditor
 * hold the level, look their component up themselves, write to it on Apply and post a
 * SceneUpdateNotify.
 */
#include "editor/dialogs/LevelSettingsDialogs.h"

#include <cstdlib>

#include <wx/button.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>

#include "editor/properties/PropGridVariant.h"
#include "editor/properties/AssetProperty.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/SkyOceanDrawing.h"
#include "engine/world/Level.h"

namespace Tamrin {

namespace {

// The value's text as a number, as the grid shows it.
float TextToFloat(const wxString& text) { return float(std::atof(text.utf8_str())); }

// Gives null for a null level, for a level without that component, and for a component whose class
// is not the requested one, so callers need a single check.
template <class Component>
Component* ComponentOf(Level* level, LevelComponent::Type::Enum kind) {
  return level ? dynamic_cast<Component*>(level->GetComponent(kind)) : nullptr;
}

}  // namespace

LevelSettingsDialog::LevelSettingsDialog(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(400, 600),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      m_auiManager(nullptr, wxAUI_MGR_DEFAULT) {
  // From here on the docking manager handles this window's events, which is why the destructor has
  // to detach it again.
  m_auiManager.SetManagedWindow(this);
}

// UnInit has to run while the dialog still exists: wxAuiManager hooks itself into the managed
// window's event handling and must be unhooked before that window is destroyed.
LevelSettingsDialog::~LevelSettingsDialog() { m_auiManager.UnInit(); }

// Sets the three grid pointers, so it must come before anything is appended to m_pPage. The pane
// is only registered here; it gets its place when CreateButtons calls Update. The grid manager is
// a child window of the dialog and is deleted with it.
void LevelSettingsDialog::CreateGrid(int gridId) {
  m_pGridManager = new wxPropertyGridManager(this, gridId, wxDefaultPosition, wxDefaultSize,
                                             wxPG_BOLD_MODIFIED | wxPG_SPLITTER_AUTO_CENTER | wxPG_TOOLBAR,
                                             "wxPropertyGridManager");
  m_pGridManager->SetExtraStyle(wxPG_EX_MODE_BUTTONS | wxPG_EX_MULTIPLE_SELECTION);
  m_pGrid = m_pGridManager->GetGrid();
  m_pGrid->SetVerticalSpacing(2);
  m_pGrid->SetUnspecifiedValueAppearance(wxPGCell("Unspecified", wxNullBitmap, *wxLIGHT_GREY));
  m_pPage = m_pGridManager->AddPage("Value Setting");
  // Equal proportions give the label and value columns half the width each, 2 / (2 + 2). They take
  // effect through the wxPG_SPLITTER_AUTO_CENTER style set above.
  m_pPage->SetColumnProportion(0, 2);
  m_pPage->SetColumnProportion(1, 2);
  m_auiManager.AddPane(m_pGridManager,
                       wxAuiPaneInfo().Centre().Position(0).CloseButton(false).MinSize(100, 100).CaptionVisible(false));
  m_pPage->Clear();
}

// Comes last in a constructor, since its Update call lays out the grid pane together with both
// buttons.
void LevelSettingsDialog::CreateButtons(int applyId, int cancelId) {
  auto* apply = new wxButton(this, applyId, "Apply", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  auto* cancel =
      new wxButton(this, cancelId, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  // Both buttons dock at the bottom, and Position orders them within that dock: Apply at 0, Cancel
  // at 1.
  m_auiManager.AddPane(apply,
                       wxAuiPaneInfo().Bottom().Position(0).CloseButton(false).MinSize(50, 50).CaptionVisible(false));
  m_auiManager.AddPane(cancel,
                       wxAuiPaneInfo().Bottom().Position(1).CloseButton(false).MinSize(50, 50).CaptionVisible(false));
  m_auiManager.Update();
}

void LevelSettingsDialog::OnCancel(wxCommandEvent&) { EndModal(0); }

// ---- LevelSettingDlg

wxBEGIN_EVENT_TABLE(LevelSettingDlg, LevelSettingsDialog)
  EVT_BUTTON(LevelSettingDlg::kApplyId, LevelSettingDlg::OnApply)
  EVT_BUTTON(LevelSettingDlg::kCancelId, LevelSettingDlg::OnCancel)
  EVT_PG_CHANGED(LevelSettingDlg::kGridId, LevelSettingDlg::OnGridChanged)
wxEND_EVENT_TABLE()

LevelSettingDlg::LevelSettingDlg(const LevelSetting& component, wxWindow* parent)
    : LevelSettingsDialog(parent, "Level Setting"), scriptName(component.scriptName) {
  CreateGrid(kGridId);
  // wxPG_LABEL makes the label double as the property's name, and OnGridChanged compares against
  // that name. A changed label has to be changed there too.
  m_pPage->Append(new wxStringProperty("Script Name", wxPG_LABEL, wxString::FromUTF8(scriptName)));
  CreateButtons(kApplyId, kCancelId);
}

// Writes nothing itself: the result 1 tells the caller to read scriptName and store it in the
// component.
void LevelSettingDlg::OnApply(wxCommandEvent&) { EndModal(1); }

// Runs after each accepted edit, so scriptName is already current when Apply is pressed. The text
// goes back to UTF-8, matching the FromUTF8 conversion that filled the property.
void LevelSettingDlg::OnGridChanged(wxPropertyGridEvent& event) {
  wxPGProperty* property = event.GetProperty();
  if (property && property->GetName() == "Script Name") scriptName = property->GetValue().GetString().utf8_string();
}

// ---- LightingConfigDlg

wxBEGIN_EVENT_TABLE(LightingConfigDlg, LevelSettingsDialog)
  EVT_BUTTON(LightingConfigDlg::kApplyId, LightingConfigDlg::OnApply)
  EVT_BUTTON(LightingConfigDlg::kCancelId, LightingConfigDlg::OnCancel)
  EVT_PG_CHANGED(LightingConfigDlg::kGridId, LightingConfigDlg::OnGridChanged)
wxEND_EVENT_TABLE()

LightingConfigDlg::LightingConfigDlg(wxWindow* parent, const LightingConfig& component)
    : LevelSettingsDialog(parent, "Level Setting"), color(component.color), dimmer(component.dimmer) {
  CreateGrid(kGridId);
  m_pPage->Append(new wxPropertyCategory("AmbientLight Setting"));
  m_pPage->Append(new Vec3FProperty("AmbientLight Color", wxPG_LABEL, color));
  m_pPage->Append(new wxFloatProperty("AmbientLight Dimmer", wxPG_LABEL, dimmer));
  CreateButtons(kApplyId, kCancelId);
}

void LightingConfigDlg::OnApply(wxCommandEvent&) { EndModal(1); }

// The colour comes out of the property's variant, while the dimmer is parsed from the displayed
// text. Both land in the dialog's fields, so Cancel leaves the component as it was.
void LightingConfigDlg::OnGridChanged(wxPropertyGridEvent& event) {
  wxPGProperty* property = event.GetProperty();
  if (!property) return;
  if (property->GetName() == "AmbientLight Color") color = Vec3FRefFromVariant(property->GetValue());
  else if (property->GetName() == "AmbientLight Dimmer") dimmer = TextToFloat(property->GetValueAsString());
}

// ---- SkyBoxEditor

wxBEGIN_EVENT_TABLE(SkyBoxEditor, LevelSettingsDialog)
  EVT_BUTTON(SkyBoxEditor::kApplyId, SkyBoxEditor::OnApply)
  EVT_BUTTON(SkyBoxEditor::kCancelId, SkyBoxEditor::OnCancel)
  EVT_PG_CHANGED(SkyBoxEditor::kGridId, SkyBoxEditor::OnGridChanged)
wxEND_EVENT_TABLE()

SkyBoxEditor::SkyBoxEditor(wxWindow* parent, Level* level)
    : LevelSettingsDialog(parent, "Level Setting"), texture(AssetLocation::MakeEmpty(0)), m_pLevel(level) {
  CreateGrid(kGridId);
  Fill();
  CreateButtons(kApplyId, kCancelId);
}

// Without a sky box the page stays empty, but the constructor still adds the buttons, so the
// dialog opens and can be closed.
void SkyBoxEditor::Fill() {
  auto* sky = ComponentOf<SkyBox>(m_pLevel, LevelComponent::Type::SkyBox);
  if (!sky) {
    ReportAssert("pSkyBox", "SkyBoxEditor", __LINE__);
    return;
  }
  texture = sky->texture;
  translation = sky->translation;
  m_pPage->Append(new AssetProperty("SkyBox Texture", texture, AssetLocation::kTextureType));
  m_pPage->Append(new Vec3FProperty("Translation", wxPG_LABEL, translation));
}

// Looks the component up again instead of keeping a pointer from Fill. If it is missing, the
// assertion is reported and the dialog still ends with 1.
void SkyBoxEditor::OnApply(wxCommandEvent&) {
  if (auto* sky = ComponentOf<SkyBox>(m_pLevel, LevelComponent::Type::SkyBox)) {
    sky->texture = texture;
    // A null drawingObject, or one of another class, fails the cast. The component then still
    // takes the new values; only the update of the drawing's material is skipped.
    if (auto* drawing = dynamic_cast<SkyBoxDrawing*>(sky->drawingObject)) {
      SkyBoxSettings settings;
      settings.texture = texture;
      settings.translation = translation;
      settings.drawing = &sky->drawingObject;
      drawing->UpdateMaterialTexture(settings);
    }
    sky->translation = translation;
  } else {
    ReportAssert("pSkyBox", "SkyBoxEditor", __LINE__);
  }
  if (m_pLevel) PostMsg(SceneUpdateNotify::Create(m_pLevel->GetGuid()));
  EndModal(1);
}

void SkyBoxEditor::OnGridChanged(wxPropertyGridEvent& event) {
  wxPGProperty* property = event.GetProperty();
  if (!property) return;
  if (property->GetName() == "SkyBox Texture") {
    // The asset location is read from the property object itself, not from its variant value. If
    // the cast fails, the previous texture stays.
    if (auto* asset = dynamic_cast<AssetProperty*>(property)) texture = asset->location;
  } else if (property->GetName() == "Translation") {
    translation = Vec3FRefFromVariant(property->GetValue());
  }
}

// ---- OceanConfigEditor

wxBEGIN_EVENT_TABLE(OceanConfigEditor, LevelSettingsDialog)
  EVT_BUTTON(OceanConfigEditor::kApplyId, OceanConfigEditor::OnApply)
  EVT_BUTTON(OceanConfigEditor::kCancelId, OceanConfigEditor::OnCancel)
  EVT_PG_CHANGED(OceanConfigEditor::kGridId, OceanConfigEditor::OnGridChanged)
wxEND_EVENT_TABLE()

OceanConfigEditor::OceanConfigEditor(wxWindow* parent, Level* level)
    : LevelSettingsDialog(parent, "Ocean Config"), m_pLevel(level) {
  CreateGrid(kGridId);
  Fill();
  CreateButtons(kApplyId, kCancelId);
}

// Copies the component into the fields first and builds the properties from those, so Apply
// without any edit writes back the values that were read.
void OceanConfigEditor::Fill() {
  auto* ocean = ComponentOf<OceanComp>(m_pLevel, LevelComponent::Type::OceanComp);
  if (!ocean) {
    ReportAssert("pOceanComp", "OceanConfigEditor", __LINE__);
    return;
  }
  enable = ocean->Enable;
  position = ocean->Position;
  waveHeight = ocean->WaveHeight;
  patchDist = ocean->PatchDist;
  m_pPage->Append(new wxBoolProperty("Enable", wxPG_LABEL, enable));
  m_pPage->Append(new wxFloatProperty("Position", wxPG_LABEL, position));
  m_pPage->Append(new wxFloatProperty("WaveHeight", wxPG_LABEL, waveHeight));
  m_pPage->Append(new wxFloatProperty("PatchDist", wxPG_LABEL, patchDist));
}

// All four fields are written, edited or not. The notification is posted even when the component
// was missing, provided there is a level.
void OceanConfigEditor::OnApply(wxCommandEvent&) {
  if (auto* ocean = ComponentOf<OceanComp>(m_pLevel, LevelComponent::Type::OceanComp)) {
    ocean->Enable = enable;
    ocean->Position = position;
    ocean->WaveHeight = waveHeight;
    ocean->PatchDist = patchDist;
  } else {
    ReportAssert("pOceanComp", "OceanConfigEditor", __LINE__);
  }
  if (m_pLevel) PostMsg(SceneUpdateNotify::Create(m_pLevel->GetGuid()));
  EndModal(1);
}

void OceanConfigEditor::OnGridChanged(wxPropertyGridEvent& event) {
  wxPGProperty* property = event.GetProperty();
  if (!property) return;
  // Names equal the labels appended in Fill. The floats go through atof on the shown text: "2.5"
  // gives 2.5, and text without a leading number would give 0.
  const wxString name = property->GetName();
  if (name == "Enable") enable = property->GetValue().GetBool();
  else if (name == "Position") position = TextToFloat(property->GetValueAsString());
  else if (name == "WaveHeight") waveHeight = TextToFloat(property->GetValueAsString());
  else if (name == "PatchDist") patchDist = TextToFloat(property->GetValueAsString());
}

}  // namespace Tamrin
