#pragma once
// Bundle downloads: each bundle is streamed into a staging folder, verified (size, or sha256 when
// asked), then moved into the install folder with one atomic rename. A failed, cancelled or
// interrupted download never touches what is installed; the partial staging file stays so that
// the next attempt or the next run continues it with a range request (or starts over when the
// server ignores the range or the partial bytes turn out wrong). A staging file belongs to one
// version of its bundle (its name carries the expected sha256), and a bundle completed from bytes
// of an earlier request is always checked by hash: the server may have changed the file between
// the two requests, and a size check cannot tell the mix from the real thing.
//
// Transfers run on a thread of this module (a CurlMultiDriver; each one a FileDownload, both in
// engine/net); hashing, fsync and rename run on a few installer threads beside it. The main thread never waits on the
// network. Progress (`bytesDone`, `bytesTotal`, `Report`) and the
// completion are posted with MainThreadQueue::Post and so run on the main thread in a later frame.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/bundle_package.h"

namespace engine {

struct BundleTransfer {
  std::string name;    // plain file name, e.g. "ui_main.ab": the staging and installed file name
  std::string url;     // where to fetch it (http, https or file)
  int64_t size = 0;    // expected bytes; always checked
  std::string sha256;  // expected lower-case hex; checked when verifyByHash
  bool verifyByHash = false;
};

struct BundleDownloadOptions {
  std::string stagingDir;  // created when missing; the staging files (StagingFileName) live here
  std::string installDir;  // created when missing; verified bundles are renamed into it
  int concurrency = 4;     // transfers at once (at least 1)
  int attempts = 3;        // per bundle; a verification failure or transfer error uses one
  int connectTimeoutSeconds = 15;
  // A transfer that moves fewer than 1 byte per second for this long counts as failed.
  int stallSeconds = 30;
  // fsync each bundle before its rename (and the install folder after), so that a crash cannot
  // leave an installed name over bytes that never reached the disk. Off only for throw-away caches.
  bool durable = true;
};

class BundleDownloadOperation : public DownloadOperation {
 public:
  // Stops the transfers (main thread). The operation then completes with the error "cancelled";
  // bundles installed before the cancel stay installed, partial files stay for a later resume.
  void Cancel();
  // Names of the bundles installed by this operation, in the order they were installed.
  std::vector<std::string> installed;

  struct Job;  // defined in bundle_downloader.cpp
  std::shared_ptr<Job> job;
};

class BundleDownloader {
 public:
  // Starts the transfers at once and returns the operation. On success `error` stays empty and
  // progress reaches 1; otherwise `error` names the first bundle that failed after all its attempts
  // and why ("ui_main.ab: expected 1200 bytes, got 1100" / "... sha256 expected X, got Y" /
  // "... HTTP 404"). The other bundles still finish, so one bad bundle costs only itself.
  // An empty list completes in a later frame with progress 1.
  static std::shared_ptr<BundleDownloadOperation> Start(std::vector<BundleTransfer> transfers,
                                                        BundleDownloadOptions options);

  // One observer of every download (a terminal progress bar, say), called on the main thread after
  // each operation's own onUpdate and once more when it completes. Empty removes it.
  static void SetObserver(std::function<void(const BundleDownloadOperation&)> observer);

  // Stops the worker and joins it (at exit). Running operations are abandoned without completion;
  // their partial staging files are kept. A later Start starts a new worker.
  static void Shutdown();
};

// The staging file of a transfer: "<name>.<sha256>.part", so that only the version it belongs to
// ever continues it; "<name>.part" when the transfer names no hash.
std::string StagingFileName(const BundleTransfer& transfer);

// The record of an install folder ("installed.json"): the name of each installed bundle and the
// sha256 of the version it was installed as. A bundle recorded under the manifest's hash needs only
// the configured check; any other file must prove itself by hash. Missing reads as empty, damaged
// too (with `damaged` set).
using InstalledRecord = std::map<std::string, std::string>;
InstalledRecord ReadInstalledRecord(const std::string& installDir, bool* damaged = nullptr);
// Replaces the record in one step (creating the folder when needed); false when it cannot.
bool WriteInstalledRecord(const std::string& installDir, const InstalledRecord& record);

// Checks one file against a transfer's expectations; false and a reason ("expected N bytes, got M",
// "sha256 expected X, got Y", "missing") in `error` otherwise. Streams the file (no whole read).
bool VerifyBundleFile(const std::string& path, int64_t size, const std::string& sha256, bool byHash,
                      std::string* error);

}  // namespace engine
