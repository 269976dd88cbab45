/*
 * Reads zip bundles in two ways and builds them in memory. Open takes a libzip handle and, where
 * it can, maps the file and indexes its uncompressed entries; View then serves those without
 * copying, and Read serves entries through libzip. A libzip handle must not be used by two threads
 * at once, so each operation borrows one with TakeHandle and returns it with GiveBack. One mutex
 * guards the handle pool and the check state of the indexed entries.
 */
#include "engine/assets/bundle_archive.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>

namespace engine {
namespace {

bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// 1980-01-01 00:00:00, the earliest DOS time: no clock or time zone reaches the output.
constexpr zip_uint16_t kDosTime = 0;
// Packed as years since 1980 from bit 9, month from bit 5 and day in the low bits: 0, 1, 1 gives
// 33.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

// Most an entry's claimed size reserves before its bytes arrive.
constexpr zip_uint64_t kReserveLimit = 1 << 20;

// Zip fields are little-endian and can lie at odd offsets, so the bytes are copied out instead of
// being read through a cast pointer.
uint32_t Le32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return le32toh(v);
}
uint16_t Le16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return le16toh(v);
}

}  // namespace

// Indexes the stored entries from the archive's central directory (libzip does not tell where an
// entry's bytes lie). Anything unexpected (zip64, encryption, sizes that disagree, headers past
// the end) leaves the entry out: it is read through libzip as before.
void BundleArchive::Map(int fd, size_t size) {
  if (size < 22) return;
  void* m = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) return;
  // Kept even if indexing stops early: entries found so far stay usable and the destructor unmaps
  // the file.
  map_ = static_cast<const char*>(m);
  mapSize_ = size;
  const char* base = map_;
  size_t eocd = size - 22;
  // The end record is 22 bytes plus a comment of up to 65535, so the search runs backwards over
  // that range. For a 70000-byte file it starts at 69978 and gives up after 4443.
  const size_t stop = size > 22 + 0xFFFF ? size - 22 - 0xFFFF : 0;
  while (Le32(base + eocd) != 0x06054b50u) {
    if (eocd == stop) return;
    --eocd;
  }
  const size_t count = Le16(base + eocd + 10);
  size_t at = Le32(base + eocd + 16);
  for (size_t i = 0; i < count; ++i) {
    // A bad directory header ends the indexing, since the next header's position depends on it. A
    // bad local header further down skips just its own entry.
    if (at + 46 > eocd || Le32(base + at) != 0x02014b50u) return;
    const uint16_t flags = Le16(base + at + 8), method = Le16(base + at + 10);
    const uint32_t crc = Le32(base + at + 16), csize = Le32(base + at + 20), usize = Le32(base + at + 24);
    const size_t nameLen = Le16(base + at + 28), extraLen = Le16(base + at + 30), commentLen = Le16(base + at + 32);
    const size_t local = Le32(base + at + 42);
    if (at + 46 + nameLen > eocd) return;
    std::string name(base + at + 46, nameLen);
    // Advanced before the checks below, so that their continue moves on to the next entry.
    at += 46 + nameLen + extraLen + commentLen;
    if (method != 0 || (flags & 1) || csize != usize || csize == 0xFFFFFFFFu || local == 0xFFFFFFFFu) continue;
    if (local + 30 > size || Le32(base + local) != 0x04034b50u) continue;
    // The lengths come from the local header, whose extra field may differ from the directory's. A
    // header at 100 with a 5-byte name and 4 extra bytes puts the data at 139.
    const size_t data = local + 30 + Le16(base + local + 26) + Le16(base + local + 28);
    // Testing the offset first keeps the subtraction from wrapping below zero.
    if (data > size || size - data < usize) continue;
    if (Le16(base + local + 26) != nameLen || std::memcmp(base + local + 30, name.data(), nameLen) != 0) continue;
    stored_[name] = Stored{data, usize, crc};
  }
}

