/*
 * Maps the Lua modules found in a list of folders to path, time and size, and reports how that map
 * changes. The constructor stores a first map, so files already there are not reported; each Poll
 * scans again, compares and replaces the stored map. A module whose last file is gone is not
 * reported, but counts as added if it returns.
 */
#include "host/script/script_watcher.h"

#include <filesystem>

namespace OrvanClient {

namespace fs = std::filesystem;

ScriptWatcher::ScriptWatcher(std::vector<std::string> folders) : folders_(std::move(folders)) { seen_ = Scan(); }

std::string ScriptWatcher::ModuleOf(const std::string& relativePath) {
  // The length test keeps the subtraction from wrapping and refuses a bare ".lua"; the match is
  // case-sensitive.
  if (relativePath.size() <= 4 || relativePath.compare(relativePath.size() - 4, 4, ".lua") != 0) return {};
  std::string name = relativePath.substr(0, relativePath.size() - 4);
  for (char& c : name)
    if (c == '/' || c == '\\') c = '.';
  return name;
}

std::map<std::string, ScriptWatcher::Stamp> ScriptWatcher::Scan() const {
  std::map<std::string, Stamp> out;
  for (const auto& folder : folders_) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    // A file deleted or renamed while the walk runs only ends this folder's walk early.
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code fec;
      if (!it->is_regular_file(fec)) continue;
      std::string rel = it->path().lexically_relative(folder).generic_string();
      std::string module = ModuleOf(rel);
      if (module.empty() || out.count(module)) continue;  // an earlier folder owns it
      Stamp s;
      s.path = it->path().string();
      auto t = fs::last_write_time(it->path(), fec);
      if (!fec) s.mtime = static_cast<int64_t>(t.time_since_epoch().count());
      s.size = fs::file_size(it->path(), fec);
      out.emplace(std::move(module), std::move(s));
    }
  }
  return out;
}

std::vector<ScriptWatcher::Change> ScriptWatcher::Poll() {
  std::map<std::string, Stamp> now = Scan();
  std::vector<Change> changes;
  for (const auto& [module, stamp] : now) {
    auto it = seen_.find(module);
    // The path counts too: when an earlier folder gains or loses a copy, another file owns the
    // module even if time and size agree.
    if (it == seen_.end() || it->second.mtime != stamp.mtime || it->second.size != stamp.size ||
        it->second.path != stamp.path)
      changes.push_back({module, stamp.path});
  }
  seen_ = std::move(now);
  return changes;
}

}  // namespace OrvanClient
