#pragma once

// The editor of one entity-model asset: the preview, a menu that adds and removes
// whole properties, and the "Model Properties" pane for their values. Everything is
// done on a working copy; Save copies it back onto the edited asset.

#include <array>

#include "editor/assets/EntityModelViewerFrame.h"
#include "engine/world/EntityModelProperty.h"

class wxCommandEvent;
class wxMenuItem;

namespace Tamrin {

class EntityModel;
class EntityModelPropertyEditor;

class EntityModelEditorFrame : public EntityModelViewerFrame {
 public:
  enum { kSaveId = 67, kQuitId = 68, kFirstPropertyId = 70, kLastPropertyId = 81 };

  // The editor over a hidden clone of the asset, not yet shown; null when there is
  // no asset service to hold the clone.
  static EntityModelEditorFrame* Create(AssetEntityModel* asset, wxWindow* parent);

  EntityModelEditorFrame(wxWindow* parent, const AssetLocation& editedLocation, AssetEntityModel* workingCopy);
  ~EntityModelEditorFrame() override;

  void CreateUI() override;
  // Copies the working copy back onto the edited asset; false, and the user is told,
  // when that asset is no longer loaded.
  bool SaveAsset();
  // Adds the property of that kind to the working copy, or removes the one it has.
  void ToggleProperty(EntityModelProperty::Type::Enum kind);
  void UpdatePropertyMenu();

  EntityModelPropertyEditor* GetPropertyEditor() const { return m_pPropertyEditor; }
  // Null for the kinds without an item (3, 5, 14).
  wxMenuItem* GetPropertyMenuItem(uint32_t kind) const {
    return kind < m_PropertyMenuItems.size() ? m_PropertyMenuItems[kind] : nullptr;
  }

 private:
  void CreateMenuBar();
  void CreatePropertyPane();
  EntityModel* WorkingModel() const;
  void OnSaveAsset(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  // A package removal takes the edited asset along without a removal of its own.
  bool OnAssetPackageRemoved(Message* message);
  void OnToggleProperty(wxCommandEvent& event);

  EntityModelPropertyEditor* m_pPropertyEditor = nullptr;
  std::array<wxMenuItem*, EntityModelProperty::Type::kSlots> m_PropertyMenuItems{};

  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
