/*
 * Turns asset paths into bytes in one of two ways. Bundle content looks the path up in a signed
 * manifest, finds the bundle's file in the cache folder or else the packaged one, checks it and
 * reads through an archive shared by its current holders; its start-up may replace that manifest
 * with one from the content server. Source tree content answers with a zipped script folder, a
 * file built from its folder, or a plain file. One mutex guards the manifest and the open
 * archives, another the built folders. Configure comes before InitVersions and the first read,
 * which work from the stored settings.
 */
#include "engine/assets/content_provider.h"

#include <filesystem>
#include <fstream>

#include "engine/assets/bundle_archive.h"
#include "engine/assets/bundle_downloader.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/paths.h"
#include "engine/net/http_client.h"

namespace engine {
namespace fs = std::filesystem;
namespace {

// A base of "a" and one of "a/" both give "a/versions" for "versions"; an empty base gives the
// bare name.
std::string JoinUrl(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

// Replaced in one step (see WriteFileAtomic); the cache folder may not exist yet on a first run.
bool WriteCacheFile(const std::string& path, const std::string& bytes) {
  // The error code only keeps create_directories from throwing. Its value is not looked at: the
  // result is that of the write alone.
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  return WriteFileAtomic(path, bytes);
}

// Asset paths name entries of the tree, never places beside it.
bool IsSafeAssetPath(const std::string& p) {
  // A backslash separates folders on Windows, so it would carry a ".." past the split at '/'
  // below.
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string::npos) return false;
  size_t start = 0;
  // The bound includes p.size() so that a trailing slash is caught: for "a/" the second round
  // starts at 2, finds an empty segment and refuses the path, just as "a//b" is refused in the
  // middle.
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    std::string seg = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// The versions of the packaged content: a "versions" file holding seconds since 1970; 0 without.
int64_t ReadPackagedVersions(bool warnWhenMissing, bool logEnabled) {
  std::ifstream in(Paths::Join(Paths::DataDir(), "versions"));
  int64_t ts = 0;
  // A file that cannot be opened and one that does not start with a number both fail here.
  if (!(in >> ts)) {
    if (warnWhenMissing)
      Log::Warning("BundlePackage: no bundle manifest or versions file in " + Paths::DataDir() +
                   "; running without bundles");
    return 0;
  }
  if (logEnabled) Log::Info("BundlePackage: versions timestamp " + std::to_string(ts));
  return ts;
}

// A manifest with its signature from one folder, checked; nullopt when absent or refused (logged).
std::optional<Manifest> ReadSignedManifest(const std::string& dir, const std::string& publicKey) {
  auto text = ReadWholeFile(Paths::Join(dir, "manifest.json"));
  // No manifest is an ordinary state, such as an empty cache, so it returns without a log line;
  // each refusal further down is logged with its reason.
  if (!text) return std::nullopt;
  auto sig = ReadWholeFile(Paths::Join(dir, "manifest.sig"));
  std::string why;
  if (publicKey.empty()) {
    why = "no public key " + Paths::Join(Paths::DataDir(), "manifest.pub") + " to check it with";
  } else if (!sig) {
    why = "no manifest.sig beside it";
  } else if (VerifyManifestSignature(*text, *sig, publicKey, &why)) {
    // Parsing waits until the signature has verified. A text that verifies but does not parse
    // leaves its reason in `why` and falls through to the error below.
    if (auto m = Manifest::Parse(*text, &why)) return m;
  }
  Log::Error("BundlePackage: the manifest in " + dir + " is refused: " + why);
  return std::nullopt;
}

// Collects the two answers that make up a remote manifest. Whichever arrives last brings `pending`
// to 0 and decides; `error` keeps the first failure.
struct RemoteFetch {
  std::string versions, manifest, signature;
  int pending = 0;
  std::string error;
};

}  // namespace

// ---------------- a folder of bundle files ----------------

void BundleFolder::ReadRecord() {
  // The record is read once, on first need, and installed_ is the live copy from then on. The flag
  // is set before reading, so a damaged record is reported once and not read again. A packaged
  // folder has no record.
  if (!cache_ || recordRead_) return;
  recordRead_ = true;
  bool damaged = false;
  installed_ = ReadInstalledRecord(dir_, &damaged);
  if (damaged) Log::Warning("BundlePackage: the installed record in " + dir_ + " is damaged; bundles are re-checked");
}

void BundleFolder::SaveRecord() {
  if (!WriteInstalledRecord(dir_, installed_)) Log::Error("BundlePackage: cannot write the installed record in " + dir_);
}

void BundleFolder::Record(const std::string& name, const std::string& sha256) {
  // The record must be in memory before it is changed: saving a map that was never read would
  // write this one entry and lose the others.
  ReadRecord();
  installed_[name] = sha256;
  SaveRecord();
}

bool BundleFolder::FileMatches(const std::string& path, const BundleInfo& b, bool byHash, std::string* why) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // Whatever keeps the size from being read is reported as "missing", not just an absent file.
  if (ec) {
    if (why) *why = "missing";
    return false;
  }
  auto time = fs::last_write_time(path, ec).time_since_epoch().count();
  // The key holds all that the verdict depends on, so a file with a new size or time, or an entry
  // with another hash, is checked again. The suffix keeps a pass by size ("|s") from standing in
  // for a pass by hash ("|h").
  std::string key = path + "|" + std::to_string(size) + "|" + std::to_string(time) + "|" + b.sha256 +
                    (byHash ? "|h" : "|s");
  if (verified_.count(key)) return true;
  if (!VerifyBundleFile(path, b.size, b.sha256, byHash, why)) return false;
  // Only passes are remembered; a file that failed is checked again on the next call.
  verified_.insert(key);
  return true;
}

std::string BundleFolder::Locate(const BundleInfo& b, bool byHash, std::string* why) {
  std::string file = Paths::Join(dir_, b.name);
  if (!cache_) return FileMatches(file, b, byHash, why) ? file : std::string();
  ReadRecord();
  std::error_code ec;
  // Tested before the record is consulted, so that a recorded bundle whose file was deleted counts
  // as "missing" and does not log the verification error below.
  if (!fs::exists(file, ec)) {
    if (why) *why = "missing";
    return {};
  }
  auto rec = installed_.find(b.name);
  // Installed under this manifest entry: the configured check. Anything else (an older version of
  // the same name, a file the record misses) must prove itself by hash.
  bool recorded = rec != installed_.end() && rec->second == b.sha256;
  if (FileMatches(file, b, recorded ? byHash : true, why)) {
    // Having passed by hash, the file is recorded, and later calls can use the configured check,
    // which may be the cheaper one by size.
    if (!recorded) Record(b.name, b.sha256);
    return file;
  }
  if (recorded)
    Log::Error("BundlePackage: installed bundle " + b.name + " fails verification (" + (why ? *why : "") +
               "); it is not loaded");
  return {};
}

// Works from the record, not from a folder listing: files the record does not name stay where they
// are.
void BundleFolder::DropRetired(const Manifest& m, bool logEnabled) {
  if (!cache_) return;
  ReadRecord();
  bool changed = false;
  for (auto it = installed_.begin(); it != installed_.end();) {
    if (m.FindBundle(it->first)) {
      ++it;
      continue;
    }
    std::error_code ec;
    // The entry is dropped even if the file cannot be removed. A file left behind is then
    // unrecorded, and Locate would accept it only by hash.
    fs::remove(Paths::Join(dir_, it->first), ec);
    if (logEnabled) Log::Info("BundlePackage: removed retired bundle " + it->first);
    it = installed_.erase(it);
    changed = true;
  }
  // One write covers all removals, and none happens when nothing was retired.
  if (changed) SaveRecord();
}

// ---------------- bundles of a manifest ----------------

// What the content server's answers reach once they arrive; null once the content is gone.
struct BundleContent::Shared {
  BundleContent* self = nullptr;
};

BundleContent::BundleContent()
    : shared_(std::make_shared<Shared>()), cache_(std::make_unique<BundleFolder>(Paths::BundleCacheDir(), true)) {
  shared_->self = this;
}

// Callbacks of requests still under way own Shared, not the content, so they can outlive it and
// must find null here before they touch any member.
BundleContent::~BundleContent() { shared_->self = nullptr; }

std::string BundleContent::PackagedDir() {
  // A file address in localBaseUrl names the folder. Any other address is warned about once and
  // then treated as if none were set.
  const std::string& base = settings_.localBaseUrl;
  if (!base.empty()) {
    if (HttpClient::IsFileUrl(base)) return HttpClient::ResolveFilePath(base);
    if (!warnedBaseUrl_)
      Log::Warning("BundlePackage: CDNUrl " + base + " is not a local folder; packaged bundles are read from " +
                   Paths::Join(Paths::DataDir(), "bundles"));
    warnedBaseUrl_ = true;
  }
  return Paths::Join(Paths::DataDir(), "bundles");
}

// Callers hold mutex_, which also covers the folders' records and remembered checks that a lookup
// may change.
std::string BundleContent::Locate(const BundleInfo& b, std::string* why) {
  // The packaged folder is taken from the settings at first use: they are set before the start.
  if (!packaged_) packaged_ = std::make_unique<BundleFolder>(PackagedDir(), false);
  std::string cacheWhy, packWhy;
  // The cache is asked first, so a downloaded copy is used before a packaged one.
  std::string file = cache_->Locate(b, ByHash(b), &cacheWhy);
  if (!file.empty()) return file;
  file = packaged_->Locate(b, ByHash(b), &packWhy);
  if (!file.empty()) return file;
  // Builds one reason from both folders. Missing in both gives "not installed"; missing in the
  // cache with a damaged packaged copy gives "not installed; packaged file ..." followed by that
  // folder's reason.
  if (why) *why = cacheWhy.empty() || cacheWhy == "missing" ? "not installed" : "installed file " + cacheWhy;
  if (why && packWhy != "missing") *why += "; packaged file " + packWhy;
  return {};
}

// Answers from the manifest alone: a listed path can still fail to read when its bundle is not
// installed.
bool BundleContent::Lists(const std::string& path) {
  std::lock_guard lock(mutex_);
  return manifest_.BundleOfAsset(path) != nullptr;
}

void BundleContent::LogUnlisted(const std::string& path) {
  if (manifestSource_.empty())  // content without bundles (the demo data) is not an error
    Log::Warning("BundlePackage: no bundles; cannot load " + path);
  else
    Log::Error("BundlePackage: " + path + " is in no bundle");
}

std::optional<std::string> BundleContent::Read(const std::string& path, std::shared_ptr<void>* keep, std::string* why) {
  std::shared_ptr<BundleArchive> archive = ArchiveOf(path, why);
  if (!archive) return std::nullopt;
  // archives_ holds weak references, so `keep` is what lets the archive stay open after this call.
  // Without another holder it closes on return and the next read opens it again.
  if (keep) *keep = archive;
  return archive->Read(path, why);  // the archive serialises its own reads
}

std::optional<std::string_view> BundleContent::View(const std::string& path, std::shared_ptr<void>* keep) {
  // The reason is dropped: no view is not an error here, and Read finds the cause again if it
  // fails too.
  std::string why;
  std::shared_ptr<BundleArchive> archive = ArchiveOf(path, &why);
  // Kept also without a view, so that the Read that follows finds the archive open.
  if (keep && archive) *keep = archive;
  return archive ? archive->View(path) : std::nullopt;
}

std::shared_ptr<BundleArchive> BundleContent::ArchiveOf(const std::string& path, std::string* why) {
  std::shared_ptr<BundleArchive> archive;
  {
    // Held through lookup, check and opening, so that two workers asking for the same bundle share
    // one archive instead of each opening its own.
    std::lock_guard lock(mutex_);
    const BundleInfo* b = manifest_.BundleOfAsset(path);
    if (!b) {
      *why = "in no bundle of the manifest";
      return nullptr;
    }
    // The first request for a bundle creates an empty entry here. Never opened and closed since
    // then look the same: lock() gives null and the archive is opened.
    archive = archives_[b->name].lock();
    if (!archive) {
      std::string file = Locate(*b, why);
      if (file.empty()) {
        *why = "bundle " + b->name + ": " + *why;
        return nullptr;
      }
      archive = BundleArchive::Open(file, why);
      if (!archive) return nullptr;
      archives_[b->name] = archive;
      if (settings_.logEnabled) Log::Info("BundlePackage: opened " + file);
    }
  }
  return archive;
}

// A name the manifest lacks is not ready. The check may also write the installed record, since
// Locate records a file that proves itself by hash.
bool BundleContent::IsBundleReady(const std::string& name) {
  std::lock_guard lock(mutex_);
  const BundleInfo* b = manifest_.FindBundle(name);
  std::string why;
  return b && !Locate(*b, &why).empty();
}

std::vector<ContentProvider::Missing> BundleContent::MissingBundles(const std::vector<std::string>& names,
                                                                   bool warnUnknown) {
  std::vector<Missing> out;
  std::set<std::string> seen;
  for (auto& name : names) {
    // A name given twice is taken once; otherwise its bytes would count double in a total over the
    // result.
    if (!seen.insert(name).second) continue;
    Missing m;
    {
      // The lock covers only this block because IsBundleReady below takes mutex_ itself. The entry
      // is copied out, as a new manifest may replace manifest_ once the lock is gone.
      std::lock_guard lock(mutex_);
      const BundleInfo* found = manifest_.FindBundle(name);
      if (!found) {
        if (warnUnknown) Log::Warning("BundlePackage: bundle " + name + " is in no manifest; nothing to download for it");
        continue;
      }
      m.bundle = *found;
      m.byHash = ByHash(*found);
    }
    if (!IsBundleReady(name)) out.push_back(std::move(m));
  }
  return out;
}

std::string BundleContent::InstallDir() const { return cache_->dir(); }

void BundleContent::Installed(const std::map<std::string, std::string>& shaOfName) {
  std::lock_guard lock(mutex_);
  // With the hash on record, Locate applies the configured check to these files instead of
  // insisting on the hash.
  for (auto& [name, sha] : shaOfName) cache_->Record(name, sha);
}

void BundleContent::Configure(const ContentSettings& settings) {
  std::lock_guard lock(mutex_);
  // Later settings do not reach everything: the packaged folder stays as chosen at its first use,
  // and requests under way keep the address and timeout they copied.
  settings_ = settings;
}

void BundleContent::InitVersions(std::function<void(int64_t)> done) {
  // Local content is settled first, so the package has a manifest to work with while the server is
  // asked. This value is the fallback timestamp when no manifest is found.
  int64_t versions = ReadPackagedVersions(true, settings_.logEnabled);
  const std::string publicKey = ReadWholeFile(Paths::Join(Paths::DataDir(), "manifest.pub")).value_or("");
  // The newer of what is installed and what came with the application (an updated application
  // may bring newer content than an old cache holds).
  {
    std::lock_guard lock(mutex_);
    manifest_ = Manifest{};
    manifestSource_.clear();
    // Forgets the weak references only; a load that holds an archive keeps it open.
    archives_.clear();
    for (const std::string& dir : {cache_->dir(), Paths::Join(Paths::DataDir(), "bundles")}) {
      auto m = ReadSignedManifest(dir, publicKey);
      // The first manifest found is taken whatever its timestamp; the second must be strictly
      // newer. With 100 in the cache, a packaged 100 changes nothing and a packaged 200 wins.
      if (m && (manifestSource_.empty() || m->versionsTimestamp > manifest_.versionsTimestamp)) {
        manifest_ = std::move(*m);
        manifestSource_ = dir;
      }
    }
    if (!manifestSource_.empty()) versions = manifest_.versionsTimestamp;
  }

  if (settings_.downloadUrl.empty()) {
    if (manifestSource_.empty() && versions != 0)
      Log::Warning("BundlePackage: no bundle manifest in " + Paths::DataDir() +
                   " and no download address; running without bundles");
    // Posted instead of called, so that `done` does not run inside InitVersions.
    MainThreadQueue::Post([done, versions] { done(versions); });
    return;
  }

  // The callbacks below capture this pointer and copies of the settings, never `this`, because an
  // answer may arrive after the content is destroyed.
  auto shared = shared_;
  const std::string base = settings_.downloadUrl;
  const int timeout = settings_.httpTimeoutSeconds;
  // Each answer finishes with the timestamp of the manifest in use by then.
  auto finish = [shared, done, versions] {
    int64_t ts = versions;
    if (BundleContent* self = shared->self; self && !self->manifestSource_.empty()) ts = self->manifest_.versionsTimestamp;
    done(ts);
  };
  auto adopt = [shared, base, publicKey, finish](const std::string& text, const std::string& sig) {
    std::string why;
    std::optional<Manifest> m;
    if (publicKey.empty())
      why = "no public key " + Paths::Join(Paths::DataDir(), "manifest.pub") + " to check it with";
    else if (VerifyManifestSignature(text, sig, publicKey, &why))
      m = Manifest::Parse(text, &why);
    BundleContent* self = shared->self;
    // A refused manifest changes neither the stored files nor the one in use.
    if (!m) {
      Log::Error("BundlePackage: the manifest from " + JoinUrl(base, "manifest.json") + " is refused: " + why +
                 "; keeping the installed content");
    } else if (self) {
      const std::string& dir = self->cache_->dir();
      // The text is stored exactly as received, because the signature covers those bytes and the
      // next start verifies the pair again. If storing fails, the manifest is still adopted for
      // this run.
      if (!WriteCacheFile(Paths::Join(dir, "manifest.json"), text) || !WriteCacheFile(Paths::Join(dir, "manifest.sig"), sig))
        Log::Error("BundlePackage: cannot store the manifest in " + dir);
      std::lock_guard lock(self->mutex_);
      self->manifest_ = std::move(*m);
      self->manifestSource_ = base;
      // The same bundle name may now stand for another hash, so the next load has to locate and
      // open its file anew.
      self->archives_.clear();
      // Must follow the change of manifest_: what counts as retired is judged by the new one.
      self->cache_->DropRetired(self->manifest_, self->settings_.logEnabled);
      if (self->settings_.logEnabled)
        Log::Info("BundlePackage: manifest " + std::to_string(self->manifest_.versionsTimestamp) + " from " + base);
    }
    finish();
  };
  HttpClient::Get(JoinUrl(base, "versions"), timeout, [shared, base, timeout, adopt, finish](const HttpResponse& r) {
    int64_t remote = 0;
    try {
      // stoll throws for text without a number and for one out of range; both become 0 and are
      // handled as unreadable below.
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
    // Only an equal timestamp, or content that is gone, ends here. Any other value, higher or
    // lower, leads to the manifest being fetched.
    if (BundleContent* self = shared->self;
        !self || (!self->manifestSource_.empty() && remote == self->manifest_.versionsTimestamp)) {
      finish();
      return;
    }
    auto fetch = std::make_shared<RemoteFetch>();
    // Set to the full count before the first request starts, so that an early answer cannot reach
    // 0 while the other request is still to be made.
    fetch->pending = 2;
    // Makes the callback for one of the two files; `slot` selects the field of RemoteFetch its
    // text goes into.
    auto one = [fetch, adopt, base, finish](std::string RemoteFetch::*slot, const std::string& file) {
      return [fetch, adopt, base, finish, slot, file](const HttpResponse& got) {
        if (got.ok)
          (*fetch).*slot = got.Text();
        else if (fetch->error.empty())
          fetch->error = JoinUrl(base, file) + ": " + got.error;
        // The first answer takes the count from 2 to 1 and stops here, even if it failed; the
        // second takes it to 0 and goes on. The count has no lock, so both answers must be
        // delivered on one thread.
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

// ---------------- a source tree ----------------

SourceTreeContent::SourceTreeContent(std::string root) : root_(std::move(root)) {
  // Without rules the tree still serves plain and built files, but no script bundles or system
  // files. An absent rules file is accepted silently; one that does not load is logged.
  std::string file = Paths::Join(root_, kPackRulesFile);
  std::error_code ec;
  if (fs::exists(file, ec)) {
    std::string err;
    rules_ = PackRules::Load(file, &err);
    if (!rules_) Log::Error("BundlePackage: " + err);
  }
}

void SourceTreeContent::Configure(const ContentSettings& settings) { logEnabled_ = settings.logEnabled; }

void SourceTreeContent::InitVersions(std::function<void(int64_t)> done) {
  // A source tree's own data folder has no versions file; simulation mode needs none.
  int64_t versions = ReadPackagedVersions(false, logEnabled_);
  if (logEnabled_) Log::Info("BundlePackage: simulation mode, assets from " + root_);
  MainThreadQueue::Post([done, versions] { done(versions); });
}

// The result points into rules_, so it is valid only as long as they are. Null means the path is
// not a script asset.
const std::string* SourceTreeContent::ScriptFolderOf(const std::string& path) const {
  if (rules_)
    for (auto& s : rules_->scripts)
      if (s.asset == path) return &s.source;
  return nullptr;
}

std::string SourceTreeContent::FileOf(const std::string& path) const {
  // A system file rule decides alone: if its file is absent, the tree is not searched. Otherwise
  // the rules' asset roots are tried in order, then the tree's own root, and the first regular
  // file wins.
  std::error_code ec;
  if (const SystemFileRule* sf = rules_ ? rules_->SystemFileOf(path) : nullptr)
    return fs::is_regular_file(sf->file, ec) ? sf->file : std::string();
  if (rules_)
    for (auto& root : rules_->AssetRoots(root_))
      if (std::string file = Paths::Join(root, path); fs::is_regular_file(file, ec)) return file;
  std::string file = Paths::Join(root_, path);
  return fs::is_regular_file(file, ec) ? file : std::string();
}

std::string SourceTreeContent::BuiltFileOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (SourceFolderBuilders::All().empty() || slash == std::string::npos) return {};
  const std::string folder = path.substr(0, slash);
  // Held during the build as well, so a second thread asking for the same folder waits for the
  // result instead of building it again.
  std::lock_guard lock(builtMutex_);
  // A folder gets its entry on the first request whatever comes of it. No marker and a failed
  // build are remembered too, and neither is tried again until Changed drops the entry.
  auto [it, fresh] = built_.try_emplace(folder);
  if (fresh) {
    for (const SourceFolderBuilder& b : SourceFolderBuilders::All()) {
      const std::string marker = FileOf(folder + "/" + b.marker);
      if (marker.empty()) continue;
      BuiltState& st = it->second;
      st.built = true;
      // Builds from the folder where the marker was found, which can lie under another asset root
      // than root_.
      st.result = BuildSourceFolder(b, fs::path(marker).parent_path().string(), folder,
                                    Paths::Join(Paths::SaveDir(), "source-builds"));
      if (!st.result.error.empty())
        Log::Error("BundlePackage: " + st.result.error);
      else
        Log::Info("BundlePackage: " + folder + ": " +
                  (st.result.fromCache ? "the " + b.name + " built from these sources before is used"
                                       : "built the " + b.name + " as packing does"));
      // Packing refuses a tree that holds a file the build writes (other than one it reads).
      for (const auto& [asset, built] : st.result.files) {
        // Skips the folder and its slash: "A/b/x.png" in folder "A/b" becomes "x.png".
        const std::string name = asset.substr(folder.size() + 1);
        if (name == b.marker || (b.reads && b.reads(name))) continue;
        if (std::string own = FileOf(asset); !own.empty())
          Log::Warning("BundlePackage: " + own + ": the " + b.name + " of " + folder +
                       " writes this file, which stands in its place here; packing refuses it, remove it from the tree");
      }
      // The first builder whose marker is present takes the folder; later ones are not tried.
      break;
    }
  }
  // A path the build did not write gives an empty string, and the callers go on to the plain file.
  auto f = it->second.result.files.find(path);
  return f == it->second.result.files.end() ? std::string() : f->second;
}

std::vector<std::string> SourceTreeContent::Changed(const std::string& path) {
  std::vector<std::string> out{path};
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return out;
  std::lock_guard lock(builtMutex_);
  // Only the folder directly holding the file is considered, not those above or below it.
  auto it = built_.find(path.substr(0, slash));
  if (it == built_.end()) return out;
  // Built again from the changed sources when next read.
  for (const auto& [asset, file] : it->second.result.files)
    if (asset != path) out.push_back(asset);
  // Comes after the loop, which reads from this entry. Dropping it also forgets a "nothing to
  // build" answer, so a newly added marker is noticed.
  built_.erase(it);
  return out;
}

bool SourceTreeContent::Lists(const std::string& path) {
  if (!IsSafeAssetPath(path)) return false;
  if (ScriptFolderOf(path)) return true;
  // The first question about a folder may run its build. Built files are asked for before plain
  // ones, the order Read uses as well.
  return !BuiltFileOf(path).empty() || !FileOf(path).empty();
}

void SourceTreeContent::LogUnlisted(const std::string& path) {
  std::string why;
  if (const SystemFileRule* sf = rules_ ? rules_->SystemFileOf(path) : nullptr; sf && !CheckSystemFile(*sf, &why)) {
    Log::Error("BundlePackage: " + why);
    return;
  }
  if (const size_t slash = path.rfind('/'); slash != std::string::npos) {
    std::lock_guard lock(builtMutex_);
    // Looks only at results already there, so that reporting an error does not start a build.
    auto it = built_.find(path.substr(0, slash));
    if (it != built_.end() && !it->second.result.error.empty()) {
      Log::Error("BundlePackage: " + path + " is not there, its folder could not be built: " + it->second.result.error);
      return;
    }
  }
  Log::Error("BundlePackage: " + path + " is in no bundle (no such file under " + root_ + ")");
}

std::optional<std::string> SourceTreeContent::Read(const std::string& path, std::shared_ptr<void>*, std::string* why) {
  if (!IsSafeAssetPath(path)) {
    *why = "not a path inside the source tree";
    return std::nullopt;
  }
  if (const std::string* folder = ScriptFolderOf(path)) {
    std::string zipped = ZipScriptFolder(Paths::Join(root_, *folder), why);
    // An empty archive means failure, with the reason already in `why`.
    if (zipped.empty()) return std::nullopt;
    return zipped;
  }
  if (std::string built = BuiltFileOf(path); !built.empty()) {
    auto bytes = ReadWholeFile(built);
    // Another run building the same folder from other sources may have replaced the cache entry.
    if (!bytes) {
      // Called for its side effect: it drops the remembered result so that the next line builds
      // the folder again. This is tried once, and needs builtMutex_ free, as both calls lock it.
      Changed(path);
      if (built = BuiltFileOf(path); !built.empty()) bytes = ReadWholeFile(built, why);
    }
    if (bytes) return bytes;
    // Reached with no reason when the second build gave no file for the path, so nothing was read
    // that could have set one.
    if (why->empty()) *why = "its folder could not be built";
    return std::nullopt;
  }
  const std::string file = FileOf(path);
  auto bytes = file.empty() ? std::nullopt : ReadWholeFile(file);
  if (!bytes) *why = "no such file in the source tree " + root_;
  return bytes;
}

std::vector<std::string> SourceTreeContent::ScriptBundles() {
  std::vector<std::string> out;
  if (rules_)
    for (auto& s : rules_->scripts) {
      std::string name = BundleNameOf(s.bundle);
      // Several script rules may share a bundle; it is listed once, at the place of its first
      // rule.
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
  return out;
}

std::vector<std::string> SourceTreeContent::ScriptAssetPaths() {
  return rules_ ? rules_->ScriptAssetPaths() : std::vector<std::string>{};
}

}  // namespace engine
