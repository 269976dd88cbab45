// Bundle downloads against curl: the client (`orvan fetch`, sha256 verification, staging, fsync and
// atomic install included) brings a fresh cache up to date from `orvan-devserver --content` on
// loopback, and `curl --parallel` with the same concurrency fetches the same files in one process.
// Both are timed as whole processes, in alternating pairs; the ratio is taken pair by pair and the
// median printed, with the client's fsync before each install and without it (curl does none).
// The client's peak memory is read for two layouts of the same bytes (many small
// bundles, few large ones): streaming to disk keeps it independent of the bundle size.
//
// bundle_download_bench [--bundles N] [--kib K] [--concurrency C] [--pairs P] [--keep]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/devserver_child.h"
#include "engine/assets/bundle_downloader.h"
#include "engine/assets/manifest.h"
#include "engine/core/digest.h"

namespace fs = std::filesystem;

namespace {

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  int exitCode = -1;
};

// Runs argv with stdout and stderr sent to `logFile`; wall time and the child's peak RSS.
Measure Run(const std::vector<std::string>& argv, const std::string& logFile) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = usage.ru_maxrss;
  m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// `count` bundles of `bytes` each (incompressible bytes) and their manifest.
void MakeContent(const fs::path& dir, int count, size_t bytes) {
  fs::create_directories(dir);
  engine::Manifest manifest;
  manifest.versionsTimestamp = 1766448000;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  std::vector<char> buf(bytes);
  for (int i = 0; i < count; ++i) {
    for (size_t j = 0; j + 8 <= buf.size(); j += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(&buf[j], &x, 8);
    }
    char name[32];
    std::snprintf(name, sizeof name, "bundle_%03d.ab", i);
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
    engine::BundleInfo info;
    info.name = name;
    info.size = static_cast<int64_t>(bytes);
    info.sha256 = engine::Sha256FileHex(p.string()).value_or("");
    info.assets = {std::string("Assets/AssetPackage/bench/") + name};
    manifest.bundles.push_back(info);
  }
  std::ofstream(dir / "manifest.json") << manifest.Serialize();
  std::ofstream(dir / "versions") << manifest.versionsTimestamp;
}

}  // namespace

