#pragma once
// The bundle package: bundle versions, download-size queries and downloads, the list of script
// bundles, asset loads with reference-counted handles, and the addresses and switches the boot
// sets.
//
// Content comes from one provider chosen when the package first needs it (content_provider.h):
// the bundles of a signed manifest, read from the installed cache or the bundles packaged with the
// application and fetched from the content server ("ResUrl", later the server's "res_uri") by
// Download(); or, in simulation mode, a source tree (SetSourceRoot) with nothing downloaded.
// Set the mode, the source root and the addresses before the first use.
//
// Loads run in two stages: reading, unzipping, decoding and parsing (the asset kind's parse stage)
// on a small pool of worker threads, and making the engine object on the main thread. A
// synchronous load does both at once (taking over or waiting for a worker already on it). An
// asynchronous load is handed to the workers; Update(), which the constructor registers on the
// frame loop's completions phase, makes the objects whose bytes are ready, spending at most
// `frameBudgetMs` of each frame on it (always at least one), and raises the completion callbacks in
// request order. Everything but the workers runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_handle.h"
#include "engine/core/routine.h"

namespace engine {

struct Manifest;

class DownloadSizeQuery : public AsyncOperation {
 public:
  int64_t totalBytes = 0;
};

class DownloadOperation : public AsyncOperation {
 public:
  std::string error;  // empty on success; names the bundle and the cause otherwise
  int64_t bytesDone = 0, bytesTotal = 0;
  std::function<void(DownloadOperation&)> onUpdate;  // each progress change
  void Report(float progress);
};

class BundlePackage {
 public:
  BundlePackage();
  virtual ~BundlePackage();
  BundlePackage(const BundlePackage&) = delete;
  BundlePackage& operator=(const BundlePackage&) = delete;

  static BundlePackage& Current();
  static void Install(std::unique_ptr<BundlePackage> p);  // replaces the current package

  // Reads the packaged versions and the installed or packaged manifest; then, unless in
  // simulation mode or without a download address, fetches "versions" and, when they differ,
  // "manifest.json" and "manifest.sig" from the download address and adopts that manifest once
  // its signature verifies. `done` runs on the main thread in a later frame, also when the
  // content server cannot be reached (the installed content stays in use).
  virtual void InitVersionsAsync(std::function<void()> done);
  virtual bool simulationMode() const { return simulation_; }
  void SetSimulationMode(bool s);
  // The source tree of simulation mode: holds "Assets/AssetPackage/..." and "pack_rules.json".
  void SetSourceRoot(std::string root);
  const std::string& sourceRoot() const { return sourceRoot_; }

  // Bytes of the named bundles that are neither installed nor packaged and valid; completes in a
  // later frame. 0 in simulation mode. Names in no manifest count 0 (with a warning).
  virtual std::shared_ptr<DownloadSizeQuery> QueryDownloadSize(const std::vector<std::string>& bundles);
  // Fetches those bundles from the download address into the cache (staged, verified, renamed).
  virtual std::shared_ptr<DownloadOperation> Download(const std::vector<std::string>& bundles);
  // Names of the bundles tagged "lua", in manifest order.
  virtual std::vector<std::string> scriptBundles() const;
  // Asset paths of the script bundles ("lua" tag), in manifest order.
  virtual std::vector<std::string> scriptAssetPaths() const;

  // Synchronous load of a full asset path ("Assets/AssetPackage/..."); `type` null means any
  // kind. Takes one reference; null when the path is in no bundle or cannot be loaded. The same
  // handle object comes back for a path while it holds references.
  virtual std::shared_ptr<AssetHandle> LoadAsset(const std::string& path, const TypeInfo* type = nullptr);
  // Asynchronous form: takes one reference at once (null when the path is in no bundle); the
  // asset is read and parsed on a worker, made in Update() of a later frame, and the handle's
  // `completed` runs there, after those of the requests before it.
  virtual std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& path, const TypeInfo* type = nullptr);
  // Per frame on the main thread: makes the objects of asynchronous loads whose bytes are ready,
  // within the frame budget, and raises the completions that are due.
  virtual void Update();
  // Reads a loaded asset again (a developer changed its file): its kind's reload hook takes the
  // new content into the object already handed out, or the handle holds the new object from now
  // on and what was handed out stays as it was. False, with the reason, when the asset is not
  // loaded or the new content does not load; the old object stays then.
  bool ReloadAsset(const std::string& path, std::string* why = nullptr);
  // True while the path's asset is loaded and held.
  bool IsLoaded(const std::string& path) const;
  // The asset paths whose content may differ now that the file of `path` changed on disk: the
  // path, and in simulation mode the files built from it (an atlas's pages and descriptor), which
  // are built again when next read. Reload those that are loaded.
  std::vector<std::string> SourceFileChanged(const std::string& path);
  // Asynchronous loads asked for and not yet reported (nor released).
  size_t pendingLoads() const;
  virtual int64_t versionsTimestamp() const { return versionsTimestamp_; }
  // "yyyyMMddHHmm" of the timestamp (seconds since 1970, UTC).
  static std::string GenerateVersionText(int64_t timestamp);

  // The manifest in use; empty (no bundles) until InitVersionsAsync found one.
  const Manifest& manifest() const;
  // True when the bundle's file is installed or packaged and matches the manifest.
  bool IsBundleReady(const std::string& name);

  std::string gameVersion;
  bool verifyByHash = false;  // otherwise by size
  bool logEnabled = false;
  std::string localBaseUrl;   // "CDNUrl"
  std::string downloadUrl;    // "ResUrl", later the server's "res_uri"
  int downloadConcurrency = 4;
  int httpTimeoutSeconds = 15;
  // Worker threads for asynchronous loads; 0 chooses from the cores (one less than they are,
  // at most 4). Read when the first asynchronous load starts them.
  int loadThreads = 0;
  // Main-thread time per frame for making the objects of asynchronous loads.
  double frameBudgetMs = 2;

 protected:
  int64_t versionsTimestamp_ = 0;

 private:
  struct State;
  std::shared_ptr<State> state_;
  bool simulation_ = false;
  std::string sourceRoot_;
  int hook_ = 0;
};

}  // namespace engine
