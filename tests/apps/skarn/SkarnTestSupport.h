#pragma once

// The real program run from a test: start it in a folder, stop it, read its log,
// and look at and type into its window on the test display.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/common/TestSupport.h"

namespace SkarnTest {

class SkarnProcess {
 public:
  explicit SkarnProcess(const char* workDir = ".") {
    const std::string exe = Install(workDir).string();
    m_pid = fork();
    if (m_pid == 0) {
      // A test that dies must not leave the game running.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(workDir) != 0) _exit(126);
      execl(exe.c_str(), exe.c_str(), nullptr);
      _exit(127);
    }
  }
  ~SkarnProcess() {
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  // The program lives in its working folder, as installed: paths it makes relative to
  // its own folder (a chosen file, its helper program) must hold from there.
  static std::filesystem::path Install(const std::filesystem::path& workDir) {
    namespace fs = std::filesystem;
    const fs::path built = TestSupport::ExeDir();
    std::error_code error;
    if (fs::equivalent(built, workDir, error)) return built / "Skarn";
    for (const char* program : {"Skarn", "fbximport"}) {
      const fs::path target = workDir / program;
      fs::remove(target, error);
      fs::create_hard_link(built / program, target, error);
      if (error) fs::copy_file(built / program, target, fs::copy_options::overwrite_existing);
    }
    return fs::absolute(workDir / "Skarn");
  }
  void Signal(int sig) { kill(m_pid, sig); }
  pid_t Pid() const { return m_pid; }
  // The wait status, or -1 when the program is still running after the timeout.
  int WaitExit(std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t m_pid = -1;
  bool m_exited = false;
};

// The newest log file of the folder's Log folder, or "".
inline std::string ReadLogIn(const std::filesystem::path& folder) {
  const std::filesystem::path log = folder / "Log";
  if (!std::filesystem::exists(log)) return "";
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(log)) text = TestSupport::ReadFile(entry.path());
  return text;
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// The shipped content and configuration in the test's folder: Data beside Exe.
inline void InstallShippedGame() {
  namespace fs = std::filesystem;
  fs::copy(TestSupport::SourceDir() / "Data", "Data", fs::copy_options::recursive);
  // Compiled-shader caches of the developer's own runs are not shipped content.
  for (const auto& entry : fs::recursive_directory_iterator("Data"))
    if (entry.path().extension() == ".Cache") fs::remove(entry.path());
  fs::create_directories("Exe");
  fs::copy_file(TestSupport::SourceDir() / "Exe/Config.ini", "Exe/Config.ini");
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A top-level window of the test display found by its title.
class GameWindowView {
 public:
  GameWindowView() : m_display(XOpenDisplay(nullptr)) {
    // Windows come and go while the tree is walked; Xlib's default handler would end
    // the test on the first BadWindow.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~GameWindowView() {
    if (m_image) XDestroyImage(m_image);
    if (m_display) XCloseDisplay(m_display);
  }
  // The largest window of that title (toolkits may name helper windows alike).
  bool Find(const std::string& title) {
    if (!m_display) return false;
    m_window = 0;
    int best = 0;
    Search(DefaultRootWindow(m_display), title, &best);
    return m_window != 0;
  }
  bool Size(int* width, int* height) {
    XWindowAttributes a;
    if (!m_window || !XGetWindowAttributes(m_display, m_window, &a)) return false;
    *width = a.width;
    *height = a.height;
    return true;
  }
  bool Capture() {
    int w = 0, h = 0;
    if (!Size(&w, &h)) return false;
    // X refuses the image of a window that reaches past the screen: take its visible part.
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    w = std::min(w, DisplayWidth(m_display, DefaultScreen(m_display)) - std::max(x, 0));
    h = std::min(h, DisplayHeight(m_display, DefaultScreen(m_display)) - std::max(y, 0));
    if (w <= 0 || h <= 0) return false;
    if (m_image) XDestroyImage(m_image);
    m_image = XGetImage(m_display, m_window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    return m_image != nullptr;
  }
  int Width() const { return m_image ? m_image->width : 0; }
  int Height() const { return m_image ? m_image->height : 0; }
  Rgb At(int x, int y) const {
    const unsigned long p = XGetPixel(m_image, x, y);
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }
  // Gives the window the keyboard and types one key (an X key symbol).
  void Press(KeySym symbol) {
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(m_display, symbol);
    XTestFakeKeyEvent(m_display, code, True, 0);
    XTestFakeKeyEvent(m_display, code, False, 0);
    XSync(m_display, False);
  }
  // Gives the window the keyboard and presses (or releases) one key, to hold it.
  void Key(KeySym symbol, bool down) {
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), down ? True : False, 0);
    XSync(m_display, False);
  }
  // Puts the pointer on the window's centre and presses or releases a mouse button there.
  void Button(unsigned button, bool down) {
    int w = 0, h = 0, x = 0, y = 0;
    ::Window child = 0;
    if (!Size(&w, &h)) return;
    XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), w / 2, h / 2, &x, &y, &child);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, 0);
    XTestFakeButtonEvent(m_display, button, down ? True : False, 0);
    XSync(m_display, False);
  }

 private:
  void Search(::Window at, const std::string& title, int* best) {
    char* name = nullptr;
    if (XFetchName(m_display, at, &name) && name) {
      XWindowAttributes a;
      if (title == name && XGetWindowAttributes(m_display, at, &a) && a.map_state == IsViewable &&
          a.width * a.height > *best) {
        *best = a.width * a.height;
        m_window = at;
      }
      XFree(name);
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, at, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) Search(children[i], title, best);
    if (children) XFree(children);
  }

  Display* m_display;
  ::Window m_window = 0;
  XImage* m_image = nullptr;
};

}  // namespace SkarnTest
