/*
 * Scripts drive the level's TeleportManager through lcTeleportManager, and the test checks both
 * what the calls return and the fields of the node behind them. A recorder registered under the
 * sound service's id collects the names of played sounds, which shows when a node starts or
 * restarts. One long test follows a single pad from no node through start, restart and removal, so
 * its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/Teleports.h"
#include "tests/game/lc/LibraryFixture.h"

namespace LibraryTest {
namespace {

// Hears what the teleports play, in the sound service's place.
class SoundRecorder : public Service, public NamedSoundPlayer {
 public:
  // The same id as the real sound service, so a lookup by that id finds the recorder.
  static constexpr ServiceId::Enum kId = ServiceId::SoundService;
  SoundRecorder() : Service(kId, 0) {}
  bool PlayNamedSound(const std::string& name) override {
    played.push_back(name);
    return true;
  }
  // Names in playing order, repeats included, so the size tells how many starts there were.
  std::vector<std::string> played;
};

class lcTeleportManagerTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    auto recorder = std::make_unique<SoundRecorder>();
    // The raw pointer is taken before the move, after which the manager owns the recorder and the
    // local pointer is empty.
    sound = recorder.get();
    manager.AddService(std::move(recorder));
    pad = AddEntity(AddModel("Pad"), "pad", Vec3F(1, 2, 3));
    bare = AddEntity(AddModel("Bare", {}, false), "bare");
    // The cast gives null if the level has no such component, and the ASSERT then stops the setup.
    teleports = dynamic_cast<TeleportManager*>(level->GetComponent(LevelComponent::Type::TeleportManager));
    ASSERT_NE(teleports, nullptr);
  }

  SoundRecorder* sound = nullptr;
  Entity* pad = nullptr;
  Entity* bare = nullptr;
  TeleportManager* teleports = nullptr;
};

TEST_F(lcTeleportManagerTest, NodesStartRestartAndLead) {
  // With no node for pad, removing and setting data do nothing, and the getters fall back to false
  // and the zero vector.
  RunCases({
      {"lcTeleportManager.remove_node(pad) lcTeleportManager.set_data({1, 0, 0}, 1, 1, pad) "
       "return lcTeleportManager.get_available(pad), lcTeleportManager.get_target_position(pad)",
       "false {0, 0, 0}"},
  });
  EXPECT_TRUE(sound->played.empty());
  Run("lcTeleportManager.add_node(pad)");
  TeleportNode* node = teleports->FindNode(pad);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(sound->played, std::vector<std::string>{"teleport1"});

  // A new direction restarts the node; the same one only stores the values.
  node->m_Distance = 7.0f;
  // The direction differs from the node's current one, so the distance of 7 falls back to 0 and a
  // second sound plays. The setting is a whole number: 2.2 is stored as 2.
  Run("lcTeleportManager.set_data({0, 0, 1}, 4, 2.2, pad)");
  EXPECT_EQ(sound->played.size(), 2u);
  EXPECT_EQ(node->m_Distance, 0.0f);
  EXPECT_EQ(node->m_Speed, 4.0f);
  EXPECT_EQ(node->m_Setting, 2);
  node->m_Distance = 10.0f;
  Run("lcTeleportManager.set_data({0, 0, 1}, 6, 3, pad)");
  EXPECT_EQ(sound->played.size(), 2u);
  // Same direction as before, so the distance of 10 survives and no third sound plays, though
  // speed and setting are replaced.
  EXPECT_EQ(node->m_Distance, 10.0f);
  EXPECT_EQ(node->m_Speed, 6.0f);
  EXPECT_EQ(node->m_Setting, 3);

  // Set by hand to make the getter's true visible. The target is the pad's position plus direction
  // times distance: (1, 2, 3) + 10 * (0, 0, 1) = (1, 2, 13).
  node->m_Available = true;
  RunCases({
      {"return lcTeleportManager.get_target_position(pad), lcTeleportManager.get_available(pad)",
       "{1, 2, 13} true"},
      // Added again, the node is a fresh one.
      {"lcTeleportManager.add_node(pad) return lcTeleportManager.get_target_position(pad), "
       "lcTeleportManager.get_available(pad)",
       "{1, 2, 3} false"},
      {"lcTeleportManager.remove_node(pad) return lcTeleportManager.get_available(pad), "
       "lcTeleportManager.get_target_position(pad)",
       "false {0, 0, 0}"},
      // An entity without a Transform leads nowhere.
      {"lcTeleportManager.add_node(bare) return lcTeleportManager.get_target_position(bare)", "{0, 0, 0}"},
  });
  // The pad's node was removed; the one left belongs to bare, which keeps a node even without a
  // Transform.
  EXPECT_EQ(teleports->GetNodeCount(), 1u);
}

}  // namespace
}  // namespace LibraryTest
