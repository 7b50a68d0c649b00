-- The level "New Game" starts. The arrow keys walk the character's body where it
-- faces (the camera rides with it), Q and E turn it, Space jumps from the ground,
-- stepping on one teleport pad carries the character to the other, and Escape pauses
-- the level's clock and opens the pause page over it; the page resumes (which restarts
-- the clock), restarts or quits the level through the game. Falling off the field
-- restarts the level. Started from the menu or on its own, it opens its page itself.
-- The character shows its walk while its body moves and idles otherwise; a crate
-- pushed well away from where the navigation mesh has it makes the level rebuild the
-- mesh and the hiding spots.

local KEY_SPACE = 3
local KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT = 4, 5, 6, 7
local KEY_ESCAPE = 8
local KEY_A = 24
local KEY_E = KEY_A + 4
local KEY_Q = KEY_A + 16
local SPEED = 40  -- units per second
local TURN = 90   -- degrees per second
local JUMP = 45   -- upward speed of a jump
local PAD_HALF = 7  -- half the side of a teleport pad

local held = {}
local hero = nil
local pads = {}     -- pad entity -> the pad it leads to
local onPad = nil   -- the pad the character stands on; it must step off to go back
local restarting = false
local yaw, pitch = 0, 0  -- the character's heading and tilt, degrees
local shown = "Idle"     -- the character's animation
local crates = {}        -- crate entity -> where the navigation mesh has it
local PUSHED = 3         -- how far a crate moves before the mesh is rebuilt
local nextCheck = 0

local function OpenPause(level)
  if lcLevel.is_paused(level) then return end
  lcLevel.pause(true, level)
  held = {}
  lcSound.PauseAll_Sound()
  lcBasic.update_url("../Data/UI/Pause.html")
  lcBasic.call_js_function(level, "pause")
end

function OnLevelInit(totalTime, frameTime, level)
  lcBasic.log_info("[Stage1] level started")
  held = {}
  restarting = false
  local found
  found, hero = lcLevel.find_entity("MainChar", level)
  if found then yaw, pitch = lcEntity.get_yaw_pitch(hero) else hero = nil end
  shown, crates, nextCheck = "Idle", {}, 0
  for i = 0, 99 do
    local foundCrate, crate = lcLevel.find_entity("Crate_" .. i, level)
    if not foundCrate then break end
    local _, at = lcEntity.get_position(crate)
    crates[crate] = at
  end
  pads, onPad = {}, nil
  local foundA, a = lcLevel.find_entity("TeleportA", level)
  local foundB, b = lcLevel.find_entity("TeleportB", level)
  if foundA and foundB then
    lcTeleportManager.add_node(a)
    lcTeleportManager.add_node(b)
    pads[a], pads[b] = b, a
  end
  lcPlayViewport.SetCameraEntityName("MainChar")
  -- Over the menu this loads into the menu's own view; started directly it opens one.
  lcBasic.create_web_view(lcPlayViewport.GetResolution() or {1280, 720}, {0, 0}, "../Data/UI/InGame.html")
  lcBasic.call_js_function(level, "ingame")
  lcSound.StopAll_Sound()
  if lcSound.GetBoolBackgroundMusic() then lcSound.Play_Sound("backgroundForest") end
end

local function PadUnder(at)
  for pad in pairs(pads) do
    local p = lcTeleportManager.get_target_position(pad)
    if math.abs(at[1] - p[1]) < PAD_HALF and math.abs(at[3] - p[3]) < PAD_HALF then return pad end
  end
  return nil
end

-- Stepping onto a pad puts the character on the other one, just above it.
local function Teleport()
  local at = lcEntity.get_position_physics(hero)
  local pad = PadUnder(at)
  if pad and pad ~= onPad then
    local there = lcTeleportManager.get_target_position(pads[pad])
    lcEntity.set_position_physics({there[1], at[2] + 1, there[3]}, hero)
    lcEntity.set_velocity({0, 0, 0}, hero)
    pad = pads[pad]
    if lcSound.GetBoolFxMusic() then lcSound.Play_Sound("Rocket") end
  end
  onPad = pad
end

