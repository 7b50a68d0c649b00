/*
 * Starts wx once for the whole test program and gives the editor tests ways to drive its windows
 * and record posted messages. A global test environment creates the application and a watchdog
 * timer before the tests run; WxReady reports how that went, and WxTest skips or fails
 * accordingly. Several helpers build an event and hand it straight to the window's handler, so it
 * has been handled on return. MouseClickAt goes through the display server instead and has to wait
 * for the press. Modal dialogs are driven by a script queued beforehand, with the watchdog ending
 * a dialog left open.
 */
#include "tests/editor/WxTestSupport.h"

#include <cstdlib>

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "tests/engine/render/WindowTestSupport.h"

namespace EditorTest {

namespace {

bool g_ready = false;
bool g_tried = false;
class Watchdog;
Watchdog* g_watchdog = nullptr;

void AssertToFailure(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
  ADD_FAILURE() << "wx assertion " << cond.utf8_str().data() << " (" << msg.utf8_str().data() << ") in "
                << func.utf8_str().data() << " at " << file.utf8_str().data() << ":" << line;
}


// The timer also fires inside a dialog's own modal loop, so a dialog nobody closes becomes a
// failure with result -1 instead of a test that hangs.
class Watchdog : public wxTimer {
 public:
  void Notify() override {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<wxDialog*>(window);
      if (dialog && dialog->IsModal()) {
        ADD_FAILURE() << "a modal dialog was still open; ended it";
        dialog->EndModal(-1);
      }
    }
  }
};

class WxEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    g_tried = true;
    if (!std::getenv("DISPLAY")) return;
    // wx keeps using the arguments after this call, so they must be static.
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    g_ready = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    wxSetAssertHandler(AssertToFailure);
    // wx's own complaints go to the test output instead of message boxes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // The timer needs a running wx, so it is created last here and deleted before wxEntryCleanup.
    if (g_ready) g_watchdog = new Watchdog;
  }
  void TearDown() override {
    if (!g_ready) return;
    delete g_watchdog;
    g_watchdog = nullptr;
    wxTheApp->OnExit();
    wxEntryCleanup();
  }
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

bool WxReady() { return g_tried && g_ready; }

void WxTest::SetUp() {
  // No display means a skip, but a display on which wx failed to start is a failure.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  ASSERT_TRUE(WxReady()) << "wx did not start on DISPLAY " << std::getenv("DISPLAY");
}

wxBEGIN_EVENT_TABLE(GridFrame, wxFrame)
  EVT_PG_CHANGED(GridFrame::kGridId, GridFrame::OnGridChanged)
wxEND_EVENT_TABLE()

GridFrame::GridFrame() : wxFrame(nullptr, wxID_ANY, "grid", wxDefaultPosition, wxSize(400, 300)) {
  grid = new wxPropertyGrid(this, kGridId, wxDefaultPosition, wxSize(400, 300));
}

void GridFrame::OnGridChanged(wxPropertyGridEvent& event) { changed.push_back(event.GetProperty()); }

void ScheduleInModalLoop(std::function<void()> script) {
  // Needs a started wx, and must be called before the dialog is shown: CallAfter queues the
  // script, and the dialog's modal loop is what then runs it. The watchdog is armed first, so a
  // script that leaves the dialog open costs about five seconds.
  g_watchdog->StartOnce(5000);
  wxTheApp->CallAfter([script = std::move(script)] {
    script();
  });
}

void ArmModalWatchdog(int milliseconds) {
  // Starting a timer that is already running restarts it, so the new time replaces the old.
  if (g_watchdog) g_watchdog->StartOnce(milliseconds);
}

void Click(wxWindow& dialog, int id) {
  wxWindow* control = dialog.FindWindow(id);
  ASSERT_NE(control, nullptr) << "no control with id " << id;
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(event);
}

bool PumpEventsUntil(const std::function<bool()>& done, int milliseconds) {
  return RenderTest::PumpUntil(done, milliseconds);
}

void SendMenu(wxWindow& window, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(&window);
  window.GetEventHandler()->ProcessEvent(event);
}

void SendListEvent(wxListCtrl& list, wxEventType type, long row, const wxString& label, bool cancelled) {
  wxListEvent event(type, list.GetId());
  event.SetEventObject(&list);
  event.SetIndex(row);
  wxListItem item;
  item.SetId(row);
  item.SetText(label);
  event.SetItem(item);
  event.SetEditCanceled(cancelled);
  list.GetEventHandler()->ProcessEvent(event);
}

void SendKey(wxWindow& window, int keyCode) {
  wxKeyEvent event(wxEVT_KEY_DOWN);
  event.SetEventObject(&window);
  event.m_keyCode = keyCode;
  window.GetEventHandler()->ProcessEvent(event);
}

namespace {

// Sees, before any handler, the press of one button in any window of the program.
class PressWatch : public wxEventFilter {
 public:
  explicit PressWatch(int button)
      : m_type(button == wxMOUSE_BTN_RIGHT    ? wxEVT_RIGHT_DOWN
               : button == wxMOUSE_BTN_MIDDLE ? wxEVT_MIDDLE_DOWN
                                              : wxEVT_LEFT_DOWN) {
    wxEvtHandler::AddFilter(this);
  }
  ~PressWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == m_type) pressed = true;
    // Event_Skip lets the event go on to its usual handlers; the filter only looks.
    return Event_Skip;
  }
  bool pressed = false;

 private:
  wxEventType m_type;
};

}  // namespace

void MouseClickAt(wxWindow& window, const wxPoint& point, int button) {
  wxUIActionSimulator simulator;
  // The watch has to exist before the click is sent. The move gets a Yield of its own so that its
  // events are handled before the press.
  PressWatch watch(button);
  simulator.MouseMove(window.ClientToScreen(point));
  wxTheApp->Yield(true);
  simulator.MouseClick(button);
  // The X server delivers the click asynchronously. A press may open a popup that
  // takes the release, so the press is what is waited for.
  EXPECT_TRUE(RenderTest::PumpUntil([&] { return watch.pressed; })) << "the click never reached the window";
}

void PressRowButton(wxPropertyGrid& grid, wxPGProperty* row) {
  // The grid makes editor controls for the selected row only, so the button does not exist until
  // this succeeds.
  ASSERT_TRUE(grid.SelectProperty(row, true));
  wxWindow* button = grid.GetEditorControlSecondary();
  ASSERT_NE(button, nullptr) << "the row has no button";
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

PostOfficeSpy::PostOfficeSpy(std::vector<int32_t> types) : m_types(std::move(types)) {
  Tamrin::PostalService* post = Tamrin::GetService<Tamrin::PostalService>();
  if (!post) {
    ADD_FAILURE() << "no post office to spy on";
    return;
  }
  for (int32_t type : m_types) post->AddHandler(type, this, &PostOfficeSpy::Record);
}

PostOfficeSpy::~PostOfficeSpy() {
  // The service is looked up again because it may have gone before the spy; then there is nothing
  // to unregister from.
  if (Tamrin::PostalService* post = Tamrin::GetService<Tamrin::PostalService>())
    for (int32_t type : m_types) post->RemoveHandler(type, this);
}

bool PostOfficeSpy::Record(void* spy, Tamrin::Message* message) {
  static_cast<PostOfficeSpy*>(spy)->m_seen.emplace_back(message);
  return false;
}

std::vector<int32_t> PostOfficeSpy::Types() const {
  std::vector<int32_t> types;
  for (const auto& message : m_seen) types.push_back(message->GetType());
  return types;
}

}  // namespace EditorTest
