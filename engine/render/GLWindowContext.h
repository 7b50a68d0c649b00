#pragma once

#include <vector>

#include "platform/gl/Context.h"

class wxGLAttributes;
class wxGLCanvas;
class wxGLContext;

namespace Tamrin {

// The one GL context of the windowed program, shared by every canvas. A swap chain's
// window handle is the canvas itself; the drawable is looked up at each bind, since a
// reparented canvas gets a new one, and a destroyed canvas is refused.
class GLWindowContext : public gl::ContextProvider {
 public:
  // Installs the provider on first use; it lives until the process ends.
  static GLWindowContext& Get();
  // The pixel format every canvas is made with, so that one context fits them all.
  static const wxGLAttributes& CanvasAttributes();

  void AddCanvas(wxGLCanvas* canvas);
  void RemoveCanvas(wxGLCanvas* canvas);
  bool IsLive(void* window) const;

  bool MakeCurrent() override;
  bool BindWindow(void* window, int& width, int& height) override;
  void SwapWindow(void* window) override;

 private:
  GLWindowContext() = default;
  wxGLCanvas* Find(void* window) const;
  bool EnsureContext(wxGLCanvas* canvas);

  std::vector<wxGLCanvas*> m_canvases;
  wxGLContext* m_context = nullptr;
  void* m_display = nullptr;
  void* m_glxContext = nullptr;
};

}  // namespace Tamrin
