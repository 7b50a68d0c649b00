#pragma once

// The "Entity List" page: the current level's entities with the models they were
// made from. Selection and deletion go out as requests; the rows follow the answers.

#include <vector>

#include <wx/listctrl.h>

#include "engine/core/Guid.h"

namespace Tamrin {

class Message;

class EntityListView : public wxListCtrl {
 public:
  enum { kListId = 36 };

  explicit EntityListView(wxWindow* parent);
  ~EntityListView() override;

  void SubscribeMessages();
  void CreateColumns();
  const std::vector<Guid>& GetRowGuids() const { return m_rowGuids; }

 private:
  bool OnEntityAdded(Message* message);
  bool OnEntityRemoved(Message* message);
  bool OnEntitySelected(Message* message);
  bool OnEntityDeselected(Message* message);
  bool OnLevelRemoved(Message* message);
  void ShowSelection(Message* message, bool selected);
  void OnSize(wxSizeEvent& event);
  void OnItemSelected(wxListEvent& event);
  void OnItemDeselected(wxListEvent& event);
  void RequestSelection(long row, int32_t type);
  void OnEndLabelEdit(wxListEvent& event);
  void OnKeyDown(wxKeyEvent& event);

  std::vector<Guid> m_rowGuids;
  bool m_updating = false;
  bool m_subscribed = false;
  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
