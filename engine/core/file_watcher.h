#pragma once
// Watches folders for changed files, so that a running game can pick up what a developer edits.
// Polling by modification time and size: it needs no platform notification API, and the folders
// of one game's source tree are small enough to walk a few times a second.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine {

class FileWatcher {
 public:
  struct Change {
    std::string key;   // what keyOf made of the file's path
    std::string path;  // the file on disk
  };
  // The name a file is known by, from its path relative to its folder ("/" separated); empty to
  // leave the file out.
  using KeyOf = std::function<std::string(const std::string& relativePath)>;

  // folders: searched in order; the first that holds a file with a key owns the key, as the first
  // archive owns a module. The files there now are the starting point.
  FileWatcher(std::vector<std::string> folders, KeyOf keyOf);

  // Keys whose owning file was changed or added, or passed to another folder, since the last
  // call; in key order.
  std::vector<Change> Poll();

 private:
  struct Stamp {
    int64_t mtime = 0;
    uintmax_t size = 0;
    std::string path;
  };
  std::map<std::string, Stamp> Scan() const;

  std::vector<std::string> folders_;
  KeyOf keyOf_;
  std::map<std::string, Stamp> seen_;
};

// Lua module name of a script path ("ui/login.lua" -> "ui.login"); empty for other files.
std::string LuaModuleOf(const std::string& relativePath);

}  // namespace engine
