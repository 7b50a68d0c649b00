#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "tests/common/TestSupport.h"

using namespace Tamrin;

namespace {

struct Recorder {
  std::string name;
  bool consume = false;
  std::vector<std::string>* seen;
  static bool OnMessage(void* self, Message* m) {
    auto* r = static_cast<Recorder*>(self);
    r->seen->push_back(r->name + ":" + std::to_string(m->GetType()));
    return r->consume;
  }
};

class PostalTest : public testing::Test {
 protected:
  void SetUp() override {
    auto service = std::make_unique<PostalService>();
    postal = service.get();
    manager.AddService(std::move(service));
  }
  void TearDown() override { Log::Close(); }

  void Subscribe(int32_t type, Recorder& r) { postal->AddHandler(type, &r, &Recorder::OnMessage); }

  ServiceManager manager;
  PostalService* postal = nullptr;
  std::vector<std::string> seen;
};

}  // namespace

TEST_F(PostalTest, MessagesArriveInPostingOrderAndTheFirstConsumerStopsDelivery) {
  Recorder first{"first", true, &seen}, second{"second", false, &seen}, other{"other", false, &seen};
  Subscribe(7, first);
  Subscribe(7, second);
  Subscribe(9, other);
  PostMsg(SimpleMsg::Create(9));
  PostMsg(SimpleMsg::Create(7));
  PostMsg(SimpleMsg::Create(3));  // nobody listens: dropped silently
  PostMsg(SimpleMsg::Create(9));
  EXPECT_TRUE(seen.empty());  // nothing is delivered before the update
  EXPECT_TRUE(postal->OnUpdate());
  EXPECT_EQ(seen, (std::vector<std::string>{"other:9", "first:7", "other:9"}));
}

TEST_F(PostalTest, AHandlerThatDoesNotConsumeLetsTheNextOneSeeIt) {
  Recorder a{"a", false, &seen}, b{"b", false, &seen};
  Subscribe(4, a);
  Subscribe(4, b);
  PostMsg(SimpleMsg::Create(4));
  postal->Dispatch();
  EXPECT_EQ(seen, (std::vector<std::string>{"a:4", "b:4"}));
}

TEST_F(PostalTest, AMessagePostedByAHandlerWaitsForTheNextPass) {
  struct Reposter {
    PostalService* postal;
    int calls = 0;
    static bool On(void* self, Message*) {
      auto* r = static_cast<Reposter*>(self);
      if (++r->calls == 1) PostMsg(SimpleMsg::Create(6));
      return true;
    }
  } reposter{postal};
  postal->AddHandler(6, &reposter, &Reposter::On);
  PostMsg(SimpleMsg::Create(6));
  postal->Dispatch();
  EXPECT_EQ(reposter.calls, 1);
  postal->Dispatch();
  EXPECT_EQ(reposter.calls, 2);
}

TEST_F(PostalTest, ExitRequestEndsTheUpdateAfterEverythingQueuedIsDelivered) {
  Recorder r{"r", true, &seen};
  Subscribe(1, r);
  PostMsg(SimpleMsg::Create(MessageType::ExitRequest));
  PostMsg(SimpleMsg::Create(1));
  EXPECT_FALSE(postal->OnUpdate());
  EXPECT_EQ(seen, (std::vector<std::string>{"r:1"}));
  EXPECT_FALSE(postal->OnUpdate());  // the flag is never cleared
  manager.UpdateService();
  EXPECT_TRUE(manager.IsQuitting());
}

TEST_F(PostalTest, RemovingAnObjectRegisteredTwiceRemovesOnlyTheFirstEntry) {
  Recorder r{"r", false, &seen};
  Subscribe(2, r);
  Subscribe(2, r);
  postal->RemoveHandler(2, &r);
  EXPECT_EQ(postal->HandlerCount(2), 1u);
  PostMsg(SimpleMsg::Create(2));
  postal->Dispatch();
  EXPECT_EQ(seen, (std::vector<std::string>{"r:2"}));
}

