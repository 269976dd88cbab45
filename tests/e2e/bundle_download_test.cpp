// Production boots that download their bundles from orvan-devserver's content server, built by
// orvan-pack from a small source tree: first and second run, a corrupted bundle, an interrupted
// download, one interrupted across a content update, a manifest with a bad signature, and
// simulation mode on the same tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "process.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBigSize = 3 * 1024 * 1024;
// The name the pack tool gives to preload/big.bytes: the "files" mode in the rules makes one
// bundle of each file, and its folder becomes part of the name.
const char* kBig = "preload_big.bytes.ab";

// One entry of the content server's record. `range` is empty when the client asked for the whole
// file.
struct ContentRequest {
  std::string path, range, fault;
  int status = 0;
  int64_t bytes = 0;
};

// SetUp packs and signs a small source tree. A test then calls StartServer, which also writes the
// client's configuration, and Boot for each client run, and afterwards compares the log, the cache
// under dir/save and the server's record. The save directory stays the same between the runs of
// one test, which is what lets a later run find earlier downloads.
class BundleDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory carries the test's name, so the tests of this fixture do not share caches or
    // records.
    dir = e2e::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    src = dir + "/src";
    out = dir + "/out";
    fs::create_directories(src + "/data");
    fs::create_directories(src + "/Assets/AssetPackage/preload");
    fs::create_directories(src + "/Lua");
    std::ofstream(src + "/pack_rules.json") << R"({
      "bundles": [{"path": "Assets/AssetPackage/preload", "mode": "files"}],
      "scripts": [{"source": "Lua", "asset": "Assets/AssetPackage/lua/lua_main.bytes"}]
    })";
    WriteBig(0);
    std::ofstream(src + "/Lua/main.lua") << "local M = {}\nfunction M.Init() end\nfunction M.Start() end\n"
                                            "function M.Update() end\nreturn M\n";
    // Only a placeholder for the build; StartServer writes the real configuration once the port is
    // known.
    std::ofstream(src + "/data/config.game") << "{}";
    auto keygen = e2e::Run({e2e::Tool("orvan-pack"), "keygen", dir + "/key.pem", dir + "/key.pub"});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.out;
    // The timestamp is fixed so that building the same tree twice gives the same manifest, which
    // the test with the foreign key depends on.
    auto build = e2e::Run({e2e::Tool("orvan-pack"), "build", src, out, "--key", dir + "/key.pem", "--timestamp",
                           "1766448000"});
    ASSERT_EQ(build.exitCode, 0) << build.out;
    ASSERT_TRUE(fs::exists(out + "/bundles/" + kBig));
    ASSERT_TRUE(fs::exists(out + "/bundles/lua.ab"));
  }

  // Runs after a failed assertion too, so a server is not left behind by a test that returned
  // early.
  void TearDown() override { e2e::StopServer(server); }

  // Incompressible, so that the bundle is as large as the file and a transfer takes a while; each
  // `flip` gives other bytes of the same size.
  void WriteBig(uint8_t flip) {
    // `flip` is applied by exclusive or, so any value but 0 changes every byte: with 0xA5 a 0x00
    // becomes 0xA5.
    std::string big(kBigSize, '\0');
    // The start value is fixed, so every call yields the same sequence. It must not be 0, because
    // the shifts and exclusive ors below would then give 0 for ever.
    uint64_t x = 0x2545F4914F6CDD1Dull;
    for (size_t i = 0; i < big.size(); ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      big[i] = static_cast<char>((x >> 56) ^ flip);
    }
    std::ofstream(src + "/Assets/AssetPackage/preload/big.bytes", std::ios::binary | std::ios::trunc) << big;
  }

  // The manifest's sha256 of a bundle of the build in `buildDir`.
  std::string ManifestSha(const std::string& buildDir, const std::string& name) {
    // The name is expected once in the list; a bundle the manifest does not have gives an empty
    // string.
    auto m = nlohmann::json::parse(e2e::ReadFile(buildDir + "/bundles/manifest.json"));
    for (auto& b : m["bundles"])
      if (b["name"] == name) return b["sha256"];
    return {};
  }

  // orvan-devserver with the build's bundles folder as content and its administration server
  // pointing the client at it; the client's configuration names the administration server.
  void StartServer(std::vector<std::string> contentArgs = {}, int verifyMode = 1, std::string build = {}) {
    // The same record path is used each time the server is started, so a test that restarts it
    // notes the count of requests first and looks only at what comes later.
    record = dir + "/content.jsonl";
    // Without `build` the server offers the bundles in `out`. A test passes another directory to
    // publish an update, while the client keeps reading its configuration from out/data.
    std::vector<std::string> argv{e2e::Tool("orvan-devserver"), "--content", (build.empty() ? out : build) + "/bundles",
                                  "--content-record", record};
    argv.insert(argv.end(), contentArgs.begin(), contentArgs.end());
    server = e2e::StartServer(argv, "admin-port");
    ASSERT_GT(server.port, 0);
    // Written after the start, because the address contains the port the server reports.
    std::ofstream(out + "/data/config.game")
        << R"({"ServerUrl":"http://127.0.0.1:)" << server.port
        << R"(/","ChannelID":"7","SubChannelID":"2","AuditVersion":"5","imei":"abc","VerifyMode":)" << verifyMode << ","
        << R"("PreloadAssets":["Assets/AssetPackage/preload/big.bytes"]})";
  }

  // One client run; returns its log.
  std::string Boot(double seconds, std::vector<std::string> extra = {}) {
    // The counter gives each run its own log, so that text from an earlier run cannot satisfy a
    // check on a later one.
    std::string log = dir + "/run" + std::to_string(++runs) + ".log";
    std::vector<std::string> argv{e2e::Tool("orvan"), "run",       "--data", out + "/data", "--save", dir + "/save",
                                  "--headless",       "--seconds", std::to_string(seconds), "--log", log};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The time limit is a minute longer than the run asks for, which leaves room for starting and
    // closing.
    last = e2e::Run(argv, seconds + 60);
    EXPECT_EQ(last.exitCode, 0) << last.out;
    return e2e::ReadFile(log);
  }

  std::vector<ContentRequest> Requests() {
    std::vector<ContentRequest> list;
    for (auto& line : e2e::Lines(e2e::ReadFile(record))) {
      auto j = nlohmann::json::parse(line);
      // The values are filled in by position, so their order has to follow the members of
      // ContentRequest.
      list.push_back({j["path"], j["range"], j["fault"], j["status"], j["bytes"]});
    }
    return list;
  }
  // Counts every request for the bundle, repeated and partial ones included.
  size_t BundleGets(const std::vector<ContentRequest>& list, const std::string& name) {
    return std::count_if(list.begin(), list.end(), [&](auto& r) { return r.path == "/" + name; });
  }
  bool SameFile(const std::string& a, const std::string& b) { return e2e::ReadFile(a) == e2e::ReadFile(b); }
  std::string Cached(const std::string& name) { return dir + "/save/bundles/" + name; }

  std::string dir, src, out, record;
  e2e::Server server;
  e2e::Result last;
  int runs = 0;
};

