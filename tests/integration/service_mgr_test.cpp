// The boot requests of the service manager, signed and posted to the development server's
// administration server on loopback.
#include "host/app/service_mgr.h"

#include <gtest/gtest.h>

#include "engine/assets/bundle_package.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/net/testing/loopback_http_server.h"
#include "host/platform/game_config.h"
#include "host/platform/game_tool.h"
#include "tools/orvan-devserver/admin_server.h"

namespace {

using devserver::AdminOptions;
using devserver::AdminServer;
using devserver::FailMode;
using engine::testing::PumpMainThreadUntil;
using OrvanClient::GameConfig;
using OrvanClient::GameTool;
using OrvanClient::ServiceMgr;

// Given to both the client's configuration and the server; signatures match only while the two
// agree.
const std::string kSecret = "5f933566e6a228758725650790720349";

// Each test starts from a fresh client configuration without an admin_url. StartServer supplies
// it, so a test that skips StartServer exercises the case of a missing root address.
class ServiceMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::MainThreadQueue::Clear();
    GameConfig::Reset();
    // A static that outlives a test, so it is put back by hand along with the configuration.
    GameTool::mIsInitSecret = false;
    GameConfig::SetClientConfig("SecretKey", kSecret);
    GameConfig::SetClientConfig("ChannelID", "5");
    GameConfig::SetClientConfig("SubChannelID", "2");
    GameConfig::SetClientConfig("AuditVersion", "9");
    GameConfig::SetClientConfig("imei", "A1B2");
    // An accepted answer writes to the current package, so each test gets a new one.
    engine::BundlePackage::Install(std::make_unique<engine::BundlePackage>());
  }
  void TearDown() override {
    // The clock is a replaceable static and one test freezes it; the real one is put back for the
    // tests that follow.
    ServiceMgr::Now = [] { return std::chrono::system_clock::now(); };
    GameConfig::Reset();
  }

  // With a failure mode set, the first failCount posts to an endpoint fail and later ones are
  // answered normally. The caller must keep the returned server alive, since its destructor stops
  // it, and must not clear the server configuration afterwards, because that would remove the
  // admin_url set here.
  std::unique_ptr<AdminServer> StartServer(FailMode mode = FailMode::None, int failCount = 0) {
    AdminOptions o;
    o.secret = kSecret;
    o.clientVer = "42";
    o.resUri = "http://127.0.0.1:1/bundles/";
    o.failMode = mode;
    o.failCount = failCount;
    auto server = std::make_unique<AdminServer>(o);
    GameConfig::SetServerConfig("admin_url", server->RootUrl());
    return server;
  }

  struct Result {
    bool done = false;
    std::vector<uint8_t> data;
    std::string error;
  };
  // The callbacks write to the local result by reference, so the main thread is pumped until one
  // of them has run. A transport failure fills `error` and leaves `data` empty.
  Result RequestServerInfo() {
    Result r;
    EXPECT_TRUE(ServiceMgr::SendServerInfoRequest(
        [&](const std::vector<uint8_t>& d) { r.done = true, r.data = d; },
        [&](const std::string& e) { r.done = true, r.error = e; }));
    EXPECT_TRUE(PumpMainThreadUntil([&] { return r.done; }));
    return r;
  }

  engine::ScopedLogCapture log_;
};

