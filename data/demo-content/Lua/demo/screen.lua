-- A screen made from its layout: the layout's descriptor names the objects the scripts use, so a
-- screen finds them by name and never by the path inside the layout.
local M = {}
M.__index = M

-- The layout named "<name>_desc" under the UI root, or nil (the UI manager logs why).
function M.open(name)
  local ui = OrvanClient.UIManager.GetInstance()
  local root, desc = ui:CreateLayout(name .. "_desc")
  if not root then return nil end
  ui:AddToUIRoot(root)
  return setmetatable({root = root, desc = desc, name = name}, M)
end

function M:find(name)
  local path = self.desc:GetTransformPath(name)
  if not path then error("layout " .. self.name .. " has no object named " .. name) end
  return self.root:Find(path)
end

function M:close()
  if self.root then Engine.Object.Destroy(self.root) end
  self.root = nil
end

-- The input field on `node`, or nil (a build without input fields: the field shows its
-- placeholder, which is then what counts).
function M.field(node)
  local InputField = Engine.UI.InputField
  return InputField and node:GetComponent(InputField) or nil
end

-- The text typed into the input field of `node`, or `fallback` when there is none.
function M.typed(node, fallback)
  local field = M.field(node)
  local text = field and field.text or ""
  if text == "" then return fallback end
  return text
end

function M.clearTyped(node)
  local field = M.field(node)
  if field then field.text = "" end
end

return M
