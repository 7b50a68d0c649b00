// Runs the real program as the level editor under the test display.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/common/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The names of every window on the display.
void CollectWindowNames(Display* display, Window window, std::vector<std::string>& names) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    names.push_back(name);
    XFree(name);
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) CollectWindowNames(display, children[i], names);
  if (children) XFree(children);
}

bool WindowNamed(const std::string& wanted) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  std::vector<std::string> names;
  CollectWindowNames(display, DefaultRootWindow(display), names);
  XCloseDisplay(display);
  return std::find(names.begin(), names.end(), wanted) != names.end();
}

std::string ReadLog(const fs::path& folder) {
  if (!fs::exists(folder)) return "";
  for (const auto& entry : fs::directory_iterator(folder)) return TestSupport::ReadFile(entry.path());
  return "";
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

}  // namespace

TEST(EditorStartup, TheEditorServiceComesLastAndTheFrameTakesTheLevelsName) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  fs::copy(TestSupport::SourceDir() / "Data", "Data", fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator("Data"))
    if (entry.path().extension() == ".Cache") fs::remove(entry.path());
  TestSupport::WriteFile("Exe/Config.ini",
                         "Editor 1 FileLog 1 DebugConsole 0 WriteMiniDumps 0 USE_DX11_RENDERER 1 "
                         "Resolution_Width 1024 Resolution_Height 768");
  const std::string exe = (TestSupport::ExeDir() / "Skarn").string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir("Exe") != 0) _exit(126);
    execl(exe.c_str(), exe.c_str(), nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  const bool named = WaitFor([] { return WindowNamed("Unnamed Level"); }, std::chrono::seconds(30));
  // The views draw after the device is made; give them a few passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGTERM);
  int status = -1;
  WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_TRUE(named) << "no window titled \"Unnamed Level\"";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string log = ReadLog("Exe/Log");
  std::vector<int> ids;
  std::regex added(R"(ServiceManager::AddService \[(\d+)\])");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), added); it != std::sregex_iterator(); ++it)
    ids.push_back(std::stoi((*it)[1]));
  ASSERT_FALSE(ids.empty()) << log;
  EXPECT_EQ(ids.back(), 2) << log;
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 2), 1);
  EXPECT_NE(log.find("[EditorService::OnInit] Success"), std::string::npos) << log;
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
}
