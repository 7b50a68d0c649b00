/*
 * Checks that the script libraries answer a value that is no live entity or level with default
 * results and one warning per call, and change nothing. SetUp leaves one live entity next to Lua
 * globals that point at a removed entity, a destroyed level and a plain integer. The chunks pass
 * these to the library tables; Run gives back the results as text while the log gathers the
 * warnings, and both are compared. The last test destroys a level under a scripted entity and
 * expects the same warning from that entity's own script.
 */
#include <gtest/gtest.h>

#include "game/ScriptProperty.h"
#include "tests/game/lc/LibraryFixture.h"

namespace LibraryTest {
namespace {

// warnings counts the lines this chunk alone adds, one for each call that is given a dead or wrong
// value; the test keeps the running total.
struct WarningCase {
  const char* chunk;
  const char* results;
  int warnings;
};

// Values that are not a live entity or level: an entity and a level that are gone,
// each other's kind, and plain Lua values.
class ScriptObjectsTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    AddModel("Rock");
    rock = AddEntity(AddModel("Rock"), "rock", Vec3F(1, 2, 3));
    Entity* gone = AddEntity(AddModel("Rock"), "gone");
    // The flag only marks the entity; the Update that follows takes it out of the manager.
    gone->SetPendingDeletion();
    entities->Update();
    Deliver();  // the removal message dies here, and the entity with it
    Guid other;
    other.Data1 = 0xdead;
    // The global is set while the level exists, so after DestroyLevel it still holds the old
    // address.
    Name("oldLevel", levels->CreateEmptyLevel(other, "Old"));
    levels->DestroyLevel(other);
    // Static, so the address stays valid for the whole run and is still neither an entity nor a
    // level.
    static int unrelated = 0;
    Name("unrelated", &unrelated);
    // Nothing below may allocate an entity: a new one could take the freed address.
  }
  Entity* rock = nullptr;
};

TEST_F(ScriptObjectsTest, ValuesThatNameNoLiveObjectGiveTheDefaults) {
  // Lua cuts every call but the last in a return list to its first value. Two failing get_position
  // calls therefore read "false false {0, 0, 0}": one false from the first, then false and the
  // position from the second.
  const WarningCase cases[] = {
      {"return lcEntity.get_position(gone)", "false {0, 0, 0}", 1},
      {"return lcEntity.set_position({5, 5, 5}, gone), lcEntity.get_position(rock)", "false true {1, 2, 3}", 1},
      {"return lcEntity.get_name(gone), lcEntity.get_model_name(gone), lcEntity.get_level(gone)", "'' '' nil", 3},
      {"return lcEntity.find_entity('rock', gone)", "false nil", 1},
      {"lcEntity.remove_entity(gone) lcEntity.set_name('x', gone) return lcEntity.count_entity('Rock', gone)", "0",
       3},
      {"return lcEntity.get_yaw_pitch(level)", "0 0 false", 1},
      {"return lcEntity.get_direction(false, oldLevel)", "false {0, 0, 0}", 1},
      {"return lcEntity.get_position(unrelated)", "false {0, 0, 0}", 1},
      {"return lcEntity.get_position(nil), lcEntity.get_position(7)", "false false {0, 0, 0}", 2},
      {"return lcEntity.get_position('rock'), lcEntity.get_position({})", "false false {0, 0, 0}", 2},
      {"return lcEntity.get_position()", "false {0, 0, 0}", 1},
      {"return lcEntity.get_property_value_float('Transform', 'Scale', gone)", "false 0", 1},
      {"return lcLevel.get_path(oldLevel), lcLevel.is_paused(oldLevel)", "'' false", 2},
      {"return lcLevel.find_entity('rock', oldLevel)", "false nil", 1},
      {"return lcLevel.find_entity('rock', rock), lcLevel.find_entity('rock', level)", "false true rock", 1},
      {"lcLevel.pause(true, unrelated) return lcLevel.get_accum_time(0), lcLevel.get_frame_time('level')", "0 0", 3},
      {"lcLevel.create_segment({0, 0, 0}, 0, oldLevel) return lcLevel.create_entity('Rock', {0, 0, 0}, "
       "{1, 1, 1}, {0, 0, 0}, oldLevel)",
       "false nil", 2},
      {"lcLevel.remove_entity(gone) return lcLevel.is_paused(level)", "false", 1},
      {"lcEntity.set_velocity({1, 0, 0}, gone) return lcEntity.get_velocity(gone), lcEntity.can_jump(-1, gone), "
       "lcEntity.Get_CollisionGroup_Physics(gone)",
       "{0, 0, 0} false -1", 4},
      {"lcEntity.explosion(5, gone) lcEntity.explosion(5, oldLevel)", "", 2},
      {"return lcEntity.pick_entity('Rock', {0, 0}, gone), lcNavigationMesh.pick_screenpos({0, 0}, gone)",
       "false -1 {0, 0, 0}", 2},
      {"lcLevel.drop_objects(-1, 0, true, oldLevel) lcLevel.set_slow_down(true, gone)", "", 2},
      {"return lcEntity.set_path({1, 1, 1}, gone), lcEntity.get_current_path_position(gone), "
       "lcEntity.move_along_path(1, gone)",
       "false {0, 0, 0} false", 3},
      {"return lcNavigationMesh.update(gone), lcNavigationMesh.update_nav_mesh(gone), "
       "lcNavigationMesh.add_blocker(gone), lcNavigationMesh.get_ground_height(oldLevel)",
       "true false false 0", 4},
      {"return lcNavigationMesh.raycast({0, 1, 0}, {0, -1, 0}, gone)", "false {0, 0, 0}", 1},
      {"lcHidingSpot.update(oldLevel) return lcHidingSpot.reserve_closest_spot(gone)", "false {0, 0, 0} {0, 0, 0}",
       2},
      {"lcTeleportManager.add_node(gone) lcTeleportManager.set_data({0, 0, 1}, 1, 1, gone) "
       "lcTeleportManager.remove_node(gone) "
       "return lcTeleportManager.get_available(gone), lcTeleportManager.get_target_position(gone)",
       "false {0, 0, 0}", 5},
      {"lcEntity.set_script_custom_data_int('a', 1, gone) return lcEntity.get_script_custom_data_int('a', gone)",
       "0 false", 2},
  };
  // The log is never cleared between cases, so it is compared with a sum: the first three cases
  // add 1, 1 and 3, and the log must hold 1, 2 and then 5 lines.
  size_t warnings = 0;
  for (const WarningCase& c : cases) {
    EXPECT_EQ(Run(c.chunk), c.results) << c.chunk;
    warnings += size_t(c.warnings);
    EXPECT_EQ(Warnings().size(), warnings) << c.chunk;
  }
  // The remove calls on gone must not have posted a request either.
  EXPECT_EQ(Deliver().size(), 0u);
  // Only rock is left: gone was removed in SetUp, and create_entity on the destroyed level made
  // nothing.
  EXPECT_EQ(entities->GetEntityCount(), 1u);
  // One case asked for a pause through the unrelated pointer; it must not fall back on the
  // fixture's level.
  EXPECT_FALSE(level->IsPaused());
}

