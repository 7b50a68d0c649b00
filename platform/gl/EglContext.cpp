/*
 * Opens a desktop OpenGL 4.5 core context through EGL and lets pbuffer surfaces stand in for
 * windows. Create picks a display, config and context and hands them to an EglContext, whose
 * destructor releases them. Windows are pbuffers made with the same config and recorded in
 * windows_. BindWindow makes the one context current on such a window, and MakeCurrent returns it
 * to its own surface.
 */
#include "platform/gl/Context.h"

#include <epoxy/egl.h>

#include <cstring>

namespace gl {
namespace {

// Matches whole space-separated words, so EGL_KHR_image is not found in a list that holds just
// EGL_KHR_image_base. A null list, which EGL returns when it has no client extensions to report,
// gives false.
bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

}  // namespace

EglContext* EglContext::Create(std::string& error) {
  EGLDisplay display = EGL_NO_DISPLAY;
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  bool surfaceless = HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless");
  if (surfaceless) display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    // Cleared because the default display is tried instead, so the surfaceless shortcuts below
    // must not apply to it.
    surfaceless = false;
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  }
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    error = "EGL display could not be initialised";
    return nullptr;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error = "EGL has no desktop OpenGL";
    eglTerminate(display);
    return nullptr;
  }
  // Pbuffer-capable when possible, so pbuffer windows can share the context.
  const EGLint pbufferConfig[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  const EGLint anyConfig[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, pbufferConfig, &config, 1, &count) || count < 1) {
    count = 0;
    // Surface type 0 asks for no surface support, which is enough when the context can run without
    // one.
    if (surfaceless) eglChooseConfig(display, anyConfig, &config, 1, &count);
  }
  if (count < 1) {
    error = "no EGL config for OpenGL";
    eglTerminate(display);
    return nullptr;
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) {
    error = "no OpenGL 4.5 core context";
    eglTerminate(display);
    return nullptr;
  }
  EGLSurface surface = EGL_NO_SURFACE;
  // Without EGL_KHR_surfaceless_context the context needs some surface to become current, so it
  // gets a 1x1 pbuffer.
  if (!surfaceless || !HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, pbufferAttribs);
  }
  auto* result = new EglContext();
  result->display_ = display;
  result->context_ = context;
  result->surface_ = surface;
  result->config_ = config;
  // The handles are already stored in result, so deleting it on failure releases the surface,
  // context and display.
  if (!result->MakeCurrent()) {
    error = "EGL context cannot be made current";
    delete result;
    return nullptr;
  }
  return result;
}

EglContext::~EglContext() {
  if (!display_) return;
  // Unbinds first, because EGL puts off destroying a surface or context that is still current.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  for (void* w : windows_) eglDestroySurface(display_, w);
  if (surface_) eglDestroySurface(display_, surface_);
  if (context_) eglDestroyContext(display_, context_);
  eglTerminate(display_);
}

bool EglContext::MakeCurrent() {
  return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

void* EglContext::CreatePbufferWindow(int width, int height) {
  const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface s = eglCreatePbufferSurface(display_, config_, attribs);
  if (s == EGL_NO_SURFACE) return nullptr;
  windows_.push_back(s);
  return s;
}

void EglContext::DestroyPbufferWindow(void* window) {
  for (size_t i = 0; i < windows_.size(); ++i) {
    if (windows_[i] != window) continue;
    // The context moves back to its own surface before the one it is drawing to is destroyed.
    if (eglGetCurrentSurface(EGL_DRAW) == window) MakeCurrent();
    eglDestroySurface(display_, window);
    windows_.erase(windows_.begin() + long(i));
    return;
  }
}

// Refuses handles that are not in windows_ before EGL sees them; width and height are written only
// on success.
bool EglContext::BindWindow(void* window, int& width, int& height) {
  bool known = false;
  for (void* w : windows_) known = known || w == window;
  if (!known) return false;
  EGLint w = 0, h = 0;
  eglQuerySurface(display_, window, EGL_WIDTH, &w);
  eglQuerySurface(display_, window, EGL_HEIGHT, &h);
  if (!eglMakeCurrent(display_, window, window, context_)) return false;
  width = w;
  height = h;
  return true;
}

void EglContext::SwapWindow(void* window) { eglSwapBuffers(display_, window); }

}  // namespace gl
