-- The login screen: a name field and a button. The button connects to the game server and logs
-- in; the lobby opens when the server answers.
local say = require("demo.log")
local Screen = require("demo.screen")
local net = require("demo.net")

local M = {}
local screen
local busy = false  -- a login is on its way
M.kDefaultName = "旅行者"

function M.open(onEnter)
  screen = Screen.open("login")
  if not screen then return false end
  local status = screen:find("status")
  local input = screen:find("nameInput")
  busy = false
  local function enter()
    if busy then return end
    local name = Screen.typed(input, M.kDefaultName)
    say("login clicked as " .. name)
    if not net.login(name) then
      status:SetText("没有配置游戏服务器，离线游玩")
      onEnter(name, false)
      return
    end
    busy = true
    status:SetText("正在连接服务器…")
  end
  screen:find("btnLogin"):AddClickEventListener(enter)
  -- enter in the name field logs in as the button does
  local field = Screen.field(input)
  if field then field.onSubmit:AddListener(enter) end
  say("login shown")
  return true
end

function M.reset() busy = false end

function M.setStatus(text) if screen then screen:find("status"):SetText(text) end end

function M.close()
  if screen then screen:close() end
  screen = nil
end

return M
