#pragma once

// The real program run from a test: start it in a folder, stop it, read its log,
// and look at and type into its window on the test display.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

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
  // The wait status, or -1 when the program is still running at the deadline.
  int WaitExit() {
    const auto end = std::chrono::steady_clock::now() + TestSupport::Deadline();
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

// The log of a game installed in its own folder (its program in folder/Exe).
inline std::string LogOf(const std::filesystem::path& game) { return ReadLogIn(game / "Exe"); }
inline bool LogHas(const std::filesystem::path& game, const std::string& needle) {
  return LogOf(game).find(needle) != std::string::npos;
}

// Polls until the condition holds or the deadline passes; the condition's last answer.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(50)) {
  const auto end = std::chrono::steady_clock::now() + TestSupport::Deadline();
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(poll);
  }
  return done();
}

// Ends the program as the desktop does and expects a clean exit.
inline void Stop(SkarnProcess& skarn) {
  skarn.Signal(SIGTERM);
  const int status = skarn.WaitExit();
  ASSERT_NE(status, -1) << "Skarn did not exit";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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

// Replaces the first `from` of the text; a failure of the test when there is none.
inline void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}
// The same in the installed game's Exe/Config.ini.
inline void ReplaceInConfig(const std::string& from, const std::string& to) {
  std::string config = TestSupport::ReadFile("Exe/Config.ini");
  ReplaceOnce(config, from, to);
  TestSupport::WriteFile("Exe/Config.ini", config);
}

// A test of the shipped game installed in the test's folder, its program in Exe.
class ShippedGameTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    InstallShippedGame();
  }
  std::string Log() const { return ReadLogIn("Exe"); }
  bool LogHas(const std::string& needle) const { return Log().find(needle) != std::string::npos; }
};

// A copy of the shipped game in a folder of its own, with configuration lines added.
inline void InstallGame(const std::filesystem::path& folder, const std::string& config) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  InstallShippedGame();
  TestSupport::WriteFile("Exe/Config.ini", TestSupport::ReadFile("Exe/Config.ini") + "\n" + config + "\n");
  fs::current_path(home);
}

// The two players of the multiplayer tests: games in folders "A" and "B", small and
// titled "PlayerA" and "PlayerB", with the lobby in place of the main menu so that each
// connects as it opens.
inline void InstallTwoPlayers() {
  namespace fs = std::filesystem;
  for (const char* player : {"A", "B"}) {
    InstallGame(player, std::string("Title Player") + player + "\nResolution_Width 640\nResolution_Height 360");
    fs::copy_file(fs::path(player) / "Data/UI/Multiplayer.html", fs::path(player) / "Data/UI/MainMenu.html",
                  fs::copy_options::overwrite_existing);
  }
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The highlighted item of a menu page (its css colour #d9b45a).
inline bool MenuHighlight(const Rgb& c) {
  return std::abs(c.r - 0xd9) < 12 && std::abs(c.g - 0xb4) < 12 && std::abs(c.b - 0x5a) < 12;
}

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
    // A display that refused us once (a server resetting) is asked again.
    if (!m_display) m_display = XOpenDisplay(nullptr);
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
    Key(symbol, true);
    Key(symbol, false);
  }
  // Gives the window the keyboard and presses or releases one key.
  void Key(KeySym symbol, bool down) {
    // A window being mapped again (its size or mode changing) refuses the focus, and a
    // key typed then goes nowhere: wait until the focus holds.
    for (int attempt = 0; attempt < 200 && !Focused(); ++attempt) {
      XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
      XSync(m_display, False);
      if (Focused()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
  // The keyboard focus is on the window or inside it.
  bool Focused() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    while (focus != 0 && focus != PointerRoot) {
      if (focus == m_window) return true;
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(m_display, focus, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  }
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

// One of the two players of InstallTwoPlayers: its folder, window title and game.
struct Player {
  explicit Player(const char* name) : folder(name), title(std::string("Player") + name) {}
  std::filesystem::path folder;
  std::string title;
  std::unique_ptr<SkarnProcess> game;
  GameWindowView window;
};

// Starts the games of A (the host) and B in turn, each once the one before has
// connected to the running server. The lobby page loads the level only once it has
// heard that the partner is there, so each player presses 'A' until its level is set
// up. Then waits until each game has the other's character. "" when both play, else
// what went wrong with that player's log.
inline std::string StartTwoPlayers(Player& a, Player& b) {
  const std::string connected = "[TCPCientSession::OnIoConnected] Successfully connected to the server!";
  for (Player* player : {&a, &b}) {
    player->game = std::make_unique<SkarnProcess>((player->folder / "Exe").c_str());
    if (!WaitFor([&] { return LogHas(player->folder, connected); }))
      return player->title + " did not connect\n" + LogOf(player->folder);
  }
  for (Player* player : {&a, &b}) {
    const bool setUp = WaitFor([&] {
      if (LogHas(player->folder, "[NetworkService::SetUpMultiplayerLevel]")) return true;
      if (player->window.Find(player->title)) player->window.Press(XK_a);
      return false;
    });
    if (!setUp) return player->title + " did not set up its level\n" + LogOf(player->folder);
  }
  for (auto [player, other] : {std::pair{&a, "user1"}, std::pair{&b, "user0"}})
    if (!WaitFor([&] { return LogHas(player->folder, std::string("[NetworkService] First state of ") + other); }))
      return player->title + " never saw " + other + "\n" + LogOf(player->folder);
  return "";
}

}  // namespace SkarnTest
