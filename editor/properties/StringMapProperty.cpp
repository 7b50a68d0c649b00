/*
 * Turns a "name=value;" string into rows of a table, lets the user edit them in a modal dialog and
 * joins them back into a string. The grid calls DisplayEditorDialog, which runs StringMapEditor
 * through OnButtonClick; the dialog parses the text into its model, and cell edits, Add and Remove
 * touch that model alone. Only OnOk rebuilds the text that the caller reads afterwards. The model
 * keeps names and values in two parallel arrays that must stay equally long, and it reports added
 * and deleted rows to wx.
 */
#include "editor/properties/StringMapProperty.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <wx/button.h>
#include <wx/propgrid/propgrid.h>

#include "editor/properties/EditorText.h"

namespace Tamrin {

// ---- model

StringEditorDataViewModel::StringEditorDataViewModel() : wxDataViewVirtualListModel(0) {}

StringEditorDataViewModel::~StringEditorDataViewModel() = default;

unsigned int StringEditorDataViewModel::GetColumnCount() const { return 2; }

// Both columns are text; the name is the variant type that wx text columns work with.
wxString StringEditorDataViewModel::GetColumnType(unsigned int) const { return "string"; }

void StringEditorDataViewModel::GetValueByRow(wxVariant& variant, unsigned int row, unsigned int column) const {
  // The length of m_names stands for both arrays. For a row past the end the variant is left as it
  // came.
  if (row >= m_names.size()) return;
  if (column == 0) variant = m_names[row];
  else if (column == 1) variant = m_values[row];
}

// False refuses the edit. No change notice is sent from here, because wx's ChangeValue sends it
// after a true result.
bool StringEditorDataViewModel::SetValueByRow(const wxVariant& variant, unsigned int row, unsigned int column) {
  if (row >= m_names.size()) return false;
  if (column == 0) m_names[row] = variant.GetString();
  else if (column == 1) m_values[row] = variant.GetString();
  else return false;
  return true;
}

void StringEditorDataViewModel::AppendRow(const wxString& name, const wxString& value) {
  m_names.Add(name);
  m_values.Add(value);
  // Comes last, since the control may read the new row as soon as it is told of it.
  RowAppended();
}

void StringEditorDataViewModel::DeleteItems(const wxDataViewItemArray& items) {
  std::vector<unsigned int> rows;
  for (const wxDataViewItem& item : items) {
    if (!item.IsOk()) continue;
    const unsigned int row = GetRow(item);
    if (row < m_names.size()) rows.push_back(row);
  }
  // With nothing to remove, the control gets no notice either.
  if (rows.empty()) return;

  // Highest first, so that a removal never shifts a row still to be removed; an item
  // listed twice is removed once.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  // unique drops only neighbouring duplicates and so depends on the sort: rows 1, 3, 3 become 3,
  // 3, 1 and then 3, 1.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (unsigned int row : rows) {
    m_names.RemoveAt(row);
    m_values.RemoveAt(row);
  }

  // The notice lists the rows in ascending order, here 1, 3, by their indices from before the
  // removal.
  std::reverse(rows.begin(), rows.end());
  wxArrayInt deleted;
  for (unsigned int row : rows) deleted.Add(static_cast<int>(row));
  RowsDeleted(deleted);
}

// ---- editor dialog

wxBEGIN_EVENT_TABLE(StringMapEditor, wxDialog)
  EVT_BUTTON(StringMapEditor::kOkId, StringMapEditor::OnOk)
  EVT_BUTTON(StringMapEditor::kCancelId, StringMapEditor::OnCancel)
  EVT_BUTTON(StringMapEditor::kAddId, StringMapEditor::OnAdd)
  EVT_BUTTON(StringMapEditor::kRemoveId, StringMapEditor::OnRemove)
wxEND_EVENT_TABLE()

