#include "host/app/quit_signals.h"

#include <signal.h>
#include <string.h>

#include <csignal>
#include <string>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/log.h"

namespace OrvanClient {
namespace {

volatile std::sig_atomic_t gSignal = 0;
struct sigaction gPreviousInt, gPreviousTerm;

// Only async-signal-safe calls here: the first signal is noted for the frame loop; the second
// gets the default action, so the process ends by that signal as it would have without us.
void OnSignal(int sig) {
  if (gSignal != 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  gSignal = sig;
}

}  // namespace

QuitSignals::QuitSignals() {
  gSignal = 0;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // the readers of native input and the transfers carry on until the quit
  sigaction(SIGINT, &sa, &gPreviousInt);
  sigaction(SIGTERM, &sa, &gPreviousTerm);
  // At the start of a frame, so that the quit takes the same path as a native "QuitGame":
  // the frame runs to its end and the loop stops after it.
  hook_ = engine::EngineLoop::AddHook(engine::FramePhase::Input, [reported = false]() mutable {
    if (gSignal == 0 || reported) return;
    reported = true;
    engine::Log::Info(std::string("orvan: ") + (gSignal == SIGINT ? "SIGINT" : "SIGTERM") +
                      " received, quitting after this frame (a second one ends the process at once)");
    engine::Application::Quit();
  });
}

QuitSignals::~QuitSignals() {
  engine::EngineLoop::RemoveHook(hook_);
  sigaction(SIGINT, &gPreviousInt, nullptr);
  sigaction(SIGTERM, &gPreviousTerm, nullptr);
}

}  // namespace OrvanClient
