#pragma once
// Watches the script folders of a content source tree for changed ".lua" files, so that a running
// game can reload what a developer edits. Polling by modification time and size: it needs no
// platform notification API and a folder of scripts is small.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace OrvanClient {

class ScriptWatcher {
 public:
  struct Change {
    std::string module;  // "ui.login" for ui/login.lua
    std::string path;    // the file on disk
  };

  // folders: script roots in the order their archives are searched; the first that holds a
  // module owns it, as for the archives. The current files are the starting point.
  explicit ScriptWatcher(std::vector<std::string> folders);

  // Modules whose owning file was changed or added since the last call, by module name.
  std::vector<Change> Poll();

  // Module name of a path relative to a script root ("ui/login.lua" -> "ui.login"); empty when
  // the path is not a Lua file.
  static std::string ModuleOf(const std::string& relativePath);

 private:
  struct Stamp {
    int64_t mtime = 0;
    uintmax_t size = 0;
    std::string path;
  };
  std::map<std::string, Stamp> Scan() const;

  std::vector<std::string> folders_;
  std::map<std::string, Stamp> seen_;
};

}  // namespace OrvanClient
