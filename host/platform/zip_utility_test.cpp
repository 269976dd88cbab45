/*
 * Tests ZipUtility on archives that MakeZip writes in memory with libzip, so no archive files are
 * needed. The tests cover exact name lookup, the archive's independence from the caller's buffer,
 * and the handling of bad data. Text turns an absent result into "<absent>", which lets one string
 * comparison tell a missing entry from an empty one.
 */
#include "host/platform/zip_utility.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"

using OrvanClient::ZipUtility;
using Bytes = ZipUtility::Bytes;

namespace {

struct Entry {
  std::string name;
  std::optional<std::string> content;  // absent: a directory entry
  bool store = false;                  // keep uncompressed
};

// Writes an archive into a memory source and returns its bytes.
Bytes MakeZip(const std::vector<Entry>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  // zip_close gives up the archive's reference to the source. This extra one keeps the written
  // bytes readable until zip_source_free below.
  zip_source_keep(out);
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  EXPECT_NE(za, nullptr);
  for (const auto& e : entries) {
    if (!e.content) {
      EXPECT_GE(zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
      continue;
    }
    // The source points into the entry's own string, and libzip reads it only in zip_close, so
    // entries must stay unchanged until then.
    zip_source_t* src = zip_source_buffer(za, e.content->data(), e.content->size(), 0);
    zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(idx, 0);
    // Stored content appears byte for byte in the archive, which the checksum test needs in order
    // to find and change it.
    if (e.store) zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  EXPECT_EQ(zip_close(za), 0);
  Bytes bytes;
  EXPECT_EQ(zip_source_open(out), 0);
  // The position at the end gives the archive's size; the read then has to start again from 0.
  zip_source_seek(out, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(zip_source_tell(out)));
  zip_source_seek(out, 0, SEEK_SET);
  EXPECT_EQ(zip_source_read(out, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&err);
  return bytes;
}

std::string Text(const std::optional<Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "<absent>"; }

}  // namespace

TEST(ZipUtility, EntriesAreLookedUpExactly) {
  // One repeated letter deflates to far fewer than 100000 bytes, so a buffer sized by the
  // compressed length would show up as a wrong result.
  const std::string big(100000, 'x');
  auto zip = ZipUtility::CreateZipFile(MakeZip({{"scripts/", std::nullopt},
                                                {"scripts/main.lua", "return {}"},
                                                {"scripts/big.lua", big},
                                                {"\xE8\x84\x9A\xE6\x9C\xAC/\xE4\xB8\xAD.lua", "utf8"},
                                                {"empty.txt", ""}}));
  ASSERT_NE(zip, nullptr);
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"scripts/main.lua", "return {}"},
      {"scripts/big.lua", big},                                  // deflated, read at its full size
      {"\xE8\x84\x9A\xE6\x9C\xAC/\xE4\xB8\xAD.lua", "utf8"},    // UTF-8 names
      {"scripts/", ""},                                          // a directory entry is empty
      {"empty.txt", ""},
      {"scripts", "<absent>"},
      {"main.lua", "<absent>"},                                  // no match on the last part alone
      {"Scripts/main.lua", "<absent>"},                          // case matters
      {"scripts\\main.lua", "<absent>"},
      {"", "<absent>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(ZipUtility::GetUnzipData(zip, c.name)), c.want) << c.name;
}

TEST(ZipUtility, ArchiveOwnsItsBytes) {
  Bytes data = MakeZip({{"a.lua", "A"}});
  // data is passed as an lvalue, so the by-value parameter receives a copy. Overwriting and
  // releasing the original must then leave the entry readable.
  auto zip = ZipUtility::CreateZipFile(data);
  std::fill(data.begin(), data.end(), 0);
  data.clear();
  data.shrink_to_fit();
  EXPECT_EQ(Text(ZipUtility::GetUnzipData(zip, "a.lua")), "A");
}

TEST(ZipUtility, BadInputIsLoggedAndAbsent) {
  engine::ScopedLogCapture cap;
  EXPECT_EQ(ZipUtility::CreateZipFile({}), nullptr);
  // Begins like a zip but has no central directory, without which libzip cannot open an archive.
  EXPECT_EQ(ZipUtility::CreateZipFile(Bytes{'P', 'K', 3, 4, 0, 0}), nullptr);
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "ZipUtility: not a readable zip archive"));
  EXPECT_FALSE(ZipUtility::GetUnzipData(nullptr, "a.lua").has_value());

  // A flipped byte in a stored entry fails its CRC: absent and logged, never wrong bytes.
  Bytes data = MakeZip({{"a.lua", "hello checksum", true}, {"b.lua", "fine"}});
  // The entry is stored uncompressed, so its text can be searched for in the raw bytes. Changing
  // the first letter makes it "jello checksum" while the recorded CRC still belongs to the old
  // text.
  const std::string needle = "hello checksum";
  auto at = std::search(data.begin(), data.end(), needle.begin(), needle.end());
  ASSERT_NE(at, data.end());
  *at = 'j';
  auto zip = ZipUtility::CreateZipFile(data);
  // The directory is intact, so opening succeeds; the damage shows only when the entry is read.
  ASSERT_NE(zip, nullptr);
  EXPECT_FALSE(ZipUtility::GetUnzipData(zip, "a.lua").has_value());
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "ZipUtility: the entry a.lua is damaged"));
  // Damage to one entry leaves the others readable.
  EXPECT_EQ(Text(ZipUtility::GetUnzipData(zip, "b.lua")), "fine");
}
