#pragma once

// What the X server shows of a window. Xlib stays out of this header: its macros
// (None, Status, Bool) break engine headers included after it.

struct _XDisplay;
struct _XImage;

namespace TestSupport {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

bool Near(const Rgb& a, const Rgb& b, int tolerance = 6);

class WindowPixels {
 public:
  explicit WindowPixels(unsigned long window);
  ~WindowPixels();
  WindowPixels(const WindowPixels&) = delete;
  WindowPixels& operator=(const WindowPixels&) = delete;
  bool Ok() const { return m_image != nullptr; }
  int Width() const;
  int Height() const;
  Rgb At(int x, int y) const;

 private:
  _XDisplay* m_display = nullptr;
  _XImage* m_image = nullptr;
};

}  // namespace TestSupport
