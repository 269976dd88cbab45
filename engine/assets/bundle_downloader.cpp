#include "engine/assets/bundle_downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/core/digest.h"
#include "engine/core/encoding.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/net/http_client.h"

namespace fs = std::filesystem;

namespace engine {

using Clock = std::chrono::steady_clock;

struct BundleDownloadOperation::Job {
  std::vector<BundleTransfer> transfers;
  BundleDownloadOptions options;
  std::atomic<bool> cancelled{false};
  // Touched only by the worker; released when the completion is posted (it and `op->job` form a
  // cycle until then).
  std::shared_ptr<BundleDownloadOperation> op;
};

namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr auto kReportInterval = std::chrono::milliseconds(50);
constexpr int kInstallThreads = 8;

bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

void RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Staging and install folders on different file systems cannot be renamed across; copy into the
// install folder first, then rename there, so the installed name still appears in one step.
bool MoveIntoPlace(const std::string& from, const std::string& to, std::string* error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) {
    *error = "cannot install " + to + ": " + std::strerror(errno);
    return false;
  }
  std::string tmp = to + ".installing";
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec || !SyncPath(tmp, false) || std::rename(tmp.c_str(), to.c_str()) != 0) {
    *error = "cannot install " + to + ": " + (ec ? ec.message() : std::strerror(errno));
    RemoveFile(tmp);
    return false;
  }
  RemoveFile(from);
  return true;
}

// Bundle names and folders as a URL path: "/" separates, everything else unreserved is kept.
std::string EscapePath(const std::string& path) { return PercentEncode(path, "/"); }

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

struct JobState;

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// One running transfer and everything its easy handle points into.
struct Active {
  JobState* js = nullptr;
  size_t index = 0;
  CURL* easy = nullptr;
  int fd = -1;  // the staging file, opened for appending
  // Body bytes not yet written: curl hands over a few KiB at a time, and one write per kChunk
  // keeps the transfer thread's system calls (each of which can wait on the file system's
  // journal) few.
  std::unique_ptr<char[]> buffer;
  size_t buffered = 0;

  bool FlushBuffer() {
    bool ok = WriteAll(fd, buffer.get(), buffered);
    buffered = 0;
    return ok;
  }
  std::string partPath;
  int64_t offset = 0;   // bytes already in the staging file when this request was made
  int64_t written = 0;  // bytes in the staging file now
  bool bodyStarted = false;
  bool discardPartial = false;  // the staging bytes cannot be trusted: start over next time
  std::string failure;          // why the write callback stopped the transfer
  std::string contentRange;     // of the last response
  std::string url;
  std::string range;
  Clock::time_point lastData = Clock::now();  // start, or the last header or body bytes
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Active() {
    if (easy) curl_easy_cleanup(easy);
    // A cancelled or abandoned transfer keeps every byte it received, for the resume.
    if (fd >= 0) {
      FlushBuffer();
      ::close(fd);
    }
  }
};

struct JobState {
  uint64_t id = 0;
  std::shared_ptr<BundleDownloadOperation::Job> job;
  struct Pending {
    size_t index;
    Clock::time_point notBefore;
  };
  std::deque<Pending> pending;
  std::vector<int> attemptsUsed;
  std::vector<int64_t> bytes;  // per bundle, what is on disk for it now
  int64_t total = 0;
  int active = 0;
  size_t finished = 0;
  std::string firstError;
  std::vector<std::string> installed;
  int installing = 0;  // handed to the installer, not back yet
  Clock::time_point lastReport{};
  bool dirty = true;

  const BundleTransfer& T(size_t i) const { return job->transfers[i]; }
  const BundleDownloadOptions& O() const { return job->options; }
  int64_t Done() const {
    int64_t d = 0;
    for (int64_t b : bytes) d += b;
    return d;
  }
};

std::mutex gObserverMutex;
std::function<void(const BundleDownloadOperation&)> gObserver;