// The view points into the mapping and is valid as long as the archive lives. No value means the
// entry is not indexed or failed its checksum; Read can still be tried and reports why it fails.
std::optional<std::string_view> BundleArchive::View(const std::string& entry) const {
  std::lock_guard lock(mutex_);
  auto it = stored_.find(entry);
  if (it == stored_.end()) return std::nullopt;
  Stored& s = it->second;
  // The checksum is computed on first use and remembered, so opening does not read all the data
  // and later views cost a lookup.
  if (!s.checked) {
    s.checked = true;
    s.bad = crc32_z(0, reinterpret_cast<const Bytef*>(map_ + s.offset), s.size) != s.crc;
  }
  if (s.bad) return std::nullopt;
  return std::string_view(map_ + s.offset, s.size);
}

std::shared_ptr<BundleArchive> BundleArchive::Open(const std::string& path, std::string* error) {
  // The mapping is taken on the file opened here, before libzip opens the path, and kept only when
  // both are the same file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat fst {};
  const bool mappable = fd >= 0 && fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode);
  // Closes the descriptor on every return; a mapping stays valid after its descriptor is closed.
  struct Close {
    int fd;
    ~Close() {
      if (fd >= 0) ::close(fd);
    }
  } closeFd{fd};
  int code = 0;
  ::zip* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (z == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    Fail(error, path + ": not a readable bundle archive: " + zip_error_strerror(&e));
    zip_error_fini(&e);
    return nullptr;
  }
  std::shared_ptr<BundleArchive> a(new BundleArchive());
  a->path_ = path;
  a->zip_ = z;
  struct stat st {};
  // The identity is kept for TakeHandle too, which opens further handles by path and must get the
  // same file.
  if (stat(path.c_str(), &st) == 0) {
    a->device_ = st.st_dev;
    a->inode_ = st.st_ino;
    if (mappable && fst.st_dev == st.st_dev && fst.st_ino == st.st_ino)
      a->Map(fd, static_cast<size_t>(fst.st_size));
  }
  return a;
}

// Borrowed handles must be back by now, and views handed out earlier end with the mapping.
BundleArchive::~BundleArchive() {
  if (map_ != nullptr) munmap(const_cast<char*>(map_), mapSize_);
  if (zip_ != nullptr) zip_discard(zip_);
  for (::zip* z : spare_) zip_discard(z);
}

::zip* BundleArchive::TakeHandle() const {
  {
    // Prefers the first handle, then a spare. Opening another happens outside the lock, so it does
    // not hold up other threads.
    std::lock_guard lock(mutex_);
    if (!firstBusy_) {
      firstBusy_ = true;
      return zip_;
    }
    if (!spare_.empty()) {
      ::zip* z = spare_.back();
      spare_.pop_back();
      return z;
    }
  }
  // Another handle on the same file; not when the path now names another one (a newer install).
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
    int code = 0;
    if (::zip* z = zip_open(path_.c_str(), ZIP_RDONLY, &code)) return z;
  }
  std::unique_lock lock(mutex_);  // wait for the first handle
  // The condition is tested again on each wake, because a returned spare notifies as well.
  freed_.wait(lock, [this] { return !firstBusy_; });
  firstBusy_ = true;
  return zip_;
}

void BundleArchive::GiveBack(::zip* z) const {
  {
    std::lock_guard lock(mutex_);
    if (z == zip_)
      firstBusy_ = false;
    else
      spare_.push_back(z);
  }
  freed_.notify_one();
}

bool BundleArchive::Has(const std::string& entry) const {
  ::zip* z = TakeHandle();
  bool found = zip_name_locate(z, entry.c_str(), 0) >= 0;
  GiveBack(z);
  return found;
}

