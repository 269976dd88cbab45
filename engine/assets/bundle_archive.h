#pragma once
// The bundle file: a zip archive whose entry names are full asset paths
// ("Assets/AssetPackage/ui/bag/bg.png"). The package opens one per bundle and keeps it open while
// any asset read from it is loaded; orvan-pack (and simulation mode, for script archives) writes
// them with BuildZip.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace engine {

class BundleArchive {
 public:
  // Opens a bundle file for reading; null and a reason in `error` when it is not a readable zip.
  static std::shared_ptr<BundleArchive> Open(const std::string& path, std::string* error);
  ~BundleArchive();
  BundleArchive(const BundleArchive&) = delete;
  BundleArchive& operator=(const BundleArchive&) = delete;

  const std::string& path() const { return path_; }
  bool Has(const std::string& entry) const;
  // Whole uncompressed bytes of one entry (exact, case-sensitive name); nullopt and a reason when
  // the entry is missing or damaged. Any thread, several at once.
  std::optional<std::string> Read(const std::string& entry, std::string* error) const;
  std::vector<std::string> EntryNames() const;  // archive order
  // The bytes of a stored (not deflated) entry where they lie in the file, mapped: no copy, and
  // only the pages read come into memory. Valid while this archive lives (a newer install renamed
  // over the file leaves the mapping on the opened version). Checked against the entry's CRC at
  // the first view. Nullopt for a deflated or damaged entry, or where the file cannot be mapped:
  // Read says why. Any thread.
  std::optional<std::string_view> View(const std::string& entry) const;

 private:
  BundleArchive() = default;
  void Map(int fd, size_t size);  // and index the stored entries

  // A stored entry in the mapping.
  struct Stored {
    size_t offset = 0, size = 0;
    unsigned long crc = 0;
    bool checked = false, bad = false;  // CRC checked at the first view (under mutex_)
  };
  // libzip's archive is not safe for reads from several threads at once: a read takes a handle of
  // its own (kept for the next read), opened on the same file while the path still names it, or
  // else waits for the first one.
  ::zip* TakeHandle() const;
  void GiveBack(::zip* z) const;

  std::string path_;
  ::zip* zip_ = nullptr;  // the first handle; directory queries use it
  unsigned long long device_ = 0, inode_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable freed_;
  mutable std::vector<::zip*> spare_;
  mutable bool firstBusy_ = false;
  const char* map_ = nullptr;
  size_t mapSize_ = 0;
  mutable std::map<std::string, Stored> stored_;
};

// A zip of the given entries, deterministic: entries in name order, a fixed time stamp
// (1980-01-01 00:00), fixed attributes, deflate at level 9 (or stored with `store`). The same
// entries give the same bytes. Empty and a reason in `error` on failure.
std::string BuildZip(const std::map<std::string, std::string>& entries, std::string* error, bool store = false);

}  // namespace engine
