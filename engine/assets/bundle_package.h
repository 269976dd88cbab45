#pragma once
// The bundle package: bundle versions, download-size queries and downloads, the list of script
// bundles, asset loads with reference-counted handles, and the addresses and switches the boot
// sets.
//
// Content comes from three places, asked in this order for each bundle of the manifest: the
// installed cache (Paths::BundleCacheDir(): bundle files, the manifest they were installed under,
// and a record of which manifest hash each file was verified against), the bundles packaged with
// the application ("CDNUrl" when it names a folder, else DataDir()/bundles), and, by Download(),
// the content server ("ResUrl", later the server's "res_uri"). A bundle file is used only after it
// matches the manifest (size, or sha256 when verifyByHash; script bundles always by sha256). The
// manifest itself is used only when its Ed25519 signature verifies with DataDir()/manifest.pub.
//
// In simulation mode assets are read straight from a source tree (SetSourceRoot), script archives
// are zipped in memory from the folders its pack rules name, and nothing is downloaded.
//
// Main thread only. Asynchronous completions run in Update(), which the constructor registers on
// the frame loop's completions phase.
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
  void SetSimulationMode(bool s) { simulation_ = s; }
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
  // Asynchronous form: takes one reference at once (null when the path is in no bundle); the load
  // and the handle's `completed` happen in Update() of a later frame.
  virtual std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& path, const TypeInfo* type = nullptr);
  // Per frame on the main thread: finishes the asynchronous loads asked for before this call.
  virtual void Update();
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

 protected:
  bool simulation_ = false;
  int64_t versionsTimestamp_ = 0;
  bool versionsRead_ = false;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::string sourceRoot_;
  int hook_ = 0;
};

}  // namespace engine
