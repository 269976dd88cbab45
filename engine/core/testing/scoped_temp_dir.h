#pragma once
// A fresh directory under /tmp for tests that need real files, removed with everything in it
// when the object goes away.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace engine {

class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::string& tag = "orvan") {
    std::string tmpl = "/tmp/" + tag + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create a directory in /tmp");
    path_ = tmpl;
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace engine
