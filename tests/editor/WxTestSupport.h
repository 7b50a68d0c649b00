#pragma once

// One wx application for the whole binary, a hidden frame holding a property grid,
// and modal runs that a script ends instead of a user.

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/propgrid/propgrid.h>

#include "engine/core/Message.h"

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

// The window suites' event pump (RenderTest::PumpUntil): wx events until the condition
// holds or the deadline passes; the condition's last answer.
bool PumpEventsUntil(const std::function<bool()>& done, int milliseconds = -1);

// A menu command, as the menu bar sends it to the window.
void SendMenu(wxWindow& window, int id);

// A list notification as the control raises it for a row (and, for label edits, the
// edited text or a cancelled edit).
void SendListEvent(wxListCtrl& list, wxEventType type, long row, const wxString& label = wxString(),
                   bool cancelled = false);

// A key press delivered to the window, as the control's own key handling sees it.
void SendKey(wxWindow& window, int keyCode);

// The pointer moved to a point of the window's client area and clicked there, through
// the X server (wxUIActionSimulator); returns once the press was handled.
void MouseClickAt(wxWindow& window, const wxPoint& point, int button = wxMOUSE_BTN_LEFT);

// Presses a grid row's button, as a user would; the modal it opens is for the caller
// to answer (ScheduleInModalLoop).
void PressRowButton(wxPropertyGrid& grid, wxPGProperty* row);

// Records every message of the chosen types the post office delivers, in order.
class PostOfficeSpy {
 public:
  explicit PostOfficeSpy(std::vector<int32_t> types);
  ~PostOfficeSpy();
  PostOfficeSpy(const PostOfficeSpy&) = delete;
  PostOfficeSpy& operator=(const PostOfficeSpy&) = delete;

  std::vector<int32_t> Types() const;
  template <class Msg>
  std::vector<const Msg*> Of(int32_t type) const {
    std::vector<const Msg*> found;
    for (const auto& message : m_seen)
      if (message->GetType() == type) found.push_back(static_cast<const Msg*>(message.Get()));
    return found;
  }
  void Clear() { m_seen.clear(); }

 private:
  static bool Record(void* spy, Tamrin::Message* message);
  std::vector<int32_t> m_types;
  std::vector<Tamrin::MessagePtr> m_seen;
};

}  // namespace EditorTest
