/*
 * Tests the editing of a "name=value;" text as a table, first in the dialog alone and then behind
 * its button in a property grid row. The text is parsed into model rows when the dialog is built,
 * edits touch only the model, and Ok writes the rows back as text. Cancel and the close box leave
 * the text as it was. Since the dialogs are modal, each test queues a script first, and the script
 * must end the dialog or the test would not go on.
 */
#include "editor/properties/StringMapProperty.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dataview.h>

#include "tests/editor/WxTestSupport.h"

namespace {

using namespace Tamrin;
using EditorTest::Click;
using EditorTest::FindModal;
using EditorTest::GridFrame;
using EditorTest::ScheduleInModalLoop;
using EditorTest::WxTest;

using Rows = std::vector<std::pair<std::string, std::string>>;

wxDataViewCtrl* DataViewOf(wxDialog& dialog) {
  return dynamic_cast<wxDataViewCtrl*>(dialog.FindWindow(StringMapEditor::kDataViewId));
}

// Null when the dialog has no table or its model is of another class, so callers can assert on it
// instead of crashing.
StringEditorDataViewModel* ModelOf(wxDialog& dialog) {
  wxDataViewCtrl* view = DataViewOf(dialog);
  return view ? dynamic_cast<StringEditorDataViewModel*>(view->GetModel()) : nullptr;
}

// The rows as the table shows them, read through the model's cell interface.
Rows TableRows(wxDialog& dialog) {
  Rows rows;
  StringEditorDataViewModel* model = ModelOf(dialog);
  if (!model) return rows;
  for (unsigned int row = 0; row < model->GetCount(); ++row) {
    wxVariant name, value;
    model->GetValueByRow(name, row, 0);
    model->GetValueByRow(value, row, 1);
    // The UTF-8 buffers are temporaries that last until the end of this statement; the strings in
    // the pair copy them in time.
    rows.emplace_back(name.GetString().utf8_str().data(), value.GetString().utf8_str().data());
  }
  return rows;
}

// Runs the dialog modally; script acts on it as a user would and should end it.
int RunModal(StringMapEditor& editor, std::function<void(StringMapEditor&)> script) {
  // The script is queued first because ShowModal returns only when the dialog has ended. Its
  // result is the dialog's end code: 1 for Ok, 0 for Cancel and wxID_CANCEL for the close box.
  ScheduleInModalLoop([&editor, script = std::move(script)] { script(editor); });
  return editor.ShowModal();
}

class StringMapEditorTest : public WxTest {
 protected:
  void SetUp() override {
    WxTest::SetUp();
    // The base set-up can skip or fail the test. The frame then stays null, which TearDown may
    // still delete.
    if (IsSkipped() || HasFatalFailure()) return;
    frame = new GridFrame;
  }
  // The dialogs that use the frame as parent are locals of the test bodies, so they are gone
  // before it is deleted.
  void TearDown() override { delete frame; }
  GridFrame* frame = nullptr;
};

TEST_F(StringMapEditorTest, ParsesIntoRowsAndOkWritesThemBack) {
  struct Case {
    const char* text;
    Rows rows;
    const char* written;
  };
  // A name runs up to the next '=' and its value from there to the next ';'. So "a=b=c;" gives the
  // value "b=c", and in "a=1;;b=2;" the second ';' becomes part of the name ";b". A rest without
  // '=' is dropped, as "junk" is, while a missing last ';' is accepted and added on writing. Names
  // may be empty or repeated, and spaces are kept.
  const Case cases[] = {
      {"a=1;b=2;", {{"a", "1"}, {"b", "2"}}, "a=1;b=2;"},
      {"a=1;b=2", {{"a", "1"}, {"b", "2"}}, "a=1;b=2;"},
      {"a=b=c;", {{"a", "b=c"}}, "a=b=c;"},
      {"x;a=1;", {{"x;a", "1"}}, "x;a=1;"},
      {"a=1;;b=2;", {{"a", "1"}, {";b", "2"}}, "a=1;;b=2;"},
      {"a=1;junk", {{"a", "1"}}, "a=1;"},
      {"=v;", {{"", "v"}}, "=v;"},
      {"a=;", {{"a", ""}}, "a=;"},
      {"=;=;", {{"", ""}, {"", ""}}, "=;=;"},
      {"=", {{"", ""}}, "=;"},
      {"no pairs here;", {}, ""},
      {";;;", {}, ""},
      {"", {}, ""},
      {"name with spaces= value ;", {{"name with spaces", " value "}}, "name with spaces= value ;"},
      {"gr\xC3\xBC\xC3\x9F=\xE2\x82\xAC;", {{"gr\xC3\xBC\xC3\x9F", "\xE2\x82\xAC"}}, "gr\xC3\xBC\xC3\x9F=\xE2\x82\xAC;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StringMapEditor editor(frame, c.text);
    // Opening the dialog does not tidy the text: "a=1;b=2" reads back without its last ';' until
    // Ok writes the rows.
    EXPECT_EQ(editor.GetMapText(), c.text);
    EXPECT_EQ(TableRows(editor), c.rows);
    EXPECT_EQ(RunModal(editor, [](StringMapEditor& e) { Click(e, StringMapEditor::kOkId); }), 1);
    EXPECT_EQ(editor.GetMapText(), c.written);
  }
}

TEST_F(StringMapEditorTest, DialogHasItsTitleSizeAndControls) {
  StringMapEditor editor(frame, "a=1;");
  EXPECT_EQ(editor.GetTitle(), "String Map Editor");
  EXPECT_EQ(editor.GetName(), "dialog");
  EXPECT_TRUE(editor.HasFlag(wxRESIZE_BORDER));
  EXPECT_EQ(editor.GetSize(), wxSize(500, 600));
  wxDataViewCtrl* view = DataViewOf(editor);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->HasFlag(wxDV_MULTIPLE));
  ASSERT_EQ(view->GetColumnCount(), 2u);
  EXPECT_EQ(view->GetColumn(0)->GetTitle(), "Name");
  EXPECT_EQ(view->GetColumn(1)->GetTitle(), "Value");
  // Ties the column headed "Value" to the model column that TableRows reads as the value; swapped
  // columns would otherwise go unnoticed.
  EXPECT_EQ(view->GetColumn(1)->GetModelColumn(), 1u);
  EXPECT_EQ(view->GetColumn(0)->GetRenderer()->GetMode(), wxDATAVIEW_CELL_EDITABLE);
  // The ids are written as numbers on purpose of the check: a renumbering would show here, while
  // tests that use the named constants would follow it silently.
  const std::pair<int, const char*> buttons[] = {{86, "Ok"}, {87, "Cancel"}, {88, "Add"}, {89, "Remove"}};
  for (const auto& [id, label] : buttons) {
    auto* button = dynamic_cast<wxButton*>(editor.FindWindow(id));
    ASSERT_NE(button, nullptr) << label;
    EXPECT_EQ(button->GetLabel(), label);
  }
}

TEST_F(StringMapEditorTest, EditedCellsReachTheTextOnlyThroughOk) {
  // The same edits are made in both rounds, so only the button decides whether "a=1;b=2;" becomes
  // "a=0;speed=fast;" or stays.
  for (bool ok : {true, false}) {
    StringMapEditor editor(frame, "a=1;b=2;");
    const int result = RunModal(editor, [ok](StringMapEditor& e) {
      StringEditorDataViewModel* model = ModelOf(e);
      ASSERT_NE(model, nullptr);
      // ChangeValue stores the value and also notifies the view, which is the path an edited cell
      // takes.
      EXPECT_TRUE(model->ChangeValue(wxVariant("speed"), model->GetItem(1), 0));
      EXPECT_TRUE(model->ChangeValue(wxVariant("fast"), model->GetItem(1), 1));
      EXPECT_TRUE(model->ChangeValue(wxVariant("0"), model->GetItem(0), 1));
      Click(e, ok ? StringMapEditor::kOkId : StringMapEditor::kCancelId);
    });
    EXPECT_EQ(result, ok ? 1 : 0);
    EXPECT_EQ(editor.GetMapText(), ok ? "a=0;speed=fast;" : "a=1;b=2;");
  }
}

TEST_F(StringMapEditorTest, CloseBoxEndsWithCancelIdAndKeepsTheText) {
  StringMapEditor editor(frame, "a=1;");
  const int result = RunModal(editor, [](StringMapEditor& e) {
    ModelOf(e)->ChangeValue(wxVariant("z"), ModelOf(e)->GetItem(0), 0);
    e.Close();
  });
  // Not the 0 that the Cancel button gives, and not zero at all, so a caller has to compare the
  // result with 1 to know that the text was accepted.
  EXPECT_EQ(result, wxID_CANCEL);
  EXPECT_EQ(editor.GetMapText(), "a=1;");
}

TEST_F(StringMapEditorTest, AddAppendsANewItem) {
  StringMapEditor empty(frame, "");
  EXPECT_EQ(RunModal(empty, [](StringMapEditor& e) {
              Click(e, StringMapEditor::kAddId);
              Click(e, StringMapEditor::kOkId);
            }),
            1);
  // A new row has an empty value, which is still written with its '=' and ';'.
  EXPECT_EQ(empty.GetMapText(), "New Item=;");

  StringMapEditor two(frame, "a=1;");
  RunModal(two, [](StringMapEditor& e) {
    Click(e, StringMapEditor::kAddId);
    Click(e, StringMapEditor::kAddId);
    // Names need not be unique: a second Add appends another row with the same name and leaves the
    // first alone.
    EXPECT_EQ(TableRows(e), (Rows{{"a", "1"}, {"New Item", ""}, {"New Item", ""}}));
    Click(e, StringMapEditor::kOkId);
  });
  EXPECT_EQ(two.GetMapText(), "a=1;New Item=;New Item=;");
}

TEST_F(StringMapEditorTest, RemoveDeletesExactlyTheSelectedRows) {
  struct Case {
    std::vector<unsigned int> selected;
    const char* written;
  };
  // The selections are out of order on purpose. Each removal moves the later rows up, so the
  // indices must keep their meaning from before the first one: {3, 0, 2} takes d, a and c and
  // leaves "b=1;e=4;". With nothing selected, Remove changes nothing.
  const Case cases[] = {
      {{}, "a=0;b=1;c=2;d=3;e=4;"},
      {{2}, "a=0;b=1;d=3;e=4;"},
      {{3, 0, 2}, "b=1;e=4;"},
      {{4, 1}, "a=0;c=2;d=3;"},
      {{0, 1, 2, 3, 4}, ""},
  };
  for (const Case& c : cases) {
    StringMapEditor editor(frame, "a=0;b=1;c=2;d=3;e=4;");
    RunModal(editor, [&c](StringMapEditor& e) {
      StringEditorDataViewModel* model = ModelOf(e);
      wxDataViewItemArray items;
      for (unsigned int row : c.selected) items.Add(model->GetItem(row));
      DataViewOf(e)->SetSelections(items);
      // Makes sure the table took the whole selection, so that a wrong text afterwards points to
      // Remove and not to the set-up.
      EXPECT_EQ(static_cast<size_t>(DataViewOf(e)->GetSelectedItemsCount()), c.selected.size());
      Click(e, StringMapEditor::kRemoveId);
      Click(e, StringMapEditor::kOkId);
    });
    EXPECT_EQ(editor.GetMapText(), c.written) << c.selected.size() << " selected";
  }
}

TEST_F(StringMapEditorTest, ModelAnswersOnlyForItsTwoColumns) {
  // The model is reference counted and starts with one reference, which this pointer takes over
  // and releases at the end of the test.
  wxObjectDataPtr<StringEditorDataViewModel> model(new StringEditorDataViewModel);
  model->AppendRow("a", "1");
  EXPECT_EQ(model->GetColumnType(0), "string");
  EXPECT_EQ(model->GetColumnType(1), "string");

  // The variant is filled beforehand, so a read of a column that does not exist can be seen to
  // leave it alone.
  wxVariant untouched("keep");
  model->GetValueByRow(untouched, 0, 2);
  EXPECT_EQ(untouched.GetString(), "keep");
  EXPECT_FALSE(model->SetValueByRow(wxVariant("x"), 0, 2));
  EXPECT_TRUE(model->SetValueByRow(wxVariant("b"), 0, 0));
  EXPECT_TRUE(model->SetValueByRow(wxVariant("2"), 0, 1));
  EXPECT_EQ(model->GetName(0), "b");
  EXPECT_EQ(model->GetValue(0), "2");
  // Row 1 is the first one past the end, as the model holds a single row. Writing there is
  // refused, and the read below leaves its variant as it was.
  EXPECT_FALSE(model->SetValueByRow(wxVariant("x"), 1, 0));
  wxVariant past("keep");
  model->GetValueByRow(past, 1, 0);
  EXPECT_EQ(past.GetString(), "keep");
}

TEST_F(StringMapEditorTest, DeleteItemsIgnoresRepeatedAndStaleItems) {
  wxObjectDataPtr<StringEditorDataViewModel> model(new StringEditorDataViewModel);
  for (const char* name : {"a", "b", "c", "d"}) model->AppendRow(name, "v");
  // Row 1 twice, a row past the end and an invalid item: only b may go. If the repeated item were
  // obeyed twice, c would be lost too, since it moves into row 1 after the first removal.
  wxDataViewItemArray items;
  items.Add(model->GetItem(1));
  items.Add(model->GetItem(1));
  items.Add(model->GetItem(7));
  items.Add(wxDataViewItem());
  model->DeleteItems(items);
  ASSERT_EQ(model->GetRowCount(), 3u);
  EXPECT_EQ(model->GetName(0), "a");
  EXPECT_EQ(model->GetName(1), "c");
  EXPECT_EQ(model->GetName(2), "d");
  // GetCount is the number the table goes by, so it must stay in step with the rows the model
  // holds.
  EXPECT_EQ(model->GetCount(), 3u);
}

// ---- the grid row

class StringMapPropertyTest : public StringMapEditorTest {
 protected:
  // Presses the row's button as a user would; script drives the editor it opens.
  void PressRowButton(wxPGProperty* row, std::function<void(StringMapEditor&)> script) {
    // The grid creates a row's editor controls, the button among them, only while the row is
    // selected, so the row must be selected before the button is fetched.
    ASSERT_TRUE(frame->grid->SelectProperty(row, true));
    wxWindow* button = frame->grid->GetEditorControlSecondary();
    ASSERT_NE(button, nullptr);
    // Queued before the event is sent, because ProcessEvent does not return while the editor is
    // open.
    ScheduleInModalLoop([script = std::move(script)] {
      StringMapEditor* editor = FindModal<StringMapEditor>();
      ASSERT_NE(editor, nullptr);
      script(*editor);
    });
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }
};

TEST_F(StringMapPropertyTest, RowHoldsTheTextUnderItsLabel) {
  wxPGProperty* row = frame->grid->Append(new StringMapProperty("Custom Data", "a=1;"));
  EXPECT_EQ(row->GetLabel(), "Custom Data");
  // Only a label is passed to the constructor, and the row's name follows it; the grid finds rows
  // by that name.
  EXPECT_EQ(row->GetName(), "Custom Data");
  EXPECT_EQ(row->GetValueAsString(), "a=1;");
  EXPECT_NE(wxDynamicCast(row, wxLongStringProperty), nullptr);
}

TEST_F(StringMapPropertyTest, ButtonClickOpensTheCommittedTextAndReturnsTheEditedOne) {
  auto* row = new StringMapProperty("Custom Data", "a=1;b=2");
  frame->grid->Append(row);

  // Stands for text typed into the row but not yet committed. The dialog must open on the row's
  // own value instead, as the rows in opened show.
  wxString text = "typed=9;";
  Rows opened;
  ScheduleInModalLoop([&opened] {
    StringMapEditor* editor = FindModal<StringMapEditor>();
    ASSERT_NE(editor, nullptr);
    opened = TableRows(*editor);
    Click(*editor, StringMapEditor::kAddId);
    Click(*editor, StringMapEditor::kOkId);
  });
  EXPECT_TRUE(row->OnButtonClick(frame->grid, text));
  EXPECT_EQ(opened, (Rows{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(text, "a=1;b=2;New Item=;");
  // OnButtonClick hands the new text back through its argument and leaves the row's value alone;
  // storing it is left to the grid.
  EXPECT_EQ(row->GetValueAsString(), "a=1;b=2");

  // Both ways out must return false and leave the argument as it was, even though a row was added
  // in the dialog.
  for (bool closeBox : {false, true}) {
    text = "typed=9;";
    ScheduleInModalLoop([closeBox] {
      StringMapEditor* editor = FindModal<StringMapEditor>();
      ASSERT_NE(editor, nullptr);
      Click(*editor, StringMapEditor::kAddId);
      if (closeBox) editor->Close();
      else Click(*editor, StringMapEditor::kCancelId);
    });
    EXPECT_FALSE(row->OnButtonClick(frame->grid, text)) << closeBox;
    EXPECT_EQ(text, "typed=9;") << closeBox;
  }
}

TEST_F(StringMapPropertyTest, OkReportsAChangeOnlyWhenTheTextDiffers) {
  // The two rows differ only in the last ';'. Ok adds it to the loose text, which counts as a
  // change, while the tidy text comes back the same and must not be reported.
  wxPGProperty* loose = frame->grid->Append(new StringMapProperty("Loose", "a=1;b=2"));
  wxPGProperty* tidy = frame->grid->Append(new StringMapProperty("Tidy", "a=1;b=2;"));
  const auto ok = [](StringMapEditor& e) { Click(e, StringMapEditor::kOkId); };

  PressRowButton(loose, ok);
  EXPECT_EQ(loose->GetValueAsString(), "a=1;b=2;");
  ASSERT_EQ(frame->changed.size(), 1u);
  EXPECT_EQ(frame->changed[0], loose);

  // Emptied so that the next checks see only events caused by the tidy row.
  frame->changed.clear();
  PressRowButton(tidy, ok);
  EXPECT_EQ(tidy->GetValueAsString(), "a=1;b=2;");
  EXPECT_TRUE(frame->changed.empty());

  PressRowButton(tidy, [](StringMapEditor& e) {
    ModelOf(e)->ChangeValue(wxVariant("3"), ModelOf(e)->GetItem(1), 1);
    Click(e, StringMapEditor::kOkId);
  });
  EXPECT_EQ(tidy->GetValueAsString(), "a=1;b=3;");
  EXPECT_EQ(frame->changed.size(), 1u);
}

TEST_F(StringMapPropertyTest, CancelAndCloseBoxLeaveTheRowUnchanged) {
  wxPGProperty* row = frame->grid->Append(new StringMapProperty("Custom Data", "a=1;"));
  // A row is added first, so leaving the dialog has something to throw away; without it the
  // unchanged text would prove nothing.
  PressRowButton(row, [](StringMapEditor& e) {
    Click(e, StringMapEditor::kAddId);
    Click(e, StringMapEditor::kCancelId);
  });
  PressRowButton(row, [](StringMapEditor& e) {
    Click(e, StringMapEditor::kAddId);
    e.Close();
  });
  EXPECT_EQ(row->GetValueAsString(), "a=1;");
  EXPECT_TRUE(frame->changed.empty());
}

}  // namespace
