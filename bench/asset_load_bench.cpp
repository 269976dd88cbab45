// Texture loads from an installed bundle: 200 PNG textures of 512x512 in one bundle of the cache
// (signed manifest, installed record), loaded asynchronously while the frame loop runs, against
// the same 200 loads done synchronously. Both run on a fresh package in alternating rounds; the
// ratio is taken round by round and the median printed. The frame loop paces itself to --fps as
// EngineLoop::Run does for a game's target frame rate (0: flat out); its frames have nothing else
// to do, so their main-thread time is asset work: the longest is printed as CPU time of the main
// thread (what the loads cost it) and as wall time (which a busy machine stretches by preemption).
//
// asset_load_bench [--textures N] [--side S] [--rounds R] [--threads T] [--budget-ms B] [--fps F]
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include <time.h>
#include <unistd.h>
#include <vector>

#include "engine/assets/bundle_archive.h"
#include "engine/assets/bundle_package.h"
#include "engine/assets/manifest.h"
#include "engine/core/digest.h"
#include "engine/core/engine_loop.h"
#include "engine/core/paths.h"
#include "engine/render/texture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A texture that compresses as game art does: smooth shapes with a little grain.
std::string Png(int side, int seed) {
  std::vector<unsigned char> px(static_cast<size_t>(side) * side * 4);
  std::mt19937 rng(seed);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      unsigned char* p = &px[(static_cast<size_t>(y) * side + x) * 4];
      int grain = static_cast<int>(rng() % 16);
      p[0] = static_cast<unsigned char>((x + seed * 7) & 0xFF);
      p[1] = static_cast<unsigned char>(((x ^ y) + grain) & 0xFF);
      p[2] = static_cast<unsigned char>((y * 2 + seed) & 0xFF);
      p[3] = 255;
    }
  std::string out;
  stbi_write_png_to_func([](void* ctx, void* d, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(d), n); },
                         &out, side, side, 4, px.data(), side * 4);
  return out;
}

void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

