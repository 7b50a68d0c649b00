#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/MemObj.h"
#include "engine/core/RefCounted.h"
#include "tests/common/TestSupport.h"

using namespace Tamrin;

// The pool is process-wide, so each test uses sizes of its own and looks at deltas.

TEST(MemPool, SizesBelow64UseThePoolAndLargerOnesTheHeap) {
  const size_t before63 = MemPool::ChunkCount(63);
  void* small = MemPool::Alloc(63);
  EXPECT_EQ(MemPool::ChunkCount(63), before63 + 1);
  void* large = MemPool::Alloc(64);
  EXPECT_EQ(MemPool::ChunkCount(64), 0u);
  MemPool::Free(64, large);
  MemPool::Free(63, small);
  EXPECT_EQ(MemPool::FreeListSize(63), 1u);
}

TEST(MemPool, AFreedBlockReturnsOnlyToItsOwnSize) {
  void* a = MemPool::Alloc(20);
  MemPool::Free(20, a);
  void* other = MemPool::Alloc(24);
  EXPECT_NE(other, a);
  void* again = MemPool::Alloc(20);
  EXPECT_EQ(again, a);
  MemPool::Free(24, other);
  MemPool::Free(20, again);
}

TEST(MemPool, AChunkHoldsWholeBlocksOnly) {
  const size_t before = MemPool::ChunkCount(60);
  std::vector<void*> blocks;
  for (int i = 0; i < 68; ++i) blocks.push_back(MemPool::Alloc(60));
  EXPECT_EQ(MemPool::ChunkCount(60), before + 1);  // 4096 / 60 = 68
  for (size_t i = 1; i < blocks.size(); ++i)
    EXPECT_EQ(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), 60);
  blocks.push_back(MemPool::Alloc(60));
  EXPECT_EQ(MemPool::ChunkCount(60), before + 2);
  for (void* b : blocks) MemPool::Free(60, b);
}

TEST(MemPool, ZeroBytesStillGivesDistinctBlocks) {
  void* a = MemPool::Alloc(0);
  void* b = MemPool::Alloc(0);
  EXPECT_NE(a, b);
  MemPool::Free(0, a);
  MemPool::Free(0, b);
}

TEST(MemPool, ReleaseAllEmptiesFreeListsAndStartsNewChunks) {
  void* a = MemPool::Alloc(44);
  MemPool::Free(44, a);
  ASSERT_GE(MemPool::FreeListSize(44), 1u);
  MemPool::ReleaseAll();
  EXPECT_EQ(MemPool::FreeListSize(44), 0u);
  EXPECT_EQ(MemPool::ChunkCount(44), 0u);
  void* b = MemPool::Alloc(44);
  EXPECT_EQ(MemPool::ChunkCount(44), 1u);
  MemPool::Free(44, b);
}

TEST(MemPool, BlocksStillLiveAtReleaseStayValidAndAreNeverHandedOutTwice) {
  auto* live = static_cast<char*>(MemPool::Alloc(52));
  std::memset(live, 0x5a, 52);
  MemPool::ReleaseAll();
  // The chunk is retired, not freed: the block is still usable memory.
  EXPECT_EQ(live[51], 0x5a);
  void* fresh = MemPool::Alloc(52);
  EXPECT_NE(fresh, live);
  // A late free (a static destructor, a window clean-up) must not link it for reuse.
  MemPool::Free(52, live);
  EXPECT_EQ(MemPool::FreeListSize(52), 0u);
  void* next = MemPool::Alloc(52);
  EXPECT_NE(next, live);
  MemPool::Free(52, fresh);
  MemPool::Free(52, next);
}

TEST(MemPool, ConcurrentAllocationsNeverShareABlock) {
  constexpr int kThreads = 8, kPerThread = 2000;
  std::vector<std::vector<void*>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        void* b = MemPool::Alloc(36);
        if (i % 3 == 0) MemPool::Free(36, b);
        else got[t].push_back(b);
      }
    });
  for (auto& th : threads) th.join();
  std::vector<void*> all;
  for (auto& v : got) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (void* b : all) MemPool::Free(36, b);
}

