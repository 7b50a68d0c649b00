#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "platform/os/Time.h"
#include "tests/common/TestSupport.h"

using namespace Tamrin;

namespace {

std::vector<std::string>* g_events = nullptr;

class ProbeService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::DebugService;
  ProbeService(uint32_t id, int32_t priority, std::string name, bool initOk = true,
               bool updateOk = true)
      : Service(id, priority), m_name(std::move(name)), m_initOk(initOk), m_updateOk(updateOk) {}
  ~ProbeService() override {
    g_events->push_back("delete " + m_name);
    // Nothing deleted must still be found: our own id now answers null or another.
    Service* found = ServiceManager::Instance() ? ServiceManager::Instance()->FindService(GetId())
                                                : nullptr;
    if (found == this) g_events->push_back("FOUND DELETED " + m_name);
  }
  bool OnInit() override {
    g_events->push_back("init " + m_name);
    // A service never finds itself during its own OnInit.
    if (ServiceManager::Instance()->FindService(GetId()) == this)
      g_events->push_back("found itself");
    return m_initOk;
  }
  bool OnUpdate() override {
    g_events->push_back("update " + m_name);
    return m_updateOk;
  }
  void OnRemove() override { g_events->push_back("remove " + m_name); }

 private:
  std::string m_name;
  bool m_initOk;
  bool m_updateOk;
};

class ServiceManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    g_events = &events;
    Platform::SetPerformanceCounterSource([this] { return now; });
  }
  void TearDown() override {
    manager.reset();
    Platform::SetPerformanceCounterSource(nullptr);
    g_events = nullptr;
    Log::Close();
  }
  void Add(uint32_t id, int32_t priority, const std::string& name, bool initOk = true,
           bool updateOk = true) {
    manager->AddService(std::make_unique<ProbeService>(id, priority, name, initOk, updateOk));
  }
  std::vector<std::string> Updates() {
    std::vector<std::string> out;
    for (auto& e : events)
      if (e.rfind("update ", 0) == 0) out.push_back(e.substr(7));
    return out;
  }

  int64_t now = 1000;
  std::vector<std::string> events;
  std::unique_ptr<ServiceManager> manager = std::make_unique<ServiceManager>();
};

}  // namespace

TEST_F(ServiceManagerTest, TheGateRunsAPassOnlyOnceASixtiethHasGathered) {
  Add(1, 0, "a");
  struct Step {
    int64_t advanceNs;
    bool passRuns;
  } steps[] = {
      {0, false},          // first call only starts the clock
      {16666666, false},   // just below 1/60 s as a float
      {2, true},           // 16666668 ns in all: exactly 0.016666668f
      {16666668, true},    // a fresh sixtieth
      {500000000, true},   // half a second runs one pass, nothing carried over
      {1, false},
  };
  size_t passes = 0;
  for (const Step& s : steps) {
    now += s.advanceNs;
    manager->Update();
    if (s.passRuns) ++passes;
    EXPECT_EQ(Updates().size(), passes) << "after advancing " << s.advanceNs;
  }
  EXPECT_EQ(manager->GetAccumulatedTime(), 1e-9f);
}

TEST_F(ServiceManagerTest, TheTimeToTheNextPassIsWhatTheGateStillWaitsFor) {
  Add(1, 0, "a");
  EXPECT_EQ(manager->SecondsToNextPass(), 0.0);  // the next call starts the clock
  manager->Update();
  EXPECT_NEAR(manager->SecondsToNextPass(), 1.0 / 60.0, 1e-6);
  now += 10000000;
  EXPECT_NEAR(manager->SecondsToNextPass(), 1.0 / 60.0 - 0.01, 1e-6);
  manager->Update();  // the gathered 10 ms stay gathered
  now += 4000000;
  EXPECT_NEAR(manager->SecondsToNextPass(), 1.0 / 60.0 - 0.014, 1e-6);
  now += 2666668;
  EXPECT_EQ(manager->SecondsToNextPass(), 0.0);
  manager->Update();
  EXPECT_EQ(Updates().size(), 1u);
  now += 40000000;
  EXPECT_EQ(manager->SecondsToNextPass(), 0.0);
}

