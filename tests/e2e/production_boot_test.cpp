// A production-mode boot against the development administration server on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "process.h"

namespace {

struct Posted {
  std::string endpoint;
  std::map<std::string, std::string> fields;
  bool signValid;
};

// Each record line is one JSON object whose fields are name and value pairs; a name that repeats
// keeps its last value. A record that cannot be read gives an empty list.
std::vector<Posted> Recorded(const std::string& file) {
  std::vector<Posted> out;
  for (auto& line : e2e::Lines(e2e::ReadFile(file))) {
    auto j = nlohmann::json::parse(line);
    Posted p{j["endpoint"], {}, j["signValid"]};
    for (auto& f : j["fields"]) p.fields[f[0]] = f[1];
    out.push_back(p);
  }
  return out;
}

class ProductionBoot : public ::testing::Test {
 protected:
  // The server starts first because its port goes into config.game. A failed ASSERT here leaves
  // only Boot, not the test, but result.exitCode is then still -1 and the test's own exit code
  // check stops it.
  void Boot(std::vector<std::string> serverArgs, double seconds) {
    dir = e2e::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    record = dir + "/record.jsonl";
    std::vector<std::string> argv{e2e::Tool("orvan-devserver"), "--admin-port", "0", "--record", record};
    argv.insert(argv.end(), serverArgs.begin(), serverArgs.end());
    server = e2e::StartServer(argv, "admin-port");
    ASSERT_GT(server.port, 0);
    std::filesystem::create_directories(dir + "/data");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // client starts.
    std::ofstream(dir + "/data/config.game")
        << R"({"ServerUrl":"http://127.0.0.1:)" << server.port
        << R"(/","ChannelID":"7","SubChannelID":"2","AuditVersion":"5","imei":"abc","PreloadAssets":[]})";
    result = e2e::Run({e2e::Tool("orvan"), "run", "--data", dir + "/data", "--save", dir + "/save", "--headless",
                       "--seconds", std::to_string(seconds), "--log", dir + "/out.txt"},
                      seconds + 30);
    // The server is stopped before its record is read, so nothing is still being added to it.
    e2e::StopServer(server);
    log = e2e::ReadFile(dir + "/out.txt");
    posts = Recorded(record);
  }
  size_t Count(const std::string& endpoint) {
    return std::count_if(posts.begin(), posts.end(), [&](auto& p) { return p.endpoint == endpoint; });
  }
  size_t LogCount(const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Ends the server when Boot returned early; after a full Boot the pid is already -1 and this
  // does nothing.
  void TearDown() override { e2e::StopServer(server); }

  std::string dir, record, log;
  e2e::Server server;
  e2e::Result result;
  std::vector<Posted> posts;
};

// Three failed answers and the one that succeeds make the four audit posts, all within one cycle,
// so no restart is logged.
TEST_F(ProductionBoot, ThreeFailuresThenAnAnswerReachFirstEnter) {
  Boot({"--fail", "3", "--fail-mode", "status500", "--fail-endpoint", "audit", "--client-ver", "42"}, 2.5);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(Count("audit"), 4u) << log;
  EXPECT_EQ(LogCount("OrvanClient FirstEnterState Enter!"), 1u) << log;
  EXPECT_EQ(LogCount("Restart to request"), 0u);
  for (auto& p : posts) EXPECT_TRUE(p.signValid) << p.endpoint;
  // reports 1 and 2 arrived, signed, with the configured identity
  std::vector<std::string> positions;
  for (auto& p : posts)
    if (p.endpoint == "loss") {
      positions.push_back(p.fields["pos"]);
      EXPECT_EQ(p.fields["channelId"], "7");
      EXPECT_EQ(p.fields["imei"], "abc");
    }
  // Guards the two indexed reads below; further reports may follow and are not checked.
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions[0], "1");
  EXPECT_EQ(positions[1], "2");
}

// The 4.4 seconds leave room for one three-second pause but not two: two cycles of four posts make
// 8, with two failure lines and a single restart between them.
TEST_F(ProductionBoot, AServerThatAlwaysFailsIsAskedFourTimesPerCycle) {
  Boot({"--fail", "1000", "--fail-mode", "status500", "--fail-endpoint", "audit"}, 4.4);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  // four posts, a three-second pause, four more
  EXPECT_EQ(Count("audit"), 8u) << log;
  EXPECT_EQ(LogCount("=================> Restart to request!!!"), 1u) << log;
  EXPECT_EQ(LogCount("========> Get Server Info Fail : "), 2u) << log;
  EXPECT_EQ(LogCount("FirstEnterState Enter!"), 0u);
}

TEST_F(ProductionBoot, AReportAnsweredWith500IsPostedExactlyThreeTimes) {
  Boot({"--fail", "1000", "--fail-mode", "status500", "--fail-endpoint", "loss"}, 1.5);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  // Counts only the report with pos 1, since reports with other positions go to the same endpoint
  // and would raise the number.
  size_t pos1 = 0;
  for (auto& p : posts)
    if (p.endpoint == "loss" && p.fields["pos"] == "1") ++pos1;
  EXPECT_EQ(pos1, 3u) << log;
}

}  // namespace
