#include "engine/assets/bundle_downloader.h"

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
#include <nlohmann/json.hpp>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/core/digest.h"
#include "engine/core/encoding.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/net/curl_multi_driver.h"
#include "engine/net/file_download.h"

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

constexpr auto kReportInterval = std::chrono::milliseconds(50);
constexpr int kInstallThreads = 8;
constexpr const char* kInstalledRecordName = "installed.json";

bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

bool IsHexDigest(const std::string& s) { return !s.empty() && s.size() <= 128 && IsLowerHex(s); }

// The bundle name of a staging file name, or empty when it is none.
std::string BundleOfStagingFile(const std::string& file) {
  static const std::string kSuffix = ".part";
  if (file.size() <= kSuffix.size() || file.compare(file.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return {};
  std::string stem = file.substr(0, file.size() - kSuffix.size());
  const size_t dot = stem.rfind('.');
  const size_t digits = dot == std::string::npos ? 0 : stem.size() - dot - 1;
  if (dot > 0 && digits >= 32 && IsHexDigest(stem.substr(dot + 1)))
    stem.resize(dot);
  return stem;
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
  // Per bundle: its staging file holds bytes of an earlier request (a resume), so that only its
  // hash can show it is one version throughout.
  std::vector<bool> resumed;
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

// One running transfer of a bundle.
struct Active {
  JobState* js = nullptr;
  size_t index = 0;
  FileDownload download;
};

class Worker {
 public:
  Worker() : driver_({[this] { return Turn(); }, [this] { Stopped(); }}) {}
  ~Worker() { Stop(); }

  void Submit(std::shared_ptr<BundleDownloadOperation::Job> job) {
    {
      std::lock_guard lock(mutex_);
      if (!installerRunning_) {
        installer_.Start(kInstallThreads, [this] { driver_.Wake(); });
        installerRunning_ = true;
      }
      incoming_.push_back(std::move(job));
    }
    driver_.Start();
    driver_.Wake();
  }

  void Wake() { driver_.Wake(); }

  void Stop() {
    driver_.Stop();
    std::lock_guard lock(mutex_);
    if (installerRunning_) installer_.Stop();
    installerRunning_ = false;
    for (auto& j : incoming_) j->op.reset();
    incoming_.clear();
  }

 private:
  // The scheduling of one turn of the transfer thread; returns how long it may sleep.
  int Turn() {
    {
      std::lock_guard lock(mutex_);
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
      ++it;
    }
    for (auto& r : installer_.Take()) Installed(r);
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
    return waitMs;
  }

  void Stopped() {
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
    js.resumed.assign(n, false);
    RemoveOtherVersions(js);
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
    const std::string part = PartPath(js, index);
    int64_t have = FileSize(part);
    if (have > t.size) {
      RemoveFile(part);
      have = -1;
    } else if (have == t.size) {
      // A previous run stopped between the last byte and the rename.
      js.resumed[index] = true;
      QueueInstall(js, index);
      return;
    }
    js.bytes[index] = std::max<int64_t>(have, 0);
    auto a = std::make_unique<Active>();
    a->js = &js;
    a->index = index;
    std::string error;
    if (!a->download.Open({t.url, part, t.size, o.connectTimeoutSeconds}, js.bytes[index], &error)) {
      Settle(js, index, error, false);
      return;
    }
    a->download.onData = [&js, index](int64_t written) {
      js.bytes[index] = written;
      js.dirty = true;
    };
    CURL* easy = a->download.easy();
    active_.emplace(easy, std::move(a));
    ++js.active;
    driver_.Add(easy, [this, easy](CURLcode code) { Ended(easy, [code](FileDownload& d) { return d.Finish(code); }); });
  }

  // A transfer is over: `outcome` closes its download and says how it went.
  void Ended(CURL* easy, const std::function<FileDownload::Outcome(FileDownload&)>& outcome) {
    auto found = active_.find(easy);
    if (found == active_.end()) return;
    std::unique_ptr<Active> a = std::move(found->second);
    active_.erase(found);
    JobState& js = *a->js;
    --js.active;
    FileDownload::Outcome out = outcome(a->download);
    if (a->download.continued()) js.resumed[a->index] = true;
    if (out.error.empty()) {
      QueueInstall(js, a->index);
      return;
    }
    if (!out.keepPartial) {
      RemoveFile(PartPath(js, a->index));
      js.bytes[a->index] = 0;
      js.resumed[a->index] = false;
    }
    Settle(js, a->index, out.error, true);
  }

  static std::string PartPath(const JobState& js, size_t index) {
    return (fs::path(js.O().stagingDir) / StagingFileName(js.T(index))).string();
  }

  // Staging files of the job's bundles that belong to another version (or to no known one, from
  // before staging files carried their hash) can never be continued: they only take space.
  static void RemoveOtherVersions(const JobState& js) {
    std::map<std::string, std::string> current;  // bundle name -> its staging file name
    for (const auto& t : js.job->transfers)
      if (PlainFileName(t.name)) current[t.name] = StagingFileName(t);
    std::error_code ec;
    for (fs::directory_iterator it(js.O().stagingDir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      auto bundle = current.find(BundleOfStagingFile(file));
      if (bundle != current.end() && bundle->second != file) RemoveFile(it->path().string());
    }
  }

  void QueueInstall(JobState& js, size_t index) {
    const BundleTransfer& t = js.T(index);
    js.bytes[index] = t.size;
    js.dirty = true;
    ++js.installing;
    const bool byHash = t.verifyByHash || js.resumed[index];
    installer_.Push({js.id, index, PartPath(js, index), (fs::path(js.O().installDir) / t.name).string(),
                     byHash ? t.sha256 : "", js.O().durable});
  }

  void Installed(const Installer::Result& r) {
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const JobState& js) { return js.id == r.job; });
    if (it == jobs_.end()) return;
    JobState& js = *it;
    --js.installing;
    if (!r.error.empty()) {
      if (r.refused) {
        js.bytes[r.index] = 0;
        js.resumed[r.index] = false;
      }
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
    std::vector<std::pair<CURL*, int>> stalled;
    for (auto& [easy, a] : active_) {
      int limit = a->js->O().stallSeconds;
      if (limit > 0 && now - a->download.lastData() >= std::chrono::seconds(limit)) stalled.emplace_back(easy, limit);
    }
    for (auto [easy, limit] : stalled) {
      driver_.Remove(easy);
      Ended(easy, [limit = limit](FileDownload& d) { return d.Stalled(limit); });
    }
  }

  void AbortAll(JobState& js) {
    for (auto it = active_.begin(); it != active_.end();) {
      if (it->second->js == &js) {
        driver_.Remove(it->first);
        it = active_.erase(it);
      } else {
        ++it;
      }
    }
    js.active = 0;
  }

  std::mutex mutex_;  // incoming_ and the installer's life
  std::vector<std::shared_ptr<BundleDownloadOperation::Job>> incoming_;
  bool installerRunning_ = false;
  Installer installer_;
  uint64_t lastJobId_ = 0;
  // Transfer thread only. A list, so the JobState pointers held by transfers stay valid.
  std::list<JobState> jobs_;
  std::unordered_map<CURL*, std::unique_ptr<Active>> active_;
  CurlMultiDriver driver_;  // last: its thread stops before the members it uses go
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

std::string StagingFileName(const BundleTransfer& t) {
  if (t.sha256.empty()) return t.name + ".part";
  // A hash that is not plain hexadecimal still names a version, but must not shape a file name.
  const std::string version = IsHexDigest(t.sha256) ? t.sha256 : Sha256Hex(t.sha256);
  return t.name + "." + version + ".part";
}

InstalledRecord ReadInstalledRecord(const std::string& installDir, bool* damaged) {
  InstalledRecord record;
  if (damaged) *damaged = false;
  auto text = ReadWholeFile((fs::path(installDir) / kInstalledRecordName).string());
  if (!text) return record;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) {
    if (damaged) *damaged = true;
    return record;
  }
  for (auto& [name, sha] : j.items())
    if (sha.is_string()) record[name] = sha.get<std::string>();
  return record;
}

bool WriteInstalledRecord(const std::string& installDir, const InstalledRecord& record) {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [name, sha] : record) j[name] = sha;
  std::error_code ec;
  fs::create_directories(installDir, ec);
  return WriteFileAtomic((fs::path(installDir) / kInstalledRecordName).string(), j.dump(1) + "\n");
}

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