void Observe(const BundleDownloadOperation& op) {
  std::function<void(const BundleDownloadOperation&)> observer;
  {
    std::lock_guard lock(gObserverMutex);
    observer = gObserver;
  }
  if (observer) observer(op);
}

void PostProgress(JobState& js) {
  auto op = js.job->op;
  int64_t done = js.Done(), total = js.total;
  MainThreadQueue::Post([op, done, total] {
    op->bytesDone = done;
    op->bytesTotal = total;
    op->Report(total > 0 ? static_cast<float>(static_cast<double>(done) / total) : 1.0f);
    Observe(*op);
  });
  js.lastReport = Clock::now();
  js.dirty = false;
}

void PostCompletion(JobState& js, std::string error) {
  auto op = std::move(js.job->op);
  int64_t done = js.Done(), total = js.total;
  MainThreadQueue::Post([op, done, total, error = std::move(error), installed = std::move(js.installed)] {
    op->bytesDone = done;
    op->bytesTotal = total;
    op->installed = installed;
    op->error = error;
    if (error.empty()) {
      Log::Info("BundleDownloader: " + std::to_string(installed.size()) + " bundles installed, " +
                std::to_string(done) + " bytes");
      op->Report(1);
    } else if (error == "cancelled") {
      Log::Info("BundleDownloader: download cancelled");
    } else {
      Log::Error("BundleDownloader: " + error);
    }
    op->job.reset();
    op->Complete();
    Observe(*op);
  });
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* a = static_cast<Active*>(user);
  a->lastData = Clock::now();
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) a->contentRange.clear();  // a new response (after a redirect)
  if (StartsWithNoCase(line, "content-range:")) {
    a->contentRange = line.substr(14);
    while (!a->contentRange.empty() && std::isspace(static_cast<unsigned char>(a->contentRange.back())))
      a->contentRange.pop_back();
  }
  return size * count;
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

bool StartBody(Active& a) {
  long status = 0;
  curl_easy_getinfo(a.easy, CURLINFO_RESPONSE_CODE, &status);
  if (a.offset == 0) return true;
  if (status == 206) {
    if (RangeStart(a.contentRange) == a.offset) return true;
    a.failure = "the server answered the range request from another offset (" + a.contentRange + ")";
    a.discardPartial = true;
    return false;
  }
  if (status == 200) {
    // The range was ignored: the whole file follows, so start the staging file over.
    if (::ftruncate(a.fd, 0) != 0) {
      a.failure = std::string("cannot truncate staging file: ") + std::strerror(errno);
      return false;
    }
    a.offset = a.written = 0;
  }
  return true;  // file:// answers 0 and honours the offset
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* a = static_cast<Active*>(user);
  a->lastData = Clock::now();
  size_t n = size * count;
  if (!a->bodyStarted) {
    a->bodyStarted = true;
    if (!StartBody(*a)) return 0;
  }
  const BundleTransfer& t = a->js->T(a->index);
  if (a->written + static_cast<int64_t>(n) > t.size) {
    a->failure = "expected " + std::to_string(t.size) + " bytes, got more";
    a->discardPartial = true;
    return 0;
  }
  bool ok = true;
  if (a->buffered + n > kChunk) ok = a->FlushBuffer();
  if (ok && n >= kChunk) {
    ok = WriteAll(a->fd, data, n);
  } else if (ok) {
    std::memcpy(a->buffer.get() + a->buffered, data, n);
    a->buffered += n;
  }
  if (!ok) {
    a->failure = std::string("cannot write staging file: ") + std::strerror(errno);
    return 0;
  }
  a->written += static_cast<int64_t>(n);
  a->js->bytes[a->index] = a->written;
  a->js->dirty = true;
  return n;
}

