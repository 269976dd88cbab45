/*
 * Works straight through on the calling thread: it gets the manifest, checks its signature when a
 * key was given, parses it, and sorts each listed bundle into up to date or to be transferred. The
 * downloader then handles the transfers while this thread runs queued main-thread work. The
 * installed record is read before the sorting, amended by it and by finished downloads, and
 * written back once at the end. A refused manifest returns before that record is read.
 */
#include "tools/orvan/fetch.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

#include "engine/assets/bundle_downloader.h"
#include "engine/assets/manifest.h"
#include "engine/core/main_thread_queue.h"
#include "engine/net/http_client.h"
#include "host/app/download_progress_bar.h"

namespace OrvanClient {

int RunFetch(const FetchOptions& o) {
  namespace fs = std::filesystem;
  std::string root = o.url;
  // The names below are appended directly, so "content" must become "content/" to give
  // "content/manifest.json".
  if (!root.empty() && root.back() != '/') root += '/';

  auto manifestText = engine::HttpClient::GetSync(root + "manifest.json", 30);
  if (!manifestText.ok) {
    std::cerr << "orvan fetch: cannot read " << root << "manifest.json: " << manifestText.error << "\n";
    return 1;
  }
  if (!o.publicKey.empty()) {
    auto key = engine::HttpClient::GetSync(o.publicKey);
    auto sig = engine::HttpClient::GetSync(root + "manifest.sig", 30);
    std::string error = !key.ok ? "cannot read the key " + o.publicKey + ": " + key.error
                        : !sig.ok ? "cannot read " + root + "manifest.sig: " + sig.error
                                  : "";
    // The signature is checked only when both reads succeeded. An empty error means success below,
    // so a failed check that left no message gets one here.
    if (error.empty() &&
        !engine::VerifyManifestSignature(manifestText.Text(), sig.Text(), key.Text(), &error) && error.empty())
      error = "bad signature";
    if (!error.empty()) {
      std::cerr << "orvan fetch: manifest of " << root << " refused: " << error << "\n";
      return 1;
    }
  }
  std::string error;
  auto manifest = engine::Manifest::Parse(manifestText.Text(), &error);
  if (!manifest) {
    std::cerr << "orvan fetch: manifest of " << root << " refused: " << error << "\n";
    return 1;
  }

  // A file installed as the manifest's version needs only the configured check; any other (an
  // older version of the same size, say) must prove itself by hash.
  engine::InstalledRecord record = engine::ReadInstalledRecord(o.cacheDir);
  bool recordChanged = false;
  std::vector<engine::BundleTransfer> transfers;
  size_t upToDate = 0;
  for (const auto& b : manifest->bundles) {
    auto rec = record.find(b.name);
    const bool recorded = rec != record.end() && rec->second == b.sha256;
    if (engine::VerifyBundleFile((fs::path(o.cacheDir) / b.name).string(), b.size, b.sha256,
                                 recorded ? o.byHash : true, nullptr)) {
      ++upToDate;
      // This file passed by hash, so recording it lets the next run use the configured check.
      if (!recorded) {
        record[b.name] = b.sha256;
        recordChanged = true;
      }
      continue;
    }
    transfers.push_back({b.name, root + b.name, b.size, b.sha256, o.byHash});
  }
  // Start() takes the transfers by move, so the hashes the record needs afterwards are copied out
  // first, as is their count.
  std::map<std::string, std::string> shaOf;
  for (const auto& t : transfers) shaOf[t.name] = t.sha256;

  engine::BundleDownloadOptions options;
  options.installDir = o.cacheDir;
  options.stagingDir = (fs::path(o.cacheDir) / ".staging").string();
  options.concurrency = o.concurrency;
  options.attempts = o.attempts;
  options.durable = o.durable;
  size_t wanted = transfers.size();
  InstallTerminalDownloadBar();
  auto op = engine::BundleDownloader::Start(std::move(transfers), options);
  while (!op->isDone()) {
    engine::MainThreadQueue::RunPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RemoveTerminalDownloadBar();
  engine::BundleDownloader::Shutdown();
  engine::HttpClient::Shutdown();
  // Done even when op->error is set: bundles installed before a failure stay recorded, and a rerun
  // fetches only the rest.
  for (const auto& name : op->installed) {
    record[name] = shaOf.at(name);
    recordChanged = true;
  }
  // A record that cannot be written is reported but does not change the exit status.
  if (recordChanged && !engine::WriteInstalledRecord(o.cacheDir, record))
    std::cerr << "orvan fetch: cannot write the installed record in " << o.cacheDir << "\n";

  std::cout << "orvan fetch: " << op->installed.size() << " of " << wanted << " bundles fetched (" << op->bytesDone
            << " bytes), " << upToDate << " up to date" << std::endl;
  if (!op->error.empty()) {
    std::cerr << "orvan fetch: " << op->error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace OrvanClient