// Four calls give three lines, since get_name(rock) has a live entity and stays silent. The text
// in brackets is the Lua type of the value, not the value itself.
TEST_F(ScriptObjectsTest, TheWarningNamesTheCallAndTheValue) {
  Run("lcEntity.get_position(gone) lcLevel.get_path(7) lcEntity.get_name(rock) lcEntity.get_name(nil)");
  EXPECT_EQ(Warnings(), (std::vector<std::string>{
                            "[lcEntity.get_position] Argument 1 (userdata) is not a live entity",
                            "[lcLevel.get_path] Argument 1 (number) is not a live level",
                            "[lcEntity.get_name] Argument 1 (nil) is not a live entity",
                        }));
}

// Uses the plain fixture because its test makes an entity, which ScriptObjectsTest rules out once
// the address of gone is free.
class LevelTeardownTest : public LibraryFixture {};

// When a level goes, its other components (the physics scene with the bodies among
// them) are gone before its entities hear of it: their scripts reach them no more.
TEST_F(LevelTeardownTest, AScriptHearingItsLevelGoNoLongerReachesItsEntity) {
  WriteScript("Mourner", "function OnEntityRemoved(t, dt, e) lcEntity.get_velocity(e) end");
  auto* script = new EntityModelScriptProperty;
  const std::string name = "Mourner";
  script->SetValueString(0, &name);
  // Done before the entity is added, the same order as in the Guard test of lcEntityTests.cpp,
  // which also relies on an entity's own script.
  level->SetFrozen(false);
  AddShapeGraph("BallGraph", PhysicsShape::Type::Sphere, Vec3F(1, 1, 1));
  AddBody("ball", "BallGraph", Vec3F(0, 5, 0), false, false, {script});
  levels->DestroyLevel(level->GetGuid());
  // The warning proves two things at once: OnEntityRemoved did run, as the log would be empty
  // otherwise, and the entity it was handed no longer counts as live.
  EXPECT_EQ(Warnings(), (std::vector<std::string>{
                            "[lcEntity.get_velocity] Argument 1 (userdata) is not a live entity",
                        }));
}

}  // namespace
}  // namespace LibraryTest
