#include "host/app/runner.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "engine/assets/bundle_downloader.h"
#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/input/input.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/paths.h"
#include "engine/core/time.h"
#include "engine/net/http_client.h"
#include "engine/render/backend/opengl/gl_backend.h"
#include "engine/render/backend/recording/recording_backend.h"
#include "engine/render/render_system.h"
#include "engine/store/preference_store.h"
#include "engine/window/window.h"
#include "host/app/boot_states.h"
#include "host/app/download_progress_bar.h"
#include "host/app/entry_scene.h"
#include "host/app/log_watch.h"
#include "host/app/native_input.h"
#include "host/app/source_watch.h"
#include "host/app/scripted_input.h"
#include "host/app/quit_signals.h"
#include "host/core/game_state.h"
#include "host/core/singleton.h"

namespace OrvanClient {

std::optional<std::pair<int, int>> ParseScreenSize(const std::string& text) {
  int w = 0, h = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w <= 0 || h <= 0)
    return std::nullopt;
  return std::make_pair(w, h);
}

namespace {

// The orderly end of a run, in dependency order.
void EndRun() {
  // The scene goes first: the entry component's destruction still reaches the managers.
  engine::EngineLoop::Shutdown();
  // Transfers still running at quit are abandoned; join the worker before static teardown.
  engine::HttpClient::Shutdown();
  engine::BundleDownloader::Shutdown();  // partial staging files stay for the next run
  engine::MainThreadQueue::Clear();      // completions nobody will run hold the managers' callbacks
  // The managers unregister from the engine services they joined, which are still whole here.
  DestroyAllSingletons();
  engine::EngineLoop::Shutdown();  // what the managers' teardown destroyed
  engine::RenderSystem::Stop();
  RemoveTerminalDownloadBar();
  engine::PreferenceStore::ReleaseDefault();
}

// The window of a run that may have one: the gl renderer, no --headless, a display there and a
// window that opens on it. Null otherwise, with the log line that says why the run is headless
// (a warning when a window was wanted and did not open), logged once the run is sure to start.
std::unique_ptr<engine::Window> OpenWindow(const RunOptions& o, std::string* headless, bool* warn) {
  *warn = false;
  if (o.headless) {
    *headless = "orvan: running headless (--headless)";
    return nullptr;
  }
  if (o.renderer == "recording") {
    *headless = "orvan: running headless: the recording renderer draws nothing to show";
    return nullptr;
  }
  if (!engine::Window::DisplayAvailable()) {
    *headless = "orvan: running headless: no display (DISPLAY and WAYLAND_DISPLAY are unset)";
    return nullptr;
  }
  std::string why;
  auto window = engine::Window::Open({"Orvan", o.screenWidth, o.screenHeight}, &why);
  if (!window) *headless = "orvan: running headless: the window does not open (" + why + ")", *warn = true;
  return window;
}

// The backend the run draws with: in the window the OpenGL one unless the recording one is asked
// for. Headless, the OpenGL one only when pixels are wanted (a screenshot option or --renderer gl):
// Mesa's software rasterizer costs about 100 ms to start and 90 MB of memory, which a headless
// client that nobody looks at (a test bot, a load client) should not pay. Null (an error printed)
// when an explicit choice or a screenshot cannot be served.
std::unique_ptr<engine::RenderBackend> MakeBackend(const RunOptions& o, std::unique_ptr<engine::Window>& window) {
  if (window) {
    std::string why;
    if (auto gl = window->MakeBackend(&why)) {
      engine::Log::Info("orvan: running in a window of " + std::to_string(window->drawableWidth()) + "x" +
                        std::to_string(window->drawableHeight()) + " (" + window->videoDriver() + ")");
      return gl;
    }
    engine::Log::Warning("orvan: running headless: the window cannot be drawn in (" + why + ")");
    window.reset();
  }
  bool pixels = !o.screenshot.empty() || o.screenshotEvery > 0 || !o.screenshotsOnLog.empty();
  if (o.renderer == "recording") {
    if (pixels) {
      std::cerr << "orvan: " << (!o.screenshot.empty() ? "--screenshot" : o.screenshotEvery ? "--screenshot-every" : "a screenshot")
                << " needs the gl renderer; the recording renderer draws nothing\n";
      return nullptr;
    }
    return std::make_unique<engine::RecordingBackend>();
  }
  if (o.renderer.empty() && !pixels) {
    engine::Log::Info("orvan: headless and no screenshot asked for: the recording renderer keeps each frame's draw "
                      "list and draws no pixels (--renderer gl draws them)");
    return std::make_unique<engine::RecordingBackend>();
  }
  std::string why;
  if (auto gl = engine::GlBackend::Create(&why)) return gl;
  std::cerr << "orvan: the gl renderer cannot start: " << why << "\n";
  return nullptr;
}

// The screen as a display shows it: what blending left in the target's alpha is not seen, so a
// screenshot is opaque.
engine::RgbaImage ScreenImage(engine::GlBackend& gl) {
  engine::RgbaImage image = gl.ReadScreen();
  for (size_t k = 3; k < image.pixels.size(); k += 4) image.pixels[k] = 255;
  return image;
}

}  // namespace