-- Q and E turn the character about the vertical; its body takes the new facing, so
-- the physics step keeps it and the camera riding with it turns too. The heading is
-- kept here and set whole each time: added to the angles the body hands back, a turn
-- would stick where they fold over at a quarter turn.
local function Turn(degrees)
  yaw = (yaw + degrees + 180) % 360 - 180
  lcEntity.set_yaw_pitch(yaw, pitch, hero)
  lcEntity.set_orientation_physics(lcBasic.vec3_product(lcEntity.get_rotation(hero), math.pi / 180), hero)
end

-- A unit vector along the ground.
local function Flat(v)
  return lcBasic.vec3_normalize({v[1], 0, v[3]})
end

local function Show(sequence)
  if sequence == shown then return end
  shown = sequence
  lcEntity.set_property_value_string("Animation", "Sequence Name", sequence, hero)
end

local function Flat2(a, b)
  return lcBasic.vec3_length({a[1] - b[1], 0, a[3] - b[3]})
end

-- Blockers that moved change where the guard can walk and hide.
local function RebuildWhenPushed(totalTime, level)
  if totalTime < nextCheck then return end
  nextCheck = totalTime + 0.5
  local pushed = nil
  for crate, had in pairs(crates) do
    local _, at = lcEntity.get_position(crate)
    if Flat2(at, had) > PUSHED then
      pushed = crate
      crates[crate] = at
    end
  end
  if not pushed then return end
  lcNavigationMesh.update(pushed)
  lcHidingSpot.update(level)
  lcBasic.log_info("[Stage1] navigation mesh rebuilt")
end

-- The character walks by its body's velocity, so walls, crates and pillars stop it;
-- its own gravity keeps the fall. Up walks where it faces.
function OnLevelUpdate(totalTime, frameTime, level)
  if lcLevel.is_paused(level) then return end
  if not hero then return end
  local turn = 0
  if held[KEY_Q] then turn = turn - 1 end
  if held[KEY_E] then turn = turn + 1 end
  if turn ~= 0 then Turn(turn * TURN * frameTime) end
  local ahead, right = 0, 0
  if held[KEY_UP] then ahead = ahead + 1 end
  if held[KEY_DOWN] then ahead = ahead - 1 end
  if held[KEY_LEFT] then right = right - 1 end
  if held[KEY_RIGHT] then right = right + 1 end
  local v = lcEntity.get_velocity(hero)
  Show(lcBasic.vec3_length({v[1], 0, v[3]}) > 2 and "Walk" or "Idle")
  local walk = {0, 0, 0}
  if ahead ~= 0 or right ~= 0 then
    local _, forward = lcEntity.get_direction(false, hero)
    local _, side = lcEntity.get_right(false, hero)
    local f, r = Flat(forward), Flat(side)
    local way = {f[1] * ahead + r[1] * right, 0, f[3] * ahead + r[3] * right}
    walk = lcBasic.vec3_product(lcBasic.vec3_normalize(way), SPEED)
  end
  lcEntity.set_velocity({walk[1], v[2], walk[3]}, hero)
  Teleport()
  RebuildWhenPushed(totalTime, level)
end

function OnLevelNotify(text, level)
  -- Fallen off the field: the level starts again, once however often it is told.
  if text == "PlayerIsDead" and not restarting then
    restarting = true
    lcLevel.load_level(lcLevel.get_path(level))
  end
end

function OnInputDeviceDown(device, key, position, level)
  -- While paused the keys are the pause page's.
  if lcLevel.is_paused(level) then return end
  if key == KEY_ESCAPE then
    OpenPause(level)
  else
    held[key] = true
    if key == KEY_SPACE and hero and lcEntity.can_jump(0.5, hero) then
      local v = lcEntity.get_velocity(hero)
      lcEntity.set_velocity({v[1], JUMP, v[3]}, hero)
      if lcSound.GetBoolFxMusic() then lcSound.Play_Sound("jump2") end
    end
  end
end

function OnInputDeviceUp(device, key, position, level)
  held[key] = nil
end

-- The window lost the focus in full screen.
function PauseUI_InGame(level)
  OpenPause(level)
end
