-- A level script as the game window runs it: its hooks get the total time, the
-- frame time and the level. The hero walks a path of the navigation mesh around
-- the pillar to a crate that comes from a package the script loads; there the crate
-- goes, the rock beside it explodes and the level's clock stops.

walk = {steps = 0}

function OnLevelInit(total, frame, level)
  lcLevel.load_package("Extra.apg")
  local made, crate = lcLevel.create_entity("Crate", {30, 5, 0}, {1, 1, 1}, {0, 0, 0}, level)
  local found, hero = lcLevel.find_entity("hero", level)
  walk.crate, walk.hero = crate, hero
  lcNavigationMesh.update(hero)
  local _, goal = lcEntity.get_position(crate)
  walk.ready = made and found and lcEntity.set_path(goal, hero)
  lcLevel.broadcast_msg("walk_started")
end

function OnLevelUpdate(total, frame, level)
  if lcLevel.is_paused(level) or not walk.ready then return end
  local walking = lcEntity.move_along_path(20 * frame, walk.hero)
  walk.steps = walk.steps + 1
  local _, at = lcEntity.get_position(walk.hero)
  if walking then
    -- Face the point the hero walks to next.
    lcEntity.look_at(at, lcEntity.get_current_path_position(walk.hero), walk.hero)
    return
  end
  lcEntity.remove_entity(walk.crate)
  local _, rock = lcLevel.find_entity("rock", level)
  lcEntity.explosion(20, rock)
  lcLevel.pause(true, level)
  lcLevel.broadcast_msg("walk_done " .. walk.steps)
end
