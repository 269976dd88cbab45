/*
 * Answers requests with an HttpResponse, going through curl for web URLs and reading file URLs and
 * plain paths directly. Asynchronous requests pass through Submit to one shared driver thread, and
 * their results return through PostCompletion to the main-thread queue. GetSync uses the same
 * Configure and Finish steps but blocks the calling thread. The CA file path is shared under
 * gCaMutex and read whenever a handle is configured, so changing it affects later transfers only.
 */
#include "engine/net/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/core/encoding.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/paths.h"
#include "engine/net/curl_multi_driver.h"

namespace engine {
namespace {

std::mutex gCaMutex;
// The environment gives the starting value, which SetCaFile replaces. While it is empty,
// ApplyTransferDefaults leaves curl's own CA setting alone.
std::string gCaFile = [] {
  const char* env = std::getenv("ORVAN_CA_FILE");
  return std::string(env ? env : "");
}();

std::string CurrentCaFile() {
  std::lock_guard lock(gCaMutex);
  // Returns a copy made under the lock, so a later SetCaFile cannot change the text a caller is
  // using.
  return gCaFile;
}

// Lower-case scheme when the text starts with "scheme://", empty for plain paths.
std::string SchemeOf(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return {};
  std::string scheme;
  for (size_t i = 0; i < sep; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};  // a path that happens to contain "://"
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  return scheme;
}

HttpResponse ReadFile(const std::string& path) {
  HttpResponse r;
  // Passing an error code makes a failed lookup come back as a response instead of an exception.
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    r.error = "file not found: " + path;
    return r;
  }
  if (std::filesystem::is_directory(status)) {
    r.error = "not a file: " + path;
    return r;
  }
  auto bytes = ReadWholeFile(path, &r.error);
  if (!bytes) return r;
  r.body.assign(bytes->begin(), bytes->end());
  r.ok = true;
  return r;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::vector<uint8_t>*>(user);
  // curl delivers the body in pieces, so each call appends. Returning less than the full count
  // would abort the transfer.
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

// One network transfer: the easy handle and everything it points into must live together.
struct Transfer {
  CURL* easy = nullptr;
  std::string url;
  std::string postBody;
  bool post = false;
  int timeoutSeconds = 0;
  std::vector<uint8_t> body;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  HttpClient::Completion done;

  ~Transfer() {
    // Runs before the members are destroyed, so the buffers the handle points into still exist
    // during the cleanup.
    if (easy) curl_easy_cleanup(easy);
  }
};

bool Configure(Transfer& t) {
  t.easy = curl_easy_init();
  if (!t.easy) return false;
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t.body);
  // Only web transfers go through curl; files are read directly.
  ApplyTransferDefaults(e, t.errorBuffer, "http,https");
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  // Zero or a negative value sets no limit on the whole transfer.
  if (t.timeoutSeconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(t.timeoutSeconds));
  if (t.post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.postBody.size()));
    // curl keeps this pointer and does not copy the text, so postBody must stay unchanged until
    // the transfer ends. The size set above is what tells curl its length.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.postBody.c_str());
  }
  return true;
}

HttpResponse Finish(Transfer& t, CURLcode code) {
  HttpResponse r;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(t.body);
  if (code == CURLE_OK) {
    // An HTTP error still counts as a finished transfer: a 404 gives ok false and "HTTP 404", and
    // the body the server sent is kept.
    r.ok = r.status < 400;
    if (!r.ok) r.error = "HTTP " + std::to_string(r.status);
    return r;
  }
  // Drops whatever arrived before the failure, so a caller does not take part of a body for a
  // whole one.
  r.body.clear();
  long osErrno = 0;
  curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osErrno);
  if (code == CURLE_OPERATION_TIMEDOUT) {
    r.error = "time-out after " + std::to_string(t.timeoutSeconds) + " s";
  } else if (code == CURLE_COULDNT_CONNECT && osErrno == ECONNREFUSED) {
    r.error = "connection refused";
  } else if (t.errorBuffer[0] != '\0') {
    r.error = t.errorBuffer;
  } else {
    r.error = curl_easy_strerror(code);
  }
  return r;
}

void PostCompletion(HttpClient::Completion done, HttpResponse response) {
  // A request without a completion is allowed; its response is simply dropped.
  if (!done) return;
  MainThreadQueue::Post(
      [done = std::move(done), response = std::move(response)]() { done(response); });
}

