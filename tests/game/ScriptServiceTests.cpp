/*
 * Checks how the script service starts up: with no startup script, with one that runs, and with
 * ones that are missing or refused. Configure has to come first, because the name of the script is
 * read from the loaded configuration. Results are then read back from disk, either from a file the
 * script wrote or from the error lines of the log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ServiceManager.h"
#include "game/ScriptService.h"
#include "tests/common/TestSupport.h"
#include "tests/game/ScriptTestSupport.h"

using namespace Tamrin;

namespace {

class ScriptServiceTest : public ScriptTest::ScriptFixture {
 protected:
  void Configure(const std::string& extra) {
    TestSupport::WriteFile("Config.ini", std::string(TestSupport::kQuietConfig) + extra);
    // ASSERT_TRUE leaves only this helper; after a failed load the calling test still goes on.
    ASSERT_TRUE(m_services.GetConfig().LoadINI("Config.ini"));
  }

  ServiceManager m_services;
};

TEST_F(ScriptServiceTest, NoStartupScriptRunsNothingAndLogsNothing) {
  Configure("");
  auto service = std::make_unique<ScriptService>();
  EXPECT_EQ(service->GetId(), 8u);
  EXPECT_EQ(service->GetPriority(), 0);
  EXPECT_TRUE(m_services.AddService(std::move(service)));
  EXPECT_NE(GetService<ScriptService>(), nullptr);
  EXPECT_TRUE(LogLines().empty());
  m_services.Shutdown();
}

TEST_F(ScriptServiceTest, StartupScriptRunsAfterTheLibrariesArePublished) {
  Configure("InitScriptPath Boot\n");
  WriteScript("Boot",
              "local f = io.open('boot.txt', 'w')\n"
              "f:write(type(lcBasic), ' ', type(lcCamera), ' ', type(lcTeleportManager))\n"
              "f:close()\n");
  EXPECT_TRUE(m_services.AddService(std::make_unique<ScriptService>()));
  EXPECT_EQ(TestSupport::ReadFile("boot.txt"), "table table table");
  EXPECT_TRUE(LogLines().empty());
  m_services.Shutdown();
}

TEST_F(ScriptServiceTest, FailingStartupScriptIsLoggedAndTheServiceStays) {
  struct Case {
    const char* name;
    const char* firstLine;
  };
  const Case cases[] = {
      {"Missing", "[LUAManager::RunFile] File:..\\Data\\Script\\Missing.lua Msg : cannot open "
                  "../Data/Script/Missing.lua"},
      {"../Boot", "[LUAManager::RunFile] Refused script name [../Boot]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(std::string("InitScriptPath ") + c.name + "\n");
    // Both cases write to the same log, so each looks only at lines added since this count; if the
    // first starts at 0, the second starts at 2.
    const size_t before = LogLines().size();
    // OnInit is called directly here, without AddService, so the loop must also call OnRemove
    // before the next case.
    ScriptService service;
    EXPECT_TRUE(service.OnInit());
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before].rfind(c.firstLine, 0), 0u) << lines[before];
    EXPECT_EQ(lines[before + 1], std::string("[ScriptService::RunInitialScript] Failed [") + c.name + "]");
    service.OnRemove();
  }
}

}  // namespace
