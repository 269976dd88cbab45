// Boot of the demo against its limit: the demo content is packed once and served by
// orvan-devserver (content, administration and game servers on free loopback ports); the client
// boots it headless, in production mode, cold (an empty writable directory) and warm (the bundles
// the cold run installed), and each line of its log is timed on arrival from the moment of the
// fork: to "PlayingState Enter!", to the first frame of play and to the demo's "lobby shown"
// line, which its scripts write in the lobby's first frame; a scripted input taps the login
// button as soon as the login screen shows. The resident memory is read from /proc at the lobby.
//
// The limit is the same work done plainly in this process, with no boot: the manifest and the
// bundles the cold client downloaded fetched from the same content server over one kept-alive
// connection, the manifest's signature and each bundle's sha256 checked, every Lua chunk of the
// script bundles compiled with luaL_loadbuffer and every picture in the bundles decoded. A warm
// boot fetches only the manifest, so the warm limit leaves the bundles out.
//
// Rounds of cold run, warm run, limit; medians printed with the ratios against the targets.
//
// boot_bench [--rounds N] [--lobby-line TEXT|''] [--renderer gl|recording] [--fixed-step S]
//            [--client-arg ARG]... [--keep]
// (an empty lobby line: no login, measured to the first frame of play). In real time the boot
// waits half a second of game time before AppDelegate.Start and takes its steps in 60 fps frames;
// --fixed-step S runs the client's frames unpaced, S seconds of game time each, which leaves the
// host's own work.
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stb_image.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <lua.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/devserver_child.h"
#include "engine/assets/manifest.h"
#include "engine/core/digest.h"
#include "host/platform/zip_utility.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPlayingLine = "OrvanClient PlayingState Enter!";
constexpr const char* kFirstPlayFrameLine = "orvan: first frame of play drawn";
constexpr const char* kLobbyLine = "demo: lobby shown";
constexpr double kRunTimeoutSeconds = 60;

// The boot's steps as its log shows them, for the breakdown of a warm boot: where the time goes.
struct Step {
  const char* name;
  const char* line;
};
constexpr Step kSteps[] = {
    {"renderer up", "orvan: running headless"},
    {"GetServerInfo", "OrvanClient GetServerInfoState Enter!"},
    {"FirstEnter", "OrvanClient FirstEnterState Enter!"},
    {"Init", "OrvanClient InitialState Enter!"},
    {"Loading", "OrvanClient LoadingState Enter!"},
    {"Playing", kPlayingLine},
};
constexpr size_t kStepCount = sizeof kSteps / sizeof kSteps[0];

// The player: the login button (where the demo's login layout puts it on the 1334x750 screen,
// from the bottom-left corner) tapped in the frame after the login screen shows; the name field
// left empty takes the demo's default name.
constexpr const char* kLoginInput = "@log demo: login shown\ndown 0 667 186\nup 0 667 186\n";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The resident set of a live process (VmRSS), its anonymous and file-backed parts, KiB.
struct Resident {
  long rss = 0, anon = 0, file = 0;
};
Resident ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  Resident r;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) r.rss = std::atol(line.c_str() + 6);
    if (line.rfind("RssAnon:", 0) == 0) r.anon = std::atol(line.c_str() + 8);
    if (line.rfind("RssFile:", 0) == 0) r.file = std::atol(line.c_str() + 8);
  }
  return r;
}

// One boot of the client. Times in ms from the fork; negative when the line never came.
struct Boot {
  double playing = -1, firstPlayFrame = -1, lobby = -1;
  double steps[kStepCount] = {-1, -1, -1, -1, -1, -1};  // as kSteps
  Resident atLobby;   // (or at the first frame of play without a lobby line)
  long peakKiB = 0;    // of the whole run
  int exitCode = -1;
};

