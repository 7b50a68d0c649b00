#include <wx/log.h>

#include "apps/skarn/AppBase.h"

class MainApp : public Tamrin::AppBase {
 public:
  bool OnInit() override { return Tamrin::AppBase::OnInit(); }
};

wxIMPLEMENT_APP_NO_MAIN(MainApp);

int main(int argc, char** argv) {
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  return wxEntry(argc, argv);
}
