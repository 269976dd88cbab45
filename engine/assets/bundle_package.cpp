#include "engine/assets/bundle_package.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "engine/assets/asset_kinds.h"
#include "engine/assets/asset_loader.h"
#include "engine/assets/bundle_archive.h"
#include "engine/assets/bundle_downloader.h"
#include "engine/assets/manifest.h"
#include "engine/assets/pack_rules.h"
#include "engine/core/engine_loop.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/paths.h"
#include "engine/net/http_client.h"

namespace engine {
namespace fs = std::filesystem;
namespace {

std::unique_ptr<BundlePackage>& Slot() {
  static std::unique_ptr<BundlePackage> p;
  return p;
}

std::string JoinUrl(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

// Replaced in one step (see WriteFileAtomic); the cache folder may not exist yet on a first run.
bool WriteCacheFile(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  return WriteFileAtomic(path, bytes);
}

// Asset paths name entries of the tree, never places beside it.
bool IsSafeAssetPath(const std::string& p) {
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    std::string seg = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

struct BundlePackage::State : std::enable_shared_from_this<BundlePackage::State> {
  BundlePackage* owner = nullptr;
  Manifest manifest;
  std::string manifestSource;  // where the manifest in use came from, for messages

  struct Entry {
    std::shared_ptr<AssetHandle> handle;
    const TypeInfo* type = nullptr;
    bool loaded = false, loading = false;
    std::shared_ptr<BundleArchive> archive;            // kept open while the asset is loaded
    std::vector<std::shared_ptr<AssetHandle>> deps;    // assets it refers to, one reference each
  };
  std::map<std::string, Entry> live;
  std::vector<std::shared_ptr<AssetHandle>> pending;
  std::map<std::string, std::weak_ptr<BundleArchive>> archives;
  std::map<std::string, std::string> installed;  // bundle name -> sha256 it was verified against
  bool installedRead = false;
  std::set<std::string> verified;                // files checked this run (path, size, time, hash)
  std::optional<PackRules> rules;
  bool rulesRead = false;
  std::vector<std::shared_ptr<BundleDownloadOperation>> downloads;  // running downloads, kept alive
  bool warnedBaseUrl = false;

  std::string CacheDir() const { return Paths::BundleCacheDir(); }

  void ReadInstalled() {
    if (installedRead) return;
    installedRead = true;
    bool damaged = false;
    installed = ReadInstalledRecord(CacheDir(), &damaged);
    if (damaged)
      Log::Warning("BundlePackage: the installed record in " + CacheDir() + " is damaged; bundles are re-checked");
  }

  void SaveInstalled() {
    if (!WriteInstalledRecord(CacheDir(), installed))
      Log::Error("BundlePackage: cannot write the installed record in " + CacheDir());
  }

  std::string PackagedDir() {
    const std::string& base = owner->localBaseUrl;
    if (!base.empty()) {
      if (HttpClient::IsFileUrl(base)) return HttpClient::ResolveFilePath(base);
      if (!warnedBaseUrl)
        Log::Warning("BundlePackage: CDNUrl " + base + " is not a local folder; packaged bundles are read from " +
                     Paths::Join(Paths::DataDir(), "bundles"));
      warnedBaseUrl = true;
    }
    return Paths::Join(Paths::DataDir(), "bundles");
  }

  bool ByHash(const BundleInfo& b) const { return owner->verifyByHash || b.HasTag("lua"); }

  bool FileMatches(const std::string& path, const BundleInfo& b, bool byHash, std::string* why) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) {
      if (why) *why = "missing";
      return false;
    }
    auto time = fs::last_write_time(path, ec).time_since_epoch().count();
    std::string key = path + "|" + std::to_string(size) + "|" + std::to_string(time) + "|" + b.sha256 +
                      (byHash ? "|h" : "|s");
    if (verified.count(key)) return true;
    if (!VerifyBundleFile(path, b.size, b.sha256, byHash, why)) return false;
    verified.insert(key);
    return true;
  }

  // The file to read a bundle from, or empty with the reason.
  std::string Locate(const BundleInfo& b, std::string* why) {
    ReadInstalled();
    std::string cached = Paths::Join(CacheDir(), b.name);
    std::string cacheWhy;
    std::error_code ec;
    if (fs::exists(cached, ec)) {
      auto rec = installed.find(b.name);
      // Installed under this manifest entry: the configured check. Anything else (an older
      // version of the same name, a file the record misses) must prove itself by hash.
      bool recorded = rec != installed.end() && rec->second == b.sha256;
      if (FileMatches(cached, b, recorded ? ByHash(b) : true, &cacheWhy)) {
        if (!recorded) {
          installed[b.name] = b.sha256;
          SaveInstalled();
        }
        return cached;
      }
      if (recorded)
        Log::Error("BundlePackage: installed bundle " + b.name + " fails verification (" + cacheWhy +
                   "); it is not loaded");
    }
    std::string packaged = Paths::Join(PackagedDir(), b.name);
    std::string packWhy;
    if (FileMatches(packaged, b, ByHash(b), &packWhy)) return packaged;
    if (why) *why = cacheWhy.empty() || cacheWhy == "missing" ? "not installed" : "installed file " + cacheWhy;
    if (why && packWhy != "missing") *why += "; packaged file " + packWhy;
    return {};
  }

  // Installed bundles that the manifest in use no longer lists only take space.
  void DropRetired() {
    ReadInstalled();
    bool changed = false;
    for (auto it = installed.begin(); it != installed.end();) {
      if (manifest.FindBundle(it->first)) {
        ++it;
        continue;
      }
      std::error_code ec;
      fs::remove(Paths::Join(CacheDir(), it->first), ec);
      if (owner && owner->logEnabled) Log::Info("BundlePackage: removed retired bundle " + it->first);
      it = installed.erase(it);
      changed = true;
    }
    if (changed) SaveInstalled();
  }

  std::shared_ptr<BundleArchive> OpenArchive(const BundleInfo& b, std::string* why) {
    if (auto open = archives[b.name].lock()) return open;
    std::string file = Locate(b, why);
    if (file.empty()) {
      if (why) *why = "bundle " + b.name + ": " + *why;
      return nullptr;
    }
    auto a = BundleArchive::Open(file, why);
    if (a) archives[b.name] = a;
    if (a && owner->logEnabled) Log::Info("BundlePackage: opened " + file);
    return a;
  }

  const PackRules* Rules() {
    if (!rulesRead) {
      rulesRead = true;
      std::string err;
      std::string file = Paths::Join(owner->sourceRoot(), kPackRulesFile);
      std::error_code ec;
      if (fs::exists(file, ec)) {
        rules = PackRules::Load(file, &err);
        if (!rules) Log::Error("BundlePackage: " + err);
      }
    }
    return rules ? &*rules : nullptr;
  }

  // The bytes of one asset; nullopt and the reason otherwise.
  std::optional<std::string> ReadAsset(const std::string& path, Entry& e, std::string* why) {
    if (owner->simulationMode()) {
      if (!IsSafeAssetPath(path)) {
        *why = "not a path inside the source tree";
        return std::nullopt;
      }
      if (const PackRules* r = Rules())
        for (auto& s : r->scripts)
          if (s.asset == path) {
            std::string zipped = ZipScriptFolder(Paths::Join(owner->sourceRoot(), s.source), why);
            if (zipped.empty()) return std::nullopt;
            return zipped;
          }
      auto bytes = ReadWholeFile(Paths::Join(owner->sourceRoot(), path));
      if (!bytes) *why = "no such file in the source tree " + owner->sourceRoot();
      return bytes;
    }
    const BundleInfo* b = manifest.BundleOfAsset(path);
    if (!b) {
      *why = "in no bundle of the manifest";
      return std::nullopt;
    }
    e.archive = OpenArchive(*b, why);
    if (!e.archive) return std::nullopt;
    return e.archive->Read(path, why);
  }

  bool Knows(const std::string& path) {
    if (!owner->simulationMode()) return manifest.BundleOfAsset(path) != nullptr;
    if (!IsSafeAssetPath(path)) return false;
    if (const PackRules* r = Rules())
      for (auto& s : r->scripts)
        if (s.asset == path) return true;
    std::error_code ec;
    return fs::is_regular_file(Paths::Join(owner->sourceRoot(), path), ec);
  }

  // Makes the object of a live entry. Referenced assets load through the package and stay
  // referenced by this entry until it unloads.
  void Load(const std::string& path) {
    Entry& e = live.at(path);
    if (e.loaded || e.loading) return;
    e.loading = true;
    std::string why;
    std::shared_ptr<Object> obj;
    if (auto bytes = ReadAsset(path, e, &why)) {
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
      obj = LoadAssetObject(path, *bytes, e.type, resolve, &why);
    }
    auto it = live.find(path);
    if (it == live.end()) return;
    Entry& done = it->second;
    done.loading = false;
    done.loaded = true;
    if (!obj) {
      Log::Error("BundlePackage: cannot load " + path + ": " + (why.empty() ? "not a valid asset" : why));
      done.archive.reset();
    } else if (owner->logEnabled) {
      Log::Info("BundlePackage: loaded " + path);
    }
    std::string err = obj ? std::string() : why;
    done.handle->Finish(std::move(obj), std::move(err));
  }

  // The live handle of a path with one more reference, or a new one (`fresh`); null when the
  // path is in no bundle. The reference is taken before loading, so that references back to the
  // asset from what it refers to cannot unload it half-way.
  std::shared_ptr<AssetHandle> Take(const std::string& path, const TypeInfo* type, bool* fresh) {
    *fresh = false;
    if (auto it = live.find(path); it != live.end()) {
      it->second.handle->Retain();
      return it->second.handle;
    }
    if (!Knows(path)) {
      if (owner->simulationMode())
        Log::Error("BundlePackage: " + path + " is in no bundle (no such file under " + owner->sourceRoot() + ")");
      else if (manifestSource.empty())  // content without bundles (the demo data) is not an error
        Log::Warning("BundlePackage: no bundles; cannot load " + path);
      else
        Log::Error("BundlePackage: " + path + " is in no bundle");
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
    live.erase(it);  // drops its hold on the archive
    if (owner->logEnabled) Log::Info("BundlePackage: unloaded " + path);
    for (auto& d : deps) d->Release();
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
  state_->owner = nullptr;
  for (auto& d : state_->downloads) d->onUpdate = nullptr;
}

BundlePackage& BundlePackage::Current() {
  if (!Slot()) Slot() = std::make_unique<BundlePackage>();
  return *Slot();
}

void BundlePackage::Install(std::unique_ptr<BundlePackage> p) { Slot() = std::move(p); }

void BundlePackage::SetSourceRoot(std::string root) {
  sourceRoot_ = std::move(root);
  state_->rulesRead = false;
  state_->rules.reset();
}

const Manifest& BundlePackage::manifest() const { return state_->manifest; }

std::vector<std::string> BundlePackage::scriptBundles() const {
  if (simulation_) {
    std::vector<std::string> out;
    if (const PackRules* r = state_->Rules())
      for (auto& s : r->scripts) {
        std::string name = BundleNameOf(s.bundle);
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
      }
    return out;
  }
  return state_->manifest.ScriptBundles();
}

std::vector<std::string> BundlePackage::scriptAssetPaths() const {
  if (simulation_) {
    const PackRules* r = state_->Rules();
    return r ? r->ScriptAssetPaths() : std::vector<std::string>{};
  }
  return state_->manifest.ScriptAssetPaths();
}

namespace {

// A manifest with its signature from one folder, checked; nullopt when absent or refused (logged).
std::optional<Manifest> ReadSignedManifest(const std::string& dir, const std::string& publicKey) {
  auto text = ReadWholeFile(Paths::Join(dir, "manifest.json"));
  if (!text) return std::nullopt;
  auto sig = ReadWholeFile(Paths::Join(dir, "manifest.sig"));
  std::string why;
  if (publicKey.empty()) {
    why = "no public key " + Paths::Join(Paths::DataDir(), "manifest.pub") + " to check it with";
  } else if (!sig) {
    why = "no manifest.sig beside it";
  } else if (VerifyManifestSignature(*text, *sig, publicKey, &why)) {
    if (auto m = Manifest::Parse(*text, &why)) return m;
  }
  Log::Error("BundlePackage: the manifest in " + dir + " is refused: " + why);
  return std::nullopt;
}

struct RemoteFetch {
  std::string versions, manifest, signature;
  int pending = 0;
  std::string error;
};

}  // namespace

void BundlePackage::InitVersionsAsync(std::function<void()> done) {
  auto st = state_;
  auto finish = [st, done = std::move(done)] {
    if (st->owner) st->owner->versionsRead_ = true;
    if (done) done();
  };

  // The versions of the packaged content: a "versions" file holding seconds since 1970.
  std::string path = Paths::Join(Paths::DataDir(), "versions");
  std::ifstream in(path);
  if (!(in >> versionsTimestamp_)) {
    versionsTimestamp_ = 0;
    // A source tree's own data folder has no versions file; simulation mode needs none.
    if (!simulation_)
      Log::Warning("BundlePackage: no bundle manifest or versions file in " + Paths::DataDir() +
                   "; running without bundles");
  } else if (logEnabled) {
    Log::Info("BundlePackage: versions timestamp " + std::to_string(versionsTimestamp_));
  }
  if (simulation_) {
    if (logEnabled) Log::Info("BundlePackage: simulation mode, assets from " + sourceRoot_);
    MainThreadQueue::Post(std::move(finish));
    return;
  }

  const std::string publicKey = ReadWholeFile(Paths::Join(Paths::DataDir(), "manifest.pub")).value_or("");
  // The newer of what is installed and what came with the application (an updated application
  // may bring newer content than an old cache holds).
  st->manifest = Manifest{};
  st->manifestSource.clear();
  std::string packagedDir = Paths::Join(Paths::DataDir(), "bundles");
  for (const std::string& dir : {st->CacheDir(), packagedDir}) {
    auto m = ReadSignedManifest(dir, publicKey);
    if (m && (st->manifestSource.empty() || m->versionsTimestamp > st->manifest.versionsTimestamp)) {
      st->manifest = std::move(*m);
      st->manifestSource = dir;
    }
  }
  if (!st->manifestSource.empty()) versionsTimestamp_ = st->manifest.versionsTimestamp;

  if (downloadUrl.empty()) {
    if (st->manifestSource.empty() && versionsTimestamp_ != 0)
      Log::Warning("BundlePackage: no bundle manifest in " + Paths::DataDir() + " and no download address; running without bundles");
    MainThreadQueue::Post(std::move(finish));
    return;
  }

  const std::string base = downloadUrl;
  const int timeout = httpTimeoutSeconds;
  auto adopt = [st, base, publicKey, finish](const std::string& text, const std::string& sig) {
    std::string why;
    std::optional<Manifest> m;
    if (publicKey.empty())
      why = "no public key " + Paths::Join(Paths::DataDir(), "manifest.pub") + " to check it with";
    else if (VerifyManifestSignature(text, sig, publicKey, &why))
      m = Manifest::Parse(text, &why);
    if (!m) {
      Log::Error("BundlePackage: the manifest from " + JoinUrl(base, "manifest.json") + " is refused: " + why +
                 "; keeping the installed content");
    } else {
      if (!WriteCacheFile(Paths::Join(st->CacheDir(), "manifest.json"), text) ||
          !WriteCacheFile(Paths::Join(st->CacheDir(), "manifest.sig"), sig))
        Log::Error("BundlePackage: cannot store the manifest in " + st->CacheDir());
      st->manifest = std::move(*m);
      st->manifestSource = base;
      st->DropRetired();
      if (st->owner) {
        st->owner->versionsTimestamp_ = st->manifest.versionsTimestamp;
        if (st->owner->logEnabled)
          Log::Info("BundlePackage: manifest " + std::to_string(st->manifest.versionsTimestamp) + " from " + base);
      }
    }
    finish();
  };
  HttpClient::Get(JoinUrl(base, "versions"), timeout, [st, base, timeout, adopt, finish](const HttpResponse& r) {
    int64_t remote = 0;
    try {
      remote = r.ok ? std::stoll(r.Text()) : 0;
    } catch (...) {
      remote = 0;
    }
    if (!r.ok || remote <= 0) {
      Log::Warning("BundlePackage: cannot read the versions from " + JoinUrl(base, "versions") + ": " +
                 (r.ok ? "not a number" : r.error) + "; keeping the installed content");
      finish();
      return;
    }
    if (!st->manifestSource.empty() && remote == st->manifest.versionsTimestamp) {
      finish();
      return;
    }
    auto fetch = std::make_shared<RemoteFetch>();
    fetch->pending = 2;
    auto one = [fetch, adopt, base, finish](std::string RemoteFetch::*slot, const std::string& file) {
      return [fetch, adopt, base, finish, slot, file](const HttpResponse& got) {
        if (got.ok) (*fetch).*slot = got.Text();
        else if (fetch->error.empty()) fetch->error = JoinUrl(base, file) + ": " + got.error;
        if (--fetch->pending > 0) return;
        if (!fetch->error.empty()) {
          Log::Warning("BundlePackage: cannot fetch the manifest: " + fetch->error + "; keeping the installed content");
          finish();
          return;
        }
        adopt(fetch->manifest, fetch->signature);
      };
    };
    HttpClient::Get(JoinUrl(base, "manifest.json"), timeout, one(&RemoteFetch::manifest, "manifest.json"));
    HttpClient::Get(JoinUrl(base, "manifest.sig"), timeout, one(&RemoteFetch::signature, "manifest.sig"));
  });
}

bool BundlePackage::IsBundleReady(const std::string& name) {
  const BundleInfo* b = state_->manifest.FindBundle(name);
  std::string why;
  return b && !state_->Locate(*b, &why).empty();
}

std::shared_ptr<DownloadSizeQuery> BundlePackage::QueryDownloadSize(const std::vector<std::string>& bundles) {
  auto q = std::make_shared<DownloadSizeQuery>();
  if (!simulation_) {
    std::set<std::string> seen;
    for (auto& name : bundles) {
      if (!seen.insert(name).second) continue;
      const BundleInfo* b = state_->manifest.FindBundle(name);
      if (!b) {
        Log::Warning("BundlePackage: bundle " + name + " is in no manifest; nothing to download for it");
        continue;
      }
      if (!IsBundleReady(name)) q->totalBytes += b->size;
    }
  }
  MainThreadQueue::Post([q] { q->Complete(); });
  return q;
}

std::shared_ptr<DownloadOperation> BundlePackage::Download(const std::vector<std::string>& bundles) {
  auto op = std::make_shared<DownloadOperation>();
  std::vector<BundleTransfer> transfers;
  std::map<std::string, std::string> shaOf;
  if (!simulation_) {
    std::set<std::string> seen;
    for (auto& name : bundles) {
      const BundleInfo* b = state_->manifest.FindBundle(name);
      if (!b || !seen.insert(name).second || IsBundleReady(name)) continue;
      transfers.push_back({b->name, JoinUrl(downloadUrl, b->name), b->size, b->sha256, state_->ByHash(*b)});
      shaOf[b->name] = b->sha256;
    }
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
  options.installDir = state_->CacheDir();
  options.stagingDir = Paths::Join(state_->CacheDir(), ".staging");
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
      st->ReadInstalled();
      for (auto& name : raw->installed) st->installed[name] = shaOf.at(name);
      if (!raw->installed.empty()) st->SaveInstalled();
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
  if (fresh) state_->pending.push_back(h);
  return h;
}

void BundlePackage::Update() {
  auto due = std::move(state_->pending);
  state_->pending.clear();
  for (auto& h : due) {
    if (h->refCount() == 0) continue;  // released before it finished: nothing to report
    if (!h->isDone()) state_->Load(h->path());
    if (auto f = std::move(h->completed)) f(*h);
  }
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