int main(int argc, char** argv) {
  int bundles = 200, kib = 256, concurrency = 4, pairs = 5;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (a == "--bundles") bundles = next();
    else if (a == "--kib") kib = next();
    else if (a == "--concurrency") concurrency = next();
    else if (a == "--pairs") pairs = next();
    else if (a == "--keep") keep = true;
    else if (a.rfind("--benchmark", 0) == 0) continue;  // bench/run-all passes Google Benchmark options to all
    else {
      std::cerr << "usage: bundle_download_bench [--bundles N] [--kib K] [--concurrency C] [--pairs P] [--keep]\n";
      return 2;
    }
  }
  fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  std::string orvan = (self / "../tools/orvan/orvan").lexically_normal().string();
  std::string devserver = (self / "../tools/orvan-devserver/orvan-devserver").lexically_normal().string();
  for (const auto& exe : {orvan, devserver}) {
    if (access(exe.c_str(), X_OK) != 0) {
      std::cerr << "bundle_download_bench: " << exe << " is not built\n";
      return 1;
    }
  }
  if (system("curl --version >/dev/null 2>&1") != 0) {
    std::cerr << "bundle_download_bench: curl is not on PATH\n";
    return 1;
  }

  char tmpl[] = "/tmp/orvan-dlbench-XXXXXX";
  fs::path work = mkdtemp(tmpl);
  const size_t bytes = static_cast<size_t>(kib) * 1024;
  // The same total in bundles 20 times larger, for the memory comparison.
  const int bigCount = std::max(1, bundles / 20);
  MakeContent(work / "small", bundles, bytes);
  MakeContent(work / "large", bigCount, bytes * static_cast<size_t>(bundles) / static_cast<size_t>(bigCount));
  DevServerChild server = StartDevServer(devserver, {"--content", work.string()}, "content-port");
  if (server.port == 0) {
    std::cerr << "bundle_download_bench: the content server did not start\n";
    return 1;
  }
  std::string root = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  std::string log = (work / "runs.log").string();

  // curl fetches the same files: one config line pair per bundle.
  {
    std::ofstream cfg(work / "curl.cfg");
    for (int i = 0; i < bundles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "bundle_%03d.ab", i);
      cfg << "url = \"" << root << "small/" << name << "\"\noutput = \"" << (work / "curl" / name).string() << "\"\n";
    }
  }
  std::vector<std::string> client = {orvan,          "fetch",       "--url", root + "small/", "--cache",
                                     (work / "cache").string(), "--concurrency", std::to_string(concurrency),
                                     "--by-hash"};
  std::vector<std::string> curl = {"curl", "--parallel", "--parallel-max", std::to_string(concurrency),
                                   "--silent", "--fail", "--create-dirs", "-K", (work / "curl.cfg").string()};

  // Pairs A B A B ...: pair 0 warms the page cache and is not counted.
  auto pairUp = [&](const std::vector<std::string>& cmd, std::vector<double>* a, std::vector<double>* b,
                    std::vector<double>* ratio, long* peak) {
    for (int i = 0; i <= pairs; ++i) {
      fs::remove_all(work / "cache");
      fs::remove_all(work / "curl");
      Measure ma = Run(cmd, log);
      Measure mb = Run(curl, log);
      if (ma.exitCode != 0 || mb.exitCode != 0) {
        std::cerr << "bundle_download_bench: a run failed (orvan " << ma.exitCode << ", curl " << mb.exitCode
                  << "); see " << log << "\n";
        return false;
      }
      if (i == 0) continue;
      a->push_back(ma.seconds);
      b->push_back(mb.seconds);
      ratio->push_back(ma.seconds / mb.seconds);
      *peak = std::max(*peak, ma.peakKiB);
    }
    return true;
  };
  std::vector<double> a, b, ratio, a2, b2, ratio2;
  long peakSmall = 0;
  std::vector<std::string> clientNoSync = client;
  clientNoSync.push_back("--no-fsync");
  bool failed = !pairUp(client, &a, &b, &ratio, &peakSmall) || !pairUp(clientNoSync, &a2, &b2, &ratio2, &peakSmall);
  long peakLarge = 0;
  if (!failed) {
    fs::remove_all(work / "cache");
    client[3] = root + "large/";
    Measure m = Run(client, log);
    failed = m.exitCode != 0;
    peakLarge = m.peakKiB;
  }
  server.Stop();
  if (failed) return 1;

  double mb = static_cast<double>(bytes) * bundles / 1e6;
  std::printf("bundle download: %d bundles of %d KiB (%.1f MB), concurrency %d, %d pairs, loopback\n", bundles, kib,
              mb, concurrency, pairs);
  std::printf("  orvan fetch (sha256, fsync, rename)  median %.3f s  (min %.3f, max %.3f)\n", Median(a),
              *std::min_element(a.begin(), a.end()), *std::max_element(a.begin(), a.end()));
  std::printf("  curl --parallel                      median %.3f s  (min %.3f, max %.3f)\n", Median(b),
              *std::min_element(b.begin(), b.end()), *std::max_element(b.begin(), b.end()));
  std::printf("  ratio orvan/curl, pair by pair       median %.2f  (target: at most 1.30)\n", Median(ratio));
  std::printf("  without fsync: orvan median %.3f s, curl median %.3f s, ratio median %.2f\n", Median(a2), Median(b2),
              Median(ratio2));
  std::printf("  peak RSS of orvan fetch: %d x %d KiB: %.1f MiB; %d x %zu KiB: %.1f MiB\n", bundles, kib,
              peakSmall / 1024.0, bigCount, bytes * static_cast<size_t>(bundles) / static_cast<size_t>(bigCount) / 1024,
              peakLarge / 1024.0);
  if (!keep) fs::remove_all(work);
  return 0;
}
