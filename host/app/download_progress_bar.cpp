#include "host/app/download_progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/assets/bundle_downloader.h"
#include "engine/core/log.h"

namespace OrvanClient {

std::string FormatDownloadBar(int64_t done, int64_t total, int width) {
  double ratio = total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 1.0;
  int filled = static_cast<int>(ratio * width);
  std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
  // Both sizes in the unit of the larger, so that they read against each other.
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double scale = 1;
  int unit = 0;
  for (double biggest = static_cast<double>(std::max(done, total)); unit < 4 && biggest >= 1024 * scale; ++unit)
    scale *= 1024;
  char tail[96];
  if (unit == 0)
    std::snprintf(tail, sizeof tail, " %3d%%  %lld/%lld B", static_cast<int>(ratio * 100),
                  static_cast<long long>(done), static_cast<long long>(total));
  else
    std::snprintf(tail, sizeof tail, " %3d%%  %.1f/%.1f %s", static_cast<int>(ratio * 100), done / scale,
                  total / scale, kUnits[unit]);
  return bar + tail;
}

void InstallTerminalDownloadBar() {
  if (!::isatty(STDERR_FILENO)) return;
  engine::BundleDownloader::SetObserver([last = std::chrono::steady_clock::time_point{}](
                                            const engine::BundleDownloadOperation& op) mutable {
    // The log says how the download ended; the bar only shows it going on.
    if (op.isDone()) {
      engine::TerminalStatus::Clear();
      return;
    }
    auto now = std::chrono::steady_clock::now();
    // Ten redraws a second are plenty.
    if (now - last < std::chrono::milliseconds(100)) return;
    last = now;
    engine::TerminalStatus::Show("bundles " + FormatDownloadBar(op.bytesDone, op.bytesTotal));
  });
}

void RemoveTerminalDownloadBar() {
  engine::BundleDownloader::SetObserver(nullptr);
  engine::TerminalStatus::Clear();  // a download cut short by the quit leaves no bar behind
}

}  // namespace OrvanClient
