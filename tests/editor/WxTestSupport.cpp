#include "tests/editor/WxTestSupport.h"

#include <cstdlib>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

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
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    g_ready = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    wxSetAssertHandler(AssertToFailure);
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
  g_watchdog->StartOnce(5000);
  wxTheApp->CallAfter([script = std::move(script)] {
    script();
  });
}

void ArmModalWatchdog(int milliseconds) {
  if (g_watchdog) g_watchdog->StartOnce(milliseconds);
}

void Click(wxWindow& dialog, int id) {
  wxWindow* control = dialog.FindWindow(id);
  ASSERT_NE(control, nullptr) << "no control with id " << id;
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(event);
}

}  // namespace EditorTest
