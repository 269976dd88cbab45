#pragma once
// Whole-file reads of packaged files (and of anything the HTTP client reaches) for host code.
// Relative paths are relative to the packaged data directory.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace OrvanClient {

class FileUtils {
 public:
  using Bytes = std::vector<uint8_t>;

  // The platform's join of the two parts, every "\" replaced by "/".
  static std::string CombinePath(const std::string& p1, const std::string& p2);
  // Blocks the calling thread until the read is done; empty when it failed.
  static Bytes GetFileData(const std::string& path);
  // Blocks like GetFileData; the text "[]" when it failed.
  static std::string GetFileDataString(const std::string& path);
  // Reads with a 5-second time-out; `action` runs on the main thread in a later frame, only on
  // success. A failure is logged as a warning.
  static void GetFileDataAsync(const std::string& path, std::function<void(const Bytes&)> action);
};

}  // namespace OrvanClient
