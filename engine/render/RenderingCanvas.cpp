/*
 * Ties a GL child window to the viewport it holds: paint events render it, size events resize it
 * and post a request for a new device. Between that post and the DeviceRecreated message the
 * viewport is marked inactive; the handler marks it active again and repaints. The constructor
 * does not hook up that handler, so RegisterMessageHandlers has to be called separately.
 */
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
  const wxSize client = GetClientSize();
  HandOverViewport(m_pViewport, viewport, this, client.x, client.y);
}

bool RenderingCanvas::OnDeviceRecreated(Message*) {
  if (m_pViewport) m_pViewport->active = true;
  Refresh(false);
  return false;
}

void RenderingCanvas::DestroyViewport() {
  // Goes first, so that no DeviceRecreated message can reach this window once teardown has begun.
  if (auto* post = GetService<PostalService>()) post->RemoveHandler(MessageType::DeviceRecreated, this);
  ReleaseViewport(m_pViewport);
}

void RenderingCanvas::OnSize(wxSizeEvent&) {
  const wxSize size = GetClientSize();
  if (!m_pViewport) return;
  m_pViewport->SetSize(Vec2I(size.x, size.y));
  // Cleared before the post: if the request were served at once, a later clear would undo what
  // OnDeviceRecreated had just set.
  m_pViewport->active = false;
  PostMsg(SimpleMsg::Create(MessageType::RecreateDeviceRequest));
}

void RenderingCanvas::OnPaint(wxPaintEvent&) {
  // wxWidgets requires a paint handler to create this object, even when there is no viewport to
  // draw.
  wxPaintDC dc(this);
  if (m_pViewport) m_pViewport->Render();
}

}  // namespace Tamrin