TEST_F(ServiceManagerTest, APassStopsAtTheFirstServiceReturningFalse) {
  Add(1, 0, "a");
  Add(2, 0, "b", true, false);
  Add(3, 0, "c");
  Log::Init(true, false);
  manager->UpdateService();
  EXPECT_EQ(Updates(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(manager->IsQuitting());
  manager->UpdateService();  // later passes still run, and stop there again
  EXPECT_EQ(Updates(), (std::vector<std::string>{"a", "b", "a", "b"}));
  const std::string log = TestSupport::ReadFile(Log::FileName());
  EXPECT_NE(log.find("[ServiceManager::UpdateService] Service[2] OnUpdate returned False. Now, "
                     "shutting down system."),
            std::string::npos);
}

TEST_F(ServiceManagerTest, UpdateReportsQuitOnlyAfterAPassRan) {
  Add(1, 0, "a", true, false);
  EXPECT_FALSE(manager->Update());
  now += 20000000;
  EXPECT_TRUE(manager->Update());
  now += 1;
  EXPECT_FALSE(manager->Update());  // no pass ran, though the flag stays set
  EXPECT_TRUE(manager->IsQuitting());
}

TEST_F(ServiceManagerTest, HigherPriorityRunsFirstAndEqualPrioritiesKeepInsertionOrder) {
  Add(1, 0, "first");
  Add(2, 0, "second");
  Add(3, 1, "urgent");
  Add(4, -1, "late");
  Add(5, 0, "third");
  manager->UpdateService();
  EXPECT_EQ(Updates(), (std::vector<std::string>{"urgent", "first", "second", "third", "late"}));
}

TEST_F(ServiceManagerTest, AFailedInitDeletesTheServiceBeforeAddServiceReturns) {
  Log::Init(true, false);
  EXPECT_FALSE(manager->AddService(std::make_unique<ProbeService>(11, 0, "bad", false)));
  EXPECT_EQ(events, (std::vector<std::string>{"init bad", "delete bad"}));
  EXPECT_EQ(manager->FindService(11), nullptr);
  const std::string log = TestSupport::ReadFile(Log::FileName());
  EXPECT_NE(log.find("ServiceManager::AddService [11]\n"), std::string::npos);
  EXPECT_NE(log.find("[ERROR] [" ), std::string::npos);
  EXPECT_NE(log.find("ServiceManager::AddService [11] Failed.\n"), std::string::npos);
}

TEST_F(ServiceManagerTest, GetServiceFindsTheFirstOfAnIdAndChecksItsClass) {
  Add(11, 0, "debug");
  Add(11, 0, "debug2");
  auto* probe = GetService<ProbeService>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe, manager->FindService(11));
  EXPECT_EQ(GetService<PostalService>(), nullptr);
  Add(5, 0, "wrong class under the post office id");
  EXPECT_EQ(GetService<PostalService>(), nullptr);
  EXPECT_EQ(events.end(), std::find(events.begin(), events.end(), "found itself"));
}

TEST_F(ServiceManagerTest, GetServiceWithoutAManagerIsNull) {
  manager.reset();
  EXPECT_EQ(GetService<ProbeService>(), nullptr);
  EXPECT_EQ(ConfigString("Title"), "");
  EXPECT_TRUE(ConfigBool("Editor"));
}

TEST_F(ServiceManagerTest, ShutdownRemovesAllBeforeDeletingAnyAndNeverExposesADeletedService) {
  Add(1, 0, "a");
  Add(2, 0, "b");
  Add(3, 0, "c");
  events.clear();
  manager->Shutdown();
  EXPECT_EQ(events, (std::vector<std::string>{"remove a", "remove b", "remove c", "delete a",
                                              "delete b", "delete c"}));
  EXPECT_EQ(manager->FindService(1), nullptr);
}

namespace {

// A message whose payload checks, as it dies, that the services still exist.
class WitnessMsg : public Message {
 public:
  explicit WitnessMsg(bool* sawServices) : Message(1), m_saw(sawServices) {}
  ~WitnessMsg() override { *m_saw = GetService<ProbeService>() != nullptr; }
  bool* m_saw;
};

}  // namespace

TEST_F(ServiceManagerTest, QueuedMessagesDieBeforeTheServices) {
  manager->AddService(std::make_unique<PostalService>());
  Add(11, 0, "debug");
  bool sawServices = false;
  PostMsg(MessagePtr(new WitnessMsg(&sawServices)));
  manager->Shutdown();
  EXPECT_TRUE(sawServices);
}
