#pragma once
// Ctrl-C and SIGTERM during a run: the first SIGINT or SIGTERM asks for a quit at the next frame,
// the way a native "QuitGame" does (the scripts' OnQuit runs, the local records are saved, the
// run ends with status 0); a second one ends the process at once with that signal.
namespace OrvanClient {

class QuitSignals {
 public:
  QuitSignals();   // installs the handlers and the frame check
  ~QuitSignals();  // puts the previous handlers back
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  int hook_ = 0;
};

}  // namespace OrvanClient
