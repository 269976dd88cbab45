-- The boot content on its own: the layouts of the boot views (loading view, message box, start
-- view) and their pictures, which other content trees include, with a game that only keeps the
-- boot loading view up. `orvan-pack build data/boot-content OUT` and `orvan run --data OUT/data`
-- show it (README: "The boot loading view").
local Main = {}

function Main.Init() print("boot-content: Init") end

-- The loading state has left the view at "正在加载游戏资源" with a full bar; a real game closes
-- it here with OrvanClient.InitModule.GetInstance():CloseLoadingView() once its first screen stands.
function Main.Start() print("boot-content: Start") end

function Main.Update() end

return Main
