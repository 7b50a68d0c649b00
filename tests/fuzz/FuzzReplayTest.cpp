// Replays, through the fuzz targets' own loaders, the seeds made by the engine's
// saves (each must load) and every input fuzzing found (each must end cleanly).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/common/TestSupport.h"
#include "tests/fuzz/FuzzTargets.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FuzzReplay, EverySeedTheSavesWriteLoadsThroughItsTarget) {
  setenv("TAMRIN_FUZZ_DATA", (TestSupport::SourceDir() / "Data").c_str(), 1);
  Fuzz::SetUpOnce();
  const fs::path seeds = fs::absolute("replay-seeds");
  ASSERT_TRUE(Fuzz::WriteSeeds(seeds.string()));
  std::set<std::string> seeded;
  for (const Fuzz::Target& target : Fuzz::Targets()) {
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(seeds / target.name, ec)) {
      std::vector<uint8_t> bytes = ReadAll(file.path());
      seeded.insert(target.name);
      // Effects that need their macro list fail to compile without it, and shipped
      // packages may hold kinds only the game registers (entity scripts): both are
      // fuzzed, not required to load here.
      const bool shipped = file.path().filename().string().rfind("shipped-", 0) == 0;
      if (std::string(target.name) == "compile" || shipped) {
        target.run(bytes.data(), bytes.size());
        continue;
      }
      EXPECT_TRUE(target.run(bytes.data(), bytes.size())) << target.name << "/" << file.path().filename();
    }
  }
  for (const Fuzz::Target& target : Fuzz::Targets()) EXPECT_TRUE(seeded.count(target.name)) << target.name;
}

// A fixture is an input that once made its loader fault; it must now be refused
// (or, named "accept-*", loaded) with no fault.
TEST(FuzzReplay, EveryFoundInputEndsCleanly) {
  Fuzz::SetUpOnce();
  std::error_code ec;
  size_t replayed = 0;
  for (const auto& folder : fs::directory_iterator(TAMRIN_FUZZ_FIXTURES, ec)) {
    const Fuzz::Target* target = Fuzz::FindTarget(folder.path().filename().string());
    ASSERT_NE(target, nullptr) << folder.path().filename();
    for (const auto& file : fs::directory_iterator(folder.path())) {
      std::vector<uint8_t> bytes = ReadAll(file.path());
      const bool accepted = file.path().filename().string().rfind("accept-", 0) == 0;
      EXPECT_EQ(target->run(bytes.data(), bytes.size()), accepted) << file.path().filename();
      ++replayed;
    }
  }
  if (replayed == 0) GTEST_SKIP() << "no fixtures";
}

}  // namespace