TEST_F(BundleDownload, FirstBootDownloadsPreloadAndScriptBundlesAndTheSecondNothing) {
  StartServer();
  // Both the announced size and the installed size have to equal the two bundle files together.
  const int64_t expected = static_cast<int64_t>(fs::file_size(out + "/bundles/" + std::string(kBig)) +
                                                fs::file_size(out + "/bundles/lua.ab"));
  // Under a terminal, so that the progress bar is drawn on standard error.
  std::string log = dir + "/run1.log";
  std::string cmd = e2e::Tool("orvan") + " run --data " + out + "/data --save " + dir + "/save --headless --seconds 4 --log " + log;
  // The script tool gives the command a terminal. Its -e option passes the command's exit status
  // on, without which the check below would see the status of the tool itself; /dev/null takes its
  // transcript.
  last = e2e::Run({"/usr/bin/script", "-qec", cmd, "/dev/null"}, 90);
  ASSERT_EQ(last.exitCode, 0) << last.out;
  std::string first = e2e::ReadFile(log);
  EXPECT_NE(first.find("InitialState:PreloadAssetStart download_size : " + std::to_string(expected)), std::string::npos)
      << first;
  EXPECT_NE(first.find("BundleDownloader: 2 bundles installed, " + std::to_string(expected) + " bytes"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("OrvanClient LoadingState Enter!"), std::string::npos) << first;
  EXPECT_NE(last.out.find("bundles ["), std::string::npos) << last.out;  // the bar was drawn
  EXPECT_TRUE(SameFile(Cached(kBig), out + "/bundles/" + kBig));
  EXPECT_TRUE(SameFile(Cached("lua.ab"), out + "/bundles/lua.ab"));
  // Finished bundles have been moved out of staging, and no partial file is left.
  EXPECT_TRUE(fs::is_empty(Cached(".staging")));
  // The first run's requests are counted here and cut from the list later, so that only the second
  // run is judged.
  size_t afterFirst = Requests().size();

  std::string second = Boot(3);
  EXPECT_NE(second.find("InitialState:PreloadAssetStart download_size : 0"), std::string::npos) << second;
  auto list = Requests();
  list.erase(list.begin(), list.begin() + static_cast<long>(afterFirst));
  EXPECT_EQ(BundleGets(list, kBig) + BundleGets(list, "lua.ab"), 0u);
  EXPECT_NE(second.find("OrvanClient LoadingState Enter!"), std::string::npos) << second;
}

TEST_F(BundleDownload, OnATerminalTheBarStaysBelowTheLogAndLeavesNoLineBehind) {
  StartServer();
  e2e::Child run({e2e::Tool("orvan"), "run", "--data", out + "/data", "--save", dir + "/save", "--headless",
                  "--seconds", "3"},
                 /*terminal=*/true);
  auto r = run.Finish(90);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ASSERT_NE(r.out.find("OrvanClient LoadingState Enter!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bundles ["), std::string::npos) << r.out;  // drawn while it downloaded
  // The raw output still holds every state of the bar. This gives the lines as they stand on the
  // screen at the end, after the cursor movements have taken effect.
  auto screen = e2e::TerminalScreen(r.out);
  for (const auto& line : screen) {
    // Taken away when the download ended, and never run into by a log entry.
    EXPECT_EQ(line.find("bundles ["), std::string::npos) << line;
    // A level tag further along the line would mean that the entry was written behind something
    // else, such as a bar that had not been cleared.
    for (const char* level : {"[INFO]", "[WARN]", "[ERROR]"}) {
      size_t at = line.find(level);
      if (at != std::string::npos) {
        EXPECT_EQ(at, 0u) << line;
      }
    }
  }
}

TEST_F(BundleDownload, ACorruptedBundleIsRefusedAndFetchedAgain) {
  // The fault applies once and to this bundle only, so the first copy fails its hash check and the
  // second is good: two requests in all.
  StartServer({"--content-fault", "corrupt", "--content-fault-file", "lua.ab", "--content-fault-count", "1"});
  std::string log = Boot(4);
  EXPECT_NE(log.find("lua.ab attempt 1 failed (sha256 expected"), std::string::npos) << log;
  auto list = Requests();
  EXPECT_EQ(BundleGets(list, "lua.ab"), 2u);
  EXPECT_TRUE(SameFile(Cached("lua.ab"), out + "/bundles/lua.ab"));
  EXPECT_NE(log.find("OrvanClient LoadingState Enter!"), std::string::npos) << log;
}

TEST_F(BundleDownload, AnInterruptedDownloadResumesOnTheNextRun) {
  // The stall lasts 120 s, far longer than the 2 s run, so the transfer cannot finish before the
  // client ends.
  StartServer({"--content-fault", "stall", "--content-fault-file", kBig, "--content-fault-count", "1",
               "--content-stall-seconds", "120"});
  // The run ends while the big bundle is stalled half-way: the half stays in staging.
  std::string first = Boot(2);
  const int64_t half = static_cast<int64_t>(fs::file_size(out + "/bundles/" + std::string(kBig)) / 2);
  // The partial file's name includes the hash of the bundle it belongs to, so a half can be
  // matched to the version it came from.
  std::string part = Cached(".staging/" + std::string(kBig) + "." + ManifestSha(out, kBig) + ".part");
  ASSERT_TRUE(fs::exists(part)) << first;
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(part)), half);
  // An unfinished bundle must not appear under its final name, where it would pass for a cached
  // one.
  EXPECT_FALSE(fs::exists(Cached(kBig)));

  std::string second = Boot(4);
  auto list = Requests();
  // The first run asked for the whole file, so a request with a range can only be the
  // continuation.
  auto resumed = std::find_if(list.begin(), list.end(), [](auto& r) { return r.path == std::string("/") + kBig && !r.range.empty(); });
  ASSERT_NE(resumed, list.end()) << second;
  // For a bundle of 1001 bytes the half is 500: the client asks for "bytes=500-", and the server
  // answers with status 206 and the remaining 501 bytes.
  EXPECT_EQ(resumed->range, "bytes=" + std::to_string(half) + "-");
  EXPECT_EQ(resumed->status, 206);
  EXPECT_EQ(resumed->bytes, static_cast<int64_t>(fs::file_size(out + "/bundles/" + std::string(kBig))) - half);
  EXPECT_TRUE(SameFile(Cached(kBig), out + "/bundles/" + kBig));
  EXPECT_FALSE(fs::exists(part));
}

