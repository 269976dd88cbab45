#pragma once
// Asynchronous HTTP client over libcurl, plus reads of packaged files through the same calls.
//
// Transfers run on one CurlMultiDriver thread; the main thread never waits
// on the network. Every completion is posted with MainThreadQueue::Post, so it runs on the main
// thread at the completions point of a later frame, never inside the call that started it.
//
// "file://" URLs and plain paths read files (relative plain paths are relative to
// Paths::DataDir()); they complete the same way. TLS peers are verified with curl's defaults; a
// custom CA bundle can be set with SetCaFile or the environment variable ORVAN_CA_FILE.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// Named text fields in insertion order, sent as an application/x-www-form-urlencoded body.
class HttpForm {
 public:
  void AddField(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }
  // "k1=v1&k2=v2", each key and value percent-encoded (unreserved characters kept).
  std::string Encode() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct HttpResponse {
  bool ok = false;    // the transfer completed and the status is below 400
  long status = 0;    // HTTP status, 0 when no answer was received (and for files)
  std::vector<uint8_t> body;
  std::string error;  // empty when ok; names the cause otherwise ("HTTP 404", "time-out after 5 s")

  std::string Text() const { return std::string(body.begin(), body.end()); }
};

class HttpClient {
 public:
  using Completion = std::function<void(const HttpResponse&)>;

  // timeoutSeconds <= 0 means no time-out. The completion runs on the main thread, later.
  static void Get(const std::string& url, int timeoutSeconds, Completion done);
  static void PostForm(const std::string& url, const HttpForm& form, int timeoutSeconds,
                       Completion done);

  // Blocks the calling thread until the whole resource is read (files, or HTTP for callers that
  // accept blocking). No main-thread queue is involved.
  static HttpResponse GetSync(const std::string& url, int timeoutSeconds = 0);

  // PEM bundle used instead of the system's CA store for https; empty restores the default.
  static void SetCaFile(std::string path);
  static std::string CaFile();

  // Stops the worker and joins it. Transfers still running are abandoned without completion.
  // Called at exit; a later request starts a new worker.
  static void Shutdown();

  // True when the text is handled as a file read rather than a network transfer.
  static bool IsFileUrl(const std::string& url);
  // The file path a "file://" URL or a plain path stands for.
  static std::string ResolveFilePath(const std::string& url);
};

}  // namespace engine
