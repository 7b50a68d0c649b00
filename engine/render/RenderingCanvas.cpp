#include "engine/render/RenderingCanvas.h"

#include <algorithm>

#include <wx/dcclient.h>

#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/GLWindowContext.h"
#include "engine/render/RenderService.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/render/Viewport.h"

namespace Tamrin {

wxBEGIN_EVENT_TABLE(RenderingCanvas, wxGLCanvas)
  EVT_SIZE(RenderingCanvas::OnSize)
  EVT_PAINT(RenderingCanvas::OnPaint)
wxEND_EVENT_TABLE()

RenderingCanvas::RenderingCanvas(wxWindow* parent)
    : wxGLCanvas(parent, GLWindowContext::CanvasAttributes(), -1, wxDefaultPosition, wxDefaultSize, 0,
                 wxEmptyString) {
  GLWindowContext::Get().AddCanvas(this);
}

RenderingCanvas::~RenderingCanvas() {
  DestroyViewport();
  // A window that forgot to leave the canvas service must not be refreshed after death.
  if (auto* canvases = GetService<RenderingCanvasService>()) canvases->RemoveCanvas(this);
  GLWindowContext::Get().RemoveCanvas(this);
}

void RenderingCanvas::RegisterMessageHandlers() {
  if (auto* post = GetService<PostalService>())
    post->AddHandler<RenderingCanvas, &RenderingCanvas::OnDeviceRecreated>(MessageType::DeviceRecreated, this);
}

void RenderingCanvas::SetViewport(Viewport* viewport) {
  RenderService* render = GetService<RenderService>();
  if (viewport != m_pViewport) {
    if (m_pViewport) {
      if (render) render->GetViewports().remove(m_pViewport);
      delete m_pViewport;
    }
    m_pViewport = viewport;
  }
  if (!m_pViewport || !render) return;
  m_pViewport->window = this;
  // The viewport is the window's client area; a size event may have come before it.
  const wxSize client = this->GetClientSize();
  m_pViewport->SetSize(Vec2I(client.x, client.y));
  // Handing over the viewport already held must not list it a second time.
  std::list<Viewport*>& list = render->GetViewports();
  if (std::find(list.begin(), list.end(), m_pViewport) == list.end()) list.push_back(m_pViewport);
  render->RequestRecreate();
}

bool RenderingCanvas::OnDeviceRecreated(Message*) {
  if (m_pViewport) m_pViewport->active = true;
  Refresh(false);
  return false;
}

void RenderingCanvas::DestroyViewport() {
  if (auto* post = GetService<PostalService>()) post->RemoveHandler(MessageType::DeviceRecreated, this);
  RenderService* render = GetService<RenderService>();
  if (render && m_pViewport) {
    render->GetViewports().remove(m_pViewport);
    render->RequestRecreate();
  }
  if (m_pViewport) m_pViewport->OnRemove();
  delete m_pViewport;
  m_pViewport = nullptr;
}

void RenderingCanvas::OnSize(wxSizeEvent&) {
  const wxSize size = GetClientSize();
  if (!m_pViewport) return;
  m_pViewport->SetSize(Vec2I(size.x, size.y));
  m_pViewport->active = false;
  PostMsg(SimpleMsg::Create(MessageType::RecreateDeviceRequest));
}

void RenderingCanvas::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (m_pViewport) m_pViewport->Render();
}

}  // namespace Tamrin
