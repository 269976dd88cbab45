#pragma once
// Test helper: a zip archive built in memory from (entry name, content) pairs, in the given order,
// deflated, names stored as UTF-8.
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace OrvanClient::testing {

inline std::string MemoryZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(out);  // still readable after zip_close
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  for (const auto& [name, content] : entries)
    zip_file_add(za, name.c_str(), zip_source_buffer(za, content.data(), content.size(), 0), ZIP_FL_ENC_UTF_8);
  std::string bytes;
  if (zip_close(za) == 0 && zip_source_open(out) == 0) {
    zip_source_seek(out, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(zip_source_tell(out)));
    zip_source_seek(out, 0, SEEK_SET);
    zip_source_read(out, bytes.data(), bytes.size());
    zip_source_close(out);
  }
  zip_source_free(out);
  zip_error_fini(&err);
  return bytes;
}

}  // namespace OrvanClient::testing
