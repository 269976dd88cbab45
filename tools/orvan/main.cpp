// orvan: the client executable.
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/app/runner.h"

#ifndef ORVAN_DEMO_DATA_DIR
#define ORVAN_DEMO_DATA_DIR "data/demo"
#endif

int main(int argc, char** argv) {
  CLI::App app{"orvan: the native host of the game"};
  app.require_subcommand(1);

  OrvanClient::RunOptions run;
  std::string screen = "1334x750";
  auto* runCmd = app.add_subcommand("run", "boot the client on a packaged data directory");
  runCmd->add_option("--data", run.dataDir, "packaged data directory (read-only)")->required();
  runCmd->add_option("--save", run.saveDir, "writable data directory");
  runCmd->add_flag("--headless", run.headless, "run without a window");
  auto* frames = runCmd->add_option("--frames", run.frames, "stop after N frames");
  auto* seconds = runCmd->add_option("--seconds", run.seconds, "stop after S seconds of game time");
  frames->excludes(seconds);
  runCmd->add_option("--fixed-step", run.fixedStep, "advance game time by exactly this per frame")
      ->check(CLI::NonNegativeNumber);
  runCmd->add_option("--log", run.logFile, "also write the log to FILE, one entry per line");
  runCmd->add_option("--screen", screen, "screen size WxH (default 1334x750)");
  runCmd->add_option("--native-input", run.nativeInput,
                     "feed each line of FILE (or - for standard input) as a native message");

  auto* demoCmd = app.add_subcommand("demo", "boot the packaged demo game headless for a few seconds");
  double demoSeconds = 3;
  demoCmd->add_option("--seconds", demoSeconds, "how long to run");

  CLI11_PARSE(app, argc, argv);

  if (*demoCmd) {
    run.dataDir = ORVAN_DEMO_DATA_DIR;
    run.seconds = demoSeconds;
    return OrvanClient::RunClient(run);
  }
  auto size = OrvanClient::ParseScreenSize(screen);
  if (!size) {
    std::cerr << "orvan: --screen wants WxH with positive numbers, not '" << screen << "'\n";
    return 2;
  }
  run.screenWidth = size->first;
  run.screenHeight = size->second;
  return OrvanClient::RunClient(run);
}
