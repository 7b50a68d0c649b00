#pragma once

// The "Entity Property" page: the values of the selected entity's model, and which of
// them the entity keeps as its own.

#include <cstdint>
#include <map>

#include <wx/panel.h>
#include <wx/propgrid/manager.h>

#include "editor/properties/EntityModelRows.h"
#include "engine/core/Guid.h"
#include "engine/world/EntityModelProperty.h"

class wxStaticText;

namespace Tamrin {

class Entity;
class EntityModel;
class Message;

struct PropertyRow {
  EntityModelProperty::Type::Enum kind;
  uint32_t index;
  wxPGProperty* overridingRow;
};

class EntityPropertyEditor : public wxPanel {
 public:
  enum { kGridId = ModelPropertyGrid::kId };

  explicit EntityPropertyEditor(wxWindow* parent);
  ~EntityPropertyEditor() override;

  void SubscribeMessages();
  virtual void Init();
  void SetEntity(Entity* entity);
  void RebuildGrid();

  wxPropertyGridManager* GetGridManager() const { return m_grid.manager; }
  wxStaticText* GetNameLabel() const { return m_pNameLabel; }
  EntityModel* GetModel() const { return m_pModel; }
  const std::map<wxPGProperty*, PropertyRow>& GetRowMap() const { return m_rows; }

 private:
  // The shown entity is still in the current level and not marked for deletion.
  bool ShownModelIsLive() const;
  void CreateTopPanel();
  void ClearPages();
  void OnSize(wxSizeEvent& event);
  void OnPropertyGridChange(wxPropertyGridEvent& event);
  bool OnEntitySelected(Message* message);
  bool OnEntityRemoved(Message* message);
  bool OnEntityTransformChanged(Message* message);
  bool OnLevelRemoved(Message* message);

  ModelPropertyGrid m_grid;
  EntityModel* m_pModel = nullptr;
  wxPanel* m_pTopPanel = nullptr;
  wxStaticText* m_pNameLabel = nullptr;
  std::map<wxPGProperty*, PropertyRow> m_rows;
  Guid m_shownEntity{};
  bool m_subscribed = false;
  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
