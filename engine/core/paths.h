#pragma once
// Where the run reads and writes: the packaged data directory (read-only, --data), the writable
// data directory (--save, default $XDG_DATA_HOME/orvan or ~/.local/share/orvan) and the bundle
// cache inside the writable one.
#include <string>

namespace engine {

class Paths {
 public:
  static void SetDataDir(std::string dir);
  static void SetSaveDir(std::string dir);
  static const std::string& DataDir();
  static const std::string& SaveDir();  // created on first use
  static std::string BundleCacheDir();  // SaveDir() + "/bundles"
  static std::string DefaultSaveDir();
  // Joins with "/" unless one side is empty.
  static std::string Join(const std::string& a, const std::string& b);
};

}  // namespace engine
