#include "tests/support/WindowPixels.h"

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace TestSupport {

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

WindowPixels::WindowPixels(unsigned long window) {
  m_display = XOpenDisplay(nullptr);
  if (!m_display) return;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(m_display, window, &attributes)) return;
  m_image = XGetImage(m_display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                      ZPixmap);
}

WindowPixels::~WindowPixels() {
  if (m_image) XDestroyImage(m_image);
  if (m_display) XCloseDisplay(m_display);
}

int WindowPixels::Width() const { return m_image ? m_image->width : 0; }
int WindowPixels::Height() const { return m_image ? m_image->height : 0; }

Rgb WindowPixels::At(int x, int y) const {
  const unsigned long p = XGetPixel(m_image, x, y);
  return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
}

}  // namespace TestSupport
