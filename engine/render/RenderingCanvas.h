#pragma once

#include <wx/glcanvas.h>

namespace Tamrin {

class Message;
class Viewport;

// A child window showing one viewport. On GTK3 only a GL canvas owns a native X
// window, so the canvas is one; all canvases share the one GL context.
class RenderingCanvas : public wxGLCanvas {
 public:
  explicit RenderingCanvas(wxWindow* parent);
  ~RenderingCanvas() override;

  virtual void RegisterMessageHandlers();
  // Takes ownership.
  virtual void SetViewport(Viewport* viewport);

  Viewport* GetViewport() const { return m_pViewport; }

 protected:
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  bool OnDeviceRecreated(Message* message);
  void DestroyViewport();

  Viewport* m_pViewport = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