// Sizes only are checked (VerifyMode 0). Run 1 stops half-way through the big bundle; the server
// then publishes a build whose big bundle has the same size and other bytes. Run 2 must install
// the new bundle whole, not the old half with the new half behind it, and record it; run 3 then
// downloads nothing.
TEST_F(BundleDownload, AnInterruptedDownloadIsNotResumedAcrossAContentUpdate) {
  StartServer({"--content-fault", "stall", "--content-fault-file", kBig, "--content-fault-count", "1",
               "--content-stall-seconds", "120"},
              0);
  std::string first = Boot(2);
  const std::string oldSha = ManifestSha(out, kBig);
  const std::string oldPart = Cached(".staging/" + std::string(kBig) + "." + oldSha + ".part");
  ASSERT_TRUE(fs::exists(oldPart)) << first;
  ASSERT_FALSE(fs::exists(Cached(kBig)));
  // Stopped before the new build is published, so the second run can reach only the server started
  // with the update.
  e2e::StopServer(server);

  const std::string update = dir + "/update";
  // The new bytes keep the old size, so with VerifyMode 0 a mixture of old and new halves would
  // pass the size check.
  WriteBig(0xA5);
  auto build = e2e::Run({e2e::Tool("orvan-pack"), "build", src, update, "--key", dir + "/key.pem", "--timestamp",
                         "1766448100"});
  ASSERT_EQ(build.exitCode, 0) << build.out;
  const std::string newSha = ManifestSha(update, kBig);
  // These two checks make sure the case is the intended one: another hash at an unchanged size.
  ASSERT_NE(newSha, oldSha);
  ASSERT_EQ(fs::file_size(update + "/bundles/" + kBig), fs::file_size(out + "/bundles/" + kBig));
  StartServer({}, 0, update);
  const size_t before = Requests().size();

  std::string second = Boot(4);
  auto list = Requests();
  list.erase(list.begin(), list.begin() + static_cast<long>(before));
  for (auto& r : list)
    if (r.path == std::string("/") + kBig) {
      EXPECT_EQ(r.range, "") << "the old half was continued\n" << second;
    }
  // Exactly one request, and without a range: the new bundle came whole in a single transfer.
  EXPECT_EQ(BundleGets(list, kBig), 1u);
  EXPECT_TRUE(SameFile(Cached(kBig), update + "/bundles/" + kBig)) << second;
  auto installed = nlohmann::json::parse(e2e::ReadFile(Cached("installed.json")));
  // The record maps a bundle's name to its hash. It has to hold the new hash, or the third run
  // could not tell that the cache is current.
  EXPECT_EQ(installed[kBig], newSha);
  EXPECT_FALSE(fs::exists(oldPart));
  EXPECT_NE(second.find("OrvanClient LoadingState Enter!"), std::string::npos) << second;

  // `list` now holds only the second run's requests, so adding the earlier count gives the total
  // so far.
  const size_t afterSecond = before + list.size();
  std::string third = Boot(3);
  EXPECT_NE(third.find("InitialState:PreloadAssetStart download_size : 0"), std::string::npos) << third;
  list = Requests();
  list.erase(list.begin(), list.begin() + static_cast<long>(afterSecond));
  EXPECT_EQ(BundleGets(list, kBig) + BundleGets(list, "lua.ab"), 0u);
  EXPECT_TRUE(SameFile(Cached(kBig), update + "/bundles/" + kBig));
}