// Runs the client, its log lines (stdout and stderr) copied to `logFile` with their time of
// arrival; once the lobby (or, with no lobby line, the first frame of play) is reached the client
// is asked to quit with SIGTERM.
Boot RunClient(const std::vector<std::string>& argv, const std::string& lobbyLine, const std::string& logFile) {
  Boot b;
  int out[2];
  if (pipe(out) != 0) return b;
  const Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::ofstream log(logFile, std::ios::app);
  std::string pending;
  bool asked = false;
  char buf[65536];
  for (;;) {
    const double left = kRunTimeoutSeconds * 1000 - Ms(Clock::now() - start);
    if (left <= 0 && !asked) {
      kill(pid, SIGTERM);
      asked = true;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, left > 0 ? static_cast<int>(left) + 1 : 1000) <= 0) {
      if (asked) break;
      continue;
    }
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    const double at = Ms(Clock::now() - start);
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      const std::string line = pending.substr(0, nl);
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%9.1f ms  ", at);
      log << stamp << line << '\n';
      if (b.playing < 0 && line.find(kPlayingLine) != std::string::npos) b.playing = at;
      for (size_t k = 0; k < kStepCount; ++k)
        if (b.steps[k] < 0 && line.find(kSteps[k].line) != std::string::npos) b.steps[k] = at;
      const bool firstFrame = b.firstPlayFrame < 0 && line.find(kFirstPlayFrameLine) != std::string::npos;
      if (firstFrame) b.firstPlayFrame = at;
      const bool lobby = b.lobby < 0 && !lobbyLine.empty() && line.find(lobbyLine) != std::string::npos;
      if (lobby) b.lobby = at;
      if (!asked && (lobby || (firstFrame && lobbyLine.empty()))) {
        b.atLobby = ResidentKiB(pid);
        kill(pid, SIGTERM);
        asked = true;
      }
    }
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  b.peakKiB = usage.ru_maxrss;
  b.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return b;
}

size_t AppendTo(char* data, size_t size, size_t count, void* to) {
  static_cast<std::string*>(to)->append(data, size * count);
  return size * count;
}

// Plain HTTP GETs over one kept-alive connection.
class Fetcher {
 public:
  Fetcher() : easy_(curl_easy_init()) {
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, AppendTo);
    curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L);
  }
  ~Fetcher() { curl_easy_cleanup(easy_); }
  std::optional<std::string> Get(const std::string& url) {
    std::string body;
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(easy_) != CURLE_OK) return std::nullopt;
    return body;
  }

 private:
  CURL* easy_;
};

struct Limit {
  double manifest = 0, bundles = 0, lua = 0, pictures = 0;  // ms
  int64_t bytes = 0;
  int chunks = 0, images = 0;
  double Cold() const { return manifest + bundles + lua + pictures; }
  double Warm() const { return manifest + lua + pictures; }
};

bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The limit: what the boot must do with the same bytes, done directly. Null on a failure (said).
std::optional<Limit> MeasureLimit(const std::string& root, const std::vector<std::string>& bundles,
                                  const std::string& publicKey) {
  using OrvanClient::ZipUtility;
  Limit l;
  Fetcher fetch;
  Clock::time_point t0 = Clock::now();
  auto text = fetch.Get(root + "manifest.json");
  auto sig = fetch.Get(root + "manifest.sig");
  std::string why;
  std::optional<engine::Manifest> manifest;
  if (text && sig && engine::VerifyManifestSignature(*text, *sig, publicKey, &why))
    manifest = engine::Manifest::Parse(*text, &why);
  if (!manifest) {
    std::cerr << "boot_bench: the limit's manifest: " << (text && sig ? why : "not fetched") << "\n";
    return std::nullopt;
  }
  Clock::time_point t1 = Clock::now();
  std::vector<std::pair<const engine::BundleInfo*, std::string>> got;
  for (auto& name : bundles) {
    const engine::BundleInfo* info = manifest->FindBundle(name);
    auto bytes = info ? fetch.Get(root + name) : std::nullopt;
    if (!bytes || engine::Sha256Hex(*bytes) != info->sha256) {
      std::cerr << "boot_bench: the limit's bundle " << name << " did not arrive intact\n";
      return std::nullopt;
    }
    l.bytes += static_cast<int64_t>(bytes->size());
    got.emplace_back(info, std::move(*bytes));
  }
  Clock::time_point t2 = Clock::now();
  // Script bundles hold script archives (zips of .lua files); one state compiles every chunk.
  lua_State* L = luaL_newstate();
  for (auto& [info, bytes] : got) {
    if (!info->HasTag("lua")) continue;
    auto bundle = ZipUtility::CreateZipFile(ZipUtility::Bytes(bytes.begin(), bytes.end()));
    for (auto& entry : bundle ? ZipUtility::GetEntryNames(bundle) : std::vector<std::string>{}) {
      auto archiveBytes = ZipUtility::GetUnzipData(bundle, entry);
      auto archive = archiveBytes ? ZipUtility::CreateZipFile(std::move(*archiveBytes)) : nullptr;
      for (auto& file : archive ? ZipUtility::GetEntryNames(archive) : std::vector<std::string>{}) {
        if (!EndsWith(file, ".lua")) continue;
        auto code = ZipUtility::GetUnzipData(archive, file);
        if (!code || luaL_loadbuffer(L, reinterpret_cast<const char*>(code->data()), code->size(),
                                     ("@" + file).c_str()) != LUA_OK) {
          std::cerr << "boot_bench: the limit's chunk " << file << " does not compile\n";
          lua_close(L);
          return std::nullopt;
        }
        lua_pop(L, 1);
        ++l.chunks;
      }
    }
  }
  lua_close(L);
  Clock::time_point t3 = Clock::now();
  for (auto& [info, bytes] : got) {
    auto bundle = ZipUtility::CreateZipFile(ZipUtility::Bytes(bytes.begin(), bytes.end()));
    for (auto& entry : bundle ? ZipUtility::GetEntryNames(bundle) : std::vector<std::string>{}) {
      if (!EndsWith(entry, ".png") && !EndsWith(entry, ".jpg")) continue;
      auto png = ZipUtility::GetUnzipData(bundle, entry);
      int w = 0, h = 0, comp = 0;
      stbi_uc* px = png ? stbi_load_from_memory(png->data(), static_cast<int>(png->size()), &w, &h, &comp, 4) : nullptr;
      if (!px) {
        std::cerr << "boot_bench: the limit's picture " << entry << " does not decode\n";
        return std::nullopt;
      }
      stbi_image_free(px);
      ++l.images;
    }
  }
  Clock::time_point t4 = Clock::now();
  l.manifest = Ms(t1 - t0);
  l.bundles = Ms(t2 - t1);
  l.lua = Ms(t3 - t2);
  l.pictures = Ms(t4 - t3);
  return l;
}

