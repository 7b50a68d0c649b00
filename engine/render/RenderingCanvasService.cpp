/*
 * Holds plain pointers to windows it never deletes, so a window must be removed before it dies, or
 * OnUpdate would call into freed memory.
 */
#include "engine/render/RenderingCanvasService.h"

#include <algorithm>

#include <wx/window.h>

namespace Tamrin {

bool RenderingCanvasService::OnUpdate() {
  for (wxWindow* window : m_canvases) window->Refresh(false);
  return true;
}

void RenderingCanvasService::AddCanvas(wxWindow* window) { m_canvases.push_back(window); }

void RenderingCanvasService::RemoveCanvas(wxWindow* window) {
  // Duplicates go too, since AddCanvas does not check for them.
  m_canvases.erase(std::remove(m_canvases.begin(), m_canvases.end(), window), m_canvases.end());
}

wxWindow* RenderingCanvasService::FindCanvas(const std::string& name) const {
  const wxString wanted = wxString::FromUTF8(name);
  for (wxWindow* window : m_canvases)
    if (window->GetName() == wanted) return window;
  return nullptr;
}

}  // namespace Tamrin
