#include "engine/assets/bundle_package.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/assets/asset_kinds.h"
#include "engine/assets/asset_loader.h"
#include "engine/assets/bundle_downloader.h"
#include "engine/assets/content_provider.h"
#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/paths.h"

namespace engine {
namespace {

std::unique_ptr<BundlePackage>& Slot() {
  static std::unique_ptr<BundlePackage> p;
  return p;
}

std::string JoinUrl(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

// The first stage of one load: the asset's bytes and what its kind's parse stage made of them.
// Run by a worker, or by the main thread when a synchronous load needs it before a worker got to
// it. Everything but `stage` is written by whoever runs it and read by the main thread only after
// it has seen `stage` at kReady.
struct LoadJob {
  enum : int { kQueued, kRunning, kReady };
  std::string path;
  const TypeInfo* type = nullptr;
  std::shared_ptr<ContentProvider> content;

  std::atomic<int> stage{kQueued};
  std::mutex mutex;
  std::condition_variable readyCv;

  bool read = false;
  std::string bytes, why;
  std::string_view view;  // the asset's bytes: `bytes`, or a stored entry in the mapped bundle
  std::shared_ptr<void> keep;
  ParsedAssetFile parsed;

  bool ready() const { return stage.load(std::memory_order_acquire) == kReady; }

  // Runs the stage unless someone else has begun it; true when this call ran it.
  bool TryRun() {
    int expected = kQueued;
    if (!stage.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) return false;
    try {
      if (auto v = content->View(path, &keep)) {
        view = *v;
        read = true;
        parsed = ParseAssetFile(path, view, type, keep);  // the mapping outlives the load
      } else if (auto b = content->Read(path, &keep, &why)) {
        bytes = std::move(*b);
        view = bytes;
        read = true;
        parsed = ParseAssetFile(path, view, type);
      }
    } catch (const std::exception& e) {  // out of memory on a huge entry, say
      read = false;
      why = e.what();
    }
    {
      std::lock_guard lock(mutex);
      stage.store(kReady, std::memory_order_release);
    }
    readyCv.notify_all();
    return true;
  }

  // Runs the stage here or waits for the worker that has it.
  void RunOrWait() {
    if (TryRun()) return;
    std::unique_lock lock(mutex);
    readyCv.wait(lock, [this] { return ready(); });
  }
};

// A few threads that run load jobs in the order they were posted.
class LoadWorkers {
 public:
  explicit LoadWorkers(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~LoadWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void Post(std::shared_ptr<LoadJob> job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::shared_ptr<LoadJob> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;  // jobs still queued are dropped: nobody waits for them but a load that runs them itself
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->TryRun();  // a synchronous load may have taken it over meanwhile
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<LoadJob>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

int DefaultLoadThreads() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, 4);
}

}  // namespace

struct BundlePackage::State : std::enable_shared_from_this<BundlePackage::State> {
  BundlePackage* owner = nullptr;
  std::shared_ptr<ContentProvider> content;

  struct Entry {
    std::shared_ptr<AssetHandle> handle;
    const TypeInfo* type = nullptr;
    bool loaded = false, loading = false;
    std::shared_ptr<LoadJob> job;                    // until the object is made
    std::shared_ptr<void> keep;                      // its bundle archive, open while the asset is loaded
    std::vector<std::shared_ptr<AssetHandle>> deps;  // assets it refers to, one reference each
  };
  std::map<std::string, Entry> live;
  std::vector<std::shared_ptr<AssetHandle>> pending;  // asynchronous requests, in request order
  std::vector<std::shared_ptr<BundleDownloadOperation>> downloads;  // running downloads, kept alive
  std::unique_ptr<LoadWorkers> workers;  // last member: stopped before the rest goes

  ~State() { workers.reset(); }

  ContentProvider& Content() {
    if (!content) {
      if (owner->simulation_)
        content = std::make_shared<SourceTreeContent>(owner->sourceRoot_);
      else
        content = std::make_shared<BundleContent>();
    }
    ContentSettings s;
    s.verifyByHash = owner->verifyByHash;
    s.logEnabled = owner->logEnabled;
    s.localBaseUrl = owner->localBaseUrl;
    s.downloadUrl = owner->downloadUrl;
    s.httpTimeoutSeconds = owner->httpTimeoutSeconds;
    content->Configure(s);
    return *content;
  }

  std::shared_ptr<LoadJob> NewJob(const std::string& path, const TypeInfo* type) {
    auto job = std::make_shared<LoadJob>();
    job->path = path;
    job->type = type;
    Content();
    job->content = content;
    return job;
  }

  // Makes the object of a live entry: runs (or waits for) the first stage, then the second here.
  // Referenced assets load through the package and stay referenced by this entry until it unloads.
  void Load(const std::string& path) {
    Entry& e = live.at(path);
    if (e.loaded || e.loading) return;
    e.loading = true;
    std::shared_ptr<LoadJob> job = e.job ? e.job : NewJob(path, e.type);
    job->RunOrWait();
    std::string why = job->why;
    std::shared_ptr<Object> obj;
    if (job->read) {
      AssetResolver resolve = [this, path](const std::string& ref, const TypeInfo* wanted) -> std::shared_ptr<Object> {
        auto h = owner->LoadAsset(ref, wanted);
        if (!h) return nullptr;
        auto it = live.find(path);
        if (it == live.end()) {  // the referrer went away meanwhile: nothing may keep the reference
          h->Release();
          return nullptr;
        }
        it->second.deps.push_back(h);
        return h->asset();
      };
      obj = CreateAssetObject(job->parsed, path, job->view, e.type, resolve, &why);
    }
    auto it = live.find(path);
    if (it == live.end()) return;
    Entry& done = it->second;
    done.loading = false;
    done.loaded = true;
    done.job.reset();  // the bytes and the parsed form go
    if (!obj) {
      Log::Error("BundlePackage: cannot load " + path + ": " + (why.empty() ? "not a valid asset" : why));
    } else {
      done.keep = std::move(job->keep);
      if (owner->logEnabled) Log::Info("BundlePackage: loaded " + path);
    }
    std::string err = obj ? std::string() : why;
    done.handle->Finish(std::move(obj), std::move(err));
  }

  bool Reload(const std::string& path, std::string* why) {
    auto it = live.find(path);
    if (it == live.end() || !it->second.loaded || !it->second.handle->asset()) {
      *why = "not loaded";
      return false;
    }
    auto job = NewJob(path, it->second.type);
    job->RunOrWait();
    if (!job->read) {
      *why = job->why;
      return false;
    }
    std::vector<std::shared_ptr<AssetHandle>> deps;
    AssetResolver resolve = [this, &deps](const std::string& ref, const TypeInfo* wanted) -> std::shared_ptr<Object> {
      auto h = owner->LoadAsset(ref, wanted);
      if (!h) return nullptr;
      deps.push_back(h);
      return h->asset();
    };
    std::shared_ptr<Object> obj = CreateAssetObject(job->parsed, path, job->view, it->second.type, resolve, why);
    it = live.find(path);  // what it refers to may have loaded meanwhile; this entry stays
    if (!obj || it == live.end()) {
      if (why->empty()) *why = "not a valid asset";
      for (auto& d : deps) d->Release();
      return false;
    }
    Entry& e = it->second;
    const AssetKind* kind = AssetKinds::ForPath(path);
    // Not unloaded when swapped: whoever holds the old object keeps a working one.
    if (!(kind && kind->reload && kind->reload(*e.handle->asset(), *obj))) e.handle->Finish(std::move(obj));
    e.keep = std::move(job->keep);
    std::swap(e.deps, deps);
    for (auto& d : deps) d->Release();  // the old content's references
    if (owner->logEnabled) Log::Info("BundlePackage: reloaded " + path);
    return true;
  }

  // The live handle of a path with one more reference, or a new one (`fresh`); null when the
  // content does not list the path. The reference is taken before loading, so that references
  // back to the asset from what it refers to cannot unload it half-way.
  std::shared_ptr<AssetHandle> Take(const std::string& path, const TypeInfo* type, bool* fresh) {
    *fresh = false;
    if (auto it = live.find(path); it != live.end()) {
      it->second.handle->Retain();
      return it->second.handle;
    }
    if (!Content().Lists(path)) {
      content->LogUnlisted(path);
      return nullptr;
    }
    Entry& e = live[path];
    e.handle = std::make_shared<AssetHandle>(path);
    e.type = type;
    e.handle->onUnload = [self = weak_from_this()](AssetHandle& gone) {
      if (auto s = self.lock()) s->Forget(gone.path());
    };
    e.handle->Retain();
    *fresh = true;
    return e.handle;
  }

  void Forget(const std::string& path) {
    auto it = live.find(path);
    if (it == live.end()) return;
    auto deps = std::move(it->second.deps);
    if (const auto& obj = it->second.handle->asset())
      if (const AssetKind* kind = AssetKinds::ForPath(path); kind && kind->unload) kind->unload(*obj);
    live.erase(it);  // drops its hold on the archive; a job still on a worker is dropped when it ends
    if (owner->logEnabled) Log::Info("BundlePackage: unloaded " + path);
    for (auto& d : deps) d->Release();
  }

  void StartAsync(const std::string& path) {
    Entry& e = live.at(path);
    e.job = NewJob(path, e.type);
    if (!workers) workers = std::make_unique<LoadWorkers>(owner->loadThreads > 0 ? owner->loadThreads : DefaultLoadThreads());
    workers->Post(e.job);
  }
};

void DownloadOperation::Report(float p) {
  SetProgress(p);
  if (onUpdate) onUpdate(*this);
}

BundlePackage::BundlePackage() : state_(std::make_shared<State>()) {
  state_->owner = this;
  hook_ = EngineLoop::AddHook(FramePhase::Completions, [this] { Update(); });
}

BundlePackage::~BundlePackage() {
  EngineLoop::RemoveHook(hook_);
  state_->workers.reset();
  state_->owner = nullptr;
  for (auto& d : state_->downloads) d->onUpdate = nullptr;
}

BundlePackage& BundlePackage::Current() {
  if (!Slot()) Slot() = std::make_unique<BundlePackage>();
  return *Slot();
}

void BundlePackage::Install(std::unique_ptr<BundlePackage> p) { Slot() = std::move(p); }

// Both choose the content, so they belong before the first use; a change drops the choice.
void BundlePackage::SetSimulationMode(bool s) {
  if (s != simulation_) state_->content.reset();
  simulation_ = s;
}

void BundlePackage::SetSourceRoot(std::string root) {
  if (root != sourceRoot_) state_->content.reset();
  sourceRoot_ = std::move(root);
}

const Manifest& BundlePackage::manifest() const { return state_->Content().manifest(); }

std::vector<std::string> BundlePackage::scriptBundles() const { return state_->Content().ScriptBundles(); }

std::vector<std::string> BundlePackage::scriptAssetPaths() const { return state_->Content().ScriptAssetPaths(); }

void BundlePackage::InitVersionsAsync(std::function<void()> done) {
  std::weak_ptr<State> weak = state_;
  state_->Content().InitVersions([weak, done = std::move(done)](int64_t versions) {
    if (auto st = weak.lock(); st && st->owner) st->owner->versionsTimestamp_ = versions;
    if (done) done();
  });
}

bool BundlePackage::IsBundleReady(const std::string& name) { return state_->Content().IsBundleReady(name); }

std::shared_ptr<DownloadSizeQuery> BundlePackage::QueryDownloadSize(const std::vector<std::string>& bundles) {
  auto q = std::make_shared<DownloadSizeQuery>();
  for (auto& m : state_->Content().MissingBundles(bundles, true)) q->totalBytes += m.bundle.size;
  MainThreadQueue::Post([q] { q->Complete(); });
  return q;
}

std::shared_ptr<DownloadOperation> BundlePackage::Download(const std::vector<std::string>& bundles) {
  auto op = std::make_shared<DownloadOperation>();
  std::vector<BundleTransfer> transfers;
  std::map<std::string, std::string> shaOf;
  ContentProvider& content = state_->Content();
  for (auto& m : content.MissingBundles(bundles, false)) {
    const BundleInfo& b = m.bundle;
    transfers.push_back({b.name, JoinUrl(downloadUrl, b.name), b.size, b.sha256, m.byHash});
    shaOf[b.name] = b.sha256;
  }
  if (!transfers.empty() && downloadUrl.empty()) {
    op->error = std::to_string(transfers.size()) + " bundles are missing and there is no download address";
    Log::Error("BundlePackage: " + op->error);
    transfers.clear();
  }
  if (transfers.empty()) {
    MainThreadQueue::Post([op] {
      op->Report(1);
      op->Complete();
    });
    return op;
  }
  for (auto& t : transfers) op->bytesTotal += t.size;
  BundleDownloadOptions options;
  options.installDir = content.InstallDir();
  options.stagingDir = Paths::Join(options.installDir, ".staging");
  options.concurrency = downloadConcurrency;
  const size_t count = transfers.size();
  auto d = BundleDownloader::Start(std::move(transfers), options);
  state_->downloads.push_back(d);
  std::weak_ptr<State> weak = state_;
  std::weak_ptr<DownloadOperation> weakOp = op;
  d->onUpdate = [weakOp](DownloadOperation& from) {
    if (auto to = weakOp.lock()) {
      to->bytesDone = from.bytesDone;
      to->bytesTotal = from.bytesTotal;
      to->Report(from.progress());
    }
  };
  BundleDownloadOperation* raw = d.get();
  d->completed = [weak, op, raw, shaOf, count](AsyncOperation&) {
    if (auto st = weak.lock()) {
      std::map<std::string, std::string> arrived;
      for (auto& name : raw->installed) arrived[name] = shaOf.at(name);
      if (!arrived.empty() && st->content) st->content->Installed(arrived);
      if (st->owner && st->owner->logEnabled)
        Log::Info("BundlePackage: installed " + std::to_string(raw->installed.size()) + " of " +
                  std::to_string(count) + " bundles");
      // Let go of the finished operation after its completion has returned.
      MainThreadQueue::Post([weak, raw] {
        if (auto s = weak.lock()) {
          auto& list = s->downloads;
          list.erase(std::remove_if(list.begin(), list.end(), [raw](auto& x) { return x.get() == raw; }), list.end());
        }
      });
    }
    op->error = raw->error;
    if (!op->error.empty()) Log::Error("BundlePackage: download failed: " + op->error);
    op->Report(1);
    op->Complete();
  };
  return op;
}

std::shared_ptr<AssetHandle> BundlePackage::LoadAsset(const std::string& path, const TypeInfo* type) {
  bool fresh = false;
  auto h = state_->Take(path, type, &fresh);
  if (!h) return nullptr;
  state_->Load(path);  // an asynchronous load still pending finishes now; its callback stays due
  if (fresh && !h->asset()) {
    h->onUnload = nullptr;
    state_->Forget(path);
    return nullptr;
  }
  return h;
}

std::shared_ptr<AssetHandle> BundlePackage::LoadAssetAsync(const std::string& path, const TypeInfo* type) {
  bool fresh = false;
  auto h = state_->Take(path, type, &fresh);
  if (fresh) {
    state_->StartAsync(path);
    state_->pending.push_back(h);
  }
  return h;
}

bool BundlePackage::ReloadAsset(const std::string& path, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  why->clear();
  return state_->Reload(path, why);
}

std::vector<std::string> BundlePackage::SourceFileChanged(const std::string& path) {
  return state_->Content().Changed(path);
}

bool BundlePackage::IsLoaded(const std::string& path) const {
  auto it = state_->live.find(path);
  return it != state_->live.end() && it->second.loaded && it->second.handle->asset();
}

size_t BundlePackage::pendingLoads() const {
  return std::count_if(state_->pending.begin(), state_->pending.end(), [](auto& h) { return h->refCount() > 0; });
}

void BundlePackage::Update() {
  auto& st = *state_;
  // Objects of loads whose first stage is over, oldest request first, within the frame's budget.
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto budget = std::chrono::duration<double, std::milli>(frameBudgetMs);
  for (size_t i = 0; i < st.pending.size(); ++i) {
    std::shared_ptr<AssetHandle> h = st.pending[i];
    if (h->refCount() == 0 || h->isDone()) continue;
    auto it = st.live.find(h->path());
    if (it == st.live.end() || it->second.loaded || it->second.loading) continue;
    if (it->second.job && !it->second.job->ready()) continue;
    st.Load(h->path());
    if (Clock::now() - start >= budget) break;
  }
  // Completions in request order: a request still loading holds back those after it.
  size_t reported = 0;
  for (; reported < st.pending.size(); ++reported) {
    std::shared_ptr<AssetHandle> h = st.pending[reported];  // a callback may add requests
    if (h->refCount() == 0) continue;  // released before it finished: nothing to report
    if (!h->isDone()) break;
    if (auto f = std::move(h->completed)) f(*h);
  }
  st.pending.erase(st.pending.begin(), st.pending.begin() + static_cast<std::ptrdiff_t>(reported));
}

std::string BundlePackage::GenerateVersionText(int64_t ts) {
  std::time_t t = static_cast<std::time_t>(ts);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M", &tm);
  return buf;
}

}  // namespace engine