// The transfers' thread. Made on first use, so it is destroyed (thread joined) before the log
// and the main-thread queue, which are set up at start-up.
CurlMultiDriver& TheDriver() {
  static CurlMultiDriver driver;
  return driver;
}

void Submit(const std::string& url, bool post, std::string body, int timeoutSeconds,
            HttpClient::Completion done) {
  if (HttpClient::IsFileUrl(url)) {
    // The path is resolved here on the calling thread, while the read happens on the driver's.
    // Transfers share that thread and wait while a file is being read.
    TheDriver().Post([path = HttpClient::ResolveFilePath(url), done = std::move(done)]() mutable {
      PostCompletion(std::move(done), ReadFile(path));
    });
    return;
  }
  // Shared because std::function needs copyable callables. The posted task and then the completion
  // hold the transfer, so its handle and buffers last until the completion has run or been
  // dropped.
  auto t = std::make_shared<Transfer>();
  t->url = url;
  t->post = post;
  t->postBody = std::move(body);
  t->timeoutSeconds = timeoutSeconds;
  t->done = std::move(done);
  // This failure is also reported through the queue, so the callback does not run inside Submit.
  if (!Configure(*t)) {
    HttpResponse r;
    r.error = "cannot create transfer";
    PostCompletion(std::move(t->done), std::move(r));
    return;
  }
  CurlMultiDriver& driver = TheDriver();
  driver.Post([&driver, t] {
    // The driver has detached the handle before calling this, so releasing the last reference may
    // clean it up.
    driver.Add(t->easy, [t](CURLcode code) { PostCompletion(std::move(t->done), Finish(*t, code)); });
  });
}

}  // namespace

// Keeps the fields in order, repeated names included: a=1 then b=2 gives "a=1&b=2", and an empty
// form gives an empty string.
std::string HttpForm::Encode() const {
  std::string out;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) out.push_back('&');
    out += PercentEncode(fields_[i].first);
    out.push_back('=');
    out += PercentEncode(fields_[i].second);
  }
  return out;
}

void HttpClient::Get(const std::string& url, int timeoutSeconds, Completion done) {
  Submit(url, false, {}, timeoutSeconds, std::move(done));
}

void HttpClient::PostForm(const std::string& url, const HttpForm& form, int timeoutSeconds,
                          Completion done) {
  // Refused before Submit, whose file branch would ignore the form and read the file.
  if (IsFileUrl(url)) {
    HttpResponse r;
    r.error = "cannot post to a file: " + url;
    PostCompletion(std::move(done), std::move(r));
    return;
  }
  Submit(url, true, form.Encode(), timeoutSeconds, std::move(done));
}

HttpResponse HttpClient::GetSync(const std::string& url, int timeoutSeconds) {
  if (IsFileUrl(url)) return ReadFile(ResolveFilePath(url));
  // Needed here because this path does not use the driver, whose Start would otherwise do it.
  CurlMultiDriver::GlobalInit();
  Transfer t;
  t.url = url;
  t.timeoutSeconds = timeoutSeconds;
  if (!Configure(t)) {
    HttpResponse r;
    r.error = "cannot create transfer";
    return r;
  }
  CURLcode code = curl_easy_perform(t.easy);
  return Finish(t, code);
}

void HttpClient::SetCaFile(std::string path) {
  std::lock_guard lock(gCaMutex);
  gCaFile = std::move(path);
}

std::string HttpClient::CaFile() { return CurrentCaFile(); }

// Transfers still running end without their completions. A later asynchronous request starts the
// thread again through Post.
void HttpClient::Shutdown() { TheDriver().Stop(); }

bool HttpClient::IsFileUrl(const std::string& url) {
  std::string scheme = SchemeOf(url);
  // Text without a scheme counts as a file. Other schemes such as "ftp" do not, and go to curl,
  // which is limited to http and https.
  return scheme.empty() || scheme == "file";
}

std::string HttpClient::ResolveFilePath(const std::string& url) {
  if (SchemeOf(url) == "file") {
    std::string rest = url.substr(url.find("://") + 3);
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
    return PercentDecode(rest);
  }
  // Plain paths are not percent-decoded. Absolute ones are used as they are, and others are taken
  // relative to the data directory.
  if (!url.empty() && url[0] == '/') return url;
  return Paths::Join(Paths::DataDir(), url);
}

}  // namespace engine