// Hash check, fsync and rename of complete staging files, on threads of their own: the transfers
// go on meanwhile, and fsyncs issued together share the file system's journal commits, where one
// after another each waits for its own. The file is hashed here rather than as it streams in: the
// transfer thread then only copies bytes, the bundles hash in parallel from the page cache, and
// the digest is over the bytes that the fsync then makes durable.
class Installer {
 public:
  struct Task {
    uint64_t job;
    size_t index;
    std::string part, target;
    std::string sha256;  // expected; checked first when not empty
    bool sync = true;
  };
  struct Result {
    uint64_t job;
    size_t index;
    std::string error;     // empty when installed
    bool refused = false;  // the bytes are wrong: the staging file is gone, fetch again
  };

  void Start(int threads, std::function<void()> wake) {
    wake_ = std::move(wake);
    stop_ = false;
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
  }

  // Queued tasks are dropped: their staging files are complete and verify on the next run.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      tasks_.clear();
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
    results_.clear();
  }

  void Push(Task task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

  std::vector<Result> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(results_, {});
  }

 private:
  void Loop() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        if (stop_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      Result r{task.job, task.index, {}};
      int fd = ::open(task.part.c_str(), O_RDONLY | O_CLOEXEC);
      // Write-back starts now, while the file is hashed, so the fdatasync below mostly waits for
      // the journal commit only.
      if (fd >= 0 && task.sync) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      std::string got;
      if (!task.sha256.empty() && fd >= 0) {
        Sha256Hasher sha;
        if (sha.UpdateFromFd(fd)) got = sha.FinalHex();
      }
      if (got != task.sha256) {
        r.error = "sha256 expected " + task.sha256 + ", got " + (got.empty() ? "an unreadable file" : got);
        r.refused = true;
        RemoveFile(task.part);
      } else if (task.sync && (fd < 0 || ::fdatasync(fd) != 0)) {
        r.error = "cannot sync staging file " + task.part + ": " + std::strerror(errno);
      } else {
        MoveIntoPlace(task.part, task.target, &r.error);
      }
      if (fd >= 0) ::close(fd);
      {
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(r));
      }
      wake_();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  std::vector<Result> results_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
  std::function<void()> wake_;
};

class Worker {
 public:
  ~Worker() { Stop(); }

  void Submit(std::shared_ptr<BundleDownloadOperation::Job> job) {
    std::lock_guard life(lifecycleMutex_);
    if (!multi_) Start();
    {
      std::lock_guard lock(queueMutex_);
      incoming_.push_back(std::move(job));
    }
    curl_multi_wakeup(multi_);
  }

  void Wake() {
    std::lock_guard life(lifecycleMutex_);
    if (multi_) curl_multi_wakeup(multi_);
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
    installer_.Stop();  // before the multi handle goes: its threads wake it
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
    std::lock_guard lock(queueMutex_);
    for (auto& j : incoming_) j->op.reset();
    incoming_.clear();
    stop_ = false;
  }

