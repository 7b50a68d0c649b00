// Runs every test in a fresh temporary working folder holding a quiet Config.ini,
// so tests never see each other's files nor the repository's.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/common/TestSupport.h"

namespace {

class FreshWorkDir : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    original_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrin-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    TestSupport::WriteFile("Config.ini", TestSupport::kQuietConfig);
  }
  void OnTestEnd(const testing::TestInfo& info) override {
    std::filesystem::current_path(original_);
    std::error_code ec;
    if (info.result() && info.result()->Passed()) std::filesystem::remove_all(dir_, ec);
    else fprintf(stderr, "kept working folder %s\n", dir_.c_str());
  }

 private:
  std::filesystem::path original_;
  std::filesystem::path dir_;
};

// Under a display pool ctest names the one display this test holds, e.g.
// CTEST_RESOURCE_GROUP_0=displays and CTEST_RESOURCE_GROUP_0_DISPLAYS=id:93,slots:1.
void UseAllottedDisplay() {
  const char* count = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
  for (int group = 0; count && group < std::atoi(count); ++group) {
    const std::string prefix = "CTEST_RESOURCE_GROUP_" + std::to_string(group);
    const char* kind = std::getenv(prefix.c_str());
    if (!kind || std::string(kind) != "displays") continue;
    const char* allotted = std::getenv((prefix + "_DISPLAYS").c_str());
    const std::string text = allotted ? allotted : "";
    if (text.rfind("id:", 0) != 0) throw std::runtime_error("unreadable display allotment: " + text);
    const std::string id = text.substr(3, text.find(',') - 3);
    setenv("DISPLAY", (":" + id).c_str(), 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  UseAllottedDisplay();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshWorkDir);
  return RUN_ALL_TESTS();
}
