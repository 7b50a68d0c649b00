// The debugger output channel speaks only when asked for: on a terminal it would
// repeat every console line of the programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os/Debug.h"

namespace {

// One row of the value table: the environment value to try, and whether the text should then
// appear on standard error.
struct DebugOutputCase {
  const char* name;
  const char* value;  // null: the variable is unset
  bool written;
};

class DebugOutput : public testing::TestWithParam<DebugOutputCase> {
 protected:
  // Also runs after a failed case, so no value leaks into the next row.
  void TearDown() override { unsetenv("TAMRIN_DEBUG_OUTPUT"); }
};

TEST_P(DebugOutput, ReachesStandardErrorOnlyWhenTheVariableAsks) {
  // The last argument 1 overwrites a value inherited from the shell, which is also why the null
  // row must unset the variable.
  if (GetParam().value) setenv("TAMRIN_DEBUG_OUTPUT", GetParam().value, 1);
  else unsetenv("TAMRIN_DEBUG_OUTPUT");
  testing::internal::CaptureStderr();
  Platform::OutputDebugStringA("[MemTracker::PringLog]\n");
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Platform::DebugOutputWanted(), GetParam().written);
  // The text must come through unchanged, with no prefix or extra newline.
  EXPECT_EQ(written, GetParam().written ? "[MemTracker::PringLog]\n" : "");
}

// The "0" row shows that being set is not enough.
INSTANTIATE_TEST_SUITE_P(Values, DebugOutput,
                         testing::Values(DebugOutputCase{"Unset", nullptr, false},
                                         DebugOutputCase{"Empty", "", false},
                                         DebugOutputCase{"Zero", "0", false},
                                         DebugOutputCase{"One", "1", true},
                                         DebugOutputCase{"Yes", "yes", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
