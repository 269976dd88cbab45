#pragma once
// ZipUtility: zip archives held in memory, read one entry at a time (the script loader reads Lua
// files out of the archives that script bundles carry). Entry names are UTF-8 and looked up
// exactly as stored, "/"-separated. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct zip;

namespace OrvanClient {

// An open archive over bytes it owns, so it stays valid whatever happens to the caller's copy.
class ZipFile {
 public:
  ~ZipFile();
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;

 private:
  friend class ZipUtility;
  ZipFile() = default;
  std::vector<uint8_t> mData;
  struct zip* mZip = nullptr;
};

class ZipUtility {
 public:
  using Bytes = std::vector<uint8_t>;

  // Null (with an error in the log) when the bytes are not a zip archive. `psw` is not used: the
  // archives read here carry no password.
  static std::shared_ptr<ZipFile> CreateZipFile(Bytes zipData, const std::string& psw = "");
  // The entry's content at its recorded uncompressed size; absent when there is no entry of that
  // exact name, or (logged) when the entry cannot be read intact. A directory entry is empty.
  static std::optional<Bytes> GetUnzipData(const std::shared_ptr<ZipFile>& zipFile, const std::string& fileName,
                                           const std::string& psw = "");
  // Entry names in archive order, as stored (the script loader maps them).
  static std::vector<std::string> GetEntryNames(const std::shared_ptr<ZipFile>& zipFile);
};

}  // namespace OrvanClient
