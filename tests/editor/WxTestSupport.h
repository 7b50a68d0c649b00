#pragma once

// One wx application for the whole binary, a hidden frame holding a property grid,
// and modal runs that a script ends instead of a user.

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/propgrid/propgrid.h>

namespace EditorTest {

// False when there is no display to run wx on.
bool WxReady();

class WxTest : public testing::Test {
 protected:
  void SetUp() override;
};

class GridFrame : public wxFrame {
 public:
  enum { kGridId = 1 };
  GridFrame();
  wxPropertyGrid* grid = nullptr;
  std::vector<wxPGProperty*> changed;  // every row the grid reported as changed

 private:
  void OnGridChanged(wxPropertyGridEvent& event);
  wxDECLARE_EVENT_TABLE();
};

// Runs script as soon as a modal loop is running; a watchdog ends any modal dialog
// still open after a few seconds with -1, so a broken script cannot hang the suite.
void ScheduleInModalLoop(std::function<void()> script);

// Ends any modal dialog still open after the given time with -1 (and fails the test),
// so a dialog nobody answers cannot hang the suite.
void ArmModalWatchdog(int milliseconds);

// The innermost modal dialog of the given class, or null.
template <class Dialog>
Dialog* FindModal() {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<Dialog*>(window);
    if (dialog && dialog->IsModal()) return dialog;
  }
  return nullptr;
}

// Clicks the dialog's control with the given id, as a user would.
void Click(wxWindow& dialog, int id);

}  // namespace EditorTest
