-- The level "New Game" starts. Escape opens the pause page over it; the page resumes,
-- restarts or quits the level through the game.

local KEY_SPACE = 3
local KEY_ESCAPE = 8

local paused = false

local function OpenPause(level)
  if paused then return end
  paused = true
  lcSound.PauseAll_Sound()
  lcBasic.update_url("../Data/UI/Pause.html")
  lcBasic.call_js_function(level, "pause")
end

function OnLevelInit(totalTime, frameTime, level)
  lcBasic.log_info("[Stage1] level started")
  paused = false
  lcPlayViewport.SetCameraEntityName("MainChar")
  lcBasic.update_url("../Data/UI/InGame.html")
  lcBasic.call_js_function(level, "ingame")
  lcSound.StopAll_Sound()
  if lcSound.GetBoolBackgroundMusic() then lcSound.Play_Sound("backgroundForest") end
end

function OnLevelUpdate(totalTime, frameTime, level)
end

function OnLevelNotify(text, level)
  if text == "resume" then paused = false end
end

function OnInputDeviceDown(device, key, position, level)
  if key == KEY_ESCAPE then
    -- On the pause page the same key resumes (the page tells the game).
    if paused then paused = false else OpenPause(level) end
  elseif key == KEY_SPACE and not paused and lcSound.GetBoolFxMusic() then
    lcSound.Play_Sound("jump2")
  end
end

function OnInputDeviceUp(device, key, position, level)
end

-- The window lost the focus in full screen.
function PauseUI_InGame(level)
  OpenPause(level)
end
