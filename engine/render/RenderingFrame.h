#pragma once

#include <wx/frame.h>

#include "engine/core/Vec.h"

class wxGLCanvas;

namespace Tamrin {

class Message;
class Viewport;

// A top-level window showing one viewport in its client area, which is a GL canvas
// (the canvas is the window the viewport presents to).
class RenderingFrame : public wxFrame {
 public:
  RenderingFrame(wxWindow* parent, const wxString& title, const Vec2I& size);
  ~RenderingFrame() override;

  virtual void RegisterMessageHandlers();
  // Takes ownership.
  virtual void SetViewport(Viewport* viewport);

  Viewport* GetViewport() const { return m_pViewport; }
  wxGLCanvas* GetCanvas() const { return m_pCanvas; }

  // The client canvas is repainted with the frame.
  void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;

  bool immediateRecreate = true;

 protected:
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnCanvasPaint(wxPaintEvent& event);
  bool OnDeviceRecreated(Message* message);
  void DestroyViewport();

  Viewport* m_pViewport = nullptr;
  wxGLCanvas* m_pCanvas = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
