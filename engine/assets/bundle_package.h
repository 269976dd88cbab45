#pragma once
// The bundle package: bundle versions, download-size queries and downloads, the list of script
// bundles, and the addresses and switches the boot sets. This first implementation knows the
// packaged data directory only: with no manifest there it has no bundles and nothing to
// download, and says so in the log. The content-server form replaces it through Install().
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/routine.h"

namespace engine {

class DownloadSizeQuery : public AsyncOperation {
 public:
  int64_t totalBytes = 0;
};

class DownloadOperation : public AsyncOperation {
 public:
  std::string error;  // empty on success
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