TEST_F(ServiceMgrTest, ServerInfoRequestIsSignedAndAnAcceptedAnswerUpdatesTheConfiguration) {
  auto server = StartServer();
  Result r = RequestServerInfo();
  ASSERT_EQ(r.error, "");

  auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].endpoint, "audit");
  EXPECT_TRUE(reqs[0].signValid);
  // The vector comparison checks the order of the fields as well as their values. The signed text
  // joins name=value pairs without separators and ends with the secret.
  const devserver::FormFields expected = {
      {"channelId", "5"}, {"subChannelId", "2"}, {"ver", "9"},
      {"requestSign", GameTool::GetMD5("channelId=5subChannelId=2ver=9" + kSecret)}};
  EXPECT_EQ(reqs[0].fields, expected);
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Info,
                             "Root Url: " + server->RootUrl() + "audit , 5 , 2 , 9"));

  std::string message;
  // Receiving the answer and applying it are separate steps: the configuration is checked only
  // after this call, which has to update both GameConfig and the current bundle package.
  EXPECT_EQ(ServiceMgr::ProcessServerInfoAnswer(r.data, message), ServiceMgr::ServerInfoAnswer::Accepted);
  EXPECT_EQ(GameConfig::GetServerConfig("version", ""), "42");
  EXPECT_EQ(GameConfig::GetServerConfig("res_url", ""), "http://127.0.0.1:1/bundles/");
  EXPECT_EQ(engine::BundlePackage::Current().gameVersion, "42");
  EXPECT_EQ(engine::BundlePackage::Current().downloadUrl, "http://127.0.0.1:1/bundles/");
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Info,
                             "========> Get Server Info Success : 42 , http://127.0.0.1:1/bundles/"));
}

TEST_F(ServiceMgrTest, ServerInfoAnswersThatAreNotAccepted) {
  struct Case {
    FailMode mode;
    ServiceMgr::ServerInfoAnswer answer;
    std::string message;  // expected message, or empty to only require one
    std::string log;      // an error line expected, or empty
  };
  // A refusal that carries a message is Rejected and passes the server's text on. Without a
  // message the same code is Unusable, and the client must supply some text of its own.
  const std::vector<Case> cases = {
      {FailMode::Code, ServiceMgr::ServerInfoAnswer::Rejected, "server busy", ""},
      {FailMode::CodeNoMessage, ServiceMgr::ServerInfoAnswer::Unusable, "", ""},
      {FailMode::MalformedJson, ServiceMgr::ServerInfoAnswer::Unusable, "",
       "GetServerInfoState: Parse ServerConfig Error!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(devserver::FailModeName(c.mode));
    log_->Clear();
    // Has to come before StartServer, which stores the admin_url that this call would erase.
    GameConfig::ClearServerConfig();
    auto server = StartServer(c.mode, 1);
    Result r = RequestServerInfo();
    // All three failures are sent with HTTP status 200, so they count as successful transport and
    // show up only when the answer is processed.
    ASSERT_EQ(r.error, "");
    std::string message;
    EXPECT_EQ(ServiceMgr::ProcessServerInfoAnswer(r.data, message), c.answer);
    if (c.message.empty()) {
      EXPECT_FALSE(message.empty());
    } else {
      EXPECT_EQ(message, c.message);
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, c.log));
    }
    // The fallback value comes back, so an answer that was not accepted has stored no version.
    EXPECT_EQ(GameConfig::GetServerConfig("version", "none"), "none");
  }
}

TEST_F(ServiceMgrTest, ServerInfoTransportFailureAndMissingRoot) {
  auto server = StartServer(FailMode::Status500, 1);
  Result r = RequestServerInfo();
  EXPECT_EQ(r.error, "HTTP 500");

  // Removes the admin_url while the server keeps running, so the request count at the end can
  // prove that nothing was sent.
  GameConfig::ClearServerConfig();
  bool called = false;
  EXPECT_FALSE(ServiceMgr::SendServerInfoRequest([&](const auto&) { called = true; },
                                                 [&](const auto&) { called = true; }));
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "GetServerInfo Error: DitchID Or RootUrl is Null!"));
  // Would run a callback that had been queued in spite of the false result.
  engine::MainThreadQueue::RunPending();
  EXPECT_FALSE(called);
  EXPECT_EQ(server->Requests().size(), 1u);
}

