#pragma once

// A grid row holding a "name=value;" list as text, edited in a two-column table.

#include <string>

#include <wx/aui/framemanager.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/propgrid/props.h>

namespace Tamrin {

class StringEditorDataViewModel : public wxDataViewVirtualListModel {
 public:
  StringEditorDataViewModel();
  ~StringEditorDataViewModel() override;

  unsigned int GetColumnCount() const override;
  wxString GetColumnType(unsigned int column) const override;
  void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int column) const override;
  bool SetValueByRow(const wxVariant& variant, unsigned int row, unsigned int column) override;

  void DeleteItems(const wxDataViewItemArray& items);

  void AppendRow(const wxString& name, const wxString& value);
  unsigned int GetRowCount() const { return static_cast<unsigned int>(m_names.size()); }
  const wxString& GetName(unsigned int row) const { return m_names[row]; }
  const wxString& GetValue(unsigned int row) const { return m_values[row]; }

 private:
  wxArrayString m_names;
  wxArrayString m_values;
};

class StringMapEditor : public wxDialog {
 public:
  enum ControlId {
    kDataViewId = 85,
    kOkId = 86,
    kCancelId = 87,
    kAddId = 88,
    kRemoveId = 89,
  };

  StringMapEditor(wxWindow* parent, const std::string& mapText);
  ~StringMapEditor() override;

  // The text the dialog was opened with, or the rebuilt text once Ok was pressed.
  const std::string& GetMapText() const { return m_mapText; }

 private:
  void CreateUI(const std::string& mapText);
  void ParseStringMap(const std::string& text);

  void OnOk(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnAdd(wxCommandEvent& event);
  void OnRemove(wxCommandEvent& event);

  wxAuiManager m_auiManager;
  wxDataViewCtrl* m_dataView = nullptr;
  wxObjectDataPtr<StringEditorDataViewModel> m_model;
  std::string m_mapText;

  wxDECLARE_EVENT_TABLE();
};

class StringMapProperty : public wxLongStringProperty {
 public:
  StringMapProperty(const std::string& label, const std::string& mapText);
  ~StringMapProperty() override;

  // Runs the editor on the committed value; true with the new text in value when
  // the editor ended with Ok.
  bool OnButtonClick(wxPropertyGrid* grid, wxString& value);

 protected:
  bool DisplayEditorDialog(wxPropertyGrid* grid, wxVariant& value) override;
};

}  // namespace Tamrin
