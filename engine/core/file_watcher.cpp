/*
 * Walks a list of folders into a map from key to file stamp and reports what differs from the
 * previous walk. The constructor keeps its first walk as the baseline, so files present at the
 * start are not reported. Each poll compares a new walk with that baseline and then replaces it,
 * so a change is returned once.
 */
#include "engine/core/file_watcher.h"

#include <filesystem>

namespace engine {

namespace fs = std::filesystem;

FileWatcher::FileWatcher(std::vector<std::string> folders, KeyOf keyOf)
    : folders_(std::move(folders)), keyOf_(std::move(keyOf)) {
  seen_ = Scan();
}

std::string LuaModuleOf(const std::string& relativePath) {
  // The length test leaves out a bare ".lua", which would otherwise give an empty name.
  if (relativePath.size() <= 4 || relativePath.compare(relativePath.size() - 4, 4, ".lua") != 0) return {};
  std::string name = relativePath.substr(0, relativePath.size() - 4);
  for (char& c : name)
    if (c == '/' || c == '\\') c = '.';
  return name;
}

std::map<std::string, FileWatcher::Stamp> FileWatcher::Scan() const {
  std::map<std::string, Stamp> out;
  for (const auto& folder : folders_) {
    std::error_code ec;
    // A folder that cannot be opened sets ec, so it adds nothing, and it is tried again at the
    // next walk.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    // A file deleted or renamed while the walk runs only ends this folder's walk early.
    for (; !ec && it != end; it.increment(ec)) {
      // Errors about a single file go to their own code, so they do not end the walk the way ec
      // does.
      std::error_code fec;
      if (!it->is_regular_file(fec)) continue;
      std::string key = keyOf_(it->path().lexically_relative(folder).generic_string());
      if (key.empty() || out.count(key)) continue;  // an earlier folder owns it
      Stamp s;
      s.path = it->path().string();
      auto t = fs::last_write_time(it->path(), fec);
      if (!fec) s.mtime = static_cast<int64_t>(t.time_since_epoch().count());
      s.size = fs::file_size(it->path(), fec);
      out.emplace(std::move(key), std::move(s));
    }
  }
  return out;
}

std::vector<FileWatcher::Change> FileWatcher::Poll() {
  std::map<std::string, Stamp> now = Scan();
  std::vector<Change> changes;
  // Only keys in the new walk are visited, so a key that has lost its last file yields no change.
  for (const auto& [key, stamp] : now) {
    auto it = seen_.find(key);
    if (it == seen_.end() || it->second.mtime != stamp.mtime || it->second.size != stamp.size ||
        it->second.path != stamp.path)
      changes.push_back({key, stamp.path});
  }
  seen_ = std::move(now);
  return changes;
}

}  // namespace engine
