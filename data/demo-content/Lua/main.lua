-- The demo game: downloaded from the content server as lua.ab and run by the script manager.
-- Start shows the login screen over the boot's loading view; logging in connects to the game
-- server named in the client configuration ("DemoGameUrl", a key of this demo: `orvan demo`
-- writes it, docs/devserver.md shows how to add it by hand), sends the game id and the login
-- message, and the lobby opens when the server answers. The loading view closes once the lobby
-- stands. Chat lines make the round trip through the server; a dropped connection brings up a
-- reconnect prompt and the game logs in again by itself.
-- The layouts, atlases and background pictures are preloaded bundles (config.game); the font is
-- the boot's default one, which orvan-pack takes from the system font package that
-- pack_rules.json names.
local say = require("demo.log")
local net = require("demo.net")
local login = require("demo.login")
local lobby = require("demo.lobby")

local kReconnectDelay = 1.5  -- seconds the prompt stands before the game reconnects by itself
local frames, started, nextReport = 0, 0, 1
local prompt, reconnectAt

local Main = {}

local function enterLobby(name, online)
  if lobby.isOpen() then
    lobby.setOnline(online)
    lobby.system("重新连接成功")
    say("back in the lobby")
    return
  end
  if not lobby.open(name) then return end
  login.close()
  -- the boot loading view (layouts of data/boot-content) has done its part
  OrvanClient.InitModule.GetInstance():CloseLoadingView()
  if not online then lobby.system("离线模式：没有游戏服务器") end
end

local function closePrompt()
  if prompt then prompt:CloseView() end
  prompt, reconnectAt = nil, nil
end

local function reconnect()
  closePrompt()
  net.reconnect()
end

local function onDrop(code)
  if not lobby.isOpen() then
    login.setStatus("连接服务器失败，请稍后再试")
    login.reset()
    return
  end
  lobby.setOnline(false)
  if prompt then return end
  prompt = OrvanClient.InitModule.GetInstance():ShowMsgBox()
  prompt:SetTitle("连接中断")
  prompt:SetContent("与服务器的连接已断开，正在重新连接…")
  prompt:SetOkCallBack(function() reconnect() end)
  reconnectAt = Engine.Time.time + kReconnectDelay
  say("reconnect prompt shown")
end

function Main.Init() say("Init") end

function Main.Start()
  say("Start")
  started = Engine.Time.time
  net.setHandlers({
    onLogin = function(name)
      closePrompt()
      enterLobby(name, true)
    end,
    onChat = function(from, text)
      lobby.chat(from, text)
      say("chat line came back: " .. from .. ": " .. text)
    end,
    onDrop = onDrop,
  })
  if not login.open(enterLobby) then say("the login screen cannot be made") end
end

function Main.Update()
  frames = frames + 1
  net.update()
  lobby.update()
  if reconnectAt and Engine.Time.time >= reconnectAt then reconnect() end
  if Engine.Time.time - started >= nextReport then
    say(string.format("%d s of play, %d frames so far", nextReport, frames))
    nextReport = nextReport + 1
  end
end

-- Events of the platform's SDK (`--native-input`, "Name#{json}") show in the chat.
function Main.OnSDKEvent(name, params)
  local parts = {}
  for k, v in pairs(params) do parts[#parts + 1] = k .. "=" .. v end
  table.sort(parts)
  local text = name .. (#parts > 0 and " " .. table.concat(parts, " ") or "")
  say("SDK event " .. text)
  if lobby.isOpen() then lobby.addLine("<color=#B18CFF>[SDK]</color> " .. text) end
end

function Main.OnQuit()
  local sent, received = net.counts()
  say(string.format("OnQuit after %d frames; messages sent %d, received %d", frames, sent, received))
end

-- orvan run --watch reloaded a module: pick up the new one where this table holds it.
function Main.OnReload(name)
  if name == "demo.log" then say = require("demo.log") end
  say("reloaded " .. name)
end

function __G__TRACKBACK__(err)
  say("script error: " .. tostring(err):match("[^\n]*"))
end

return Main
