-- The guard's own script: it walks its round on the navigation mesh, corner after
-- corner, each leg a path searched around the crates and pillars. When the player comes
-- close it runs to the nearest hiding spot and stays there until the player is far
-- again, then takes up its round. It shows its walk while it moves and idles
-- otherwise. While the level is paused its frames last no time, so it stands.

local SPEED = 12         -- units per second
local HIDE_SPEED = 20    -- running for cover
local NEAR, FAR = 30, 60 -- the player's distance that sends it hiding, and back
local ROUND = {{-35, 0, 35}, {45, 0, 75}, {-50, 0, 85}}

local leg = 0
local walking = false
local hiding = false
local shown = "Idle"
local retryAt = 0  -- with no spot free, it looks again a second later

local function Show(sequence, entity)
  if sequence == shown then return end
  shown = sequence
  lcEntity.set_property_value_string("Animation", "Sequence Name", sequence, entity)
end

local function Distance(a, b)
  return lcBasic.vec3_length({a[1] - b[1], 0, a[3] - b[3]})
end

-- The hiding spot nearest the guard, fresh for the level as it stands now.
local function Hide(entity)
  local level = lcEntity.get_level(entity)
  lcHidingSpot.update(level)
  local found, spot = lcHidingSpot.reserve_closest_spot(entity)
  if not found then return false end
  lcBasic.log_info(string.format("[Guard] hiding at %.2f %.2f", spot[1], spot[3]))
  walking = lcEntity.set_path(spot, entity)
  return true
end

function OnEntityAdded(totalTime, frameTime, entity)
  leg, walking, hiding, shown, retryAt = 0, false, false, "Idle", 0
end

function OnEntityUpdate(totalTime, frameTime, entity)
  local _, at = lcEntity.get_position(entity)
  local found, player = lcEntity.find_entity("MainChar", entity)
  if found then
    local _, seen = lcEntity.get_position(player)
    local away = Distance(at, seen)
    if not hiding and away < NEAR and totalTime >= retryAt then
      hiding = Hide(entity)
      if not hiding then retryAt = totalTime + 1 end
    elseif hiding and away > FAR then
      lcBasic.log_info("[Guard] back on its round")
      hiding, walking = false, false
    end
  end
  if hiding then
    if walking then walking = lcEntity.move_along_path(HIDE_SPEED * frameTime, entity) end
  elseif not walking then
    leg = leg % #ROUND + 1
    walking = lcEntity.set_path(ROUND[leg], entity)
  else
    walking = lcEntity.move_along_path(SPEED * frameTime, entity)
  end
  -- It walks, facing the way it goes, while its body moves; a paused frame changes
  -- nothing.
  if frameTime <= 0 then return end
  local _, now = lcEntity.get_position(entity)
  local moved = {now[1] - at[1], 0, now[3] - at[3]}
  if lcBasic.vec3_length(moved) > 0.05 * frameTime then
    lcEntity.set_direction(moved, {0, 1, 0}, entity)
    Show("Walk", entity)
  else
    Show("Idle", entity)
  end
end

-- The game calls every hook of an entity script; the guard has no use for the rest.
function OnEntityRemoved(totalTime, frameTime, entity) end
function OnInputDeviceDown(device, key, position, entity, multiplayer, host) end
function OnInputDeviceUp(device, key, entity, multiplayer, host) end
function OnMouseMove(position, entity) end
function OnLevelNotify(text, entity) end
function OnTrigger(first, point, totalTime, second, entity) end
function OnAnimationBegin(sequence) end
function OnAnimationEnd(sequence) end
