// orvan: the client executable.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "engine/assets/bundle_package.h"
#include "host/app/runner.h"
#include "host/platform/game_tool.h"
#include "tools/orvan-devserver/admin_server.h"
#include "tools/orvan/fetch.h"
#include "tools/orvan/api_command.h"

#ifndef ORVAN_DEMO_DATA_DIR
#define ORVAN_DEMO_DATA_DIR "data/demo"
#endif

namespace {

// The demo: the packaged demo data booted in production mode against an administration server
// of our own on loopback, so that the whole signed boot runs without anything installed.
int RunDemo(double seconds) {
  namespace fs = std::filesystem;
  devserver::AdminOptions opts;
  opts.secret = OrvanClient::GameTool::DefaultHttpSecretKey();
  opts.clientVer = "1";
  devserver::AdminServer server(opts);
  std::cout << "orvan demo: administration server on " << server.RootUrl() << std::endl;

  fs::path work = fs::temp_directory_path() / ("orvan-demo-" + std::to_string(::getpid()));
  fs::create_directories(work / "data");
  fs::path src = ORVAN_DEMO_DATA_DIR;
  nlohmann::ordered_json config = nlohmann::ordered_json::parse(std::ifstream(src / "config.game"));
  config.erase("GameMode");
  config["ServerUrl"] = server.RootUrl();
  std::ofstream(work / "data" / "config.game") << config.dump(2);
  for (auto& entry : fs::directory_iterator(src))
    if (entry.path().filename() != "config.game") fs::copy(entry.path(), work / "data" / entry.path().filename(), fs::copy_options::recursive);

  OrvanClient::RunOptions run;
  run.dataDir = (work / "data").string();
  run.saveDir = (work / "save").string();
  run.seconds = seconds;
  int rc = OrvanClient::RunClient(run);
  auto requests = server.Requests();
  server.Stop();
  std::cout << "orvan demo: the administration server received " << requests.size() << " signed requests:";
  for (auto& r : requests) std::cout << " " << r.endpoint << (r.signValid ? "" : "(bad signature)");
  std::cout << std::endl;
  std::error_code ec;
  fs::remove_all(work, ec);
  return rc;
}

}  // namespace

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
  std::string sourceDir;
  runCmd->add_option("--source", sourceDir,
                     "simulation mode: assets straight from this content source tree (orvan-pack build's SRC); "
                     "nothing is downloaded");
  runCmd->add_option("--screen", screen, "screen size WxH (default 1334x750)");
  runCmd->add_option("--native-input", run.nativeInput,
                     "feed each line of FILE (or - for standard input) as a native message");

  auto* demoCmd = app.add_subcommand("demo", "boot the packaged demo game headless for a few seconds");
  double demoSeconds = 3;
  demoCmd->add_option("--seconds", demoSeconds, "how long to run");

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
  bool noFsync = false;
  fetchCmd->add_flag("--no-fsync", noFsync, "skip the fsync before each install (a throw-away cache)");

  CLI11_PARSE(app, argc, argv);

  if (*demoCmd) return RunDemo(demoSeconds);
  if (*fetchCmd) {
    fetch.durable = !noFsync;
    return OrvanClient::RunFetch(fetch);
  }
  if (*apiCmd) return OrvanClient::RunApi(lualsDir);
  auto size = OrvanClient::ParseScreenSize(screen);
  if (!size) {
    std::cerr << "orvan: --screen wants WxH with positive numbers, not '" << screen << "'\n";
    return 2;
  }
  run.screenWidth = size->first;
  run.screenHeight = size->second;
  if (!sourceDir.empty()) {
    auto& bundles = engine::BundlePackage::Current();
    bundles.SetSimulationMode(true);
    bundles.SetSourceRoot(std::filesystem::absolute(sourceDir).lexically_normal().string());
  }
  return OrvanClient::RunClient(run);
}
