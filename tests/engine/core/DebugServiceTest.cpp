/*
 * Tests the debug service, which samples a few statistics about once a second, and the
 * fixed-length history each statistic keeps. Service tests run on a fake millisecond clock: they
 * set now_, call OnUpdate and count the samples. Heap usage comes from the memory tracker; the
 * buffer and texture figures come from a registered DeviceResourceCounts and are skipped while
 * none is set. Clock, tracker and counts are process-wide, so each has to be put back after use.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/DebugService.h"
#include "engine/core/ServiceManager.h"
#include "platform/os/Time.h"

using namespace Tamrin;

namespace {

class DebugServiceTest : public testing::Test {
 protected:
  // The function keeps a pointer to the fixture, so TearDown has to replace it before the fixture
  // is destroyed.
  void SetUp() override { Platform::SetTimeGetTimeSource([this] { return now_; }); }
  void TearDown() override {
    Platform::SetTimeGetTimeSource({});
    // One test turns tracking on; switching it off here covers an early exit from that test.
    MemTracker::SetEnabled(false);
  }
  uint32_t now_ = 0;
};

// Records how many times it has been sampled, so each sample names its place.
class CountingStatistics : public Statistics {
 public:
  CountingStatistics() : Statistics("Count", "Samples") {}
  // Sample number k records the value k, counted from zero, so a value read back tells which
  // samples were dropped.
  void Sample() override { Record(m_next++); }

 private:
  uint32_t m_next = 0;
};

}  // namespace

// Once 300 samples are held, each new one pushes out the oldest. After 1000, 700 are dropped, the
// first one kept has the value 700 and the last 999.
TEST(StatisticsTest, HistoryKeepsTheLastCapacitySamples) {
  CountingStatistics s;
  EXPECT_EQ(s.GetCapacity(), 300u);
  struct Step { uint32_t total, count, dropped; } steps[] = {
      {1, 1, 0}, {300, 300, 0}, {301, 300, 1}, {302, 300, 2}, {1000, 300, 700},
  };
  // Runs on across the steps, since all of them use the same history and totals only grow.
  uint32_t taken = 0;
  for (const Step& step : steps) {
    while (taken < step.total) {
      s.Sample();
      ++taken;
    }
    SCOPED_TRACE(step.total);
    ASSERT_EQ(s.GetSampleCount(), step.count);
    EXPECT_EQ(s.GetDropped(), step.dropped);
    for (uint32_t k = 0; k < s.GetSampleCount(); ++k) ASSERT_EQ(s.GetSample(k), s.GetDropped() + k);
  }
}

TEST_F(DebugServiceTest, InitMakesTheFourStatisticsInOrder) {
  DebugService service;
  EXPECT_EQ(service.GetId(), 11u);
  EXPECT_EQ(service.GetPriority(), 0);
  EXPECT_EQ(service.GetStatisticsCount(), 0u);
  ASSERT_TRUE(service.OnInit());
  struct Expected { const char* name; const char* label; } expected[] = {
      {"Heap Usage", "Total Memory"},
      {"VertexBuffer", "Total Memory"},
      {"IndexBuffer", "Total Memory"},
      {"TextureCount", "Num Textures"},
  };
  ASSERT_EQ(service.GetStatisticsCount(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    ASSERT_NE(service.GetStatistics(i), nullptr);
    EXPECT_EQ(service.GetStatistics(i)->GetName(), expected[i].name);
    EXPECT_EQ(service.GetStatistics(i)->GetLabel(), expected[i].label);
    EXPECT_EQ(service.GetStatistics(i)->GetSampleCount(), 0u);
  }
  // A number past the end gives null, not an invalid read.
  EXPECT_EQ(service.GetStatistics(4), nullptr);
}

TEST_F(DebugServiceTest, SamplesOncePerSecondAcrossTheWrap) {
  DebugService service;
  ASSERT_TRUE(service.OnInit());
  struct Step { uint32_t now, samples; } steps[] = {
      {1500, 1},        // the first pass samples at once
      {2000, 1},        // 500 ms later: nothing
      {2499, 1},
      {2500, 2},        // a full second after the last step
      {3499, 2},
      {3600, 3},
      {0xFFFFFE00u, 4},
      {0x000001E7u, 4},  // 999 ms on, through the wrap
      {0x000001E8u, 5},  // 1000 ms on
  };
  // The wait is measured from the last sample: 3600 comes 1100 ms after 2500, and the next second
  // counts from 3600. A long gap still gives one sample, with no catching up. From 0xFFFFFE00 to
  // 0x1E7 is 512 + 487 = 999 ms in unsigned arithmetic, so the wrap does not look like time
  // running backwards.
  for (const Step& step : steps) {
    now_ = step.now;
    EXPECT_TRUE(service.OnUpdate());
    EXPECT_EQ(service.GetStatistics(DebugService::kHeapUsage)->GetSampleCount(), step.samples)
        << step.now;
  }
}

TEST_F(DebugServiceTest, HistoryCapAndBufferStatisticsStayEmpty) {
  DebugService service;
  ASSERT_TRUE(service.OnInit());
  // One step more than the capacity, each a full second, so exactly one sample is dropped.
  for (int i = 0; i < 301; ++i) {
    now_ += 1000;
    service.OnUpdate();
  }
  Statistics* heap = service.GetStatistics(DebugService::kHeapUsage);
  EXPECT_EQ(heap->GetSampleCount(), 300u);
  EXPECT_EQ(heap->GetDropped(), 1u);
  // No counts are registered in this test, so these three take no samples, not even zeros.
  for (uint32_t i : {DebugService::kVertexBuffer, DebugService::kIndexBuffer,
                     DebugService::kTextureCount}) {
    EXPECT_EQ(service.GetStatistics(i)->GetSampleCount(), 0u) << i;
    EXPECT_EQ(service.GetStatistics(i)->GetDropped(), 0u) << i;
  }
}

TEST_F(DebugServiceTest, HeapUsageRecordsTheTrackerTotal) {
  DebugService service;
  ASSERT_TRUE(service.OnInit());
  now_ = 5000;
  service.OnUpdate();
  Statistics* heap = service.GetStatistics(DebugService::kHeapUsage);
  ASSERT_EQ(heap->GetSampleCount(), 1u);
  EXPECT_EQ(heap->GetSample(0), MemTracker::TotalBytes());

  // Turned on after the first sample, so the figure taken next is the base that the block's size
  // is added to.
  MemTracker::SetEnabled(true);
  uint32_t before = MemTracker::TotalBytes();
  struct Block : MemObj { char bytes[200]; };
  std::unique_ptr<Block> block(new Block);
  // Asks for at least the block's size, which leaves room for anything the tracker adds.
  ASSERT_GE(MemTracker::TotalBytes(), before + sizeof(Block));
  now_ += 1000;
  service.OnUpdate();
  ASSERT_EQ(heap->GetSampleCount(), 2u);
  EXPECT_EQ(heap->GetSample(1), MemTracker::TotalBytes());
  // Freed before the next sample, so the total has to come back to where it was.
  block.reset();
  now_ += 1000;
  service.OnUpdate();
  EXPECT_EQ(heap->GetSample(2), before);
}

TEST_F(DebugServiceTest, FoundByIdAndUpdatedInThePass) {
  ServiceManager manager;
  // Adding the service also runs its OnInit: the four statistics are there without a separate
  // call. The manager takes ownership, so the pointer fetched below must not be used after
  // Shutdown.
  ASSERT_TRUE(manager.AddService(std::make_unique<DebugService>()));
  DebugService* service = GetService<DebugService>();
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->GetStatisticsCount(), 4u);
  now_ = 10000;
  manager.UpdateService();
  // Only 400 ms after the first pass, so this one adds no sample.
  now_ = 10400;
  manager.UpdateService();
  EXPECT_EQ(service->GetStatistics(DebugService::kHeapUsage)->GetSampleCount(), 1u);
  manager.Shutdown();
}

namespace {
// Plain fields behind the interface, so a test can change the figures between two samples.
struct FakeCounts : DeviceResourceCounts {
  uint32_t GetVertexBufferBytes() const override { return vertex; }
  uint32_t GetIndexBufferBytes() const override { return index; }
  uint32_t GetSourceTextureCount() const override { return textures; }
  uint32_t vertex = 0, index = 0, textures = 0;
};
}  // namespace

TEST_F(DebugServiceTest, BufferStatisticsSampleOnlyWhileCountsAreRegistered) {
  DebugService service;
  ASSERT_TRUE(service.OnInit());
  FakeCounts counts;
  counts.vertex = 108;
  counts.index = 36;
  counts.textures = 2;
  // Registers a pointer to a local object, so it has to be cleared before the test returns.
  DeviceResourceCounts::SetCurrent(&counts);
  now_ = 1000;
  service.OnUpdate();
  counts.vertex = 12;
  now_ = 2000;
  service.OnUpdate();
  FakeCounts other;
  DeviceResourceCounts::Clear(&other);  // someone else's: stays registered
  now_ = 3000;
  service.OnUpdate();
  DeviceResourceCounts::Clear(&counts);
  now_ = 4000;
  service.OnUpdate();
  // Samples at 1000, 2000 and 3000 are taken with the counts registered. By 4000 they are cleared,
  // so these three statistics stop at three samples while heap usage goes on to a fourth.
  const struct {
    uint32_t index;
    std::vector<uint32_t> samples;
  } expected[] = {{DebugService::kVertexBuffer, {108, 12, 12}},
                  {DebugService::kIndexBuffer, {36, 36, 36}},
                  {DebugService::kTextureCount, {2, 2, 2}}};
  for (const auto& e : expected) {
    Statistics* s = service.GetStatistics(e.index);
    std::vector<uint32_t> got;
    for (uint32_t k = 0; k < s->GetSampleCount(); ++k) got.push_back(s->GetSample(k));
    EXPECT_EQ(got, e.samples) << s->GetName();
  }
  EXPECT_EQ(service.GetStatistics(DebugService::kHeapUsage)->GetSampleCount(), 4u);
  EXPECT_EQ(DeviceResourceCounts::GetCurrent(), nullptr);
}
