// One wx application for the whole test program when there is a display: windows
// need it, and GTK may be set up only once per process.
#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

namespace {

class WxEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) return;
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    wxApp::SetInstance(new wxApp);
    m_started = wxEntryStart(argc, argv);
    if (m_started) wxTheApp->CallOnInit();
  }
  void TearDown() override {
    if (m_started) wxEntryCleanup();
  }

 private:
  bool m_started = false;
};

[[maybe_unused]] testing::Environment* const g_wx = testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace
