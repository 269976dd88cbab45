#include "engine/net/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/core/encoding.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/paths.h"

namespace engine {
namespace {

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex gCaMutex;
std::string gCaFile = [] {
  const char* env = std::getenv("ORVAN_CA_FILE");
  return std::string(env ? env : "");
}();

std::string CurrentCaFile() {
  std::lock_guard lock(gCaMutex);
  return gCaFile;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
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
    if (easy) curl_easy_cleanup(easy);
  }
};

bool Configure(Transfer& t, const std::string& caFile) {
  t.easy = curl_easy_init();
  if (!t.easy) return false;
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM from worker threads
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t.body);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // Only web transfers go through curl; files are read directly, so a redirect can never reach
  // a local file or another protocol.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_USERAGENT, "orvan/1");
  if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
  if (t.timeoutSeconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(t.timeoutSeconds));
  if (t.post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.postBody.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.postBody.c_str());
  }
  return true;
}

HttpResponse Finish(Transfer& t, CURLcode code) {
  HttpResponse r;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(t.body);
  if (code == CURLE_OK) {
    r.ok = r.status < 400;
    if (!r.ok) r.error = "HTTP " + std::to_string(r.status);
    return r;
  }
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
  if (!done) return;
  MainThreadQueue::Post(
      [done = std::move(done), response = std::move(response)]() { done(response); });
}

struct Job {
  std::unique_ptr<Transfer> transfer;  // null for file reads
  std::string filePath;
  HttpClient::Completion fileDone;
};

// The one worker thread and its multi handle. Submissions and shutdown are serialised by
// lifecycleMutex_ so that the multi handle is never woken while it is being destroyed.
class Worker {
 public:
  ~Worker() { Stop(); }

  void Submit(Job job) {
    std::lock_guard life(lifecycleMutex_);
    if (!multi_) Start();
    {
      std::lock_guard lock(queueMutex_);
      incoming_.push_back(std::move(job));
    }
    curl_multi_wakeup(multi_);
  }

  void Stop() {
    std::lock_guard life(lifecycleMutex_);
    if (!multi_) return;
    {
      std::lock_guard lock(queueMutex_);
      stop_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
    std::lock_guard lock(queueMutex_);
    incoming_.clear();
    stop_ = false;
  }

 private:
  void Start() {
    GlobalInitOnce();
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { Run(); });
  }

  void Run() {
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    for (;;) {
      std::vector<Job> jobs;
      {
        std::lock_guard lock(queueMutex_);
        if (stop_) break;
        jobs.swap(incoming_);
      }
      for (auto& job : jobs) {
        if (!job.transfer) {
          PostCompletion(std::move(job.fileDone), ReadFile(job.filePath));
          continue;
        }
        Transfer* t = job.transfer.get();
        curl_multi_add_handle(multi_, t->easy);
        active.emplace(t->easy, std::move(job.transfer));
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active.find(msg->easy_handle);
        if (it == active.end()) continue;
        CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi_, msg->easy_handle);
        std::unique_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        HttpResponse response = Finish(*t, code);
        PostCompletion(std::move(t->done), std::move(response));
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, t] : active) curl_multi_remove_handle(multi_, easy);
  }

  std::mutex lifecycleMutex_;
  std::mutex queueMutex_;
  std::vector<Job> incoming_;
  bool stop_ = false;
  CURLM* multi_ = nullptr;
  std::thread thread_;
};

// Made on first use, so it is destroyed (worker joined) before the log and the main-thread
// queue, which are set up at start-up.
Worker& TheWorker() {
  static Worker worker;
  return worker;
}

void Submit(const std::string& url, bool post, std::string body, int timeoutSeconds,
            HttpClient::Completion done) {
  Job job;
  if (HttpClient::IsFileUrl(url)) {
    job.filePath = HttpClient::ResolveFilePath(url);
    job.fileDone = std::move(done);
    TheWorker().Submit(std::move(job));
    return;
  }
  auto t = std::make_unique<Transfer>();
  t->url = url;
  t->post = post;
  t->postBody = std::move(body);
  t->timeoutSeconds = timeoutSeconds;
  t->done = std::move(done);
  if (!Configure(*t, CurrentCaFile())) {
    HttpResponse r;
    r.error = "cannot create transfer";
    PostCompletion(std::move(t->done), std::move(r));
    return;
  }
  job.transfer = std::move(t);
  TheWorker().Submit(std::move(job));
}

}  // namespace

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
  GlobalInitOnce();
  Transfer t;
  t.url = url;
  t.timeoutSeconds = timeoutSeconds;
  if (!Configure(t, CurrentCaFile())) {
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

void HttpClient::Shutdown() { TheWorker().Stop(); }

bool HttpClient::IsFileUrl(const std::string& url) {
  std::string scheme = SchemeOf(url);
  return scheme.empty() || scheme == "file";
}

std::string HttpClient::ResolveFilePath(const std::string& url) {
  if (SchemeOf(url) == "file") {
    std::string rest = url.substr(url.find("://") + 3);
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
    return PercentDecode(rest);
  }
  if (!url.empty() && url[0] == '/') return url;
  return Paths::Join(Paths::DataDir(), url);
}

}  // namespace engine