int RunClient(const RunOptions& o) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (o.dataDir.empty() || !fs::is_directory(o.dataDir, ec)) {
    std::cerr << "orvan: the data directory " << (o.dataDir.empty() ? "(none given)" : o.dataDir)
              << " does not exist or is not a directory\n";
    return 2;
  }
  fs::directory_iterator probe(o.dataDir, ec);
  if (ec) {
    std::cerr << "orvan: cannot read the data directory " << o.dataDir << ": " << ec.message() << "\n";
    return 2;
  }

  if (!o.saveDir.empty() && fs::exists(o.saveDir, ec) && !fs::is_directory(o.saveDir, ec)) {
    // Records written there would be lost at the first save.
    std::cerr << "orvan: the writable data directory " << o.saveDir << " is not a directory\n";
    return 2;
  }

  engine::Log::ClearSinks();
  engine::Log::AddSink(std::make_shared<engine::TerminalSink>());
  if (!o.logFile.empty()) {
    try {
      engine::Log::AddSink(std::make_shared<engine::FileSink>(o.logFile));
    } catch (const std::exception& ex) {
      std::cerr << "orvan: " << ex.what() << "\n";
      return 2;
    }
  }

  // Absolute, so that every reader resolves packaged paths the same way.
  engine::Paths::SetDataDir(fs::absolute(o.dataDir).lexically_normal().string());
  if (!o.saveDir.empty()) engine::Paths::SetSaveDir(fs::absolute(o.saveDir).lexically_normal().string());
  if (!o.screenshot.empty()) {
    // Found out now rather than after the whole run.
    fs::path dir = fs::absolute(o.screenshot).parent_path();
    if (!fs::is_directory(dir, ec) || fs::is_directory(o.screenshot, ec)) {
      std::cerr << "orvan: cannot write the screenshot " << o.screenshot << ": "
                << (fs::is_directory(o.screenshot, ec) ? "it is a directory" : "no directory " + dir.string()) << "\n";
      return 2;
    }
  }
  if (o.screenshotEvery > 0) {
    const std::string& d = o.screenshotDir;
    const char* why = !fs::exists(d, ec)             ? "no such directory"
                      : !fs::is_directory(d, ec)     ? "not a directory"
                      : ::access(d.c_str(), W_OK) != 0 ? "not writable"
                                                     : nullptr;
    if (why) {
      std::cerr << "orvan: cannot write screenshots into " << d << ": " << why << "\n";
      return 2;
    }
  }
  if (o.nativeInput == "-" && o.input == "-") {
    std::cerr << "orvan: --native-input and --input cannot both read standard input\n";
    return 2;
  }
  // Before the backend, which draws in it; gone after the run's end, which stops the backend.
  std::string headless;
  bool warn = false;
  std::unique_ptr<engine::Window> window = OpenWindow(o, &headless, &warn);
  auto backend = MakeBackend(o, window);
  if (!backend) return 2;
  if (!headless.empty()) warn ? engine::Log::Warning(headless) : engine::Log::Info(headless);
  engine::Application::SetHeadless(!window);
  // A window's drawable may have more pixels than --screen has points.
  if (window) engine::Application::SetScreenSize(window->drawableWidth(), window->drawableHeight());
  else engine::Application::SetScreenSize(o.screenWidth, o.screenHeight);
  auto* gl = dynamic_cast<engine::GlBackend*>(backend.get());
  engine::RenderSystem::Start(std::move(backend));
  engine::Time::SetFixedStep(o.fixedStep);
  // The engine's default frame rate until the scripts' boot sets its own; an unlimited loop
  // would only burn a core while the first routine waits.
  engine::Time::SetTargetFrameRate(60);

  // Local records are saved when the application pauses and when it quits.
  engine::Application::AddPauseHandler([](bool paused) {
    if (paused) engine::PreferenceStore::SaveDefault();
  });
  engine::Application::AddQuitHandler([] { engine::PreferenceStore::SaveDefault(); });

  QuitSignals signals;  // until the end of the run: a signal during teardown changes nothing
  BootServer::UseServiceMgr();
  InstallTerminalDownloadBar();
  BuildEntryScene();

  NativeInput input;
  if (!o.nativeInput.empty() && !input.Open(o.nativeInput)) {
    EndRun();
    return 2;
  }
  ScriptedInput scripted;
  if (!o.input.empty() && !scripted.Open(o.input)) {
    EndRun();
    return 2;
  }
  // After the feeds: hooks of one phase run in the order they were added, so what a feed pushes
  // is consumed in the same frame.
  if (window) window->Attach();
  engine::Input::Attach();
  std::unique_ptr<SourceWatch> watch;
  if (o.watch && !(watch = SourceWatch::Start())) {
    EndRun();
    return 2;
  }

  engine::EngineLoop::RunLimits limits;
  limits.maxFrames = o.frames;
  limits.maxSeconds = o.seconds;
  double playStart = -1, untilSeen = -1;
  LogWatch untilWatch(o.playUntilLog.empty() ? std::vector<std::string>{} : std::vector{o.playUntilLog});
  if (o.playSeconds >= 0)
    limits.stopWhen = [&] {
      const double now = engine::Time::time();
      if (playStart < 0 && GameStateMachine::GetInstance().CurrentStateID() == GameStateID::Playing) playStart = now;
      if (untilSeen < 0 && !o.playUntilLog.empty() && untilWatch.Count(o.playUntilLog) > 0) untilSeen = now;
      if (playStart < 0 || now - playStart < o.playSeconds - 1e-9) return false;
      return o.playUntilLog.empty() || (untilSeen >= 0 && now - untilSeen >= 0.5);
    };
  int status = 0;
  int everyHook = 0;
  if (gl && o.screenshotEvery > 0) {
    everyHook = engine::EngineLoop::AddHook(engine::FramePhase::EndOfFrame, [&, taken = 0L]() mutable {
      long frame = engine::RenderSystem::frameCount();
      // Frames skipped by the render interval leave the count as it was: nothing new to take.
      if (status != 0 || frame == taken || frame % o.screenshotEvery != 0) return;
      taken = frame;
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06ld.png", frame);
      std::string path = (fs::path(o.screenshotDir) / name).string(), err;
      if (!engine::WritePng(path, ScreenImage(*gl), &err)) {
        // One error, not one per frame: the rest of the run would fail the same way.
        engine::Log::Error("orvan: the screenshot was not written, no more are taken: " + err);
        status = 1;
      }
    });
  }
  std::vector<std::string> shotTexts;
  for (const auto& shot : o.screenshotsOnLog) shotTexts.push_back(shot.text);
  LogWatch shotWatch(shotTexts);
  std::vector<bool> shotTaken(o.screenshotsOnLog.size());
  int shotHook = 0;
  if (gl && !o.screenshotsOnLog.empty()) {
    shotHook = engine::EngineLoop::AddHook(engine::FramePhase::EndOfFrame, [&] {
      for (size_t k = 0; k < o.screenshotsOnLog.size(); ++k) {
        const auto& shot = o.screenshotsOnLog[k];
        if (shotTaken[k] || shotWatch.Count(shot.text) == 0) continue;
        shotTaken[k] = true;
        std::string err;
        if (engine::WritePng(shot.file, ScreenImage(*gl), &err)) {
          engine::Log::Info("orvan: screenshot of frame " + std::to_string(engine::RenderSystem::frameCount()) +
                            " written to " + shot.file);
        } else {
          engine::Log::Error("orvan: the screenshot was not written: " + err);
          status = 1;
        }
      }
    });
  }
  // The moment a player first sees the game after the boot, for whoever times the boot from the
  // log: the first frame drawn once the scripts' Start has run.
  long drawn = -1;  // frames rendered by the end of the last frame
  int playHook = engine::EngineLoop::AddHook(engine::FramePhase::EndOfFrame, [&] {
    const long frame = engine::RenderSystem::frameCount();
    if (drawn >= 0 && frame > drawn && GameStateMachine::GetInstance().CurrentStateID() == GameStateID::Playing) {
      engine::Log::Info("orvan: first frame of play drawn (frame " + std::to_string(frame) + ")");
      engine::EngineLoop::RemoveHook(playHook);
      return;
    }
    drawn = frame;
  });
  long frames = engine::EngineLoop::Run(limits);
  if (everyHook) engine::EngineLoop::RemoveHook(everyHook);
  if (shotHook) engine::EngineLoop::RemoveHook(shotHook);
  if (engine::EngineLoop::HasHook(playHook)) engine::EngineLoop::RemoveHook(playHook);
  watch.reset();
  engine::Log::Info("orvan: run ended after " + std::to_string(frames) + " frames, game time " +
                    std::to_string(engine::Time::time()) + " s" +
                    (engine::Application::quitRequested() ? " (quit)" : ""));
  if (gl && !o.screenshot.empty()) {
    std::string err;
    if (engine::WritePng(o.screenshot, ScreenImage(*gl), &err)) {
      engine::Log::Info("orvan: screenshot of frame " + std::to_string(engine::RenderSystem::frameCount()) + " written to " + o.screenshot);
    } else {
      engine::Log::Error("orvan: the screenshot was not written: " + err);
      status = 1;
    }
  }
  EndRun();
  return status;
}

}  // namespace OrvanClient