namespace {
struct Counted : RefCounted {
  explicit Counted(int* deaths) : m_deaths(deaths) {}
  ~Counted() override { ++*m_deaths; }
  int* m_deaths;
  char payload[13] = {};
};
}  // namespace

TEST(RefPtr, TheLastReferenceDeletesTheObject) {
  int deaths = 0;
  RefPtr<Counted> a(new Counted(&deaths));
  EXPECT_EQ(a->GetRefCount(), 1u);
  {
    RefPtr<Counted> b = a;
    EXPECT_EQ(a->GetRefCount(), 2u);
    RefPtr<Counted> c(std::move(b));
    EXPECT_EQ(a->GetRefCount(), 2u);
  }
  EXPECT_EQ(deaths, 0);
  a = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(RefPtr, CountsChangedFromManyThreadsStayExact) {
  int deaths = 0;
  RefPtr<Counted> shared(new Counted(&deaths));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) RefPtr<Counted> copy = shared;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared->GetRefCount(), 1u);
  shared.Reset();
  EXPECT_EQ(deaths, 1);
}

class MemTrackerTest : public testing::Test {
 protected:
  void TearDown() override { MemTracker::SetEnabled(false); }
};

TEST_F(MemTrackerTest, TracksOnlyWhileEnabled) {
  int deaths = 0;
  const uint32_t before = MemTracker::TotalBytes();
  auto* untracked = new Counted(&deaths);
  MemTracker::SetEnabled(true);
  auto* tracked = new Counted(&deaths);
  EXPECT_EQ(MemTracker::TotalBytes(), before + sizeof(Counted));
  delete tracked;
  EXPECT_EQ(MemTracker::TotalBytes(), before);
  delete untracked;  // never recorded: removing it changes nothing
  EXPECT_EQ(MemTracker::TotalBytes(), before);
}

TEST_F(MemTrackerTest, HeapReportListsEachRecordWithItsFullAddress) {
  int dummy;
  MemTracker::SetEnabled(true);
  MemTracker::Add("Level.cpp", 42, 100, &dummy);
  MemTracker::SaveToFile();
  MemTracker::Remove(&dummy);
  auto files = std::filesystem::directory_iterator("Heap");
  auto it = std::filesystem::begin(files);
  ASSERT_NE(it, std::filesystem::end(files));
  const std::string report = TestSupport::ReadFile(it->path());
  char expected[128];
  snprintf(expected, sizeof(expected), "Memory at %016" PRIxPTR ", 100 bytes [Level.cpp,42]\r\n",
           reinterpret_cast<uintptr_t>(&dummy));
  EXPECT_NE(report.find(expected), std::string::npos) << report;
}

TEST_F(MemTrackerTest, DisabledTrackerWritesAnEmptyReport) {
  MemTracker::SaveToFile();
  auto it = std::filesystem::begin(std::filesystem::directory_iterator("Heap"));
  ASSERT_NE(it, std::filesystem::end(std::filesystem::directory_iterator("Heap")));
  EXPECT_EQ(std::filesystem::file_size(it->path()), 0u);
  const std::string name = it->path().filename().string();
  EXPECT_EQ(name.rfind("Heap_", 0), 0u);
  EXPECT_EQ(name.size(), std::string("Heap_2026_12_20_14_10_32.txt").size());
}

TEST_F(MemTrackerTest, PlainDeletesWhileTrackingDoNotReenterTheTracker) {
  MemTracker::SetEnabled(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        int deaths = 0;
        delete new Counted(&deaths);
        std::string s(100, 'x');  // heap string: freed through the global delete
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(MemTracker::TotalBytes(), 0u);
}
