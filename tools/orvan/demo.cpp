#include "tools/orvan/demo.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "engine/window/window.h"
#include "host/app/line_feed.h"
#include "host/app/runner.h"
#include "host/platform/game_tool.h"
#include "tools/orvan-devserver/admin_server.h"
#include "tools/orvan-devserver/content_server.h"
#include "tools/orvan-devserver/game_server.h"
#include "tools/orvan-pack/build_content.h"

#ifndef ORVAN_DEMO_CONTENT_DIR
#define ORVAN_DEMO_CONTENT_DIR "data/demo-content"
#endif

namespace OrvanClient {
namespace {

namespace fs = std::filesystem;

// The log lines of the demo's scripts that the run and its summary key on; bench/ and the
// process tests read them too.
constexpr const char* kLoginShown = "demo: login shown";
constexpr const char* kLobbyShown = "demo: lobby shown";
constexpr const char* kChatBack = "demo: chat line came back";
constexpr const char* kScriptsInit = "demo: Init";

// Where the demo's screens put what the built-in player taps, in pixels of the 1334x750 screen
// from its bottom-left corner (the layouts' reference size, so the UI is not scaled).
constexpr int kScreenW = 1334, kScreenH = 750;
struct Point {
  int x, y;
};
constexpr Point kLoginButton{667, 186};
constexpr Point kNameField{667, 292};
constexpr Point kFirstChannel{278, 529};
constexpr Point kThirdChannel{278, 369};
constexpr Point kChatField{857, 78};
constexpr Point kSendButton{1209, 78};
constexpr Point kAside{1000, 400};  // the chat's text, where nothing reacts

std::string Tap(Point p) {
  const std::string at = std::to_string(p.x) + " " + std::to_string(p.y);
  return "down 0 " + at + "\nup 0 " + at + "\n";
}

// The built-in player of a headless demo: a name, the login, a double click that joins a
// channel, a long press that marks one, and a chat line.
std::string BuiltInInput() {
  std::string s = "# the demo's built-in player (orvan demo --headless)\n";
  s += std::string("@log ") + kLoginShown + "\n@wait 0.2\n" + Tap(kNameField) + "text 星之旅人\n" + Tap(kLoginButton);
  s += std::string("@log ") + kLobbyShown + "\n@wait 0.2\n" + Tap(kFirstChannel) + Tap(kFirstChannel);
  s += "@wait 0.3\ndown 0 " + std::to_string(kThirdChannel.x) + " " + std::to_string(kThirdChannel.y) +
       "\n@wait 0.45\nup 0 " + std::to_string(kThirdChannel.x) + " " + std::to_string(kThirdChannel.y) + "\n";
  s += "@wait 0.2\n" + Tap(kChatField) + "text 你好，星辰大厅！\n" + Tap(kSendButton);
  // Through only once the line has made the round trip, however long a loaded machine takes.
  s += "@log demo: chat line came back\n";
  // The pointer leaves the button and its colour settles before the lobby's picture is taken.
  s += "move 0 " + std::to_string(kAside.x) + " " + std::to_string(kAside.y) + "\n@wait 0.4\n";
  return s;
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "INFO t=0.680 f=34 | text": the game time and the text of a line of the client's log file.
bool LogLine(const std::string& line, double* t, std::string* text) {
  const size_t at = line.find(" t="), bar = line.find(" | ");
  if (at == std::string::npos || bar == std::string::npos) return false;
  *t = std::atof(line.c_str() + at + 3);
  *text = line.substr(bar + 3);
  return true;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

}  // namespace

int RunDemo(const DemoOptions& o) {
  std::error_code ec;
  const auto started = std::chrono::steady_clock::now();
  fs::path work = fs::temp_directory_path() / ("orvan-demo-" + std::to_string(::getpid()));
  fs::remove_all(work, ec);
  fs::create_directories(work);
  // Removed on every way out, a thrown server error included.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(dir, e);
    }
  } cleanup{work};
  const fs::path out = fs::absolute(o.outDir);
  fs::create_directories(out, ec);
  if (!fs::is_directory(out, ec)) {
    std::cerr << "orvan demo: cannot make the folder " << out.string() << " for the screenshots and records\n";
    return 2;
  }
  // Each run's records and pictures, not the last run's with this one's appended.
  for (const char* name : {"loading.png", "login.png", "lobby.png", "client.log", "admin.jsonl", "content.jsonl", "game.jsonl"})
    fs::remove(out / name, ec);

