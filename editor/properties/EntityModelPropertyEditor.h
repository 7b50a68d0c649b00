/*
 * Declares a panel that joins a strip with the parent button to a two-page grid, and that maps
 * each value row back to the property kind and index it came from. The constructor only stores the
 * asset; Init creates the child windows and has to run before the grid can show anything.
 */
#pragma once

// The "Model Properties" pane of the entity-model editor: the values of one
// entity-model asset, its overrides, and its parent model.

#include <cstdint>
#include <map>
#include <utility>

#include <wx/panel.h>

#include "editor/properties/EntityModelRows.h"
#include "engine/world/EntityModelProperty.h"

class wxButton;
class wxPropertyGridEvent;

namespace Tamrin {

class AssetEntityModel;
class EntityModel;

class EntityModelPropertyEditor : public wxPanel {
 public:
  enum { kGridId = ModelPropertyGrid::kId, kParentModelButton = 90 };

  EntityModelPropertyEditor(wxWindow* parent, AssetEntityModel* asset);
  ~EntityModelPropertyEditor() override;

  virtual void Init();
  void RebuildGrid();
  void UpdateParentModelButton();

  wxPropertyGridManager* GetGridManager() const { return m_grid.manager; }
  wxButton* GetParentModelButton() const;

 private:
  struct Entry {
    EntityModelProperty::Type::Enum kind;
    uint32_t index;
    wxPGProperty* overridingRow;
  };

  EntityModel* Model() const;
  void CreateTopPanel();
  void OnSize(wxSizeEvent& event);
  void OnPropertyGridChange(wxPropertyGridEvent& event);
  void OnParentModelButton(wxCommandEvent& event);

  ModelPropertyGrid m_grid;
  // Not deleted by the panel, so the asset has to outlive it.
  AssetEntityModel* m_pAsset;
  wxPanel* m_pTopPanel = nullptr;
  // The grid owns the rows used as keys; entries are valid until its next Clear.
  std::map<wxPGProperty*, Entry> m_rows;
  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
