/*
 * Drives the level timer with the fixture's own counter: a test moves counter, calls UpdateTimer
 * and reads frame time, total time and FPS. No real time is involved, so the results depend on the
 * test's steps alone.
 */
#include "tests/engine/world/WorldTestSupport.h"

namespace WorldTest {
namespace {

constexpr int64_t kSecond = 1000000000;  // the counter ticks nanoseconds

class LevelTimerTest : public WorldFixture {};

TEST_F(LevelTimerTest, FrozenLevelStandsStillAndStartsCountingOnlyOnceThawed) {
  Level level(MakeGuid(1), "a");
  EXPECT_TRUE(level.IsFrozen());
  counter = 5 * kSecond;
  level.UpdateTimer();
  counter = 9 * kSecond;
  level.UpdateTimer();
  EXPECT_EQ(level.GetFrameTime(), 0.0f);
  level.SetFrozen(false);
  // The first pass after thawing only sets the starting point, so the 11 seconds since the last
  // frozen pass are dropped and the next frame is measured from 20 s.
  counter = 20 * kSecond;
  level.UpdateTimer();  // first counted pass
  EXPECT_EQ(level.GetFrameTime(), 0.0f);
  counter = 20 * kSecond + kSecond / 4;
  level.UpdateTimer();
  EXPECT_FLOAT_EQ(level.GetFrameTime(), 0.25f);
  EXPECT_FLOAT_EQ(level.GetTotalTime(), 0.25f);
}

TEST_F(LevelTimerTest, PausedIntervalNeverEntersTheFrameTime) {
  Level level(MakeGuid(1), "a");
  level.SetFrozen(false);
  level.UpdateTimer();
  counter += kSecond / 10;
  level.UpdateTimer();
  level.SetPaused(true);
  counter += 30 * kSecond;
  level.UpdateTimer();
  EXPECT_EQ(level.GetFrameTime(), 0.0f);
  level.SetPaused(false);
  // The update made while paused used up the 30 s. This frame sees 0.5 s, and the total is 0.1 +
  // 0.5 = 0.6.
  counter += kSecond / 2;
  level.UpdateTimer();
  EXPECT_FLOAT_EQ(level.GetFrameTime(), 0.5f);
  EXPECT_FLOAT_EQ(level.GetTotalTime(), 0.6f);
}

TEST_F(LevelTimerTest, FPSIsRecomputedOnlyAfterMoreThanHalfASecond) {
  Level level(MakeGuid(1), "a");
  level.SetFrozen(false);
  level.UpdateTimer();
  // Pass 3 is the first beyond 0.5 s: three frames in 0.75 s make 4.
  const float expected[] = {0.0f, 0.0f, 4.0f, 4.0f, 4.0f};
  for (float fps : expected) {
    counter += kSecond / 4;
    level.UpdateTimer();
    EXPECT_FLOAT_EQ(level.GetFPS(), fps) << level.GetTotalTime();
  }
  // Passes 4 and 5 brought total time to 1.25, exactly 0.5 past 0.75, which is not
  // more; a sixth of 0.5 s makes three frames in 1.0 s.
  counter += kSecond / 2;
  level.UpdateTimer();
  EXPECT_FLOAT_EQ(level.GetFPS(), 3.0f);
}

}  // namespace
}  // namespace WorldTest
