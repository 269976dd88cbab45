// orvan: the client executable.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "engine/assets/bundle_package.h"
#include "host/app/runner.h"
#include "tools/orvan/fetch.h"
#include "tools/orvan/api_command.h"
#include "tools/orvan/demo.h"

namespace {

// A number, 0 or more, whole or not: "--frames abc" and "--frames -5" are refused before the run
// with a message that says what is wanted.
CLI::Validator AtLeastZero(bool whole, const std::string& what, const std::string& name) {
  // CLI11 takes an empty string from the validator as acceptance and anything else as the error
  // text. The lambda holds copies of its parameters because it runs during parsing, long after
  // this function has returned.
  return CLI::Validator(
      [whole, what](std::string& text) -> std::string {
        size_t used = 0;
        try {
          const double v = whole ? static_cast<double>(std::stol(text, &used)) : std::stod(text, &used);
          // Comparing the consumed length with the whole text refuses trailing characters: "5x"
          // parses as 5 but uses 1 of 2 characters, and "1.5" as a whole number stops at the
          // point. The finite test refuses "inf" and "nan", which stod accepts. Text that is no
          // number, or one out of range, throws and falls through to the same message.
          if (used == text.size() && std::isfinite(v) && v >= 0) return {};
        } catch (const std::exception&) {
        }
        return "wants " + what + ", 0 or more, not '" + text + "'";
      },
      name);
}
CLI::Validator WholeCount() { return AtLeastZero(true, "a whole number", "N"); }
CLI::Validator Seconds() { return AtLeastZero(false, "a number of seconds", "SECONDS"); }

CLI::Validator ExistingDirectory() {
  return CLI::Validator(
      [](std::string& path) -> std::string {
        // With an error code, a path that cannot be examined is refused with the message below
        // instead of throwing out of the parser.
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) return {};
        return "'" + path + "' is not a directory";
      },
      "DIR");
}

CLI::Validator InputFile() {
  return CLI::Validator(
      [](std::string& path) -> std::string {
        std::error_code ec;
        // "-" is accepted before the file system is asked. Other paths must lead to a regular
        // file, so directories and named pipes are refused.
        if (path == "-" || std::filesystem::is_regular_file(path, ec)) return {};
        return "'" + path + "' is not a file (or - for standard input)";
      },
      "FILE|-");
}

// A wrong command line: one line that says what is wrong and where the usage is, status 2.
int UsageError(const CLI::App& app, const std::string& message) {
  std::string help = "orvan";
  // Called without arguments, get_subcommands() gives the subcommands the parser has entered. A
  // bad option after "run" therefore points to "orvan run --help", while an error before any
  // subcommand points to "orvan --help".
  for (const auto* sub : app.get_subcommands()) help += " " + sub->get_name();
  std::cerr << "orvan: " << message << " (see " << help << " --help)" << std::endl;
  return 2;
}

}  // namespace

