-- The level "New Game" starts. The arrow keys walk the character's body (the camera
-- rides with it), Space jumps from the ground, stepping on one teleport pad carries the
-- character to the other, and Escape pauses the level's clock and opens the pause page
-- over it; the page resumes (which restarts the clock), restarts or quits the level
-- through the game.

local KEY_SPACE = 3
local KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT = 4, 5, 6, 7
local KEY_ESCAPE = 8
local SPEED = 40  -- units per second
local JUMP = 45   -- upward speed of a jump
local PAD_HALF = 7  -- half the side of a teleport pad

local held = {}
local hero = nil
local pads = {}     -- pad entity -> the pad it leads to
local onPad = nil   -- the pad the character stands on; it must step off to go back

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
  local found
  found, hero = lcLevel.find_entity("MainChar", level)
  pads, onPad = {}, nil
  local foundA, a = lcLevel.find_entity("TeleportA", level)
  local foundB, b = lcLevel.find_entity("TeleportB", level)
  if foundA and foundB then
    lcTeleportManager.add_node(a)
    lcTeleportManager.add_node(b)
    pads[a], pads[b] = b, a
  end
  lcPlayViewport.SetCameraEntityName("MainChar")
  lcBasic.update_url("../Data/UI/InGame.html")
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
    if lcSound.GetBoolFxMusic() then lcSound.Play_Sound("Rocket8") end
  end
  onPad = pad
end

-- The character walks by its body's velocity, so walls, crates and pillars stop it;
-- its own gravity keeps the fall.
function OnLevelUpdate(totalTime, frameTime, level)
  if lcLevel.is_paused(level) then return end
  if not hero then return end
  local dx, dz = 0, 0
  if held[KEY_UP] then dz = dz + 1 end
  if held[KEY_DOWN] then dz = dz - 1 end
  if held[KEY_LEFT] then dx = dx - 1 end
  if held[KEY_RIGHT] then dx = dx + 1 end
  local v = lcEntity.get_velocity(hero)
  local walk = {0, 0, 0}
  if dx ~= 0 or dz ~= 0 then walk = lcBasic.vec3_product(lcBasic.vec3_normalize({dx, 0, dz}), SPEED) end
  lcEntity.set_velocity({walk[1], v[2], walk[3]}, hero)
  Teleport()
end

function OnLevelNotify(text, level)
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
