-- The level "New Game" starts. The arrow keys walk the character (the camera rides
-- with it), Space jumps in sound only, and Escape pauses the level's clock and opens
-- the pause page over it; the page resumes (which restarts the clock), restarts or
-- quits the level through the game.

local KEY_SPACE = 3
local KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT = 4, 5, 6, 7
local KEY_ESCAPE = 8
local SPEED = 40  -- units per second

local held = {}
local hero = nil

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
  lcPlayViewport.SetCameraEntityName("MainChar")
  lcBasic.update_url("../Data/UI/InGame.html")
  lcBasic.call_js_function(level, "ingame")
  lcSound.StopAll_Sound()
  if lcSound.GetBoolBackgroundMusic() then lcSound.Play_Sound("backgroundForest") end
end

function OnLevelUpdate(totalTime, frameTime, level)
  if lcLevel.is_paused(level) or not hero then return end
  local dx, dz = 0, 0
  if held[KEY_UP] then dz = dz + 1 end
  if held[KEY_DOWN] then dz = dz - 1 end
  if held[KEY_LEFT] then dx = dx - 1 end
  if held[KEY_RIGHT] then dx = dx + 1 end
  if dx == 0 and dz == 0 then return end
  local ok, at = lcEntity.get_position(hero)
  if not ok then return end
  local step = lcBasic.vec3_product(lcBasic.vec3_normalize({dx, 0, dz}), SPEED * frameTime)
  lcEntity.set_position(lcBasic.vec3_add(at, step), hero)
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
    if key == KEY_SPACE and lcSound.GetBoolFxMusic() then lcSound.Play_Sound("jump2") end
  end
end

function OnInputDeviceUp(device, key, position, level)
  held[key] = nil
end

-- The window lost the focus in full screen.
function PauseUI_InGame(level)
  OpenPause(level)
end
