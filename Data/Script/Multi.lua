-- The multiplayer level. Each player walks its own character (the arrow keys, or W,
-- A, S, D as the game pad's stick sends them; Space jumps) across the platforms to the goal; the network service keeps the other
-- player's character and the rocks in step and tells the level what happens, which
-- the page shows. Escape opens the pause page, whose Quit leaves the session.

local KEY_SPACE = 3
local KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT = 4, 5, 6, 7
local KEY_ESCAPE = 8
local KEY_A = 24
local KEY_D = KEY_A + 3
local KEY_S = KEY_A + 18
local KEY_W = KEY_A + 22

local SPEED = 40
local JUMP = 45

local me = nil
local held = {}
local paused = false

-- The level notices of a multiplayer game and what the page calls them.
local NOTICES = {
  Net_LevelCompleted = "completed",
  Net_UserDisconneced = "partner_left",
  Net_MainPlayerDied = "you_fell",
  Net_OtherPlayerDied = "partner_fell",
}

function OnLevelInit(totalTime, frameTime, level)
  held = {}
  paused = false
  lcPlayViewport.SetCameraEntityName("MainChar")
  -- From the lobby this loads into its view; started directly it opens one.
  lcBasic.create_web_view(lcPlayViewport.GetResolution() or {1280, 720}, {0, 0}, "../Data/UI/MultiplayerInGame.html")
  local found, entity = lcLevel.find_entity("MainChar", level)
  me = found and entity or nil
end

function OnLevelUpdate(totalTime, frameTime, level)
  if not me or paused then return end
  local x, z = 0, 0
  if held[KEY_A] or held[KEY_LEFT] then x = x - 1 end
  if held[KEY_D] or held[KEY_RIGHT] then x = x + 1 end
  if held[KEY_S] or held[KEY_DOWN] then z = z - 1 end
  if held[KEY_W] or held[KEY_UP] then z = z + 1 end
  local v = lcEntity.get_velocity(me)
  lcEntity.set_velocity({x * SPEED, v[2], z * SPEED}, me)
end

function OnLevelNotify(text, level)
  if text == "resume" then paused = false end
  local notice = NOTICES[text]
  if notice then lcBasic.call_js_function(level, notice) end
end

function OnInputDeviceDown(device, key, position, level)
  held[key] = true
  if key == KEY_ESCAPE then
    if paused then
      paused = false
    else
      paused = true
      lcBasic.update_url("../Data/UI/Pause.html")
      lcBasic.call_js_function(level, "pause")
    end
  elseif key == KEY_SPACE and me and not paused and lcEntity.can_jump(0.5, me) then
    local v = lcEntity.get_velocity(me)
    lcEntity.set_velocity({v[1], JUMP, v[3]}, me)
  end
end

function OnInputDeviceUp(device, key, position, level)
  held[key] = nil
end

function PauseUI_InGame(level)
  if not paused then
    paused = true
    lcBasic.update_url("../Data/UI/Pause.html")
    lcBasic.call_js_function(level, "pause")
  end
end
