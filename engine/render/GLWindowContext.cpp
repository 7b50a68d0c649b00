/*
 * Shares one GL context among the registered canvases. A window handle counts only while its
 * canvas is on the list. The context is created at the first bind, and its GLX handles are then
 * cached so that MakeCurrent can later do without a drawable.
 */
#include "engine/render/GLWindowContext.h"

#include <algorithm>

#include <epoxy/glx.h>
#include <wx/glcanvas.h>

namespace Tamrin {

GLWindowContext& GLWindowContext::Get() {
  static GLWindowContext* instance = [] {
    auto* provider = new GLWindowContext;
    gl::SetContextProvider(provider);
    return provider;
  }();
  return *instance;
}

const wxGLAttributes& GLWindowContext::CanvasAttributes() {
  static const wxGLAttributes attributes = [] {
    wxGLAttributes a;
    a.PlatformDefaults().RGBA().DoubleBuffer().EndList();
    return a;
  }();
  return attributes;
}

void GLWindowContext::AddCanvas(wxGLCanvas* canvas) {
  if (std::find(m_canvases.begin(), m_canvases.end(), canvas) == m_canvases.end())
    m_canvases.push_back(canvas);
}

void GLWindowContext::RemoveCanvas(wxGLCanvas* canvas) {
  m_canvases.erase(std::remove(m_canvases.begin(), m_canvases.end(), canvas), m_canvases.end());
  // Leave no context current on a drawable that is about to vanish.
  if (m_display && m_glxContext)
    glXMakeContextCurrent(static_cast<Display*>(m_display), None, None,
                          static_cast<GLXContext>(m_glxContext));
}

// Compares addresses and never dereferences the handle, so a pointer to a destroyed canvas merely
// fails the lookup.
wxGLCanvas* GLWindowContext::Find(void* window) const {
  for (wxGLCanvas* canvas : m_canvases)
    if (canvas == window) return canvas;
  return nullptr;
}

bool GLWindowContext::IsLive(void* window) const { return Find(window) != nullptr; }

bool GLWindowContext::EnsureContext(wxGLCanvas* canvas) {
  if (m_context) return true;
  wxGLContextAttrs attributes;
  attributes.PlatformDefaults().CoreProfile().OGLVersion(4, 5).EndList();
  m_context = new wxGLContext(canvas, nullptr, &attributes);
  // A context that failed is dropped, so the next bind tries again.
  if (!m_context->IsOK()) {
    delete m_context;
    m_context = nullptr;
    return false;
  }
  return true;
}

bool GLWindowContext::MakeCurrent() {
  // A 4.5 core context may be current without a drawable; the device draws into its
  // own framebuffers.
  if (m_display && m_glxContext &&
      glXMakeContextCurrent(static_cast<Display*>(m_display), None, None,
                            static_cast<GLXContext>(m_glxContext)))
    return true;
  // Before the first successful bind there are no cached handles, so a context can come only from
  // a canvas.
  for (wxGLCanvas* canvas : m_canvases) {
    int width = 0, height = 0;
    if (BindWindow(canvas, width, height)) return true;
  }
  return false;
}

bool GLWindowContext::BindWindow(void* window, int& width, int& height) {
  wxGLCanvas* canvas = Find(window);
  if (!canvas || !canvas->GetXWindow() || !EnsureContext(canvas)) return false;
  if (!m_context->SetCurrent(*canvas)) return false;
  if (!m_glxContext) {
    // GLX reports these only for the current context, hence after SetCurrent.
    m_display = glXGetCurrentDisplay();
    m_glxContext = glXGetCurrentContext();
  }
  // Converts to drawable pixels: 800x600 at scale 2 becomes 1600x1200. An empty area returns
  // false, though the context is already current by then.
  const wxSize size = canvas->GetClientSize() * canvas->GetContentScaleFactor();
  width = size.x;
  height = size.y;
  return width > 0 && height > 0;
}

void GLWindowContext::SwapWindow(void* window) {
  if (wxGLCanvas* canvas = Find(window)) canvas->SwapBuffers();
}

}  // namespace Tamrin