struct Round {
  double syncMs = 0, asyncMs = 0, longestFrameMs = 0, longestFrameCpuMs = 0;
  double asyncCpuMs = 0;  // of the whole process: how many cores the loads really had
  long frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int textures = 200, side = 512, rounds = 5, threads = 0, fps = 60;
  double budget = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--textures") textures = std::atoi(argv[i + 1]);
    else if (a == "--side") side = std::atoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    else if (a == "--threads") threads = std::atoi(argv[i + 1]);
    else if (a == "--budget-ms") budget = std::atof(argv[i + 1]);
    else if (a == "--fps") fps = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: asset_load_bench [--textures N] [--side S] [--rounds R] [--threads T] [--budget-ms B] [--fps F]\n");
      return 2;
    }
  }

  // The installed content: one bundle of textures in the cache, its manifest signed.
  fs::path root = fs::temp_directory_path() / ("orvan-asset-bench-" + std::to_string(getpid()));
  fs::path data = root / "data", save = root / "save", cache = save / "bundles";
  std::map<std::string, std::string> entries;
  std::vector<std::string> paths;
  size_t pngBytes = 0;
  for (int i = 0; i < textures; ++i) {
    std::string path = "Assets/AssetPackage/tex/t" + std::to_string(i) + ".png";
    entries[path] = Png(side, i);
    pngBytes += entries[path].size();
    paths.push_back(path);
  }
  std::string err;
  std::string bundle = engine::BuildZip(entries, &err);
  if (bundle.empty()) {
    std::fprintf(stderr, "cannot build the bundle: %s\n", err.c_str());
    return 1;
  }
  Write(cache / "tex.ab", bundle);
  engine::Manifest m;
  m.versionsTimestamp = 1800000000;
  engine::BundleInfo b;
  b.name = "tex.ab";
  b.size = static_cast<int64_t>(bundle.size());
  b.sha256 = engine::Sha256Hex(bundle);
  b.assets = paths;
  m.bundles.push_back(b);
  m.Index();
  std::string text = m.Serialize(), priv, pub, sig;
  if (!engine::GenerateSigningKeyPair(&priv, &pub, &err) || !engine::SignManifest(text, priv, &sig, &err)) {
    std::fprintf(stderr, "cannot sign the manifest: %s\n", err.c_str());
    return 1;
  }
  Write(cache / "manifest.json", text);
  Write(cache / "manifest.sig", sig);
  Write(cache / "installed.json", "{\"tex.ab\": \"" + b.sha256 + "\"}\n");
  Write(data / "manifest.pub", pub);
  Write(data / "versions", "1800000000\n");
  engine::Paths::SetDataDir(data.string());
  engine::Paths::SetSaveDir(save.string());

  auto fresh = [&]() -> engine::BundlePackage& {
    engine::BundlePackage::Install(std::make_unique<engine::BundlePackage>());
    auto& p = engine::BundlePackage::Current();
    p.loadThreads = threads;
    p.frameBudgetMs = budget;
    bool ready = false;
    p.InitVersionsAsync([&] { ready = true; });
    while (!ready) engine::EngineLoop::RunFrame();
    if (!p.IsBundleReady("tex.ab")) {  // verified once here, as at boot
      std::fprintf(stderr, "the installed bundle is not ready\n");
      std::exit(1);
    }
    return p;
  };

  std::vector<Round> results;
  for (int r = 0; r < rounds; ++r) {
    Round round;
    {
      auto& p = fresh();
      std::vector<std::shared_ptr<engine::AssetHandle>> hs;
      auto start = Clock::now();
      for (auto& path : paths) hs.push_back(p.LoadAsset(path, &engine::Texture2D::StaticType()));
      round.syncMs = Ms(Clock::now() - start);
      for (auto& h : hs)
        if (!h || !h->asset()) return std::fprintf(stderr, "a synchronous load failed\n"), 1;
      for (auto& h : hs) h->Release();
    }
    {
      auto& p = fresh();
      int reported = 0;
      std::vector<std::shared_ptr<engine::AssetHandle>> hs;
      auto start = Clock::now();
      double cpu0 = ProcessCpuMs();
      for (auto& path : paths) {
        auto h = p.LoadAssetAsync(path, &engine::Texture2D::StaticType());
        h->completed = [&](engine::AssetHandle&) { ++reported; };
        hs.push_back(h);
      }
      auto next = Clock::now();
      while (reported < textures) {
        auto f0 = Clock::now();
        double c0 = ThreadCpuMs();
        engine::EngineLoop::RunFrame();
        round.longestFrameCpuMs = std::max(round.longestFrameCpuMs, ThreadCpuMs() - c0);
        round.longestFrameMs = std::max(round.longestFrameMs, Ms(Clock::now() - f0));
        ++round.frames;
        if (fps > 0) {  // as EngineLoop::Run paces a game's frames
          next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
          if (auto now = Clock::now(); next > now)
            std::this_thread::sleep_until(next);
          else
            next = now;
        }
      }
      round.asyncMs = Ms(Clock::now() - start);
      round.asyncCpuMs = ProcessCpuMs() - cpu0;
      for (auto& h : hs)
        if (!h->asset()) return std::fprintf(stderr, "an asynchronous load failed\n"), 1;
      for (auto& h : hs) h->Release();
    }
    results.push_back(round);
  }
  engine::BundlePackage::Install(nullptr);
  fs::remove_all(root);

  std::vector<double> ratios;
  double worstFrame = 0, worstCpu = 0;
  for (auto& r : results) {
    ratios.push_back(r.syncMs / r.asyncMs);
    worstFrame = std::max(worstFrame, r.longestFrameMs);
    worstCpu = std::max(worstCpu, r.longestFrameCpuMs);
  }
  std::vector<double> sorted = ratios;
  std::sort(sorted.begin(), sorted.end());
  int t = threads > 0 ? threads : std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 4);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("%d textures %dx%d, %.1f MB of PNG in a %.1f MB bundle; %u cores (load average %.1f), %d load threads, "
              "%.1f ms budget, frame loop at %s\n",
              textures, side, side, pngBytes / 1e6, bundle.size() / 1e6, std::thread::hardware_concurrency(), load[0], t,
              budget, fps > 0 ? (std::to_string(fps) + " fps").c_str() : "full speed");
  for (size_t i = 0; i < results.size(); ++i)
    std::printf("round %zu: synchronous %.1f ms, asynchronous %.1f ms over %ld frames (%.2fx, on %.1f cores' worth of CPU), "
                "longest frame %.2f ms main-thread CPU, %.2f ms wall\n",
                i + 1, results[i].syncMs, results[i].asyncMs, results[i].frames, ratios[i],
                results[i].asyncCpuMs / results[i].asyncMs, results[i].longestFrameCpuMs, results[i].longestFrameMs);
  std::printf("median speed-up %.2fx (target 3x); longest frame during the asynchronous loads %.2f ms of main-thread "
              "CPU (target 4 ms), %.2f ms wall\n",
              sorted[sorted.size() / 2], worstCpu, worstFrame);
  return 0;
}
