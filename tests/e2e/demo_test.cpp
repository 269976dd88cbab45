// `orvan demo` end to end, headless: it packs data/demo-content, serves it from loopback servers
// of its own and boots it in production mode; the built-in player logs in and chats. What each
// server recorded, the client's log and the screenshots show that the boot, the download, the
// scripts, the UI, the input and the game connection work together.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "engine/render/backend/opengl/testing/gl_screen_test.h"
#include "process.h"

namespace {

using nlohmann::json;

std::vector<json> Records(const std::string& file) {
  std::vector<json> records;
  for (const auto& line : e2e::Lines(e2e::ReadFile(file)))
    if (!line.empty()) records.push_back(json::parse(line));
  return records;
}

e2e::Result Demo(const std::string& out, const std::string& save, std::vector<std::string> extra) {
  std::vector<std::string> argv{e2e::Tool("orvan"), "demo", "--headless", "--out", out, "--save", save};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return e2e::Run(argv, 120);
}

// The texts of the client log file's entries ("INFO t=... f=... | text"), in order.
std::vector<std::string> LogTexts(const std::string& out) {
  std::vector<std::string> texts;
  for (const auto& line : e2e::Lines(e2e::ReadFile(out + "/client.log")))
    if (auto bar = line.find(" | "); bar != std::string::npos) texts.push_back(line.substr(bar + 3));
  return texts;
}

// Each of `wanted` is the start of an entry of `texts`, in this order.
::testing::AssertionResult InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const auto& w : wanted) {
    while (at < texts.size() && texts[at].rfind(w, 0) != 0) ++at;
    if (at == texts.size()) return ::testing::AssertionFailure() << "no \"" << w << "\" after the lines before it";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

// The game messages one connection sent, heartbeats left out, as hexadecimal.
std::vector<std::string> GameMessages(const std::vector<json>& game, int conn) {
  std::vector<std::string> frames;
  for (const auto& r : game)
    if (r["event"] == "frame" && r["conn"] == conn && !r["heartbeat"].get<bool>()) frames.push_back(r["bytes"]);
  return frames;
}

const std::string kGameId = "000010c985ddc307";  // message 0, field 2 = 2021081801
// The built-in player types its name and its line; a player that types nothing is 旅行者 and
// says the first of the canned lines.
const std::string kLogin = "6500" + Hex("星之旅人");
const std::string kChat = "6600" + Hex("星之旅人\t你好，星辰大厅！");
const std::string kDefaultLogin = "6500" + Hex("旅行者");
const std::string kCannedChat = "6600" + Hex("旅行者\t大家好！");

::testing::AssertionResult LooksLikeReference(const std::string& shot, const std::string& name) {
  int w = 0, h = 0, n = 0;
  unsigned char* p = stbi_load(shot.c_str(), &w, &h, &n, 4);
  if (!p) return ::testing::AssertionFailure() << "no screenshot " << shot;
  engine::RgbaImage got{w, h, std::vector<uint8_t>(p, p + size_t(w) * h * 4)};
  stbi_image_free(p);
  return engine::testing::MatchesReferenceImage(got, e2e::SourceDir() + "/tests/e2e/testdata", name, ORVAN_BINARY_DIR);
}

TEST(Demo, BootsSignedDownloadsPlaysTheLoginAndAChatThenBootsAgainWithoutDownloading) {
  const std::string dir = e2e::TempDir("demo"), out = dir + "/out", save = dir + "/save";
  // An SDK event once the lobby is there, which the lobby shows in the chat.
  std::ofstream(dir + "/sdk.txt") << "@log demo: lobby shown\nGiftArrived#{\"item\":\"星石\",\"count\":\"3\"}\n";
  auto r = Demo(out, save, {"--seconds", "0", "--native-input", dir + "/sdk.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;

  // The signed boot: server information and boot reports, every signature good.
  auto admin = Records(out + "/admin.jsonl");
  int audits = 0, losses = 0;
  for (const auto& q : admin) {
    EXPECT_TRUE(q["signValid"].get<bool>()) << q.dump();
    EXPECT_EQ(q["method"], "POST") << q.dump();
    audits += q["endpoint"] == "audit";
    losses += q["endpoint"] == "loss";
  }
  EXPECT_EQ(audits, 1) << r.out;
  EXPECT_GE(losses, 1) << r.out;

  // The signed manifest, then every bundle of the content, each whole and once.
  std::set<std::string> bundles;
  bool manifest = false, signature = false;
  for (const auto& q : Records(out + "/content.jsonl")) {
    EXPECT_EQ(q["fault"], "") << q.dump();
    const std::string path = q["path"];
    manifest |= path == "/manifest.json";
    signature |= path == "/manifest.sig";
    if (!path.ends_with(".ab")) continue;
    EXPECT_EQ(q["status"], 200) << q.dump();
    EXPECT_TRUE(bundles.insert(path.substr(1)).second) << "downloaded twice: " << path;
  }
  EXPECT_TRUE(manifest && signature) << r.out;
  for (const char* b : {"lua.ab", "layout_login.ab", "ui_login.ab", "outpic_login_bg.ab", "layout_lobby.ab", "ui_lobby.ab",
                        "outpic_lobby_bg.ab", "layout_initloadingpanel.ab", "default_default.ttf.ab"})
    EXPECT_TRUE(bundles.count(b)) << b << "\n" << r.out;

  // The game connection byte for byte: the game id, the login with the name, the chat line;
  // heartbeats on their own number with the time as a varint.
  auto game = Records(out + "/game.jsonl");
  EXPECT_EQ(GameMessages(game, 0), (std::vector<std::string>{kGameId, kLogin, kChat})) << r.out;
  int heartbeats = 0;
  for (const auto& f : game)
    if (f["event"] == "frame" && f["heartbeat"].get<bool>()) {
      ++heartbeats;
      EXPECT_EQ(f["bytes"].get<std::string>().substr(0, 6), "fe0208") << f.dump();
      EXPECT_EQ(f["cmd"], 766);
    }
  EXPECT_GE(heartbeats, 1) << r.out;

  // The client's log: the boot states, then the game as the built-in player plays it; the play
  // lasts until the player is through (--seconds 0).
  EXPECT_TRUE(InOrder(LogTexts(out), {"OrvanClient GetServerInfoState Enter!", "OrvanClient LoadingState Enter!",
                                      "demo: Init", "OrvanClient PlayingState Enter!", "demo: Start",
                                      "demo: login shown", "demo: login clicked as 星之旅人",
                                      "demo: sent the game id and login 星之旅人", "demo: logged in as 星之旅人",
                                      "demo: lobby shown", "demo: SDK event GiftArrived count=3 item=星石",
                                      "demo: channel 1 joined", "demo: channel 3 marked",
                                      "demo: sent chat line 你好，星辰大厅！", "demo: chat line came back: 星之旅人: 你好，星辰大厅！",
                                      "demo: OnQuit after", "orvan: run ended after"}))
      << e2e::ReadFile(out + "/client.log");

  // The summary, and the pictures of the three moments.
  EXPECT_NE(r.out.find("orvan demo summary"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("game server: 1 connection, "), std::string::npos) << r.out;
  for (const char* name : {"loading", "login", "lobby"}) {
    EXPECT_NE(r.out.find(out + "/" + name + ".png"), std::string::npos) << r.out;
    EXPECT_TRUE(LooksLikeReference(out + "/" + name + ".png", std::string("demo_") + name));
  }
  // The throw-away folder (key pair, packed content) is gone.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("packed \\S+ into (\\S+)"))) << r.out;
  EXPECT_FALSE(std::filesystem::exists(m[1].str())) << m[1];

  // Again with the bundles installed: the versions and the manifest are asked for, no bundle.
  auto again = Demo(out, save, {"--seconds", "0"});
  ASSERT_EQ(again.exitCode, 0) << again.out;
  for (const auto& q : Records(out + "/content.jsonl"))
    EXPECT_FALSE(q["path"].get<std::string>().ends_with(".ab")) << q.dump();
  EXPECT_TRUE(InOrder(LogTexts(out), {"InitialState:PreloadAssetStart download_size : 0", "demo: lobby shown"}))
      << e2e::ReadFile(out + "/client.log");
}

// The game server drops the first connection soon after the login: the lobby shows the reconnect
// prompt, the game connects again by itself, logs in again and chats on the new connection.
TEST(Demo, ADroppedConnectionShowsTheReconnectPromptAndEndsInTheLobbyAgain) {
  const std::string dir = e2e::TempDir("demo_drop"), out = dir + "/out";
  const std::string script = dir + "/drop.json", input = dir + "/input.txt";
  std::ofstream(script) << R"({"connections": [[{"after": 2}, {"wait": 0.2}, {"drop": true}]], "default": []})";
  std::ofstream(input) << "@log demo: login shown\n"
                          "down 0 667 186\nup 0 667 186\n"
                          "@log demo: logged in as\n@log demo: logged in as\n"  // the second login
                          "@wait 0.2\n"
                          "down 0 1209 78\nup 0 1209 78\n";
  auto r = Demo(out, dir + "/save", {"--seconds", "0", "--game-script", script, "--input", input});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(InOrder(LogTexts(out), {"demo: logged in as 旅行者", "demo: lobby shown", "demo: connection lost, code 9",
                                      "demo: reconnect prompt shown", "demo: reconnecting",
                                      "demo: connecting to ws://127.0.0.1:", "demo: connected to the game server",
                                      "demo: logged in as 旅行者", "demo: back in the lobby",
                                      "demo: chat line came back: 旅行者: 大家好！"}))
      << e2e::ReadFile(out + "/client.log");
  auto game = Records(out + "/game.jsonl");
  EXPECT_EQ(GameMessages(game, 0), (std::vector<std::string>{kGameId, kDefaultLogin})) << r.out;
  EXPECT_EQ(GameMessages(game, 1), (std::vector<std::string>{kGameId, kDefaultLogin, kCannedChat})) << r.out;
  EXPECT_NE(r.out.find("game server: 2 connections, "), std::string::npos) << r.out;
}

}  // namespace
