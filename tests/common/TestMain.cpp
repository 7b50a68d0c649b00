// Runs every test in a fresh temporary working folder holding a quiet Config.ini,
// so tests never see each other's files nor the repository's.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <stdexcept>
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

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshWorkDir);
  return RUN_ALL_TESTS();
}
