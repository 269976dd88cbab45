#pragma once
// `orvan demo`: the demo content packed, served by loopback servers of its own and booted in
// production mode, in a window or headless with a scripted login and chat line.
#include <string>

namespace OrvanClient {

struct DemoOptions {
  double seconds = -1;     // game seconds of play once booted; -1: 3 headless, until closed in a window
  bool headless = false;   // no window even when a display is there
  std::string outDir = "orvan-demo";  // screenshots, the client's log and the servers' records
  std::string saveDir;     // the writable data directory; empty: a throw-away one
  std::string gameScript;  // the game server's script (docs/devserver.md); empty: echo
  std::string input;       // scripted input; empty: the built-in login and chat headless, none in a window
  std::string nativeInput; // native SDK messages (`--native-input`)
};

// The process exit code: 0 when the game reached the lobby, 1 when it did not (or a server or
// the packing failed), 2 for unusable options.
int RunDemo(const DemoOptions& options);

}  // namespace OrvanClient
