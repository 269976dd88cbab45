/*
 * Opens a zip archive from bytes in memory with libzip and extracts whole entries. CreateZipFile
 * moves the bytes into a ZipFile first and opens the archive over that buffer; GetUnzipData then
 * locates, sizes, reads and verifies one entry for each call. An entry that fails on the way is
 * returned as absent, never as partial content.
 */
#include "host/platform/zip_utility.h"

#include <zip.h>

#include "engine/core/log.h"

namespace OrvanClient {

namespace {

std::string ZipErrorText(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

// This body runs before mData is destroyed, so libzip lets go of the buffer while it still exists.
ZipFile::~ZipFile() {
  if (mZip != nullptr) zip_discard(mZip);  // read-only: nothing to write back
}

std::shared_ptr<ZipFile> ZipUtility::CreateZipFile(Bytes zipData, const std::string& /*psw*/) {
  // libzip opens zero bytes as a new, empty archive; here they are simply missing data.
  if (zipData.empty()) {
    engine::Log::Error("ZipUtility: not a readable zip archive: no data");
    return nullptr;
  }
  std::shared_ptr<ZipFile> file(new ZipFile());
  file->mData = std::move(zipData);

  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which it reads in place without copying. mData must
  // therefore not be resized or replaced while mZip is open.
  zip_source_t* source = zip_source_buffer_create(file->mData.data(), file->mData.size(), 0, &error);
  if (source == nullptr) {
    engine::Log::Error("ZipUtility: cannot read the zip data: " + ZipErrorText(&error));
    zip_error_fini(&error);
    return nullptr;
  }
  // On success the archive takes over the source; on failure it stays ours, which is why only the
  // branch below frees it.
  file->mZip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (file->mZip == nullptr) {
    engine::Log::Error("ZipUtility: not a readable zip archive: " + ZipErrorText(&error));
    zip_source_free(source);
    zip_error_fini(&error);
    return nullptr;
  }
  zip_error_fini(&error);
  return file;
}

std::optional<ZipUtility::Bytes> ZipUtility::GetUnzipData(const std::shared_ptr<ZipFile>& zipFile,
                                                          const std::string& fileName, const std::string& /*psw*/) {
  if (zipFile == nullptr || zipFile->mZip == nullptr) {
    engine::Log::Error("ZipUtility: GetUnzipData without an open archive: " + fileName);
    return std::nullopt;
  }
  zip_t* za = zipFile->mZip;
  // Raw comparison: names are stored as UTF-8, so no code-page guessing on the way.
  const zip_int64_t index = zip_name_locate(za, fileName.c_str(), ZIP_FL_ENC_RAW);
  // A missing name is an ordinary answer and is not logged, unlike the failures below.
  if (index < 0) return std::nullopt;

  zip_stat_t st;
  zip_stat_init(&st);
  // The size has to be known here because it fixes the length of the output buffer.
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    engine::Log::Error("ZipUtility: cannot read the entry " + fileName + ": " + zip_strerror(za));
    return std::nullopt;
  }
  zip_file_t* entry = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (entry == nullptr) {
    engine::Log::Error("ZipUtility: cannot open the entry " + fileName + ": " + zip_strerror(za));
    return std::nullopt;
  }
  Bytes out(static_cast<size_t>(st.size));
  size_t done = 0;
  std::string why;
  // zip_fread may return less than asked: 10 bytes arriving as 6 and 4 move done from 0 to 6 to
  // 10. An early end sets why, without which the loop would never finish. An empty entry skips the
  // loop.
  while (done < out.size() && why.empty()) {
    const zip_int64_t n = zip_fread(entry, out.data() + done, out.size() - done);
    if (n < 0) why = zip_file_strerror(entry);
    else if (n == 0) why = "shorter than its recorded size";
    else done += static_cast<size_t>(n);
  }
  // Reading on to the end makes the reader check the entry's CRC, and shows an entry longer
  // than its recorded size.
  uint8_t extra;
  if (why.empty()) {
    const zip_int64_t n = zip_fread(entry, &extra, 1);
    if (n < 0) why = zip_file_strerror(entry);
    else if (n > 0) why = "longer than its recorded size";
  }
  zip_fclose(entry);
  if (!why.empty()) {
    engine::Log::Error("ZipUtility: the entry " + fileName + " is damaged: " + why);
    return std::nullopt;
  }
  return out;
}

std::vector<std::string> ZipUtility::GetEntryNames(const std::shared_ptr<ZipFile>& zipFile) {
  std::vector<std::string> names;
  if (zipFile == nullptr || zipFile->mZip == nullptr) return names;
  const zip_int64_t n = zip_get_num_entries(zipFile->mZip, 0);
  names.reserve(static_cast<size_t>(n > 0 ? n : 0));
  // An entry whose name cannot be read is left out, so a position in the result need not equal the
  // archive index.
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(zipFile->mZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) names.emplace_back(name);
  return names;
}

}  // namespace OrvanClient
