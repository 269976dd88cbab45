// The watcher over real folders: changed, added and shadowed files.
#include "engine/core/file_watcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/testing/scoped_temp_dir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Sets a file's time explicitly: two writes within the file system's clock step would look equal.
void Touch(const fs::path& p, int secondsLater) {
  fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(secondsLater));
}

std::vector<std::string> Modules(const std::vector<FileWatcher::Change>& changes) {
  std::vector<std::string> out;
  for (auto& c : changes) out.push_back(c.key);
  return out;
}

TEST(FileWatcher, LuaModuleNamesOfPaths) {
  struct Case {
    const char* path;
    const char* module;
  } cases[] = {{"main.lua", "main"}, {"ui/login.lua", "ui.login"}, {"a/b/c.lua", "a.b.c"},
               {"notes.txt", ""},    {".lua", ""},                 {"ui/login.lua.bak", ""}};
  for (auto& c : cases) EXPECT_EQ(LuaModuleOf(c.path), c.module) << c.path;
}

TEST(FileWatcher, ReportsChangedAndAddedModulesOnceAndTheFirstFolderOwnsAName) {
  ScopedTempDir dir("watch");
  Write(dir / "Lua/main.lua", "return {}");
  Write(dir / "Lua/ui/login.lua", "return 1");
  Write(dir / "Extra/ui/login.lua", "return 'shadowed'");
  Write(dir / "Extra/extra.lua", "return 2");
  FileWatcher w({(dir / "Lua").string(), (dir / "Extra").string()}, LuaModuleOf);
  EXPECT_TRUE(w.Poll().empty());  // the files at start are the starting point

  Touch(dir / "Lua/ui/login.lua", 5);
  Touch(dir / "Extra/ui/login.lua", 5);  // shadowed by Lua/: not what the game runs
  Write(dir / "Lua/ui/lobby.lua", "return 3");
  Write(dir / "Lua/readme.txt", "not a module");
  auto changes = w.Poll();
  EXPECT_EQ(Modules(changes), (std::vector<std::string>{"ui.lobby", "ui.login"}));
  for (auto& c : changes) EXPECT_EQ(fs::path(c.path).parent_path(), dir / "Lua/ui") << c.key;
  EXPECT_TRUE(w.Poll().empty());  // reported once

  // Same time, other size: still a change (an editor that keeps the time).
  auto t = fs::last_write_time(dir / "Extra/extra.lua");
  Write(dir / "Extra/extra.lua", "return 22");
  fs::last_write_time(dir / "Extra/extra.lua", t);
  EXPECT_EQ(Modules(w.Poll()), (std::vector<std::string>{"extra"}));

  // The owner going away hands the name to the next folder, whose file is then what runs.
  fs::remove(dir / "Lua/ui/login.lua");
  changes = w.Poll();
  ASSERT_EQ(Modules(changes), (std::vector<std::string>{"ui.login"}));
  EXPECT_EQ(fs::path(changes[0].path), dir / "Extra/ui/login.lua");
}

TEST(FileWatcher, AMissingFolderIsEmptyNotAnError) {
  ScopedTempDir dir("watch");
  FileWatcher w({(dir / "absent").string()}, LuaModuleOf);
  EXPECT_TRUE(w.Poll().empty());
  Write(dir / "absent/m.lua", "return 1");
  EXPECT_EQ(Modules(w.Poll()), (std::vector<std::string>{"m"}));
}

}  // namespace
}  // namespace engine
