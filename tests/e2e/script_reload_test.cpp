// The edit-and-run loop as a developer lives it: a game runs from its source tree with --watch,
// its module file and a picture are edited, and the running game picks up the new code and the new
// picture; broken code is reported and the old code keeps running.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "engine/assets/testing/memory_assets.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // Through a temporary and a rename, as editors save: the watcher never reads half a file.
  fs::path tmp = p.string() + ".tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
  fs::rename(tmp, p);
}

std::string Greeter(const std::string& word) {
  return "local M = {}\nfunction M.Greeting() return '" + word + "' end\nreturn M\n";
}

// The main module asks greeter for its word every tenth frame, through package.loaded as it is
// after OnReload.
const char* kMain = R"(
local function say(s) Engine.Debug.Log("fixture: " .. s) end
function __G__TRACKBACK__(msg) say("trackback " .. msg) end
local greeter = require("greeter")
local depot = OrvanClient.DepotManager.GetInstance()
local Main = {}
local frames = 0
function Main.Start() depot:LoadAsync("pic.png", "") end
function Main.Update()
  frames = frames + 1
  local id, ok = depot:GetFinishRequest()
  if frames % 10 == 0 then
    local tex = depot:GetTexture2D("pic.png")
    say("greeting " .. greeter.Greeting() .. (tex and (", picture " .. tex.width .. "x" .. tex.height) or ""))
  end
end
function Main.OnReload(name)
  say("OnReload " .. name)
  if name == "greeter" then greeter = require("greeter") end
end
return Main
)";

TEST(ScriptReload, AnEditedModuleAndPictureReachTheRunningGameAndBrokenCodeLeavesTheOldOne) {
  fs::path src = e2e::TempDir("reload");
  Write(src / "pack_rules.json", R"({"data": "data", "bundles": [],
    "scripts": [{"source": "Lua", "asset": "Assets/AssetPackage/lua/lua_main.bytes", "packaged": true}]})");
  Write(src / "data/config.game", R"({"GameMode": "dev", "ChannelID": "1", "SubChannelID": "0", "PreloadAssets": []})");
  Write(src / "Lua/main.lua", kMain);
  Write(src / "Lua/greeter.lua", Greeter("first"));
  Write(src / "Assets/AssetPackage/pic.png", engine::testing::PngBytes(2, 2, std::vector<unsigned char>(16, 200)));

  e2e::Child game({e2e::Tool("orvan"), "run", "--data", (src / "data").string(), "--source", src.string(), "--watch",
                   "--save", (src / "save").string(), "--headless", "--renderer", "recording", "--seconds", "60"});
  ASSERT_TRUE(game.WaitFor("fixture: greeting first, picture 2x2", 30)) << game.out();
  EXPECT_NE(game.out().find("watching the scripts and assets of"), std::string::npos);

  Write(src / "Lua/greeter.lua", Greeter("second, edited"));
  Write(src / "Assets/AssetPackage/pic.png", engine::testing::PngBytes(3, 1, std::vector<unsigned char>(12, 100)));
  // The picture is the same texture object with its new size.
  ASSERT_TRUE(game.WaitFor("fixture: greeting second, edited, picture 3x1", 20)) << game.out();
  EXPECT_NE(game.out().find("orvan: reloaded Assets/AssetPackage/pic.png"), std::string::npos);
  EXPECT_NE(game.out().find("fixture: OnReload greeter"), std::string::npos);
  EXPECT_NE(game.out().find("ScriptManager: reloaded module greeter"), std::string::npos);

  size_t before = game.out().size();
  Write(src / "Lua/greeter.lua", "local M = {\nfunction M.Greeting() return 'third' end\n");
  ASSERT_TRUE(game.WaitFor("module greeter not reloaded, the old one keeps running", 20)) << game.out();
  std::string after = game.out().substr(before);
  EXPECT_NE(after.find("fixture: trackback"), std::string::npos) << after;
  EXPECT_NE(after.find("greeter.lua:"), std::string::npos) << after;  // the error names the file
  // The old code still answers after the error.
  size_t errorAt = game.out().size();
  for (int i = 0; i < 100 && game.out().find("fixture: greeting second, edited", errorAt) == std::string::npos; ++i)
    game.WaitFor("fixture: never said", 0.1);  // reads output for a tenth of a second
  EXPECT_NE(game.out().find("fixture: greeting second, edited", errorAt), std::string::npos);
  EXPECT_EQ(game.out().find("fixture: greeting third"), std::string::npos);

  game.Signal(SIGTERM);
  auto r = game.Finish(30);
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST(ScriptReload, WatchWithoutASourceTreeIsAUsageError) {
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", e2e::SourceDir() + "/tests/fixtures/data/dev", "--watch"});
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find("--watch needs --source"), std::string::npos) << r.out;
}

}  // namespace
