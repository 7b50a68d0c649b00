-- A level script as the game window runs it: its hooks get the total time, the
-- frame time and the level. The hero walks to the crate, which comes from a
-- package the script loads, pushes it away and the level pauses.

walk = {steps = 0}

local function distance(a, b)
  local dx, dy, dz = a[1] - b[1], a[2] - b[2], a[3] - b[3]
  return math.sqrt(dx * dx + dy * dy + dz * dz)
end

function OnLevelInit(total, frame, level)
  lcLevel.load_package("Extra.apg")
  local made, crate = lcLevel.create_entity("Crate", {0, 0, 10}, {1, 1, 1}, {0, 0, 0}, level)
  local found, hero = lcLevel.find_entity("hero", level)
  walk.crate, walk.hero, walk.ready = crate, hero, made and found
  lcLevel.broadcast_msg("walk_started")
end

function OnLevelUpdate(total, frame, level)
  if lcLevel.is_paused(level) or not walk.ready then return end
  local _, at = lcEntity.get_position(walk.hero)
  local _, goal = lcEntity.get_position(walk.crate)
  if distance(at, goal) <= 1 then
    lcEntity.remove_entity(walk.crate)
    lcLevel.pause(true, level)
    lcLevel.broadcast_msg("walk_done " .. walk.steps)
    return
  end
  lcEntity.look_at(at, goal, walk.hero)
  local _, forward = lcEntity.get_direction(true, walk.hero)
  local step = math.min(2 * frame * 10, distance(at, goal) - 1)
  lcEntity.set_position({at[1] + forward[1] * step, at[2] + forward[2] * step, at[3] + forward[3] * step},
                        walk.hero)
  walk.steps = walk.steps + 1
end
