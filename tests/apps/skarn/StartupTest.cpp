// Runs the real program under the test display and reads its log.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/apps/skarn/SkarnTestSupport.h"
#include "tests/common/TestSupport.h"

namespace {

using SkarnTest::SkarnProcess;

// Every service id in start-up order; the program adds those it has, in this order.
const std::vector<int> kStartupOrder = {7, 5, 6, 8, 3, 1, 4, 11, 12, 10, 14, 13, 15, 16};
// The services this build constructs.
const std::vector<int> kBuiltServices = {7, 5, 6, 8, 3, 1, 4, 11, 12, 10, 14, 13, 15, 16};

std::string ReadLog() {
  if (!std::filesystem::exists("Log")) return "";
  for (const auto& entry : std::filesystem::directory_iterator("Log"))
    return TestSupport::ReadFile(entry.path());
  return "";
}

// The log once it holds the needle, or as it is at the deadline.
std::string WaitForLog(const std::string& needle, const std::filesystem::path& folder = ".") {
  std::string log;
  SkarnTest::WaitFor([&] {
    log = SkarnTest::ReadLogIn(folder);
    return log.find(needle) != std::string::npos;
  });
  return log;
}

// The program's window, shown under its configured title.
bool WindowShown(const std::string& title) {
  SkarnTest::GameWindowView window;
  return SkarnTest::WaitFor([&] { return window.Find(title); });
}

std::vector<int> AddedServices(const std::string& log) {
  std::vector<int> ids;
  // A service may log its own start between the two lines.
  std::regex added(
      R"(ServiceManager::AddService \[(\d+)\]\n(?:(?!.*ServiceManager::AddService).*\n)*.*ServiceManager::AddService succeeded\.)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), added); it != std::sregex_iterator(); ++it)
    ids.push_back(std::stoi((*it)[1]));
  return ids;
}

class Startup : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  }
};

}  // namespace

TEST_F(Startup, AddsItsServicesInOrderRunsAndShutsDownCleanly) {
  TestSupport::WriteFile("Config.ini",
                         "Editor 0 FileLog 1 DebugConsole 0 WriteMiniDumps 0 Title StartupTest "
                         "Resolution_Width 320 Resolution_Height 200");
  SkarnProcess skarn;
  std::string log = WaitForLog("ServiceManager::AddService [" + std::to_string(kBuiltServices.back()) + "]");
  // Update passes show the window; then the ordered exit is asked for.
  ASSERT_TRUE(WindowShown("StartupTest")) << ReadLog();
  skarn.Signal(SIGTERM);
  const int status = skarn.WaitExit();
  ASSERT_NE(status, -1) << "Skarn did not exit";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  log = ReadLog();
  const std::vector<int> ids = AddedServices(log);
  EXPECT_EQ(ids, kBuiltServices) << log;
  // Whatever is built joins in the start-up order.
  std::vector<int> inOrder;
  for (int id : kStartupOrder)
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) inOrder.push_back(id);
  EXPECT_EQ(ids, inOrder);

  const size_t quit = log.find("[ServiceManager::UpdateService] Service[5] OnUpdate returned False.");
  const size_t shutdown = log.find("ServiceManager::Shutdown\n");
  const size_t done = log.find("ServiceManager::Shutdown succeeded\n");
  ASSERT_NE(quit, std::string::npos) << log;
  ASSERT_NE(shutdown, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  EXPECT_LT(quit, shutdown);
  EXPECT_LT(shutdown, done);
  // The configuration lines come before the log is open, so they are never written.
  EXPECT_EQ(log.find("[INILoader::LoadINI]"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("Heap"));
}

TEST_F(Startup, WithFileLogOffNoLogFolderIsMade) {
  TestSupport::WriteFile("Config.ini", "Editor 0 FileLog 0 DebugConsole 0 WriteMiniDumps 0 Title NoLogTest");
  SkarnProcess skarn;
  ASSERT_TRUE(WindowShown("NoLogTest"));
  skarn.Signal(SIGINT);
  const int status = skarn.WaitExit();
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists("Log"));
}

