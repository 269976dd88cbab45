// orvan-devserver: development servers on loopback for the client, its demo and its tests.
// Prints the bound ports on stdout first ("content-port <N>" when a content folder is served,
// "game-port <N>" when --game-port is given, then "admin-port <N>"), then serves until SIGTERM or
// SIGINT.
#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "engine/core/file_io.h"
#include "host/platform/game_tool.h"
#include "tools/orvan-devserver/admin_server.h"
#include "tools/orvan-devserver/content_server.h"
#include "tools/orvan-devserver/game_server.h"

namespace {

// Holds the values as the command line gives them. main turns failMode into the enum and narrows
// port to 16 bits, which loses nothing because the range check has already run.
struct AdminCli {
  int port = 0;
  devserver::AdminOptions options;
  std::string failMode = "none";
};

// The options write straight into cli during the parse, so cli has to outlive it and its fields
// are only final afterwards.
void AddAdminOptions(CLI::App& app, AdminCli& cli) {
  app.add_option("--admin-port", cli.port, "administration server port (0 picks a free one)")
      ->check(CLI::Range(0, 65535));
  app.add_option("--secret", cli.options.secret, "signing key (default: the build's default key)");
  app.add_option("--client-ver", cli.options.clientVer, "\"client_ver\" of the server information");
  app.add_option("--res-uri", cli.options.resUri, "\"res_uri\" of the server information");
  app.add_flag("--numeric-code", cli.options.numericCode, "answer \"code\" as the number 2000");
  app.add_option("--fail", cli.options.failCount, "fail the first N requests of each selected endpoint")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--fail-mode", cli.failMode, "status500 | code | code-no-message | malformed | stall")
      ->check(CLI::IsMember({"none", "status500", "code", "code-no-message", "malformed", "stall"}));
  app.add_option("--fail-endpoint", cli.options.failEndpoint, "audit | loss | all")
      ->check(CLI::IsMember({"audit", "loss", "all"}));
  app.add_option("--stall-seconds", cli.options.stallSeconds, "how long a stalled request waits")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--record", cli.options.recordFile, "append every request as a JSON line to FILE");
}

// An empty options.root means that no content server is started; the other content options then
// have no effect.
struct ContentCli {
  int port = 0;
  devserver::ContentOptions options;
  std::string fault = "none";
};

void AddContentOptions(CLI::App& app, ContentCli& cli) {
  app.add_option("--content", cli.options.root, "serve this folder (orvan-pack's bundles output) over HTTP")
      ->check(CLI::ExistingDirectory);
  app.add_option("--content-port", cli.port, "content server port (0 picks a free one)")->check(CLI::Range(0, 65535));
  // As with the fail modes, each name here must be known to ParseContentFault, whose result main
  // dereferences directly.
  app.add_option("--content-fault", cli.fault, "truncate | corrupt | 404 | 500 | stall")
      ->check(CLI::IsMember({"none", "truncate", "corrupt", "404", "500", "stall"}));
  app.add_option("--content-fault-file", cli.options.faultFile, "file name the fault applies to (default: any)");
  app.add_option("--content-fault-count", cli.options.faultCount, "misbehave for the first N requests (0: always)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--content-stall-seconds", cli.options.stallSeconds, "how long a stalled answer waits")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--content-record", cli.options.recordFile, "append every content request as a JSON line to FILE");
}

// Port 0 is a valid request for a free port, so the value can't tell whether a game server is
// wanted; main counts the option instead.
struct GameCli {
  int port = 0;
  devserver::GameServerOptions options;
  std::string scriptFile;
  bool noEcho = false;
};

void AddGameOptions(CLI::App& app, GameCli& cli) {
  app.add_option("--game-port", cli.port, "WebSocket game server port (0 picks a free one); only when given")
      ->check(CLI::Range(0, 65535));
  app.add_option("--game-record", cli.options.recordFile, "append every game connection event as a JSON line to FILE");
  // The parse only checks that the file exists. main reads and parses it afterwards.
  app.add_option("--game-script", cli.scriptFile, "JSON script that new game connections run (docs/devserver.md)")
      ->check(CLI::ExistingFile);
  app.add_option("--heartbeat-id", cli.options.heartbeatId, "message number of heartbeats (default 766)");
  app.add_flag("--game-no-echo", cli.noEcho, "do not echo game frames");
}

}  // namespace

