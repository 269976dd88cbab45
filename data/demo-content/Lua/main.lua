-- The demo game: downloaded from the content server as lua.ab and run by the script manager.
-- Start looks at the preloaded art, connects to the game server named in the client
-- configuration ("DemoGameUrl", a key of this demo: `orvan demo` writes it, docs/devserver.md
-- shows how to add it by hand) and sends one message; the server echoes it back. Update counts frames and reports once a second of game time.
-- The default bundles (empty.png, the default font, material and shader rule descriptors) are
-- what the boot itself loads; the font is not in the tree: orvan-pack takes it from the system
-- font package that pack_rules.json names.
local say = require("demo.log")

local kHelloMessage = 100  -- message number of our greeting
local net
local frames, nextReport = 0, 1

-- The greeting goes out once the connection is open.
local function onConnect(id, host, port)
  say("connected to the game server")
  net:SendLuaProtobuf(id, kHelloMessage, "hello from the demo")
  say("sent message " .. kHelloMessage)
end
local function onDisconnect(id) say("disconnected") end
local function onReconnect(id, code) say("connection lost, code " .. code) end
local function onRecv(id, msg, body)
  if msg == kHelloMessage then say("the game server echoed message " .. msg .. ": " .. body) end
end

-- The atlas and its texture came in the preloaded "default" bundle.
local function showArt()
  local depot = OrvanClient.DepotManager.GetInstance()
  local tex = depot:GetTexture2D("default/demo/logo.png")
  local sprite = depot:GetSprite("default/demo", "logo")
  if tex then say("texture logo.png is " .. tex.width .. "x" .. tex.height) end
  say("atlas sprite 'logo' " .. (sprite and "found" or "missing"))
end

local Main = {}

function Main.Init() say("Init") end

function Main.Start()
  say("Start")
  -- the boot loading view (layouts of data/boot-content) has done its part
  OrvanClient.InitModule.GetInstance():CloseLoadingView()
  showArt()
  local url = OrvanClient.GameConfig.GetClientConfig("DemoGameUrl", "")
  if url == "" then
    say("no DemoGameUrl in the configuration: playing offline")
    return
  end
  net = OrvanClient.NetManager.GetInstance()
  net:RegisterLuaHandler(onConnect, onDisconnect, onReconnect, onRecv)
  net:Connect(url, 0, false)
  say("connecting to " .. url)
end

function Main.Update()
  frames = frames + 1
  if net then net:Update() end
  if Engine.Time.time >= nextReport then
    say(string.format("%d s of game time, %d frames so far", nextReport, frames))
    nextReport = nextReport + 1
  end
end

function Main.OnQuit() say("OnQuit after " .. frames .. " frames") end

-- orvan run --watch reloaded a module: pick up the new one where this table holds it.
function Main.OnReload(name)
  if name == "demo.log" then say = require("demo.log") end
  say("reloaded " .. name)
end

return Main