  devserver::GameServerOptions gameOpts;
  if (!o.gameScript.empty()) {
    std::ifstream in(o.gameScript);
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    auto script = in ? devserver::ParseGameScript(text.str(), &why) : std::nullopt;
    if (!script) {
      std::cerr << "orvan demo: the game script " << o.gameScript << " "
                << (in ? "is malformed: " + why : std::string("cannot be read")) << "\n";
      return 2;
    }
    gameOpts.script = *script;
  }

  std::string error, warnings;
  if (!orvan_pack::KeyGen((work / "sign.pem").string(), (work / "sign.pub").string(), error)) {
    std::cerr << "orvan demo: " << error << std::endl;
    return 1;
  }
  orvan_pack::BuildOptions pack;
  pack.source = ORVAN_DEMO_CONTENT_DIR;
  pack.out = (work / "out").string();
  pack.keyFile = (work / "sign.pem").string();
  if (!orvan_pack::BuildContent(pack, error, warnings)) {
    std::cerr << "orvan demo: packing " << pack.source << " failed: " << error << std::endl;
    return 1;
  }
  if (!warnings.empty()) std::cerr << warnings;
  const double packSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "orvan demo: packed " << pack.source << " into " << work.string() << std::endl;

  devserver::ContentOptions contentOpts;
  contentOpts.root = (work / "out" / "bundles").string();
  contentOpts.recordFile = (out / "content.jsonl").string();
  devserver::ContentServer content(contentOpts);
  devserver::AdminOptions adminOpts;
  adminOpts.secret = GameTool::DefaultHttpSecretKey();
  adminOpts.clientVer = "1";
  adminOpts.resUri = content.RootUrl();
  adminOpts.recordFile = (out / "admin.jsonl").string();
  devserver::AdminServer admin(adminOpts);
  gameOpts.recordFile = (out / "game.jsonl").string();
  devserver::GameServer game(gameOpts);
  std::cout << "orvan demo: content server " << content.RootUrl() << ", administration server " << admin.RootUrl()
            << ", game server " << game.Url() << std::endl;

  // Production mode (no "GameMode"), pointed at our servers.
  fs::path data = work / "out" / "data";
  nlohmann::ordered_json config = nlohmann::ordered_json::parse(std::ifstream(data / "config.game"));
  config.erase("GameMode");
  config["ServerUrl"] = admin.RootUrl();
  config["DemoGameUrl"] = game.Url();
  std::ofstream(data / "config.game") << config.dump(2);

  RunOptions run;
  run.dataDir = data.string();
  run.saveDir = o.saveDir.empty() ? (work / "save").string() : o.saveDir;
  run.logFile = (out / "client.log").string();
  run.headless = o.headless;
  run.screenWidth = kScreenW;
  run.screenHeight = kScreenH;
  run.nativeInput = o.nativeInput;
  const bool window = !o.headless && engine::Window::DisplayAvailable();
  run.input = o.input;
  if (run.input.empty() && !window) {
    run.input = (work / "input.txt").string();
    std::ofstream(run.input) << BuiltInInput();
  }
  // In a window a person plays until closing it; headless the game plays three seconds, counted
  // from the scripts' Start however long the boot takes on a loaded machine, and longer when the
  // scripted player is not through by then (a slow machine plays fewer frames a second). A boot
  // that never reaches play, or a player that never finishes, ends the run a minute later.
  const double seconds = o.seconds >= 0 ? o.seconds : window ? -1 : 3;
  if (seconds >= 0) {
    run.playSeconds = seconds;
    run.seconds = seconds + 60;
    if (!window && !run.input.empty()) run.playUntilLog = LineFeed::PlayedText("input", run.input);
  }
  const fs::path loadingShot = out / "loading.png", loginShot = out / "login.png", lobbyShot = out / "lobby.png";
  // The lobby as the player left it: once the scripted player is through, else as it opens.
  run.screenshotsOnLog = {{kScriptsInit, loadingShot.string()},
                          {kLoginShown, loginShot.string()},
                          {run.input.empty() ? kLobbyShown : LineFeed::PlayedText("input", run.input), lobbyShot.string()}};
  int rc = RunClient(run);

