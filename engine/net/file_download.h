#pragma once
// One transfer of a URL into a file that may already hold the first part of it: the rest is asked
// for with a range request and appended. A server that ignores the range sends the whole file, and
// the file starts over; one that answers from another offset, or sends more than expected, leaves
// bytes that cannot be trusted (Outcome::keepPartial false). Runs on a CurlMultiDriver's thread.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace engine {

class FileDownload {
 public:
  using Clock = std::chrono::steady_clock;

  struct Request {
    std::string url;   // http, https, file:// or a plain path (HttpClient::IsFileUrl)
    std::string path;  // the file to continue; created when missing
    int64_t size = 0;  // the whole file's expected bytes; more are refused
    int connectTimeoutSeconds = 15;
  };
  struct Outcome {
    std::string error;        // empty when the file holds exactly `size` bytes
    bool keepPartial = true;  // after an error: whether a later request may continue the file
  };

  FileDownload() = default;
  // Closes the file, keeping every byte received (a cancelled or abandoned transfer resumes later).
  ~FileDownload();
  FileDownload(const FileDownload&) = delete;
  FileDownload& operator=(const FileDownload&) = delete;

  // Opens the file for appending after its first `offset` bytes (its length, below `size`) and
  // makes the easy handle; false and `error` when either cannot be made.
  bool Open(Request request, int64_t offset, std::string* error);
  CURL* easy() const { return easy_; }
  // Bytes in the file now.
  int64_t written() const { return written_; }
  // Whether the file still holds bytes from before this transfer (the server honoured the range).
  bool continued() const { return offset_ > 0; }
  // The start, or the last header or body bytes.
  Clock::time_point lastData() const { return lastData_; }
  // Called on the transfer's thread as body bytes arrive, with written().
  std::function<void(int64_t)> onData;

  // The transfer ended with `code`: writes what is still buffered, closes the file and says how it
  // went ("HTTP 404 from URL", "expected 5000 bytes, got 4000", curl's own error text...).
  Outcome Finish(CURLcode code);
  // The transfer was stopped for moving no data for `seconds`: closes the file, keeping its bytes.
  Outcome Stalled(int seconds);

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  bool StartBody();
  bool FlushBuffer();
  bool Close();

  Request request_;
  std::string url_;    // as given to curl
  std::string range_;  // "S-" when continuing
  CURL* easy_ = nullptr;
  int fd_ = -1;
  // Body bytes not yet written: curl hands over a few KiB at a time, and one write per block keeps
  // the transfer thread's system calls (each of which can wait on the file system's journal) few.
  std::unique_ptr<char[]> buffer_;
  size_t buffered_ = 0;
  int64_t offset_ = 0;   // bytes already in the file when the request was made
  int64_t written_ = 0;  // bytes in the file now
  bool bodyStarted_ = false;
  bool discardPartial_ = false;  // the file's bytes cannot be trusted: start over next time
  std::string failure_;          // why the body callback stopped the transfer
  std::string contentRange_;     // of the last response
  Clock::time_point lastData_ = Clock::now();
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace engine
