#include "host/app/download_progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/assets/bundle_downloader.h"

namespace OrvanClient {

std::string FormatDownloadBar(int64_t done, int64_t total, int width) {
  double ratio = total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 1.0;
  int filled = static_cast<int>(ratio * width);
  std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
  char tail[64];
  std::snprintf(tail, sizeof tail, " %3d%%  %.1f/%.1f MB", static_cast<int>(ratio * 100), done / 1048576.0,
                total / 1048576.0);
  return bar + tail;
}

void InstallTerminalDownloadBar() {
  if (!::isatty(STDERR_FILENO)) return;
  engine::BundleDownloader::SetObserver([last = std::chrono::steady_clock::time_point{}](
                                            const engine::BundleDownloadOperation& op) mutable {
    auto now = std::chrono::steady_clock::now();
    // Ten redraws a second are plenty; the last state is always drawn.
    if (!op.isDone() && now - last < std::chrono::milliseconds(100)) return;
    last = now;
    std::string line = "\rbundles " + FormatDownloadBar(op.bytesDone, op.bytesTotal);
    if (op.isDone()) line += op.error.empty() ? "\n" : "  failed\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  });
}

void RemoveTerminalDownloadBar() { engine::BundleDownloader::SetObserver(nullptr); }

}  // namespace OrvanClient
