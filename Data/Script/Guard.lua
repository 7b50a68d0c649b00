-- The guard's own script: it walks its round on the navigation mesh, corner after
-- corner, each leg a path searched around the crates and pillars.

local SPEED = 12  -- units per second
local ROUND = {{-35, 0, 35}, {45, 0, 75}, {-50, 0, 85}}

local leg = 0
local walking = false

local function NextLeg(entity)
  leg = leg % #ROUND + 1
  walking = lcEntity.set_path(ROUND[leg], entity)
end

function OnEntityAdded(totalTime, frameTime, entity)
  leg = 0
  walking = false
end

function OnEntityUpdate(totalTime, frameTime, entity)
  if not walking then
    NextLeg(entity)
    return
  end
  walking = lcEntity.move_along_path(SPEED * frameTime, entity)
end

-- The guard takes no keys, mouse, notices, triggers or animation events; the game
-- calls every hook of an entity script.
function OnEntityRemoved(totalTime, frameTime, entity)
end

function OnInputDeviceDown(device, key, position, entity, multiplayer, host)
end

function OnInputDeviceUp(device, key, entity, multiplayer, host)
end

function OnMouseMove(position, entity)
end

function OnLevelNotify(text, entity)
end

function OnTrigger(first, kind, totalTime, second, entity)
end

function OnAnimationBegin(sequence)
end

function OnAnimationEnd(sequence)
end
