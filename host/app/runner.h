#pragma once
// One run of the client: set-up of the engine from the command line, the entry scene, the frame
// loop until quit or a limit, and an orderly end.
#include <optional>
#include <string>
#include <vector>

namespace OrvanClient {

struct RunOptions {
  std::string dataDir;
  std::string saveDir;         // empty: the default writable directory
  bool headless = false;       // true: no window even when a display is there
  long frames = -1;            // -1: no frame limit
  double seconds = -1;         // game seconds; -1: no limit
  // Game seconds counted from the start of play (the scripts' Start), so that a slow boot does not
  // eat into them; -1: no limit. `seconds` still caps the whole run.
  double playSeconds = -1;
  // With playSeconds: play goes on past them until the log has shown a line containing this text,
  // and half a second more (a scripted player's last answer on its way); `seconds` still caps
  // the run. Empty: none.
  std::string playUntilLog;
  double fixedStep = 0;        // > 0: every frame advances game time by exactly this
  std::string logFile;
  int screenWidth = 1334, screenHeight = 750;
  std::string nativeInput;     // file of native messages, "-" for standard input
  std::string input;           // scripted input file (touches, keys, text), "-" for standard input
  std::string renderer;        // "gl" or "recording"; empty: gl in a window or for screenshots, else recording
  std::string screenshot;      // PNG file of the last frame; empty: none
  // Every screenshotEvery-th rendered frame as screenshotDir/frame-NNNNNN.png (the rendered
  // frame's number); 0: none.
  long screenshotEvery = 0;
  std::string screenshotDir;
  // A PNG of the frame in which the log first shows a line containing `text` (drawn with that
  // frame's changes), written to `file`; each one once.
  struct LogScreenshot {
    std::string text, file;
  };
  std::vector<LogScreenshot> screenshotsOnLog;
  // Reload the source tree's changed Lua modules while the game runs (simulation mode only).
  bool watch = false;
};

// Parses "WxH"; nullopt when malformed or not positive.
std::optional<std::pair<int, int>> ParseScreenSize(const std::string& text);

// Returns the process exit code: 0 when the run ended by quit or a limit; 2 when the data
// directory is missing or unreadable, the log file cannot be opened, the renderer asked for
// cannot start or a screenshot cannot be taken (a clear error is printed); 1 when a screenshot
// file cannot be written during or at the end of the run.
int RunClient(const RunOptions& options);

}  // namespace OrvanClient