// orvan fetch keeps a cached bundle only while it is the manifest's version: one updated to the
// same size is fetched again, and what it installs is recorded so that the next fetch trusts it.
TEST_F(BundleDownload, FetchReplacesABundleUpdatedToTheSameSize) {
  const std::string cache = dir + "/cache";
  // Starts a server for one fetch and stops it again, so each call can offer another build. The
  // command gets the content address directly, hence the content port here and not the
  // administration port. Both builds are signed with the same key, so one public key serves for
  // all calls.
  auto fetch = [&](const std::string& build) {
    server = e2e::StartServer({e2e::Tool("orvan-devserver"), "--content", build + "/bundles"}, "content-port");
    auto r = e2e::Run({e2e::Tool("orvan"), "fetch", "--url", "http://127.0.0.1:" + std::to_string(server.port) + "/",
                       "--cache", cache, "--key", out + "/data/manifest.pub"},
                      60);
    e2e::StopServer(server);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r.out;
  };
  EXPECT_NE(fetch(out).find("2 of 2 bundles fetched"), std::string::npos);

  const std::string update = dir + "/update";
  WriteBig(0xA5);
  ASSERT_EQ(e2e::Run({e2e::Tool("orvan-pack"), "build", src, update, "--key", dir + "/key.pem", "--timestamp",
                      "1766448100"})
                .exitCode,
            0);
  ASSERT_EQ(fs::file_size(update + "/bundles/" + kBig), fs::file_size(out + "/bundles/" + kBig));
  std::string second = fetch(update);
  // The second number counts only the bundles that needed fetching. The Lua sources did not
  // change, so lua.ab is the one up to date and the big bundle is the one fetched.
  EXPECT_NE(second.find("1 of 1 bundles fetched"), std::string::npos) << second;
  EXPECT_NE(second.find("1 up to date"), std::string::npos) << second;
  EXPECT_TRUE(SameFile(cache + "/" + kBig, update + "/bundles/" + kBig));
  auto installed = nlohmann::json::parse(e2e::ReadFile(cache + "/installed.json"));
  EXPECT_EQ(installed[kBig], ManifestSha(update, kBig));
  // Recording the new bundle must keep the entry of the one that was not fetched again.
  EXPECT_EQ(installed["lua.ab"], ManifestSha(update, "lua.ab"));

  std::string third = fetch(update);
  // Nothing is left to fetch, which shows that the second call recorded what it installed.
  EXPECT_NE(third.find("0 of 0 bundles fetched"), std::string::npos) << third;
  EXPECT_NE(third.find("2 up to date"), std::string::npos) << third;
}

