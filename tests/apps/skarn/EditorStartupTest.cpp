// Runs the real program as the level editor under the test display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/apps/skarn/SkarnTestSupport.h"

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


}  // namespace

TEST(EditorStartup, TheEditorServiceComesLastAndTheFrameTakesTheLevelsName) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  fs::copy(TestSupport::SourceDir() / "Data", "Data", fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator("Data"))
    if (entry.path().extension() == ".Cache") fs::remove(entry.path());
  TestSupport::WriteFile("Exe/Config.ini",
                         "Editor 1 FileLog 1 DebugConsole 0 WriteMiniDumps 0 USE_DX11_RENDERER 1 "
                         "Resolution_Width 1024 Resolution_Height 768");
  SkarnTest::SkarnProcess skarn("Exe");
  const bool named = SkarnTest::WaitFor([] { return WindowNamed("Unnamed Level"); });
  // The views draw once the device is made, after the editor's start.
  EXPECT_TRUE(SkarnTest::WaitFor([] { return SkarnTest::LogHas(".", "[EditorService::OnInit] Success"); }));
  SkarnTest::Stop(skarn);
  EXPECT_TRUE(named) << "no window titled \"Unnamed Level\"";

  const std::string log = SkarnTest::ReadLogIn("Exe");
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
