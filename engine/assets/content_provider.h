#pragma once
// Where the bundle package reads content from, chosen once when the package starts:
//   BundleContent      the bundles of a signed manifest, each read from the installed cache
//                      (Paths::BundleCacheDir()) or else the bundles packaged with the
//                      application (a BundleFolder each), newer manifests and missing bundles
//                      fetched from the content server;
//   SourceTreeContent  simulation mode: files straight from a source tree, script archives zipped
//                      in memory from the folders its pack rules name, the folders that packing
//                      builds (UI atlases) built the same way (source_build.h), nothing
//                      downloaded.
//
// Read() may run on the package's worker threads at the same time as other reads; everything else
// runs on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/manifest.h"
#include "engine/assets/pack_rules.h"
#include "engine/assets/source_build.h"

namespace engine {

class BundleArchive;

// The settings of the package that content reads.
struct ContentSettings {
  bool verifyByHash = false;  // otherwise by size; script bundles always by sha256
  bool logEnabled = false;
  std::string localBaseUrl;  // "CDNUrl": the packaged bundles when it names a folder
  std::string downloadUrl;   // "ResUrl", later the server's "res_uri"
  int httpTimeoutSeconds = 15;
};

class ContentProvider {
 public:
  virtual ~ContentProvider() = default;

  // The package's settings, given before each use (they may be set any time before the start).
  virtual void Configure(const ContentSettings& settings) = 0;
  // Brings the content up to date (a newer manifest from the content server, for bundles) and
  // calls `done` with the versions timestamp on the main thread in a later frame, also when the
  // server cannot be reached.
  virtual void InitVersions(std::function<void(int64_t versionsTimestamp)> done) = 0;

  // Whether the content lists `path`. A listed asset may still fail to read (its bundle missing or
  // damaged). LogUnlisted says why a path is not listed.
  virtual bool Lists(const std::string& path) = 0;
  virtual void LogUnlisted(const std::string& path) = 0;
  // The bytes of one asset; nullopt with the reason otherwise. `keep` receives what should stay
  // open while the asset is loaded (its bundle archive). Any thread.
  virtual std::optional<std::string> Read(const std::string& path, std::shared_ptr<void>* keep, std::string* why) = 0;
  // The bytes of one asset where the content holds them, without a copy (a stored entry of a
  // mapped bundle), valid while `keep` is held; nullopt when there is no such view: Read then
  // (`keep` may be set either way).
  virtual std::optional<std::string_view> View(const std::string& path, std::shared_ptr<void>* keep) {
    (void)path, (void)keep;
    return std::nullopt;
  }

  virtual std::vector<std::string> ScriptBundles() = 0;     // in content order
  virtual std::vector<std::string> ScriptAssetPaths() = 0;  // in content order
  // The manifest in use; empty for content without bundles.
  virtual const Manifest& manifest() const = 0;
  // True when the bundle is there to be read and matches the manifest.
  virtual bool IsBundleReady(const std::string& name) = 0;
  // The named bundles (each once) that must be fetched before they can be read, with whether each
  // is checked by hash; none for a source tree. Names in no manifest are skipped (with a warning
  // when `warnUnknown`).
  struct Missing {
    BundleInfo bundle;
    bool byHash = false;
  };
  virtual std::vector<Missing> MissingBundles(const std::vector<std::string>& names, bool warnUnknown) = 0;
  // Where fetched bundles are installed (empty: this content fetches nothing), and the record of
  // those that arrived.
  virtual std::string InstallDir() const { return {}; }
  virtual void Installed(const std::map<std::string, std::string>& shaOfName) {}
  // The asset paths whose content may differ now that the file of asset path `path` changed on
  // disk (a source tree's edit loop): the path itself, and what is made from it.
  virtual std::vector<std::string> Changed(const std::string& path) { return {path}; }
};

// One folder of bundle files checked against the manifest: the installed cache (with its record of
// which manifest entry each file was verified against) or the packaged bundles.
class BundleFolder {
 public:
  BundleFolder(std::string dir, bool installedCache) : dir_(std::move(dir)), cache_(installedCache) {}
  const std::string& dir() const { return dir_; }
  // The file of the bundle when it is here and matches; empty with the reason otherwise.
  std::string Locate(const BundleInfo& b, bool byHash, std::string* why);
  void Record(const std::string& name, const std::string& sha256);
  // Installed bundles the manifest no longer lists only take space.
  void DropRetired(const Manifest& m, bool logEnabled);

