-- The level the game opens on: the field behind the main menu. The camera rides with
-- the character "MainChar"; nothing is drawn until it is named.

local menuOpen = false

function OnLevelInit(totalTime, frameTime, level)
  lcBasic.log_info("[Default] level started")
  lcPlayViewport.SetCameraEntityName("MainChar")
  local size = lcPlayViewport.GetResolution() or {1280, 720}
  lcBasic.create_web_view(size, {0, 0}, "../Data/UI/MainMenu.html")
  -- The page learns the level's handle and the current settings through SetData.
  lcBasic.call_js_function(level, "mainmenu")
  lcSound.StopAllExcept_Sound("backgroundStage1")
  if lcSound.GetBoolBackgroundMusic() then lcSound.Play_Sound("backgroundStage1") end
  menuOpen = true
end

function OnLevelUpdate(totalTime, frameTime, level)
end

function OnLevelNotify(text, level)
  lcBasic.log_info("notice " .. text)
end

-- The menu page takes the keys itself; the level only reports them.
function OnInputDeviceDown(device, key, position, level)
end

function OnInputDeviceUp(device, key, position, level)
end

function PauseUI_InGame(level)
end
