-- The guard's own script: it walks its round on the navigation mesh, corner after
-- corner, each leg a path searched around the crates and pillars. While the level is
-- paused its frames last no time, so it stands.

local SPEED = 12  -- units per second
local ROUND = {{-35, 0, 35}, {45, 0, 75}, {-50, 0, 85}}

local leg = 0
local walking = false

function OnEntityAdded(totalTime, frameTime, entity)
  leg, walking = 0, false
end

function OnEntityUpdate(totalTime, frameTime, entity)
  if not walking then
    leg = leg % #ROUND + 1
    walking = lcEntity.set_path(ROUND[leg], entity)
    return
  end
  walking = lcEntity.move_along_path(SPEED * frameTime, entity)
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