StringMapEditor::StringMapEditor(wxWindow* parent, const std::string& mapText)
    : wxDialog(parent, wxID_ANY, "String Map Editor", wxDefaultPosition, wxSize(500, 600),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      m_auiManager(nullptr, wxAUI_MGR_DEFAULT) {
  CreateUI(mapText);
}

// The manager hooks itself into the dialog's event handling and must be detached before the dialog
// is gone.
StringMapEditor::~StringMapEditor() { m_auiManager.UnInit(); }

void StringMapEditor::CreateUI(const std::string& mapText) {
  m_mapText = mapText;
  m_auiManager.SetManagedWindow(this);

  // m_model takes over the reference that new creates, and AssociateModel adds one for the
  // control, so neither has to outlive the other.
  m_model = new StringEditorDataViewModel;
  m_dataView = new wxDataViewCtrl(this, kDataViewId, wxDefaultPosition, wxDefaultSize, wxDV_MULTIPLE);
  m_dataView->AssociateModel(m_model.get());
  m_dataView->AppendTextColumn("Name", 0, wxDATAVIEW_CELL_EDITABLE, wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT,
                               wxDATAVIEW_COL_RESIZABLE);
  m_dataView->AppendTextColumn("Value", 1, wxDATAVIEW_CELL_EDITABLE, wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT,
                               wxDATAVIEW_COL_RESIZABLE);

  ParseStringMap(mapText);

  m_auiManager.AddPane(m_dataView, wxAuiPaneInfo()
                                       .Center()
                                       .Caption("Data List")
                                       .CaptionVisible(true)
                                       .CloseButton(false)
                                       .MinSize(100, 100));

  // Each button is a pane of its own; position orders the panes that share a dock side. The ids
  // must match the event table, or a click reaches no handler.
  auto addButton = [this](int id, const char* label, int direction, int position, wxSize minSize) {
    auto* button = new wxButton(this, id, label);
    m_auiManager.AddPane(button, wxAuiPaneInfo()
                                     .Direction(direction)
                                     .Position(position)
                                     .MinSize(minSize)
                                     .CaptionVisible(false)
                                     .CloseButton(false));
  };
  addButton(kAddId, "Add", wxAUI_DOCK_TOP, 0, wxSize(40, 30));
  addButton(kRemoveId, "Remove", wxAUI_DOCK_TOP, 1, wxSize(40, 30));
  addButton(kOkId, "Ok", wxAUI_DOCK_BOTTOM, 0, wxSize(50, 50));
  addButton(kCancelId, "Cancel", wxAUI_DOCK_BOTTOM, 1, wxSize(50, 50));

  // Panes added above are not laid out until this call.
  m_auiManager.Update();
}

// "a=1;b=2" gives (a, 1), then (b, 2), whose value runs to the end of the text for lack of a ';'.
// A value ends only at ';', so "a=1=2;" gives (a, 1=2), and "a=;" gives an empty value. Text
// without any '=' gives no rows.
void StringMapEditor::ParseStringMap(const std::string& text) {
  size_t equals = text.find('=');
  size_t itemStart = 0;
  while (equals != std::string::npos) {
    size_t end = text.find(';', equals + 1);
    if (end == std::string::npos) end = text.size();
    m_model->AppendRow(Wide(text.substr(itemStart, equals - itemStart)),
                       Wide(text.substr(equals + 1, end - equals - 1)));
    itemStart = end + 1;
    // After the last item itemStart equals size() if a ';' closed it and size() + 1 if not; both
    // end the loop.
    if (itemStart >= text.size()) break;
    equals = text.find('=', itemStart);
  }
}

void StringMapEditor::OnOk(wxCommandEvent&) {
  m_mapText.clear();
  for (unsigned int row = 0; row < m_model->GetRowCount(); ++row) {
    m_mapText += Narrow(m_model->GetName(row));
    m_mapText += '=';
    m_mapText += Narrow(m_model->GetValue(row));
    // The last row gets its ';' too: (a, 1) and (b, empty) become "a=1;b=;". An empty table gives
    // an empty string.
    m_mapText += ';';
  }
  // OnButtonClick compares against this 1, so the two must change together.
  EndModal(1);
}

void StringMapEditor::OnCancel(wxCommandEvent&) { EndModal(0); }

void StringMapEditor::OnAdd(wxCommandEvent&) { m_model->AppendRow("New Item", wxString()); }

void StringMapEditor::OnRemove(wxCommandEvent&) {
  wxDataViewItemArray selected;
  m_dataView->GetSelections(selected);
  m_model->DeleteItems(selected);
}

// ---- grid row

StringMapProperty::StringMapProperty(const std::string& label, const std::string& mapText)
    : wxLongStringProperty(Wide(label), wxPG_LABEL, Wide(mapText)) {}

StringMapProperty::~StringMapProperty() = default;

bool StringMapProperty::OnButtonClick(wxPropertyGrid* grid, wxString& value) {
  StringMapEditor editor(grid, Narrow(GetValue().GetString()));
  // Only Ok applies: the close box ends the dialog with wxID_CANCEL, which must not
  // overwrite text typed into the row with the committed text.
  if (editor.ShowModal() != 1) return false;
  value = Wide(editor.GetMapText());
  return true;
}

bool StringMapProperty::DisplayEditorDialog(wxPropertyGrid* grid, wxVariant& value) {
  wxString text = value.GetString();
  // OnButtonClick overwrites text, so the old value is kept for the comparison. Pressing Ok
  // without edits can still count as a change: "a=1" comes back as "a=1;".
  const wxString before = text;
  if (!OnButtonClick(grid, text) || text == before) return false;
  value = text;
  return true;
}

}  // namespace Tamrin
