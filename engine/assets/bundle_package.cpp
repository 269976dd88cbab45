#include "engine/assets/bundle_package.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/paths.h"

namespace engine {
namespace {
std::unique_ptr<BundlePackage>& Slot() {
  static std::unique_ptr<BundlePackage> p;
  return p;
}
}  // namespace

void DownloadOperation::Report(float p) {
  SetProgress(p);
  if (onUpdate) onUpdate(*this);
}

BundlePackage& BundlePackage::Current() {
  if (!Slot()) Slot() = std::make_unique<BundlePackage>();
  return *Slot();
}

void BundlePackage::Install(std::unique_ptr<BundlePackage> p) { Slot() = std::move(p); }

void BundlePackage::InitVersionsAsync(std::function<void()> done) {
  // The versions timestamp of the packaged content: a "versions" file holding seconds since 1970.
  std::string path = Paths::Join(Paths::DataDir(), "versions");
  std::ifstream in(path);
  if (in >> versionsTimestamp_) {
    if (logEnabled) Log::Info("BundlePackage: versions timestamp " + std::to_string(versionsTimestamp_));
  } else {
    versionsTimestamp_ = 0;
    Log::Warning("BundlePackage: no bundle manifest or versions file in " + Paths::DataDir() +
                 "; running without bundles");
  }
  versionsRead_ = true;
  MainThreadQueue::Post([done = std::move(done)] {
    if (done) done();
  });
}

std::shared_ptr<DownloadSizeQuery> BundlePackage::QueryDownloadSize(const std::vector<std::string>& bundles) {
  auto q = std::make_shared<DownloadSizeQuery>();
  if (!bundles.empty())
    Log::Warning("BundlePackage: " + std::to_string(bundles.size()) +
                 " bundles asked for, but this package has no content server; nothing to download");
  MainThreadQueue::Post([q] { q->Complete(); });
  return q;
}

std::shared_ptr<DownloadOperation> BundlePackage::Download(const std::vector<std::string>& bundles) {
  auto op = std::make_shared<DownloadOperation>();
  MainThreadQueue::Post([op] {
    op->Report(1);
    op->Complete();
  });
  return op;
}

std::shared_ptr<AssetHandle> BundlePackage::LoadAsset(const std::string& path, const TypeInfo*) {
  Log::Warning("BundlePackage: no bundles; cannot load " + path);
  return nullptr;
}

std::shared_ptr<AssetHandle> BundlePackage::LoadAssetAsync(const std::string& path, const TypeInfo* type) {
  return LoadAsset(path, type);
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
