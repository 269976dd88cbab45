// The game connection end to end: `orvan run` boots the Lua fixture tests/fixtures/net (dev mode,
// scripts straight from the source tree) against orvan-devserver's game server on loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "process.h"

namespace {

// The byte sum of the game server's "size" bodies (byte i is i % 251).
long PatternSum(long size) {
  long sum = 0;
  for (long i = 0; i < size; ++i) sum += i % 251;
  return sum;
}

struct Frame {
  int conn;
  std::string hex;
  bool heartbeat;
  int64_t heartbeatTime;
  double time;
};

class NetRun : public ::testing::Test {
 protected:
  // Starts the game server with `script` (JSON, may be empty), runs the fixture's case for at
  // most `seconds`, and reads what both sides wrote.
  void Boot(const std::string& netCase, const std::string& script, double seconds) {
    dir = e2e::TempDir("net-" + netCase);
    std::vector<std::string> serverArgs{e2e::Tool("orvan-devserver"), "--game-port", "0", "--game-record",
                                        dir + "/game.jsonl"};
    if (!script.empty()) {
      std::ofstream(dir + "/script.json") << script;
      serverArgs.insert(serverArgs.end(), {"--game-script", dir + "/script.json"});
    }
    server = e2e::StartServer(serverArgs, "game-port");
    ASSERT_GT(server.port, 0);
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/";
    const std::string fixture = e2e::SourceDir() + "/tests/fixtures/net";
    run = e2e::Run({"/usr/bin/env", "NET_CASE=" + netCase, "GAME_URL=" + url, "NET_OUT=" + dir + "/out.txt",
                    e2e::Tool("orvan"), "run", "--data", fixture + "/data", "--source", fixture, "--save",
                    dir + "/save", "--headless", "--seconds", std::to_string(seconds), "--log", dir + "/log.txt"},
                   seconds + 60);
    e2e::StopServer(server);
    out = e2e::Lines(e2e::ReadFile(dir + "/out.txt"));
    log = e2e::ReadFile(dir + "/log.txt");
    for (auto& line : e2e::Lines(e2e::ReadFile(dir + "/game.jsonl"))) {
      auto j = nlohmann::json::parse(line);
      if (j["event"] == "frame")
        frames.push_back({j["conn"], j["bytes"], j["heartbeat"], j.value("heartbeatTime", int64_t{0}), j["time"]});
      events.push_back(std::to_string(j["conn"].get<int>()) + " " + j["event"].get<std::string>());
    }
  }
  // The script's lines without their "U<n> " prefix.
  std::vector<std::string> Calls() const {
    std::vector<std::string> r;
    for (auto& l : out)
      if (l.rfind("U", 0) == 0) r.push_back(l.substr(l.find(' ') + 1));
    return r;
  }
  std::string UpdateOf(const std::string& call) const {
    for (auto& l : out)
      if (l.find(call) != std::string::npos) return l.substr(0, l.find(' '));
    return "none";
  }

