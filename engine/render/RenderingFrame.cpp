/*
 * Shows a viewport in a frame whose client area is filled by a GL canvas, and it is the canvas
 * that the viewport is given as its window. A paint event of either window renders the viewport,
 * while Refresh is passed on to the canvas alone. A resize stores the new size and then, if
 * several conditions hold, re-creates the device within the same call instead of posting a
 * request. The DeviceRecreated handler, hooked up by RegisterMessageHandlers, marks the viewport
 * active and repaints.
 */
#include "engine/render/RenderingFrame.h"

#include <wx/dcclient.h>
#include <wx/glcanvas.h>

#include "engine/core/Log.h"
#include "engine/core/Message.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/GLWindowContext.h"
#include "engine/render/RenderService.h"
#include "engine/render/Renderer.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/render/Viewport.h"

namespace Tamrin {

namespace {

// The frame's client area: the native window its viewport presents to.
class FrameCanvas : public wxGLCanvas {
 public:
  explicit FrameCanvas(wxWindow* parent)
      : wxGLCanvas(parent, GLWindowContext::CanvasAttributes(), -1, wxDefaultPosition, wxDefaultSize, 0,
                   wxEmptyString) {
    GLWindowContext::Get().AddCanvas(this);
  }
  ~FrameCanvas() override { GLWindowContext::Get().RemoveCanvas(this); }
};

}  // namespace

wxBEGIN_EVENT_TABLE(RenderingFrame, wxFrame)
  EVT_SIZE(RenderingFrame::OnSize)
  EVT_PAINT(RenderingFrame::OnPaint)
wxEND_EVENT_TABLE()

RenderingFrame::RenderingFrame(wxWindow* parent, const wxString& title, const Vec2I& size)
    : wxFrame(parent, -1, title, wxDefaultPosition, wxSize(size.x, size.y), wxDEFAULT_FRAME_STYLE, "frame") {
  // The parent window deletes its children in wxWidgets, so the frame has no delete of its own for
  // the canvas.
  m_pCanvas = new FrameCanvas(this);
  m_pCanvas->SetSize(GetClientSize());
  // Paint events do not travel up to the parent window, so the frame has to bind to the canvas
  // directly.
  m_pCanvas->Bind(wxEVT_PAINT, &RenderingFrame::OnCanvasPaint, this);
}

RenderingFrame::~RenderingFrame() {
  // Runs before the base class destructor deletes the child canvas, so the viewport is released
  // while its window still exists.
  DestroyViewport();
  if (auto* canvases = GetService<RenderingCanvasService>()) canvases->RemoveCanvas(this);
}

void RenderingFrame::RegisterMessageHandlers() {
  if (auto* post = GetService<PostalService>())
    post->AddHandler<RenderingFrame, &RenderingFrame::OnDeviceRecreated>(MessageType::DeviceRecreated, this);
}

void RenderingFrame::SetViewport(Viewport* viewport) {
  const wxSize client = m_pCanvas->GetClientSize();
  HandOverViewport(m_pViewport, viewport, m_pCanvas, client.x, client.y);
}

void RenderingFrame::Refresh(bool eraseBackground, const wxRect* rect) {
  // The canvas covers the whole client area; repainting the frame beneath it as well
  // would draw and present every frame twice.
  if (m_pCanvas) m_pCanvas->Refresh(eraseBackground, rect);
  else wxFrame::Refresh(eraseBackground, rect);
}

bool RenderingFrame::OnDeviceRecreated(Message*) {
  if (m_pViewport) m_pViewport->active = true;
  Refresh(false);
  return false;
}

void RenderingFrame::DestroyViewport() {
  if (auto* post = GetService<PostalService>()) post->RemoveHandler(MessageType::DeviceRecreated, this);
  ReleaseViewport(m_pViewport);
}

void RenderingFrame::OnSize(wxSizeEvent& event) {
  const wxSize client = GetClientSize();
  if (m_pCanvas) m_pCanvas->SetSize(0, 0, client.x, client.y);
  if (!m_pViewport) return;
  Log::Trace("OnSize %d, %d\n", event.GetSize().x, event.GetSize().y);
  m_pViewport->SetSize(Vec2I(client.x, client.y));
  // The viewport has its new size by now; with immediateRecreate off, a full-screen one keeps the
  // current device.
  if (!immediateRecreate && m_pViewport->fullScreen) return;
  // Before the window is on screen there is no drawable to create the device on;
  // the size event that comes with showing it re-creates.
  if (!m_pCanvas || !m_pCanvas->IsShownOnScreen()) return;
  RenderService* render = GetService<RenderService>();
  if (!render || !render->GetRenderer() || render->GetViewports().empty()) return;
  render->GetRenderer()->RecreateDevice(render->GetViewports(), false);
  // Has to follow RecreateDevice, so that the default resources are made on the new device.
  render->CreateDefaultResources();
}

void RenderingFrame::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (m_pViewport) m_pViewport->Render();
}

void RenderingFrame::OnCanvasPaint(wxPaintEvent&) {
  wxPaintDC dc(m_pCanvas);
  if (m_pViewport) m_pViewport->Render();
}

}  // namespace Tamrin