TEST_F(BundleDownload, AManifestSignedWithAnotherKeyIsRefused) {
  // The same build signed with a key the client does not know: a well-formed, wrong signature.
  ASSERT_EQ(e2e::Run({e2e::Tool("orvan-pack"), "keygen", dir + "/other.pem", dir + "/other.pub"}).exitCode, 0);
  auto other = e2e::Run({e2e::Tool("orvan-pack"), "build", src, dir + "/other", "--key", dir + "/other.pem",
                         "--timestamp", "1766448000"});
  ASSERT_EQ(other.exitCode, 0) << other.out;
  // The two manifests are identical, so the signature copied over next is the only thing that
  // differs and the only possible reason for a refusal.
  ASSERT_EQ(e2e::ReadFile(dir + "/other/bundles/manifest.json"), e2e::ReadFile(out + "/bundles/manifest.json"));
  fs::copy_file(dir + "/other/bundles/manifest.sig", out + "/bundles/manifest.sig", fs::copy_options::overwrite_existing);
  StartServer();
  std::string log = Boot(3);
  EXPECT_NE(log.find("/manifest.json is refused"), std::string::npos) << log;
  // The manifest is checked before anything it lists is requested, so the record has no bundle
  // request and the cache stays empty.
  auto list = Requests();
  EXPECT_EQ(BundleGets(list, kBig) + BundleGets(list, "lua.ab"), 0u);
  EXPECT_FALSE(fs::exists(Cached(kBig)));
  EXPECT_FALSE(fs::exists(Cached("lua.ab")));
}

TEST_F(BundleDownload, SimulationModeLoadsTheSameContentFromTheSourceTree) {
  StartServer();
  // The server is running and the configuration is the usual one, so the absence of bundle
  // requests comes from --source alone.
  std::string log = Boot(3, {"--source", src});
  EXPECT_NE(log.find("OrvanClient LoadingState Enter!"), std::string::npos) << log;
  EXPECT_NE(log.find("OrvanClient PlayingState Enter!"), std::string::npos) << log;
  auto list = Requests();
  EXPECT_EQ(BundleGets(list, kBig) + BundleGets(list, "lua.ab"), 0u);
  EXPECT_FALSE(fs::exists(Cached(kBig)));
}

}  // namespace