// Returns 2 for a script or option mix refused after parsing and 1 when a server throws.
// Everything that can be checked without a server is checked first, so a bad command line prints
// no port.
int main(int argc, char** argv) {
  CLI::App app{"Development servers for the Orvan client, on 127.0.0.1"};
  AdminCli admin;
  AddAdminOptions(app, admin);
  ContentCli content;
  AddContentOptions(app, content);
  GameCli game;
  AddGameOptions(app, game);
  // This macro returns from main itself on a parse error or --help, so the code below sees only
  // values that passed their checks.
  CLI11_PARSE(app, argc, argv);
  const bool gameGiven = app.count("--game-port") > 0;
  // Checked even without --game-port: a broken script ends the program although no game server
  // would run it.
  if (!game.scriptFile.empty()) {
    std::string error;
    const std::optional<std::string> text = engine::ReadWholeFile(game.scriptFile, &error);
    if (!text) {
      std::cerr << "orvan-devserver: " << error << "\n";
      return 2;
    }
    auto script = devserver::ParseGameScript(*text, &error);
    if (!script) {
      std::cerr << "orvan-devserver: " << game.scriptFile << ": " << error << "\n";
      return 2;
    }
    game.options.script = std::move(*script);
  }
  game.options.echo = !game.noEcho;
  // A reader that stops after the port line it wanted must not kill us with the next one.
  std::signal(SIGPIPE, SIG_IGN);
  const bool resUriGiven = app.count("--res-uri") > 0;

  if (admin.options.secret.empty()) admin.options.secret = OrvanClient::GameTool::DefaultHttpSecretKey();
  admin.options.failMode = *devserver::ParseFailMode(admin.failMode);
  // A count alone would select no failure. For example, --fail 3 leaves the mode at "none" and
  // ends here with 2.
  if (admin.options.failCount > 0 && admin.options.failMode == devserver::FailMode::None) {
    std::cerr << "orvan-devserver: --fail needs --fail-mode\n";
    return 2;
  }

  // Signals are caught before anything is announced, so a test that read the port can stop us.
  boost::asio::io_context io;
  // From here a signal no longer kills the process. One that comes while the servers start is
  // kept, and io.run() below then returns as soon as it has handled it.
  boost::asio::signal_set signals(io, SIGTERM, SIGINT);
  // This pending wait is also what keeps io.run() from returning at once, since an io context
  // without work has nothing to run for.
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });

  // The servers live inside the try block, so when a later one throws, those already started are
  // destroyed on the way to the handler.
  try {
    std::unique_ptr<devserver::ContentServer> contentServer;
    if (!content.options.root.empty()) {
      content.options.fault = *devserver::ParseContentFault(content.fault);
      contentServer = std::make_unique<devserver::ContentServer>(content.options, static_cast<unsigned short>(content.port));
      // std::endl flushes, so a process reading the port through a pipe gets the line right away
      // instead of when a buffer fills.
      std::cout << "content-port " << contentServer->Port() << std::endl;
      // The server information then points the client at this content server.
      if (!resUriGiven) admin.options.resUri = contentServer->RootUrl();
    }
    std::unique_ptr<devserver::GameServer> gameServer;
    if (gameGiven) {
      gameServer = std::make_unique<devserver::GameServer>(game.options, static_cast<uint16_t>(game.port));
      std::cout << "game-port " << gameServer->Port() << std::endl;
    }
    // Built last because it takes the options with the resUri that the content server may have
    // just filled in.
    devserver::AdminServer server(admin.options, static_cast<unsigned short>(admin.port));
    std::cout << "admin-port " << server.Port() << std::endl;
    // None of the servers was given this io context; it waits only for the signals, and the main
    // thread blocks here until one arrives.
    io.run();
    server.Stop();
    if (contentServer) contentServer->Stop();
    if (gameServer) gameServer->Stop();
  } catch (const std::exception& ex) {
    // Port lines of servers that did start may already be on stdout by now, so a caller has to
    // look at the exit code too.
    std::cerr << "orvan-devserver: " << ex.what() << "\n";
    return 1;
  }
  return 0;
}