  std::string dir;
  e2e::Server server;
  e2e::Result run;
  std::vector<std::string> out;
  std::string log;
  std::vector<Frame> frames;
  std::vector<std::string> events;
};

TEST_F(NetRun, ReceivesExactBodiesAndABurstWithACloseInOneUpdate) {
  Boot("receive",
       R"([{"after":2},{"send":[{"cmd":1,"body":"00ff00"},{"cmd":2},{"cmd":65535,"text":"x"},{"cmd":5,"size":70000}]},
           {"raw":"07"},
           {"wait":0.3},{"send":[{"cmd":11,"text":"a"},{"cmd":12,"text":"b"},{"cmd":13,"text":"c"}]},
           {"close":4000,"reason":"bye"}])",
       10);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  ASSERT_GE(out.size(), 2u) << log;
  EXPECT_EQ(out[0], "id 0");  // the first connection of the process
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/";
  const std::vector<std::string> expected{
      "connect 0 " + url + " 0", "recv 0 300 [0001]",                  // echoes of our two frames
      "recv 0 0 [10c985ddc307]", "recv 0 1 [00ff00]", "recv 0 2 []", "recv 0 65535 [78]",
      "recv 0 5 len=70000 sum=" + std::to_string(PatternSum(70000)),  // longer than 65535: whole
      "reconnect 0 8",  // the 1-byte message
      "recv 0 11 [61]", "recv 0 12 [62]", "recv 0 13 [63]", "reconnect 0 9"};
  EXPECT_EQ(Calls(), expected) << log;
  EXPECT_NE(std::find(out.begin(), out.end(), "send true true"), out.end());
  EXPECT_NE(log.find("WebSocket: Message fail "), std::string::npos);
  EXPECT_NE(log.find("WebSocket: Close -> [4000 , bye]"), std::string::npos);
  // three messages and the close, delivered by one Update
  const std::string u = UpdateOf("recv 0 11 ");
  EXPECT_EQ(UpdateOf("recv 0 12 "), u);
  EXPECT_EQ(UpdateOf("recv 0 13 "), u);
  EXPECT_EQ(UpdateOf("reconnect 0 9"), u);
  // what the server received, byte for byte
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].hex, "2c010001");
  EXPECT_EQ(frames[1].hex, "000010c985ddc307");
}

TEST_F(NetRun, BackgroundHeartbeatEverySecondForThreeSeconds) {
  Boot("heartbeat", "", 5.5);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(std::find(out.begin(), out.end(), "enabled true"), out.end()) << log;
  std::vector<Frame> beats;
  for (auto& f : frames)
    if (f.heartbeat) beats.push_back(f);
  ASSERT_EQ(beats.size(), 3u) << log;  // at 0, 1 and 2 s; none once the 3 s have passed
  for (size_t i = 0; i < beats.size(); ++i) {
    EXPECT_EQ(beats[i].hex.substr(0, 6), "fe0208");  // number 766 from (2, 254), field 1 varint
    // the time rounded to the nearest second, taken just before the server received it
    EXPECT_LE(std::fabs(static_cast<double>(beats[i].heartbeatTime) - beats[i].time), 0.75) << i;
    if (i > 0) {
      EXPECT_NEAR(beats[i].time - beats[i - 1].time, 1.0, 0.3) << i;
    }
  }
  // and the server's answers reached the receive handler as message 766
  size_t answers = 0;
  for (auto& c : Calls()) answers += c.rfind("recv 0 766 [08", 0) == 0;
  EXPECT_EQ(answers, 3u);
}

TEST_F(NetRun, IdsGoOnAcrossStopAndStartAndADisconnectWaitsForTheNextUpdate) {
  Boot("ids", "", 10);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/";
  EXPECT_EQ(Calls(), (std::vector<std::string>{"connect 0 " + url + " 0", "connect 1 " + url + " 0"})) << log;
  EXPECT_NE(std::find(out.begin(), out.end(), "id 1"), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), "late true"), out.end());
  EXPECT_NE(log.find("===============> Lua断开Socket连接：1"), std::string::npos);
  // the send after Disconnect went out; its echo never reached the scripts (no "recv")
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].conn, 1);
  EXPECT_EQ(frames[0].hex, "09006c617465");
  // both connections were closed with a close handshake: Stop's and the Disconnect's
  EXPECT_NE(std::find(events.begin(), events.end(), "0 close"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "1 close"), events.end());
}

TEST_F(NetRun, AServerThatDropsTheConnectionIsAReconnectWithCode9) {
  Boot("drop", R"([{"after":1},{"drop":true}])", 10);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/";
  // the echo of our frame, then the drop
  EXPECT_EQ(Calls(), (std::vector<std::string>{"connect 0 " + url + " 0", "recv 0 1 [78]", "reconnect 0 9"})) << log;
  EXPECT_NE(log.find("WebSocket: Close -> [1006 , "), std::string::npos) << log;
}

}  // namespace
