#pragma once

#include <string>
#include <vector>

namespace gl {

// Where the one GL context comes from: EGL with no window for tests, one shared
// wxGLContext for the windowed program. A window is the opaque handle a swap chain
// was given.
class ContextProvider {
 public:
  virtual ~ContextProvider() = default;
  // Makes the shared context current with no particular drawable.
  virtual bool MakeCurrent() = 0;
  // Makes the context current on the window's drawable (resolved now, as the window may
  // have been reparented) and reports its size; false when the window cannot be drawn to.
  virtual bool BindWindow(void* window, int& width, int& height) = 0;
  virtual void SwapWindow(void* window) = 0;
};

// The process-wide provider; the device is created over it.
void SetContextProvider(ContextProvider* provider);
ContextProvider* GetContextProvider();

// A GL 4.5 core context without a window: EGL surfaceless (Mesa), else a 1x1 pbuffer.
class EglContext : public ContextProvider {
 public:
  static EglContext* Create(std::string& error);
  ~EglContext() override;
  bool MakeCurrent() override;
  // Windows here are pbuffers made by CreatePbufferWindow; anything else cannot be drawn to.
  bool BindWindow(void* window, int& width, int& height) override;
  void SwapWindow(void* window) override;
  void* CreatePbufferWindow(int width, int height);
  void DestroyPbufferWindow(void* window);

 private:
  EglContext() = default;
  void* config_ = nullptr;
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
  std::vector<void*> windows_;
};

}  // namespace gl