// Declares the options, parses, then dispatches to one command, whose result becomes the exit
// status. The options are bound by reference to the locals below, which hold only their defaults
// until app.parse() has run, so checks that combine several options must come after it.
int main(int argc, char** argv) {
  CLI::App app{"orvan: the native host of the game"};
  app.require_subcommand(1);

  OrvanClient::RunOptions run;
  // Kept as text through parsing; ParseScreenSize turns it into numbers just before the client
  // runs.
  std::string screen = "1334x750";
  auto* runCmd = app.add_subcommand("run", "boot the client on a packaged data directory");
  runCmd->add_option("--data", run.dataDir, "packaged data directory (read-only)")->required();
  runCmd->add_option("--save", run.saveDir, "writable data directory");
  runCmd->add_flag("--headless", run.headless,
                   "run without a window (a window opens when DISPLAY or WAYLAND_DISPLAY names a display)");
  // The option pointers are kept because the check after parsing asks whether each option was
  // given, which the stored values alone cannot tell.
  auto* frames = runCmd->add_option("--frames", run.frames, "stop after N frames")->check(WholeCount());
  auto* seconds =
      runCmd->add_option("--seconds", run.seconds, "stop after S seconds of game time")->check(Seconds());
  runCmd->add_option("--fixed-step", run.fixedStep, "advance game time by exactly this per frame")
      ->check(Seconds());
  runCmd->add_option("--log", run.logFile, "also write the log to FILE, one entry per line");
  std::string sourceDir;
  runCmd->add_option("--source", sourceDir,
                     "simulation mode: assets straight from this content source tree (orvan-pack build's SRC); "
                     "nothing is downloaded")
      ->check(ExistingDirectory());
  runCmd->add_flag("--watch", run.watch,
                   "with --source: reload each Lua module of the source tree when its file changes, while the game runs");
  runCmd->add_option("--screen", screen, "screen size WxH (default 1334x750)");
  runCmd->add_option("--native-input", run.nativeInput,
                     "feed each line of FILE (or - for standard input) as a native message")
      ->check(InputFile());
  runCmd->add_option("--input", run.input,
                     "play the input events of FILE (or - for standard input): down/move/up ID X Y, keydown/keyup "
                     "NAME, text TEXT, focus on|off, resize W H, @wait SECONDS, @frame N")
      ->check(InputFile());
  runCmd->add_option("--renderer", run.renderer,
                     "gl (in the window, or headless through EGL) or recording (draws nothing, headless); default: gl in a window "
                     "or when a screenshot is asked for, recording otherwise")
      ->check(CLI::IsMember({"gl", "recording"}));
  runCmd->add_option("--screenshot", run.screenshot, "write a PNG of the last frame to FILE");
  // N stays a string here and is converted and range-checked after parsing, so that a bad count
  // gets its own message.
  std::pair<std::string, std::string> every;  // N, DIR
  auto* everyOpt = runCmd->add_option("--screenshot-every", every,
                                      "write every N-th rendered frame into the existing directory DIR as "
                                      "frame-NNNNNN.png, NNNNNN the rendered frame's number (000003 for the third)")
                       ->type_name("N DIR");

  auto* demoCmd = app.add_subcommand(
      "demo", "pack the demo content and play it against loopback servers (in a window when a display is there)");
  OrvanClient::DemoOptions demo;
  demoCmd->add_flag("--headless", demo.headless, "run without a window; a built-in player logs in and chats");
  demoCmd->add_option("--seconds", demo.seconds,
                      "seconds of game time to play once booted (default 3 headless; in a window until it is closed)")
      ->check(Seconds());
  demoCmd->add_option("--out", demo.outDir,
                      "folder for the screenshots, the client's log and the servers' records (default ./orvan-demo)");
  demoCmd->add_option("--save", demo.saveDir, "writable data directory to keep (bundle cache, local records)");
  demoCmd->add_option("--game-script", demo.gameScript, "script of the game server's behaviour (docs/devserver.md)")
      ->check(InputFile());
  demoCmd->add_option("--input", demo.input, "scripted input in place of the built-in player")->check(InputFile());
  demoCmd->add_option("--native-input", demo.nativeInput, "native SDK messages, one per line")->check(InputFile());

  auto* apiCmd = app.add_subcommand("api", "print the Lua API that scripts can reach");
  std::string lualsDir;
  apiCmd->add_option("--luals", lualsDir, "write Lua language server annotation stubs into DIR instead");

  OrvanClient::FetchOptions fetch;
  auto* fetchCmd = app.add_subcommand("fetch", "bring a bundle cache up to date from a content server");
  fetchCmd->add_option("--url", fetch.url, "content root (serves manifest.json and the bundles)")->required();
  fetchCmd->add_option("--cache", fetch.cacheDir, "bundle cache folder")->required();
  fetchCmd->add_option("--key", fetch.publicKey, "public key file: refuse a manifest without a valid signature");
  fetchCmd->add_option("--concurrency", fetch.concurrency, "transfers at once")->check(CLI::Range(1, 64));
  fetchCmd->add_option("--attempts", fetch.attempts, "attempts per bundle")->check(CLI::Range(1, 100));
  fetchCmd->add_flag("--by-hash", fetch.byHash, "verify by sha256 instead of size");
  // The flag is the opposite of fetch.durable and is inverted when the fetch command is
  // dispatched.
  bool noFsync = false;
  fetchCmd->add_flag("--no-fsync", noFsync, "skip the fsync before each install (a throw-away cache)");

  // A mistyped command is caught before parsing so that the message can list the valid ones:
  // "orvan rnu" ends here. A first argument starting with "-" is left to the parser, since it may
  // be an option such as --help.
  if (argc > 1 && argv[1][0] != '-') {
    try {
      app.get_subcommand(argv[1]);
    } catch (const CLI::OptionNotFound&) {
      return UsageError(app, std::string("unknown command '") + argv[1] + "': the commands are run, demo, api and fetch");
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports a help request by throwing, with exit code 0; app.exit() prints the help
    // and returns that code.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    return UsageError(app, e.what());
  }
  // An option tests true when it was given, whatever its value, so "--frames 0 --seconds 0" is
  // refused too.
  if (*frames && *seconds) return UsageError(app, "--frames and --seconds cannot be given together");
  if (*everyOpt) {
    const std::string& n = every.first;
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), run.screenshotEvery);
    // All three tests are needed: ec catches text that is no number or does not fit, the end
    // pointer catches "10x", where conversion stops at the x, and the last test catches "0" and
    // negative counts, which convert without error.
    if (ec != std::errc() || end != n.data() + n.size() || run.screenshotEvery < 1)
      return UsageError(app, "--screenshot-every: wants a whole number of frames, 1 or more, not '" + n + "'");
    run.screenshotDir = every.second;
  }

  if (*demoCmd) {
    try {
      return OrvanClient::RunDemo(demo);
    } catch (const std::exception& e) {  // a server that cannot bind, a configuration that does not parse
      std::cerr << "orvan demo: " << e.what() << std::endl;
      return 1;
    }
  }
  if (*fetchCmd) {
    fetch.durable = !noFsync;
    return OrvanClient::RunFetch(fetch);
  }
  if (*apiCmd) return OrvanClient::RunApi(lualsDir);
  // Only "run" gets this far: exactly one subcommand is required, and the other three have
  // returned above.
  auto size = OrvanClient::ParseScreenSize(screen);
  if (!size) {
    return UsageError(app, "--screen wants WxH with positive numbers, not '" + screen + "'");
  }
  run.screenWidth = size->first;
  run.screenHeight = size->second;
  // An empty sourceDir means --source was not given, because its validator accepts only existing
  // directories.
  if (run.watch && sourceDir.empty())
    return UsageError(app, "--watch needs --source: it reloads the scripts of a source tree");
  // Simulation mode is set on the shared BundlePackage, not passed in the run options, so it has
  // to be in place before RunClient. The root is made absolute and normalised: from "/work",
  // "./a/../src" becomes "/work/src", which no longer depends on the current directory.
  if (!sourceDir.empty()) {
    auto& bundles = engine::BundlePackage::Current();
    bundles.SetSimulationMode(true);
    bundles.SetSourceRoot(std::filesystem::absolute(sourceDir).lexically_normal().string());
  }
  return OrvanClient::RunClient(run);
}
