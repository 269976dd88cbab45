-- The game connection: one WebSocket to the game server through NetManager. After the game id,
-- the login message carries the player's name; the server answers it (the development server
-- echoes it back), then chat lines go out and come back the same way. When the server drops the
-- connection, the owner is told and asks for a reconnect, which logs in again under the same name.
local say = require("demo.log")

local M = {
  kLogin = 101,  -- body: the player's name
  kChat = 102,   -- body: "name\tline"
  kHeartbeat = 766,          -- the heartbeat's message number (system 2, number 254)
  kHeartbeatInterval = 1,    -- seconds between background heartbeats
  kHeartbeatDuration = 3600, -- seconds they keep going once enabled
}

local net, url, id, name
local online = false
local handlers = {}  -- onLogin(name), onChat(from, text), onDrop(code), onHeartbeat()
local sent, received = 0, 0

local function send(msg, body)
  net:SendLuaProtobuf(id, msg, body)
  sent = sent + 1
end

local function onConnect(connId, host, port)
  if connId ~= id then return end
  say("connected to the game server")
  net:SendGameId(id)
  send(M.kLogin, name)
  say("sent the game id and login " .. name)
end

local function onDisconnect(connId)
  if connId ~= id then return end
  online = false
  say("could not connect to the game server")
  if handlers.onDrop then handlers.onDrop(0) end
end

-- Codes 7, 8 and 9: a send or a receive failed, or the server closed the connection.
local function onReconnect(connId, code)
  if connId ~= id then return end
  online = false
  say("connection lost, code " .. code)
  if handlers.onDrop then handlers.onDrop(code) end
end

local function onRecv(connId, msg, body)
  if connId ~= id then return end
  received = received + 1
  if msg == M.kLogin then
    online = true
    say("logged in as " .. body)
    if handlers.onLogin then handlers.onLogin(body) end
  elseif msg == M.kChat then
    local from, text = body:match("^([^\t]*)\t(.*)$")
    if from and handlers.onChat then handlers.onChat(from, text) end
  elseif msg == M.kHeartbeat then
    if handlers.onHeartbeat then handlers.onHeartbeat() end
  end
end

function M.url() return OrvanClient.GameConfig.GetClientConfig("DemoGameUrl", "") end

function M.setHandlers(h) handlers = h end

-- Opens a connection to the configured game server and logs in as playerName once it is open.
function M.login(playerName)
  name = playerName
  url = M.url()
  if url == "" then return false end
  if not net then
    net = OrvanClient.NetManager.GetInstance()
    net:RegisterLuaHandler(onConnect, onDisconnect, onReconnect, onRecv)
    net:SetBackGroundHeartBeatEnable(true, M.kHeartbeatInterval, M.kHeartbeatDuration)
  end
  id = net:Connect(url, 0, false)
  say("connecting to " .. url .. " as connection " .. id)
  return true
end

-- A new connection, the old one given up; the login goes out again when it opens.
function M.reconnect()
  if id then net:Disconnect(id) end
  say("reconnecting")
  return M.login(name)
end

function M.chat(text)
  if not online then return false end
  send(M.kChat, name .. "\t" .. text)
  say("sent chat line " .. text)
  return true
end

function M.update() if net then net:Update() end end
function M.online() return online end
function M.counts() return sent, received end

return M
