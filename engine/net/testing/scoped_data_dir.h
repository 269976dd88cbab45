#pragma once
// A fresh packaged data directory under the temp folder for one test; the previous one is
// restored and the folder removed afterwards.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/paths.h"

namespace engine::testing {

class ScopedDataDir {
 public:
  explicit ScopedDataDir(const std::string& name)
      : old_(Paths::DataDir()),
        dir_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    Paths::SetDataDir(dir_.string());
  }
  ~ScopedDataDir() {
    Paths::SetDataDir(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& Path() const { return dir_; }
  void Write(const std::string& relative, const std::string& content) const {
    auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

 private:
  std::string old_;
  std::filesystem::path dir_;
};

}  // namespace engine::testing
