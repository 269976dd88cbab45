/*
 * Streams one curl transfer into a staging file opened for appending, so that a partial file can
 * grow. Open prepares the file and the handle, which the caller then runs. OnHeader gathers the
 * content range before the first OnBody, where StartBody decides whether to continue, start over
 * or refuse; after that, body bytes pass through buffer_ to the file. A callback that gives up
 * leaves its reason in failure_, and Finish reports that ahead of curl's own code.
 */
#include "engine/net/file_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/core/encoding.h"
#include "engine/core/file_io.h"
#include "engine/net/curl_multi_driver.h"
#include "engine/net/http_client.h"

namespace engine {

namespace {

constexpr size_t kBlock = 256 * 1024;

// The prefix must be given in lower case, since only the text's characters are lowered.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// The first byte of "bytes S-E/T", or -1.
int64_t RangeStart(const std::string& contentRange) {
  size_t p = contentRange.find("bytes");
  if (p == std::string::npos) return -1;
  p += 5;
  while (p < contentRange.size() && contentRange[p] == ' ') ++p;
  int64_t v = 0;
  bool any = false;
  while (p < contentRange.size() && std::isdigit(static_cast<unsigned char>(contentRange[p]))) {
    v = v * 10 + (contentRange[p++] - '0');
    any = true;
  }
  return any && p < contentRange.size() && contentRange[p] == '-' ? v : -1;
}

}  // namespace

FileDownload::~FileDownload() {
  // The handle must be out of any multi handle by now. It goes first because its callbacks point
  // at this object.
  if (easy_) curl_easy_cleanup(easy_);
  Close();
}

bool FileDownload::Open(Request request, int64_t offset, std::string* error) {
  request_ = std::move(request);
  // The offset must equal the file's real length: O_APPEND writes at the end of the file whatever
  // number is given here.
  offset_ = written_ = offset;
  fd_ = ::open(request_.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    *error = "cannot open staging file " + request_.path + ": " + std::strerror(errno);
    return false;
  }
  buffer_.reset(new char[kBlock]);  // not zeroed: only the bytes copied in are written

  url_ = request_.url;
  const bool isFile = HttpClient::IsFileUrl(url_);
  // curl needs a URL, so a plain path is resolved and encoded into one; text that already has
  // "://" goes to curl unchanged.
  if (isFile && url_.find("://") == std::string::npos)
    url_ = "file://" + PercentEncode(HttpClient::ResolveFilePath(url_), "/");
  CurlMultiDriver::GlobalInit();
  easy_ = curl_easy_init();
  if (!easy_) {
    *error = "cannot create transfer";
    return false;
  }
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &FileDownload::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &FileDownload::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  // A file source is only ever the one the caller named.
  ApplyTransferDefaults(e, errorBuffer_, isFile ? "file" : "http,https");
  // Statuses of 400 and above end the transfer with an error, which keeps the server's error page
  // out of the staging file.
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kBlock));
  // At least 1, because curl takes 0 as its own default time-out rather than none.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(1, request_.connectTimeoutSeconds)));
  // A plain range rather than curl's resume option: that one fails outright when the server
  // answers 200, where starting the file over is what we want.
  if (offset_ > 0) {
    // An open-ended range: with 500 bytes on disk, "500-" asks for byte 500 to the end.
    range_ = std::to_string(offset_) + "-";
    curl_easy_setopt(e, CURLOPT_RANGE, range_.c_str());
  }
  return true;
}

size_t FileDownload::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<FileDownload*>(user);
  d->lastData_ = Clock::now();
  // curl's header data has no terminating zero, so the length is passed.
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) d->contentRange_.clear();  // a new response (after a redirect)
  if (StartsWithNoCase(line, "content-range:")) {
    // 14 is the length of "content-range:"; the loop then strips the line ending.
    d->contentRange_ = line.substr(14);
    while (!d->contentRange_.empty() && std::isspace(static_cast<unsigned char>(d->contentRange_.back())))
      d->contentRange_.pop_back();
  }
  return size * count;
}

