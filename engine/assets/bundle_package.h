#pragma once
// The bundle package: bundle versions, download-size queries and downloads, the list of script
// bundles, asset loads with reference-counted handles, and the addresses and switches the boot
// sets.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_handle.h"
#include "engine/core/routine.h"

namespace engine {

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
  virtual ~BundlePackage() = default;

  static BundlePackage& Current();
  static void Install(std::unique_ptr<BundlePackage> p);  // replaces the current package

  // Reads the versions; `done` runs on the main thread in a later frame.
  virtual void InitVersionsAsync(std::function<void()> done);
  virtual bool simulationMode() const { return simulation_; }
  void SetSimulationMode(bool s) { simulation_ = s; }
  virtual std::shared_ptr<DownloadSizeQuery> QueryDownloadSize(const std::vector<std::string>& bundles);
  virtual std::shared_ptr<DownloadOperation> Download(const std::vector<std::string>& bundles);
  virtual std::vector<std::string> scriptBundles() const { return {}; }
  // Asset paths of the script bundles ("lua" tag), in manifest order.
  virtual std::vector<std::string> scriptAssetPaths() const { return {}; }

  // Synchronous load of a full asset path ("Assets/AssetPackage/..."); `type` null means any
  // kind. Takes one reference; null when the path is in no bundle. The same handle object comes
  // back for a path while it holds references.
  virtual std::shared_ptr<AssetHandle> LoadAsset(const std::string& path, const TypeInfo* type = nullptr);
  // Asynchronous form: takes one reference at once; the handle's `completed` runs in Update().
  virtual std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& path, const TypeInfo* type = nullptr);
  // Per frame on the main thread (the frame loop calls it at the completions point).
  virtual void Update() {}
  virtual int64_t versionsTimestamp() const { return versionsTimestamp_; }
  // "yyyyMMddHHmm" of the timestamp (seconds since 1970, UTC).
  static std::string GenerateVersionText(int64_t timestamp);

  std::string gameVersion;
  bool verifyByHash = false;  // otherwise by size
  bool logEnabled = false;
  std::string localBaseUrl;   // "CDNUrl"
  std::string downloadUrl;    // "ResUrl", later the server's "res_uri"

 protected:
  bool simulation_ = false;
  int64_t versionsTimestamp_ = 0;
  bool versionsRead_ = false;
};

}  // namespace engine