 private:
  void Start() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    installer_.Start(kInstallThreads, [multi = multi_] { curl_multi_wakeup(multi); });
    thread_ = std::thread([this] { Run(); });
  }

  void Run() {
    for (;;) {
      {
        std::lock_guard lock(queueMutex_);
        if (stop_) break;
        for (auto& job : incoming_) Adopt(std::move(job));
        incoming_.clear();
      }
      auto now = Clock::now();
      for (auto it = jobs_.begin(); it != jobs_.end();) {
        JobState& js = *it;
        if (js.job->cancelled) {
          AbortAll(js);
          js.pending.clear();
          // Bundles already handed to the installer finish installing first.
          if (js.installing == 0) {
            PostCompletion(js, "cancelled");
            it = jobs_.erase(it);
            continue;
          }
        }
        FillSlots(js, now);
        ++it;
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        auto found = active_.find(easy);
        if (found == active_.end()) continue;
        std::unique_ptr<Active> a = std::move(found->second);
        active_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        Finish(*a, code);
      }
      for (auto& r : installer_.Take()) Installed(r);
      now = Clock::now();
      ExpireStalled(now);
      int waitMs = active_.empty() ? 1000 : 100;
      for (auto it = jobs_.begin(); it != jobs_.end();) {
        JobState& js = *it;
        if (!js.job->cancelled) FillSlots(js, now);  // free slots are used before we wait
        if (js.finished == js.job->transfers.size() && js.active == 0 && js.installing == 0) {
          if (!js.installed.empty() && js.O().durable) SyncPath(js.O().installDir, true);
          PostCompletion(js, js.firstError);
          it = jobs_.erase(it);
          continue;
        }
        if (js.dirty && now - js.lastReport >= kReportInterval) PostProgress(js);
        if (js.dirty) waitMs = std::min(waitMs, static_cast<int>(kReportInterval.count()));
        for (auto& p : js.pending) {
          auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(p.notBefore - now).count();
          waitMs = std::min<int>(waitMs, static_cast<int>(std::max<int64_t>(ms, 0)));
        }
        ++it;
      }
      curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    }
    for (auto& [easy, a] : active_) curl_multi_remove_handle(multi_, easy);
    active_.clear();  // closes the staging files; they stay for a later resume
    for (auto& js : jobs_) js.job->op.reset();
    jobs_.clear();
  }

  void Adopt(std::shared_ptr<BundleDownloadOperation::Job> job) {
    JobState js;
    js.id = ++lastJobId_;
    js.job = std::move(job);
    size_t n = js.job->transfers.size();
    js.attemptsUsed.assign(n, 0);
    js.bytes.assign(n, 0);
    auto now = Clock::now();
    for (size_t i = 0; i < n; ++i) {
      js.total += std::max<int64_t>(js.T(i).size, 0);
      js.pending.push_back({i, now});
    }
    jobs_.push_back(std::move(js));
  }

  void FillSlots(JobState& js, Clock::time_point now) {
    int limit = std::max(1, js.O().concurrency);
    while (js.active < limit) {
      auto it = std::find_if(js.pending.begin(), js.pending.end(),
                             [&](const JobState::Pending& p) { return p.notBefore <= now; });
      if (it == js.pending.end()) return;
      size_t index = it->index;
      js.pending.erase(it);
      Begin(js, index);
    }
  }

  // Starts one bundle, or settles it at once when the staging file already holds all of it.
  void Begin(JobState& js, size_t index) {
    const BundleTransfer& t = js.T(index);
    const BundleDownloadOptions& o = js.O();
    if (!PlainFileName(t.name)) {
      Settle(js, index, "refused bundle name \"" + t.name + "\": not a plain file name", false);
      return;
    }
    std::error_code ec;
    fs::create_directories(o.stagingDir, ec);
    fs::create_directories(o.installDir, ec);
    auto a = std::make_unique<Active>();
    a->js = &js;
    a->index = index;
    a->partPath = (fs::path(o.stagingDir) / (t.name + ".part")).string();

    int64_t have = FileSize(a->partPath);
    if (have > t.size) {
      RemoveFile(a->partPath);
      have = -1;
    } else if (have == t.size) {
      // A previous run stopped between the last byte and the rename; the installer verifies it
      // like any other download.
      QueueInstall(js, index);
      return;
    }
    a->offset = a->written = std::max<int64_t>(have, 0);
    js.bytes[index] = a->written;
    a->fd = ::open(a->partPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (a->fd < 0) {
      Settle(js, index, "cannot open staging file " + a->partPath + ": " + std::strerror(errno), false);
      return;
    }
    a->buffer.reset(new char[kChunk]);  // not zeroed: only the bytes copied in are written

    a->url = t.url;
    bool isFile = HttpClient::IsFileUrl(t.url);
    if (isFile && t.url.find("://") == std::string::npos)
      a->url = "file://" + EscapePath(HttpClient::ResolveFilePath(t.url));
    a->easy = curl_easy_init();
    if (!a->easy) {
      Settle(js, index, "cannot create transfer", false);
      return;
    }
    CURL* e = a->easy;
    curl_easy_setopt(e, CURLOPT_URL, a->url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, a.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, a.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, a.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, a->errorBuffer);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // A file source is only ever the one the caller named; redirects stay on the web.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, isFile ? "file" : "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "orvan/1");
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kChunk));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(1, o.connectTimeoutSeconds)));
    std::string ca = HttpClient::CaFile();
    if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    // A plain range rather than curl's resume option: that one fails outright when the server
    // answers 200, where starting the staging file over is what we want.
    if (a->offset > 0) {
      a->range = std::to_string(a->offset) + "-";
      curl_easy_setopt(e, CURLOPT_RANGE, a->range.c_str());
    }
    curl_multi_add_handle(multi_, e);
    ++js.active;
    active_.emplace(e, std::move(a));
  }

  void Finish(Active& a, CURLcode code) {
    JobState& js = *a.js;
    --js.active;
    const BundleTransfer& t = js.T(a.index);
    bool flushed = a.FlushBuffer();
    if (::close(a.fd) != 0) flushed = false;
    a.fd = -1;

    std::string error;
    bool keepPartial = true;
    if (!a.failure.empty()) {
      error = a.failure;
      keepPartial = !a.discardPartial;
    } else if (code != CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(a.easy, CURLINFO_RESPONSE_CODE, &status);
      if (code == CURLE_HTTP_RETURNED_ERROR) {
        error = "HTTP " + std::to_string(status) + " from " + t.url;
        keepPartial = status != 416;  // the partial file does not fit what the server has
      } else if (code == CURLE_OPERATION_TIMEDOUT) {
        error = "transfer stalled (no data for " + std::to_string(js.O().stallSeconds) + " s) at byte " +
                std::to_string(a.written) + " of " + t.url;
      } else {
        error = std::string(a.errorBuffer[0] ? a.errorBuffer : curl_easy_strerror(code)) + " (" + t.url + ")";
      }
    } else if (!flushed) {
      error = std::string("cannot write staging file: ") + std::strerror(errno);
    } else if (a.written != t.size) {
      error = "expected " + std::to_string(t.size) + " bytes, got " + std::to_string(a.written);
      keepPartial = false;
    }
    if (!error.empty()) {
      if (!keepPartial) {
        RemoveFile(a.partPath);
        js.bytes[a.index] = 0;
      }
      Settle(js, a.index, error, true);
      return;
    }
    QueueInstall(js, a.index);
  }

  void QueueInstall(JobState& js, size_t index) {
    const BundleTransfer& t = js.T(index);
    js.bytes[index] = t.size;
    js.dirty = true;
    ++js.installing;
    installer_.Push({js.id, index, (fs::path(js.O().stagingDir) / (t.name + ".part")).string(),
                     (fs::path(js.O().installDir) / t.name).string(), t.verifyByHash ? t.sha256 : "",
                     js.O().durable});
  }

  void Installed(const Installer::Result& r) {
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const JobState& js) { return js.id == r.job; });
    if (it == jobs_.end()) return;
    JobState& js = *it;
    --js.installing;
    if (!r.error.empty()) {
      if (r.refused) js.bytes[r.index] = 0;
      Settle(js, r.index, r.error, r.refused);
      return;
    }
    js.installed.push_back(js.T(r.index).name);
    ++js.finished;
    PostProgress(js);
  }

  // One attempt of a bundle failed: try again while attempts remain, else record the failure.
  void Settle(JobState& js, size_t index, const std::string& error, bool retryable) {
    const BundleTransfer& t = js.T(index);
    int used = ++js.attemptsUsed[index];
    js.dirty = true;
    if (retryable && used < std::max(1, js.O().attempts)) {
      Log::Warning("BundleDownloader: " + t.name + " attempt " + std::to_string(used) + " failed (" + error +
                   "); trying again");
      js.pending.push_back({index, Clock::now() + std::chrono::milliseconds(200 * used)});
      return;
    }
    if (js.firstError.empty()) js.firstError = t.name + ": " + error;
    if (used > 1) Log::Error("BundleDownloader: " + t.name + " failed " + std::to_string(used) + " times: " + error);
    ++js.finished;
  }

  // Our own stall check rather than curl's low-speed limit: curl averages the speed over several
  // seconds, so a transfer that stops after a fast start would only be noticed much later.
  void ExpireStalled(Clock::time_point now) {
    std::vector<CURL*> stalled;
    for (auto& [easy, a] : active_) {
      int limit = a->js->O().stallSeconds;
      if (limit > 0 && now - a->lastData >= std::chrono::seconds(limit)) stalled.push_back(easy);
    }
    for (CURL* easy : stalled) {
      auto found = active_.find(easy);
      std::unique_ptr<Active> a = std::move(found->second);
      active_.erase(found);
      curl_multi_remove_handle(multi_, easy);
      Finish(*a, CURLE_OPERATION_TIMEDOUT);
    }
  }

  void AbortAll(JobState& js) {
    for (auto it = active_.begin(); it != active_.end();) {
      if (it->second->js == &js) {
        curl_multi_remove_handle(multi_, it->first);
        it = active_.erase(it);
      } else {
        ++it;
      }
    }
    js.active = 0;
  }

  std::mutex lifecycleMutex_;
  std::mutex queueMutex_;
  std::vector<std::shared_ptr<BundleDownloadOperation::Job>> incoming_;
  bool stop_ = false;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  Installer installer_;
  uint64_t lastJobId_ = 0;
  // Worker thread only. A list, so the JobState pointers held by transfers stay valid.
  std::list<JobState> jobs_;
  std::unordered_map<CURL*, std::unique_ptr<Active>> active_;
};