  auto requests = admin.Requests();
  auto fetched = content.Requests();
  auto records = game.Records();
  game.Stop();
  content.Stop();
  admin.Stop();

  std::cout << "\norvan demo summary\n  packed the demo content in " << std::fixed;
  std::cout.precision(2);
  std::cout << packSeconds << " s\n  boot (game time when each step began):";
  bool lobby = false, scripts = false;
  std::vector<std::string> scriptLines;
  std::string sentLine;
  static const std::regex state("^OrvanClient (\\w+) Enter!$");
  for (const auto& line : ReadLines(run.logFile)) {
    double t = 0;
    std::string text;
    if (!LogLine(line, &t, &text)) continue;
    std::smatch m;
    std::string name;
    if (std::regex_match(text, m, state)) name = m[1].str();
    else if (text == kLoginShown) name = "login screen shown";
    else if (text == kLobbyShown) name = "lobby shown", lobby = true;
    else if (text.rfind(kChatBack, 0) == 0 && sentLine.empty()) name = "first chat line back", sentLine = text;
    if (text.rfind("demo: ", 0) == 0) scripts = true, scriptLines.push_back(text.substr(6));
    if (!name.empty()) std::cout << "\n    " << t << " s  " << name;
  }
  std::cout << "\n  administration server: " << requests.size() << " signed requests:";
  int bad = 0;
  for (auto& r : requests) {
    std::cout << " " << r.endpoint << (r.signValid ? "" : "(bad signature)");
    bad += !r.signValid;
  }
  if (!requests.empty() && !bad) std::cout << " (every signature good)";
  int bundles = 0;
  int64_t bundleBytes = 0, allBytes = 0;
  std::string names;
  for (auto& r : fetched) {
    allBytes += r.bytes;
    if (r.method == "GET" && r.path.ends_with(".ab") && r.status / 100 == 2) {
      ++bundles;
      bundleBytes += r.bytes;
      names += " " + r.path.substr(1);
    }
  }
  std::cout << "\n  content server: " << fetched.size() << " requests, " << allBytes << " bytes downloaded, "
            << bundles << " bundles (" << bundleBytes << " bytes)" << (bundles ? ":" : "") << names;
  int fromClient = 0, heartbeats = 0, connections = 0;
  std::string messages;
  for (auto& r : records) {
    if (r.event == "open") ++connections;
    if (r.event != "frame") continue;
    ++fromClient;
    if (r.heartbeat) {
      ++heartbeats;
      continue;
    }
    std::string body;
    for (auto at = r.bytes.begin() + std::min<size_t>(2, r.bytes.size()); at != r.bytes.end(); ++at)
      body += *at == '\t' ? std::string("\\t") : std::string(1, char(*at));
    messages += "\n    connection " + std::to_string(r.conn) + ": message " + std::to_string(r.cmd) + " (" +
                (r.cmd == 0 ? "game id " + Hex(r.bytes) : "\"" + body + "\"") + ")";
  }
  std::cout << "\n  game server: " << connections << (connections == 1 ? " connection, " : " connections, ") << fromClient << " messages from the client ("
            << heartbeats << " heartbeats), each answered" << messages;
  std::cout << "\n  screenshots:";
  for (auto [file, what] : {std::pair{loadingShot, "loading view"}, {loginShot, "login"}, {lobbyShot, "lobby"}})
    std::cout << "\n    " << (fs::exists(file, ec) ? file.string() : std::string("none")) << " (" << what << ")";
  std::cout << "\n  records: " << (out / "client.log").string() << ", admin.jsonl, content.jsonl and game.jsonl beside it";
  std::cout << "\n  scripts:";
  for (const auto& l : scriptLines) std::cout << "\n    " << l;
  if (scriptLines.empty()) std::cout << " none ran";
  std::cout << std::endl;
  if (rc != 0) return rc;
  if (!scripts) {
    std::cerr << "orvan demo: the demo's scripts never ran (the log above says where the boot stopped)" << std::endl;
    return 1;
  }
  if (!lobby && !window) {
    std::cerr << "orvan demo: the lobby never showed (the log above says why)" << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace OrvanClient
