#pragma once
// A progress bar for bundle downloads on the terminal: the terminal's status line (on standard
// error, only when it is a terminal), kept below the log entries, taken away when the download
// ends, never written to the log.
#include <cstdint>
#include <string>

namespace OrvanClient {

// "[##########----------]  50%  1.5/3.0 MB" for a bar of `width` cells; the sizes in the unit
// that fits the total (B, KB, MB, GB, TB).
std::string FormatDownloadBar(int64_t done, int64_t total, int width = 30);

// Draws every bundle download on standard error when that is a terminal; does nothing otherwise.
void InstallTerminalDownloadBar();
void RemoveTerminalDownloadBar();

}  // namespace OrvanClient