Worker& TheWorker() {
  static Worker worker;
  return worker;
}

}  // namespace

void BundleDownloadOperation::Cancel() {
  if (!job || isDone()) return;
  job->cancelled = true;
  TheWorker().Wake();
}

std::shared_ptr<BundleDownloadOperation> BundleDownloader::Start(std::vector<BundleTransfer> transfers,
                                                                 BundleDownloadOptions options) {
  auto op = std::make_shared<BundleDownloadOperation>();
  auto job = std::make_shared<BundleDownloadOperation::Job>();
  // The same name twice would write one staging file from two transfers.
  for (auto& t : transfers) {
    bool seen = std::any_of(job->transfers.begin(), job->transfers.end(),
                            [&](const BundleTransfer& k) { return k.name == t.name; });
    if (!seen) job->transfers.push_back(std::move(t));
  }
  for (const auto& t : job->transfers) op->bytesTotal += std::max<int64_t>(t.size, 0);
  job->options = std::move(options);
  job->op = op;
  op->job = job;
  TheWorker().Submit(std::move(job));
  return op;
}

void BundleDownloader::SetObserver(std::function<void(const BundleDownloadOperation&)> observer) {
  std::lock_guard lock(gObserverMutex);
  gObserver = std::move(observer);
}

void BundleDownloader::Shutdown() { TheWorker().Stop(); }

bool VerifyBundleFile(const std::string& path, int64_t size, const std::string& sha256, bool byHash,
                      std::string* error) {
  int64_t have = FileSize(path);
  std::string why;
  if (have < 0) {
    why = "missing";
  } else if (have != size) {
    why = "expected " + std::to_string(size) + " bytes, got " + std::to_string(have);
  } else if (byHash) {
    std::string got = Sha256FileHex(path).value_or("");
    if (got != sha256) why = "sha256 expected " + sha256 + ", got " + (got.empty() ? "unreadable" : got);
  }
  if (error) *error = why;
  return why.empty();
}

}  // namespace engine