TEST_F(ServiceMgrTest, ServerInfoAcceptedAnswersNumericCodeAndMissingMembers) {
  std::string message;
  // The success code may be the number 2000 as here or the string "2000" as in the server's
  // default answer.
  const std::string numeric = R"({"code":2000,"client_ver":"7","res_uri":"http://r/"})";
  EXPECT_EQ(ServiceMgr::ProcessServerInfoAnswer({numeric.begin(), numeric.end()}, message),
            ServiceMgr::ServerInfoAnswer::Accepted);
  EXPECT_EQ(GameConfig::GetServerConfig("version", ""), "7");

  GameConfig::ClearServerConfig();
  // The code reports success but res_uri is absent; client_ver must not be stored on its own.
  const std::string partial = R"({"code":"2000","client_ver":"8"})";
  EXPECT_EQ(ServiceMgr::ProcessServerInfoAnswer({partial.begin(), partial.end()}, message),
            ServiceMgr::ServerInfoAnswer::Unusable);
  EXPECT_EQ(GameConfig::GetServerConfig("version", "none"), "none");  // nothing half-applied

  // An empty body (found by fuzzing: the reader passed null data to memcpy) is unreadable.
  log_->Clear();
  EXPECT_EQ(ServiceMgr::ProcessServerInfoAnswer({}, message), ServiceMgr::ServerInfoAnswer::Unusable);
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "GetServerInfoState: Parse ServerConfig Error!"));
}

TEST_F(ServiceMgrTest, ReportIsSignedWithOneTimeAndAcceptedAtTheFirstPost) {
  GameConfig::SetClientConfig("LogEnable", "true");
  // With 999 ms added, rounding would give 1766448001; the expected field shows that the time is
  // cut to whole seconds.
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1766448000)) +
                 std::chrono::milliseconds(999);
  ServiceMgr::Now = [t] { return t; };
  auto server = StartServer();
  ServiceMgr::OnSendHttpPost(3);
  ASSERT_TRUE(PumpMainThreadUntil([&] { return server->Requests().size() == 1; }));
  // Leaves time for an unwanted second post before the requests are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  engine::MainThreadQueue::RunPending();

  auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].endpoint, "loss");
  EXPECT_TRUE(reqs[0].signValid);
  const devserver::FormFields expected = {
      {"channelId", "5"}, {"subChannelId", "2"}, {"imei", "A1B2"}, {"pos", "3"}, {"time", "1766448000"},
      {"requestSign", GameTool::GetMD5("channelId=5imei=A1B2pos=3subChannelId=2time=1766448000" + kSecret)}};
  EXPECT_EQ(reqs[0].fields, expected);
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "======================> 发送打点 : 3 , 参数 ：5 , 2 , A1B2"));
}

TEST_F(ServiceMgrTest, LostReportsArePostedAtMostThreeTimesWithTheSameForm) {
  // `posts` is the total number of posts expected, the first one included.
  struct Case {
    FailMode mode;
    size_t posts;
  };
  const std::vector<Case> cases = {
      {FailMode::Status500, 3},
      {FailMode::Code, 3},
      {FailMode::CodeNoMessage, 3},
      {FailMode::MalformedJson, 1},  // an unreadable answer is not repeated
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(devserver::FailModeName(c.mode));
    log_->Clear();
    // Far more failures than posts, so no attempt ever succeeds and only the client's own limit
    // can end the repeats.
    auto server = StartServer(c.mode, 100);
    ServiceMgr::OnSendHttpPost(2);
    ASSERT_TRUE(PumpMainThreadUntil([&] { return server->Requests().size() == c.posts; }));
    // Then silence: give a fourth post every chance to arrive.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // Pumping instead of sleeping keeps main thread callbacks running, so a repeat started from
    // one would still be seen. The return value does not matter; the condition is only a timer.
    PumpMainThreadUntil([&] { return std::chrono::steady_clock::now() > until; });
    auto reqs = server->Requests();
    ASSERT_EQ(reqs.size(), c.posts);
    for (const auto& r : reqs) {
      // The clock is not frozen here, so equal fields mean that the time and signature are the
      // same in every repeat.
      EXPECT_EQ(r.fields, reqs[0].fields);
      EXPECT_TRUE(r.signValid);
    }
    if (c.mode == FailMode::MalformedJson) {
      EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "GetServerInfoState: Parse ServerConfig Error!"));
    }
  }
}

TEST_F(ServiceMgrTest, ReportWithoutRootSendsNothing) {
  ServiceMgr::OnSendHttpPost(1);
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "GetServerInfo Error: DitchID Or RootUrl is Null!"));
  // The report is dropped at once and leaves nothing queued for later.
  EXPECT_EQ(engine::MainThreadQueue::PendingCount(), 0u);
}

}  // namespace
