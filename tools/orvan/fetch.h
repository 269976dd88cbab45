#pragma once
// orvan fetch: brings a bundle cache up to date from a content server without booting the client
// (pre-filling a cache, measuring downloads). Reads the server's manifest, keeps every installed
// bundle that still verifies (by hash unless the cache's installed record holds it as the
// manifest's version), downloads the rest and records what it installed, as the client does.
#include <string>

namespace OrvanClient {

struct FetchOptions {
  std::string url;        // the content root; "manifest.json" and the bundle names are appended
  std::string cacheDir;   // install folder; staging in cacheDir/".staging"
  std::string publicKey;  // file with the manifest's public key; empty: the signature is not checked
  int concurrency = 4;
  int attempts = 3;
  bool byHash = false;    // verify by sha256 instead of size
  bool durable = true;    // fsync before each install (off: a throw-away cache)
};

// 0 when the cache is up to date, 1 when a bundle failed or the manifest was refused (the reason
// is printed on stderr).
int RunFetch(const FetchOptions& options);

}  // namespace OrvanClient