std::optional<std::string> BundleArchive::Read(const std::string& entry, std::string* error) const {
  ::zip* z = TakeHandle();
  // Returns the handle on every exit below, after the entry's file has been closed.
  struct Back {
    const BundleArchive* a;
    ::zip* z;
    ~Back() { a->GiveBack(z); }
  } back{this, z};
  zip_int64_t index = zip_name_locate(z, entry.c_str(), 0);
  if (index < 0) {
    Fail(error, path_ + ": no entry " + entry);
    return std::nullopt;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    Fail(error, path_ + ": cannot read the size of " + entry);
    return std::nullopt;
  }
  zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
  if (f == nullptr) {
    Fail(error, path_ + ": cannot open " + entry + ": " + zip_strerror(z));
    return std::nullopt;
  }
  // The size is what the archive's directory claims, and a damaged file can claim gigabytes: the
  // buffer grows only with bytes that really arrive. Reading to the end makes libzip check the CRC.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(std::min<zip_uint64_t>(st.size, kReserveLimit)));
  char chunk[64 * 1024];
  // The loop reads once more when the claimed size is reached. With 100 bytes claimed and read,
  // the next read gives 0 and confirms the end; surplus bytes leave n above 0 and count as damage.
  zip_int64_t n = 0;
  while (bytes.size() <= st.size && (n = zip_fread(f, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
  // Copied before zip_fclose, which frees the file that owns the message.
  std::string why = n < 0 ? zip_file_strerror(f) : "";
  zip_fclose(f);
  if (n != 0 || bytes.size() != st.size) {
    Fail(error, path_ + ": damaged entry " + entry + (why.empty() ? "" : ": " + why));
    return std::nullopt;
  }
  return bytes;
}

std::vector<std::string> BundleArchive::EntryNames() const {
  ::zip* z = TakeHandle();
  std::vector<std::string> out;
  zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0)) out.emplace_back(name);
  GiveBack(z);
  return out;
}

// Gives the archive's bytes, or an empty string on failure; even an archive without entries has 22
// bytes. The map's name order and the fixed dates and attributes keep the output independent of
// when it is built.
std::string BuildZip(const std::map<std::string, std::string>& entries, std::string* error, bool store) {
  // libzip writes nothing for an archive without entries; an empty zip is its end record alone.
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &e);
  if (src == nullptr) {
    Fail(error, std::string("cannot make an archive buffer: ") + zip_error_strerror(&e));
    zip_error_fini(&e);
    return {};
  }
  ::zip* z = zip_open_from_source(src, ZIP_TRUNCATE, &e);
  if (z == nullptr) {
    Fail(error, std::string("cannot start an archive: ") + zip_error_strerror(&e));
    zip_source_free(src);
    zip_error_fini(&e);
    return {};
  }
  zip_error_fini(&e);
  zip_source_keep(src);  // read the finished bytes back after zip_close
  for (auto& [name, bytes] : entries) {
    // libzip does not copy these bytes and reads them in zip_close, so the entries must stay
    // unchanged until then.
    zip_source_t* data = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_int64_t idx = data ? zip_file_add(z, name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      // A source belongs to the archive once it has been added; until then it must be freed here.
      if (data) zip_source_free(data);
      Fail(error, "cannot add " + name + ": " + zip_strerror(z));
      zip_discard(z);
      // Drops the extra reference taken by zip_source_keep; zip_discard has released the archive's
      // own.
      zip_source_free(src);
      return {};
    }
    auto i = static_cast<zip_uint64_t>(idx);
    // Stored entries are the ones Map can index for View; deflated ones are read through libzip.
    zip_set_file_compression(z, i, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 9);
    zip_file_set_dostime(z, i, kDosTime, kDosDate, 0);
    // The high 16 bits hold the Unix mode: a regular file, writable by its owner and readable by
    // others.
    zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
  }
  if (zip_close(z) != 0) {
    Fail(error, std::string("cannot finish the archive: ") + zip_strerror(z));
    zip_discard(z);
    zip_source_free(src);
    return {};
  }
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src, &st) == 0 && zip_source_open(src) == 0) {
    out.resize(static_cast<size_t>(st.size));
    zip_int64_t n = out.empty() ? 0 : zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    // A short read is a failure, so a partial archive is cleared and not returned.
    if (n != static_cast<zip_int64_t>(out.size())) {
      out.clear();
      Fail(error, "cannot read the finished archive back");
    }
  } else {
    Fail(error, "cannot read the finished archive back");
  }
  zip_source_free(src);
  return out;
}

}  // namespace engine
