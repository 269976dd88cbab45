-- The lobby: the player's bar, a scrolling list of adventure channels (a click selects one, a
-- double click joins it, a long press marks it as a favourite), the world chat with its input
-- line, and a daily sign-in button. Chat lines go to the game server and are shown when they come
-- back through the receive handler, so what the list shows is what the server sent.
local say = require("demo.log")
local Screen = require("demo.screen")
local net = require("demo.net")

local M = {}
local screen, chatTemplate, chatContent, chatScroll, roomItems
local lines = {}
local kMaxLines = 40  -- older lines go for good
local scrollDown = false  -- the chat moves to its last line once the new one is laid out
local signedIn = false
local nextLine = 1
-- What the send button says when nothing was typed (and what a build without input fields says).
M.kCannedLines = {"大家好！", "有人一起去迷雾森林吗？", "今天的月亮真圆。"}

local rooms = {
  {name = "晨曦平原", players = 12, tint = {124, 252, 154}, levels = "1-10", tag = "<color=#7CFC9A>推荐</color>"},
  {name = "迷雾森林", players = 31, tint = {150, 170, 255}, levels = "10-20"},
  {name = "赤焰峡谷", players = 48, tint = {255, 110, 80}, levels = "20-30", tag = "<color=#FF7A5C>火爆</color>"},
  {name = "星落湖畔", players = 7, tint = {110, 210, 255}, levels = "1-15"},
  {name = "古龙遗迹", players = 50, tint = {255, 200, 90}, levels = "30+", tag = "<color=#9AA3C8>已满</color>"},
  {name = "风语高地", players = 19, tint = {120, 235, 210}, levels = "15-25"},
  {name = "冰封雪原", players = 23, tint = {220, 240, 255}, levels = "25-35"},
  {name = "幽影沼泽", players = 3, tint = {190, 130, 255}, levels = "35+", tag = "<color=#B18CFF>新开</color>"},
}

local function firstChar(s) return s:match("^[%z\1-\127\194-\244][\128-\191]*") or "?" end

local function addLine(text)
  local so = Engine.Object.Instantiate(chatTemplate.sceneObject, chatContent)
  so:SetActive(true)
  so.node:SetText(text)
  table.insert(lines, so)
  while #lines > kMaxLines do Engine.Object.Destroy(table.remove(lines, 1)) end
  scrollDown = true
end
M.addLine = addLine

function M.system(text) addLine("<color=#8CE0FF>[系统]</color> " .. text) end

local function markOf(room)
  local star = room.favourite and "<color=#FFD060>★</color> " or ""
  return star .. (room.tag or "")
end

local function select(index)
  for i, item in ipairs(roomItems) do item:SetSprite("ui/lobby", i == index and "item_hi" or "item") end
end

local function buildRooms(content, template)
  roomItems = {}
  for i, room in ipairs(rooms) do
    local so = Engine.Object.Instantiate(template.sceneObject, content)
    so:SetActive(true)
    local item = so.node
    item:Find("name"):SetText(room.name)
    item:Find("icon"):SetColor(room.tint[1], room.tint[2], room.tint[3])
    item:Find("info"):SetText(string.format("<color=#8CE0FF>%d</color>/50 人 · 等级 %s", room.players, room.levels))
    item:Find("mark"):SetText(markOf(room))
    local listener = ClickEventTriggerListener.Get(item)
    listener.onClick = function()
      select(i)
      say("channel " .. i .. " selected")
    end
    listener.onDoubleClick = function()
      select(i)
      M.system("你加入了【" .. room.name .. "】")
      say("channel " .. i .. " joined")
    end
    listener.onLongPress = function(count)
      if count ~= 1 then return end  -- the first call of a press; the rest repeat while it is held
      room.favourite = not room.favourite
      item:Find("mark"):SetText(markOf(room))
      M.system((room.favourite and "收藏了【" or "取消收藏【") .. room.name .. "】")
      say("channel " .. i .. (room.favourite and " marked" or " unmarked"))
    end
    roomItems[i] = item
  end
end

function M.setOnline(online)
  if not screen then return end
  screen:find("status"):SetText(online and "<color=#5BE37A>●</color> 在线" or "<color=#FF6B6B>●</color> 连接中断")
end

function M.open(name)
  screen = Screen.open("lobby")
  if not screen then return false end
  screen:find("playerName"):SetText(name)
  screen:find("initial"):SetText(firstChar(name))
  screen:find("level"):SetText("Lv.1 · <color=#8CE0FF>见习冒险者</color>")
  chatTemplate = screen:find("chatLine")
  chatContent = screen:find("chatContent")
  chatScroll = screen:find("chatScroll"):GetComponent(Engine.UI.ScrollRect)
  buildRooms(screen:find("roomContent"), screen:find("roomItem"))
  M.setOnline(net.online())

  local input = screen:find("chatInput")
  local function send()
    local text = Screen.typed(input, M.kCannedLines[nextLine])
    if text == M.kCannedLines[nextLine] then nextLine = nextLine % #M.kCannedLines + 1 end
    if net.chat(text) then Screen.clearTyped(input) else M.system("未连接到服务器，消息没有发出") end
  end
  screen:find("btnSend"):AddClickEventListener(send)
  -- enter sends too, and the field stays ready for the next line
  local field = Screen.field(input)
  if field then
    field.onSubmit:AddListener(function()
      send()
      field:ActivateInputField()
    end)
  end
  screen:find("btnGift"):AddClickEventListener(function()
    if signedIn then
      M.system("今天已经签到过了")
    else
      signedIn = true
      M.system("签到成功，获得 <color=#FFD060>100 金币</color>")
    end
    say("sign-in clicked")
  end)
  M.system("欢迎来到星辰大厅，" .. name .. "！")
  say("lobby shown")
  return true
end

function M.chat(from, text) addLine("<color=#FFD36A>[" .. from .. "]</color> " .. text) end

function M.isOpen() return screen ~= nil end

-- Each frame of play: the layout of the frame before has placed the new lines.
function M.update()
  if scrollDown and screen then
    chatScroll.verticalNormalizedPosition = 0
    scrollDown = false
  end
end

return M