// Runs once, at the first body bytes, when the status and headers of the final response are known.
// Returning false makes OnBody stop the transfer.
bool FileDownload::StartBody() {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (offset_ == 0) return true;
  if (status == 206) {
    // With an offset of 500, "bytes 500-999/1000" continues the file, but "bytes 0-999/1000" would
    // append bytes it already holds, so it is refused.
    if (RangeStart(contentRange_) == offset_) return true;
    failure_ = "the server answered the range request from another offset (" + contentRange_ + ")";
    discardPartial_ = true;
    return false;
  }
  if (status == 200) {
    // The range was ignored: the whole file follows, so start the file over.
    if (::ftruncate(fd_, 0) != 0) {
      failure_ = std::string("cannot truncate staging file: ") + std::strerror(errno);
      return false;
    }
    // Appending now begins at byte 0, and continued() turns false.
    offset_ = written_ = 0;
  }
  return true;  // file:// answers 0 and honours the offset
}

size_t FileDownload::OnBody(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<FileDownload*>(user);
  d->lastData_ = Clock::now();
  const size_t n = size * count;
  if (!d->bodyStarted_) {
    d->bodyStarted_ = true;
    if (!d->StartBody()) return 0;
  }
  // Checked before anything is stored, so no byte past the expected size reaches the file.
  // Returning 0 for a non-empty chunk makes curl end the transfer with a write error.
  if (d->written_ + static_cast<int64_t>(n) > d->request_.size) {
    d->failure_ = "expected " + std::to_string(d->request_.size) + " bytes, got more";
    d->discardPartial_ = true;
    return 0;
  }
  bool ok = true;
  // Older bytes go out first to keep the file in order. With 250 KiB buffered, a 10 KiB chunk
  // would make 260, so the 250 are written and the 10 start a new block. Chunks of a whole block
  // or more skip the buffer.
  if (d->buffered_ + n > kBlock) ok = d->FlushBuffer();
  if (ok && n >= kBlock) {
    ok = WriteAllToFd(d->fd_, data, n);
  } else if (ok) {
    std::memcpy(d->buffer_.get() + d->buffered_, data, n);
    d->buffered_ += n;
  }
  if (!ok) {
    d->failure_ = std::string("cannot write staging file: ") + std::strerror(errno);
    return 0;
  }
  // Includes bytes still in buffer_, so the count can run ahead of what is on disk until the next
  // flush.
  d->written_ += static_cast<int64_t>(n);
  if (d->onData) d->onData(d->written_);
  return n;
}

bool FileDownload::FlushBuffer() {
  const bool ok = WriteAllToFd(fd_, buffer_.get(), buffered_);
  // Emptied even after a failed write, so that Close does not try the same bytes again.
  buffered_ = 0;
  return ok;
}

bool FileDownload::Close() {
  // Makes a second call harmless, as when the destructor runs after Finish.
  if (fd_ < 0) return true;
  bool ok = FlushBuffer();
  // close can report a write error that was delayed until now, so it counts as a failure too.
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  return ok;
}

FileDownload::Outcome FileDownload::Finish(CURLcode code) {
  const bool flushed = Close();
  Outcome out;
  // Comes first because a callback that stops the transfer shows up in code merely as a write
  // error.
  if (!failure_.empty()) {
    out.error = failure_;
    out.keepPartial = !discardPartial_;
  } else if (code != CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      out.error = "HTTP " + std::to_string(status) + " from " + request_.url;
      out.keepPartial = status != 416;  // the partial file does not fit what the server has
    } else {
      out.error = std::string(errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code)) + " (" + request_.url + ")";
    }
  } else if (!flushed) {
    out.error = std::string("cannot write staging file: ") + std::strerror(errno);
  } else if (written_ != request_.size) {
    out.error = "expected " + std::to_string(request_.size) + " bytes, got " + std::to_string(written_);
    out.keepPartial = false;
  }
  return out;
}

FileDownload::Outcome FileDownload::Stalled(int seconds) {
  // The descriptor is gone after this, so the transfer must already have been stopped and its
  // callbacks must not run again.
  Close();
  return {"transfer stalled (no data for " + std::to_string(seconds) + " s) at byte " + std::to_string(written_) +
              " of " + request_.url,
          true};
}

}  // namespace engine