 private:
  bool FileMatches(const std::string& path, const BundleInfo& b, bool byHash, std::string* why);
  void ReadRecord();
  void SaveRecord();

  std::string dir_;
  bool cache_;
  std::map<std::string, std::string> installed_;  // bundle name -> sha256 it was verified against
  bool recordRead_ = false;
  std::set<std::string> verified_;  // files checked this run (path, size, time, hash)
};

class BundleContent : public ContentProvider {
 public:
  BundleContent();
  ~BundleContent() override;

  void Configure(const ContentSettings& settings) override;
  void InitVersions(std::function<void(int64_t)> done) override;
  bool Lists(const std::string& path) override;
  void LogUnlisted(const std::string& path) override;
  std::optional<std::string> Read(const std::string& path, std::shared_ptr<void>* keep, std::string* why) override;
  std::optional<std::string_view> View(const std::string& path, std::shared_ptr<void>* keep) override;
  std::vector<std::string> ScriptBundles() override { return manifest_.ScriptBundles(); }
  std::vector<std::string> ScriptAssetPaths() override { return manifest_.ScriptAssetPaths(); }
  const Manifest& manifest() const override { return manifest_; }
  bool IsBundleReady(const std::string& name) override;
  std::vector<Missing> MissingBundles(const std::vector<std::string>& names, bool warnUnknown) override;
  std::string InstallDir() const override;
  void Installed(const std::map<std::string, std::string>& shaOfName) override;
  bool ByHash(const BundleInfo& b) const { return settings_.verifyByHash || b.HasTag("lua"); }

 private:
  struct Shared;
  std::string Locate(const BundleInfo& b, std::string* why);  // under the lock
  // The open archive of the bundle holding `path`, opened when it is not yet; null and why.
  std::shared_ptr<BundleArchive> ArchiveOf(const std::string& path, std::string* why);
  std::string PackagedDir();

  // Reads run on workers while the main thread adopts a manifest or records a download.
  std::mutex mutex_;
  std::shared_ptr<Shared> shared_;  // outlives this object for callbacks still on their way
  Manifest manifest_;
  std::string manifestSource_;  // where the manifest in use came from, for messages
  ContentSettings settings_;
  std::unique_ptr<BundleFolder> cache_, packaged_;
  std::map<std::string, std::weak_ptr<BundleArchive>> archives_;
  bool warnedBaseUrl_ = false;
};

class SourceTreeContent : public ContentProvider {
 public:
  // `root` holds "Assets/AssetPackage/..." and "pack_rules.json".
  explicit SourceTreeContent(std::string root);

  void Configure(const ContentSettings& settings) override;
  void InitVersions(std::function<void(int64_t)> done) override;
  bool Lists(const std::string& path) override;
  void LogUnlisted(const std::string& path) override;
  std::optional<std::string> Read(const std::string& path, std::shared_ptr<void>* keep, std::string* why) override;
  std::vector<std::string> ScriptBundles() override;
  std::vector<std::string> ScriptAssetPaths() override;
  const Manifest& manifest() const override { return empty_; }
  bool IsBundleReady(const std::string&) override { return false; }
  std::vector<Missing> MissingBundles(const std::vector<std::string>&, bool) override { return {}; }
  std::vector<std::string> Changed(const std::string& path) override;

 private:
  const std::string* ScriptFolderOf(const std::string& path) const;
  // The file of an asset path in the tree or a tree it includes; empty when none has it.
  std::string FileOf(const std::string& path) const;
  // The built file of an asset path of a folder that packing builds (the folder is built on the
  // first ask); empty when the path's folder is not one or its build has no such file.
  std::string BuiltFileOf(const std::string& path);

  std::string root_;
  bool logEnabled_ = false;
  std::optional<PackRules> rules_;
  Manifest empty_;
  struct BuiltState {
    bool built = false;  // false: the folder is none that a builder makes files of
    BuiltFolder result;
  };
  std::mutex builtMutex_;  // reads on the workers build too
  std::map<std::string, BuiltState> built_;  // by folder asset path, as first asked
};

}  // namespace engine
