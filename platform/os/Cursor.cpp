#include "platform/os/Cursor.h"

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace Platform {

namespace {

int g_displayCounter = 0;

}  // namespace

int ShowCursor(bool show) {
  const bool wasShown = g_displayCounter >= 0;
  g_displayCounter += show ? 1 : -1;
  const bool shown = g_displayCounter >= 0;
  if (wxTheApp && shown != wasShown) wxSetCursor(shown ? wxNullCursor : wxCursor(wxCURSOR_BLANK));
  return g_displayCounter;
}

bool SetCursorPos(int x, int y) {
  wxWindow* window = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  if (!window) return false;
  const wxPoint client = window->ScreenToClient(wxPoint(x, y));
  window->WarpPointer(client.x, client.y);
  return true;
}

}  // namespace Platform