TEST_F(PostalTest, AnObjectWithTwoCallbacksForOneTypeLosesThemInRegistrationOrder) {
  // A viewer and the editor derived from it both listen with the same object; the
  // editor's destructor runs first and takes the viewer's entry, the callback not being
  // compared, and the viewer's removal then takes the editor's: none outlives the object.
  struct Frame {
    std::vector<std::string>* seen;
    static bool AsViewer(void* self, Message*) {
      static_cast<Frame*>(self)->seen->push_back("viewer");
      return false;
    }
    static bool AsEditor(void* self, Message*) {
      static_cast<Frame*>(self)->seen->push_back("editor");
      return false;
    }
  } frame{&seen};
  postal->AddHandler(4, &frame, &Frame::AsViewer);
  postal->AddHandler(4, &frame, &Frame::AsEditor);
  postal->RemoveHandler(4, &frame);
  PostMsg(SimpleMsg::Create(4));
  postal->Dispatch();
  EXPECT_EQ(seen, (std::vector<std::string>{"editor"}));
  postal->RemoveHandler(4, &frame);
  PostMsg(SimpleMsg::Create(4));
  postal->Dispatch();
  EXPECT_EQ(seen, (std::vector<std::string>{"editor"}));
  EXPECT_EQ(postal->HandlerCount(4), 0u);
}

TEST_F(PostalTest, HandlersRemovedDuringADeliveryAreNotCalledAfterwards) {
  // Ending a session removes the handlers of the objects it ends, mid-delivery.
  struct Remover {
    PostalService* postal;
    void* victim;
    static bool On(void* self, Message*) {
      auto* r = static_cast<Remover*>(self);
      r->postal->RemoveHandler(8, r->victim);
      r->postal->RemoveHandler(8, r);
      return false;
    }
  };
  Recorder victim{"victim", false, &seen}, late{"late", false, &seen};
  Remover remover{postal, &victim};
  postal->AddHandler(8, &remover, &Remover::On);
  Subscribe(8, victim);
  Subscribe(8, late);
  PostMsg(SimpleMsg::Create(8));
  PostMsg(SimpleMsg::Create(8));
  postal->Dispatch();
  EXPECT_EQ(seen, (std::vector<std::string>{"late:8", "late:8"}));
  EXPECT_EQ(postal->HandlerCount(8), 1u);
}

TEST_F(PostalTest, HandlersAddedDuringADeliveryStartWithTheNextMessage) {
  struct Adder {
    PostalService* postal;
    Recorder* added;
    static bool On(void* self, Message*) {
      auto* a = static_cast<Adder*>(self);
      if (a->added) {
        // Many additions, so the list certainly reallocates under the walk.
        for (int i = 0; i < 64; ++i) a->postal->AddHandler(5, a->added, &Recorder::OnMessage);
        a->added = nullptr;
      }
      return false;
    }
  };
  Recorder added{"added", true, &seen};
  Adder adder{postal, &added};
  postal->AddHandler(5, &adder, &Adder::On);
  PostMsg(SimpleMsg::Create(5));
  PostMsg(SimpleMsg::Create(5));
  postal->Dispatch();
  EXPECT_EQ(seen, (std::vector<std::string>{"added:5"}));
}

TEST_F(PostalTest, PostingFromManyThreadsLosesAndDuplicatesNothing) {
  struct Counter {
    std::vector<int> counts = std::vector<int>(4 * 2500, 0);
    static bool On(void* self, Message* m) {
      auto* c = static_cast<Counter*>(self);
      ++c->counts[size_t(static_cast<SimpleMsg1<int>*>(m)->GetValue())];
      return true;
    }
  } counter;
  postal->AddHandler(11, &counter, &Counter::On);
  std::atomic<int> running{4};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2500; ++i) PostMsg(SimpleMsg1<int>::Create(11, t * 2500 + i));
      --running;
    });
  while (running.load() > 0) postal->Dispatch();
  for (auto& th : threads) th.join();
  postal->Dispatch();
  for (size_t i = 0; i < counter.counts.size(); ++i) ASSERT_EQ(counter.counts[i], 1) << i;
}

TEST_F(PostalTest, TypesOutsideTheTableAreLoggedAndDropped) {
  Log::Init(true, false);
  PostMsg(SimpleMsg::Create(2000));
  PostMsg(SimpleMsg::Create(-1));
  postal->Dispatch();  // must not index outside the table
  const std::string log = TestSupport::ReadFile(Log::FileName());
  EXPECT_NE(log.find("[PostalService::Post] message type 2000 is outside 0..1999; dropped"),
            std::string::npos);
  EXPECT_NE(log.find("[PostalService::Post] message type -1 is outside"), std::string::npos);
}

TEST(PostMsg, WithoutAPostOfficeTheMessageIsLoggedAndReleased) {
  Log::Init(true, false);
  RefPtr<SimpleMsg> m = SimpleMsg::Create(3);
  PostMsg(m);
  EXPECT_EQ(m->GetRefCount(), 1u);
  const std::string log = TestSupport::ReadFile(Log::FileName());
  EXPECT_NE(log.find("[PostMsg] no post office; message of type 3 dropped"), std::string::npos);
  Log::Close();
}