TEST_F(Startup, AnUnknownCommandLineArgumentEndsStartUpBeforeAnyService) {
  TestSupport::WriteFile("Config.ini", "Editor 0 FileLog 1 DebugConsole 0 WriteMiniDumps 0");
  const std::string cmd = (TestSupport::ExeDir() / "Skarn").string() + " --no-such-option >out.txt 2>&1";
  const int status = std::system(cmd.c_str());
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists("Log"));
}

TEST_F(Startup, TheScriptServiceRunsTheStartUpScript) {
  // The game's layout: the working folder beside the content folder.
  TestSupport::WriteFile("Exe/Config.ini",
                         "Editor 0 FileLog 1 DebugConsole 0 WriteMiniDumps 0 InitScriptPath Start");
  TestSupport::WriteFile("Data/Script/Start.lua",
                         "local f = io.open('started.txt', 'w') f:write(lcCamera and 'yes' or 'no') "
                         "f:close()");
  SkarnProcess skarn("Exe");
  SkarnTest::WaitFor([] { return std::filesystem::exists("Exe/started.txt"); });
  skarn.Signal(SIGTERM);
  ASSERT_NE(skarn.WaitExit(), -1);
  ASSERT_TRUE(std::filesystem::exists("Exe/started.txt"));
  EXPECT_EQ(TestSupport::ReadFile("Exe/started.txt"), "yes");
}

TEST_F(Startup, TheShippedConfigurationAndContentStartWithoutErrors) {
  std::filesystem::copy(TestSupport::SourceDir() / "Data", "Data",
                        std::filesystem::copy_options::recursive);
  // Compiled-shader caches of the developer's own runs are not shipped content.
  for (const auto& entry : std::filesystem::recursive_directory_iterator("Data"))
    if (entry.path().extension() == ".Cache") std::filesystem::remove(entry.path());
  std::filesystem::create_directory("Exe");
  std::filesystem::copy_file(TestSupport::SourceDir() / "Exe/Config.ini", "Exe/Config.ini");
  SkarnProcess skarn("Exe");
  const std::string needle = "[D3D11CreateDevice] Feature Level : b000";
  std::string log = WaitForLog("[StopWatch] [SourceTextureRendererDataDX11::Init", "Exe");
  skarn.Signal(SIGTERM);
  const int status = skarn.WaitExit();
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(log.find(needle), std::string::npos) << log;
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
  // The caches are written back at shutdown.
  EXPECT_TRUE(std::filesystem::exists("Data/Shader/DX11/Default.fx.Cache"));
}

TEST_F(Startup, ZeroForUseDx11RendererStartsOnDirect3D9) {
  std::filesystem::copy(TestSupport::SourceDir() / "Data", "Data", std::filesystem::copy_options::recursive);
  for (const auto& entry : std::filesystem::recursive_directory_iterator("Data"))
    if (entry.path().extension() == ".Cache") std::filesystem::remove(entry.path());
  TestSupport::WriteFile("Exe/Config.ini",
                         "Editor 0 FileLog 1 DebugConsole 0 WriteMiniDumps 0 USE_DX11_RENDERER 0 "
                         "Resolution_Width 320 Resolution_Height 200 InitialLevel ../Data/Level/Default.lvl");
  // A level script that names no camera: the window draws nothing, so only the
  // renderer's own effects are compiled.
  TestSupport::WriteFile("Data/Script/Default.lua",
                         "function OnLevelInit() end function OnLevelUpdate() end function OnLevelNotify() end "
                         "function OnInputDeviceDown() end function OnInputDeviceUp() end function PauseUI_InGame() end");
  SkarnProcess skarn("Exe");
  // The font's text effect is compiled from the Direct3D 9 folder once the device exists.
  const std::string needle = "[CompiledMaterialRendererDataDX9::Compile] ../Data/Shader/DX9/Text.fx";
  std::string log = WaitForLog(needle, "Exe");
  skarn.Signal(SIGTERM);
  const int status = skarn.WaitExit();
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const auto& file : std::filesystem::directory_iterator("Exe/Log")) log = TestSupport::ReadFile(file.path());
  EXPECT_NE(log.find(needle), std::string::npos) << log;
  EXPECT_EQ(log.find("DX11"), std::string::npos) << log;
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists("Data/Shader/DX9/Text.fx.Cache"));
}