// Bundle names of the successful GETs recorded from line `from` of the content server's record.
std::vector<std::string> DownloadedBundles(const fs::path& record, size_t from, size_t* lines) {
  std::vector<std::string> out;
  std::ifstream in(record);
  size_t n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    if (n < from) continue;
    auto r = nlohmann::json::parse(line, nullptr, false);
    if (r.is_discarded()) continue;
    const std::string path = r.value("path", "");
    if (r.value("method", "") == "GET" && r.value("status", 0) / 100 == 2 && EndsWith(path, ".ab"))
      out.push_back(path.substr(path.rfind('/') + 1));
  }
  *lines = n;
  return out;
}

int Run(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Stat {
  std::vector<double> v;
  void Add(double x) {
    if (x >= 0) v.push_back(x);
  }
  std::string Show() const {
    if (v.empty()) return "      -";
    char s[96];
    std::snprintf(s, sizeof s, "%7.0f ms  (min %.0f, max %.0f)", Median(v), *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return s;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool keep = false;
  std::string lobbyLine = kLobbyLine, renderer;
  std::vector<std::string> extra;  // more options for the client
  std::string fixedStep;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--lobby-line" && i + 1 < argc) lobbyLine = argv[++i];
    else if (a == "--renderer" && i + 1 < argc) renderer = argv[++i];
    else if (a == "--keep") keep = true;
    else if (a == "--client-arg" && i + 1 < argc) extra.push_back(argv[++i]);
    else if (a == "--fixed-step" && i + 1 < argc) fixedStep = argv[++i];
    else if (a.rfind("--benchmark", 0) == 0) continue;  // bench/run-all passes Google Benchmark options to all
    else {
      std::cerr << "usage: boot_bench [--rounds N] [--lobby-line TEXT|''] [--renderer gl|recording] [--fixed-step S] "
                   "[--client-arg ARG]... [--keep]\n";
      return 2;
    }
  }
  const fs::path tools = (fs::read_symlink("/proc/self/exe").parent_path() / "../tools").lexically_normal();
  const std::string orvan = (tools / "orvan/orvan").string(), pack = (tools / "orvan-pack/orvan-pack").string(),
                    devserver = (tools / "orvan-devserver/orvan-devserver").string();
  for (const auto& exe : {orvan, pack, devserver}) {
    if (access(exe.c_str(), X_OK) != 0) {
      std::cerr << "boot_bench: " << exe << " is not built\n";
      return 1;
    }
  }

  char tmpl[] = "/tmp/orvan-bootbench-XXXXXX";
  const fs::path work = mkdtemp(tmpl);
  const std::string quiet = " >>" + Quote((work / "pack.log").string()) + " 2>&1";
  if (Run(Quote(pack) + " keygen " + Quote((work / "sign.pem").string()) + " " + Quote((work / "sign.pub").string()) +
          quiet) != 0 ||
      Run(Quote(pack) + " build " + Quote(std::string(ORVAN_SOURCE_DIR) + "/data/demo-content") + " " +
          Quote((work / "out").string()) + " --key " + Quote((work / "sign.pem").string()) + quiet) != 0) {
    std::cerr << "boot_bench: packing the demo content failed; see " << (work / "pack.log").string() << "\n";
    return 1;
  }
  const fs::path record = work / "content.jsonl";
  DevServerChild server = StartDevServer(
      devserver, {"--content", (work / "out/bundles").string(), "--content-record", record.string(), "--game-port", "0"},
      std::vector<std::string>{"content-port", "game-port", "admin-port"});
  if (server.ports.size() != 3) {
    std::cerr << "boot_bench: the dev servers did not start\n";
    server.Stop();
    return 1;
  }
  const std::string contentRoot = "http://127.0.0.1:" + std::to_string(server.ports["content-port"]) + "/";

  // Production mode (no "GameMode") against our servers, as `orvan demo` boots it.
  const fs::path data = work / "out/data";
  nlohmann::ordered_json config = nlohmann::ordered_json::parse(std::ifstream(data / "config.game"));
  config.erase("GameMode");
  config["ServerUrl"] = "http://127.0.0.1:" + std::to_string(server.ports["admin-port"]) + "/";
  config["DemoGameUrl"] = "ws://127.0.0.1:" + std::to_string(server.ports["game-port"]) + "/";
  std::ofstream(data / "config.game") << config.dump(2);
  const std::string publicKey = [&] {
    std::ifstream in(data / "manifest.pub");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();

  const std::string log = (work / "client.log").string(), input = (work / "login-input.txt").string();
  std::ofstream(input) << kLoginInput;
  Stat coldPlaying, coldFrame, coldLobby, warmPlaying, warmFrame, warmLobby, limitCold, limitWarm;
  std::vector<double> rssCold, rssWarm, anon, file, peak, warmRatio;
  std::vector<double> warmSteps[kStepCount];
  Limit lastLimit;
  size_t recordLines = 0;
  bool failed = false;
  // Round 0 warms the page cache and is not counted.
  for (int round = 0; round <= rounds && !failed; ++round) {
    const std::string save = (work / ("save-" + std::to_string(round))).string();
    fs::create_directories(save);
    std::vector<std::string> client = {orvan, "run", "--data", data.string(), "--save", save, "--headless"};
    if (!renderer.empty()) client.insert(client.end(), {"--renderer", renderer});
    if (!fixedStep.empty()) client.insert(client.end(), {"--fixed-step", fixedStep});
    client.insert(client.end(), extra.begin(), extra.end());
    if (!lobbyLine.empty()) client.insert(client.end(), {"--input", input});
    const size_t before = recordLines;
    Boot cold = RunClient(client, lobbyLine, log);
    std::vector<std::string> bundles = DownloadedBundles(record, before, &recordLines);
    Boot warm = RunClient(client, lobbyLine, log);
    size_t warmFrom = recordLines;
    const size_t warmBundles = DownloadedBundles(record, warmFrom, &recordLines).size();
    auto limit = MeasureLimit(contentRoot, bundles, publicKey);
    DownloadedBundles(record, recordLines, &recordLines);  // the limit's own requests are no boot's
    for (const Boot* b : {&cold, &warm}) {
      const bool reached = lobbyLine.empty() ? b->firstPlayFrame >= 0 : b->lobby >= 0;
      if (b->exitCode != 0 || b->playing < 0 || !reached) {
        std::cerr << "boot_bench: a " << (b == &cold ? "cold" : "warm") << " boot did not reach "
                  << (lobbyLine.empty() ? "its first frame of play" : "the lobby line") << " (exit " << b->exitCode
                  << "); see " << log << "\n";
        failed = true;
      }
    }
    if (!limit) failed = true;
    if (bundles.empty() || warmBundles != 0) {
      std::cerr << "boot_bench: the cold boot downloaded " << bundles.size() << " bundles and the warm one "
                << warmBundles << "; a cold boot downloads and a warm one does not\n";
      failed = true;
    }
    if (failed || round == 0) continue;
    coldPlaying.Add(cold.playing), coldFrame.Add(cold.firstPlayFrame), coldLobby.Add(cold.lobby);
    warmPlaying.Add(warm.playing), warmFrame.Add(warm.firstPlayFrame), warmLobby.Add(warm.lobby);
    limitCold.Add(limit->Cold()), limitWarm.Add(limit->Warm());
    warmRatio.push_back(warm.playing / limit->Cold());
    rssCold.push_back(cold.atLobby.rss / 1024.0), rssWarm.push_back(warm.atLobby.rss / 1024.0);
    anon.push_back(warm.atLobby.anon / 1024.0), file.push_back(warm.atLobby.file / 1024.0);
    peak.push_back(std::max(cold.peakKiB, warm.peakKiB) / 1024.0);
    lastLimit = *limit;
    for (size_t k = 0; k < kStepCount; ++k)
      if (warm.steps[k] >= 0) warmSteps[k].push_back(warm.steps[k]);
  }
  server.Stop();
  if (failed) {
    std::cerr << "boot_bench: the work folder " << work.string() << " is kept\n";
    return 1;
  }
  const char* at = lobbyLine.empty() ? "first frame of play" : "lobby";
  std::printf("boot of the demo, headless (%s renderer), loopback servers: %d rounds (medians; times from the fork)\n",
              renderer.empty() ? "default" : renderer.c_str(), rounds);
  if (fixedStep.empty())
    std::printf("  in real time: half a second of game time before AppDelegate.Start, steps in 60 fps frames\n");
  else
    std::printf("  frames unpaced, %s s of game time each (--fixed-step): the host's own work\n", fixedStep.c_str());
  std::printf("  cold  start -> Playing               %s\n", coldPlaying.Show().c_str());
  std::printf("  cold  start -> first frame of play   %s\n", coldFrame.Show().c_str());
  if (!lobbyLine.empty()) std::printf("  cold  start -> lobby                 %s\n", coldLobby.Show().c_str());
  std::printf("  warm  start -> Playing               %s\n", warmPlaying.Show().c_str());
  std::printf("  warm  start -> first frame of play   %s\n", warmFrame.Show().c_str());
  if (!lobbyLine.empty()) std::printf("  warm  start -> lobby                 %s\n", warmLobby.Show().c_str());
  std::printf("  warm boot's steps entered at (medians):");
  for (size_t k = 0; k < kStepCount; ++k)
    std::printf("%s %s %.0f ms", k ? "," : "", kSteps[k].name, Median(warmSteps[k]));
  std::printf("\n");
  std::printf("  limit (fetch + verify %lld bytes in the cold boot's bundles, lua_load %d chunks, decode %d pictures)\n",
              static_cast<long long>(lastLimit.bytes), lastLimit.chunks, lastLimit.images);
  std::printf("                                       %s\n", limitCold.Show().c_str());
  std::printf("        last round: manifest %.1f ms, bundles %.1f ms, lua_load %.1f ms, pictures %.1f ms\n",
              lastLimit.manifest, lastLimit.bundles, lastLimit.lua, lastLimit.pictures);
  std::printf("  warm limit (the same without the bundle downloads) %s\n", limitWarm.Show().c_str());
  std::printf("  resident memory at the %s: cold %.1f MiB, warm %.1f MiB (%.1f anonymous, %.1f file-backed);\n"
              "        peak of any run %.1f MiB\n",
              at, Median(rssCold), Median(rssWarm), Median(anon), Median(file), *std::max_element(peak.begin(), peak.end()));
  const double ratio = Median(warmRatio), rss = std::max(Median(rssCold), Median(rssWarm));
  std::printf("  target: warm start -> Playing within 1.5 x limit: %.2f x, %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
  std::printf("  target: resident memory at the %s under 80 MB: %.1f MB, %s\n", at, rss * 1.048576,
              rss * 1.048576 < 80 ? "met" : "MISSED");
  if (!keep) fs::remove_all(work);
  return 0;
}
