/*
 * Checks the development administration server from the client's side: the forms are signed with
 * the client's GameTool and posted with its HTTP client over real loopback connections. Form
 * parsing and the signing rule are tested as plain functions, without a server. The fixture tests
 * start a server on a free port and compare both the answers received and the requests it
 * recorded. The last test runs the executable as a child process and follows it from the port
 * announcement to its exit.
 */
#include "tools/orvan-devserver/admin_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/core/main_thread_queue.h"
#include "engine/net/http_client.h"
#include "engine/net/testing/loopback_http_server.h"
#include "host/platform/game_tool.h"

extern char** environ;

namespace {

using devserver::AdminOptions;
using devserver::AdminServer;
using devserver::FailMode;
using devserver::FormFields;
using OrvanClient::GameTool;

// Both sides share this key: the server gets it through its options or "--secret", the client's
// forms through the default argument of Signed.
const std::string kSecret = "0123456789abcdef0123456789abcdef";

// Makes the asynchronous PostForm blocking: the callback fills a local while the main thread is
// pumped. If no answer comes, the test is marked as failed and a default response is returned, so
// callers can still examine it.
engine::HttpResponse Post(const std::string& url, const FormFields& fields, int timeoutSeconds = 10) {
  engine::HttpForm form;
  for (const auto& [k, v] : fields) form.AddField(k, v);
  std::optional<engine::HttpResponse> out;
  engine::HttpClient::PostForm(url, form, timeoutSeconds, [&](const engine::HttpResponse& r) { out = r; });
  EXPECT_TRUE(engine::testing::PumpMainThreadUntil([&] { return out.has_value(); }));
  return out.value_or(engine::HttpResponse{});
}

// The signature is computed before it is appended, so it never covers itself, and "requestSign" is
// the last field of the form.
FormFields Signed(FormFields fields, const std::string& secret = kSecret) {
  fields.emplace_back("requestSign", GameTool::CalculateSign(fields, secret));
  return fields;
}

FormFields Audit() { return Signed({{"channelId", "1"}, {"subChannelId", "0"}, {"ver", "7"}}); }
// The field order matters to other tests: "pos" must stay at index 3, where the tampering test and
// the record file test look for it.
FormFields Loss() {
  return Signed({{"channelId", "1"}, {"subChannelId", "0"}, {"imei", "000000"}, {"pos", "3"},
                 {"time", "1766466000"}});
}

// Exceptions are switched off, so a truncated answer gives a discarded value instead of ending the
// test with a throw.
nlohmann::json Body(const engine::HttpResponse& r) { return nlohmann::json::parse(r.Text(), nullptr, false); }

TEST(DevServerFormTest, ParsesUrlEncodedFieldsInOrder) {
  struct Case {
    std::string body;
    FormFields fields;
  };
  // Escaped separators must not split: "k%26=v%3D..." is one field named "k&" whose value starts
  // with "v=". A name without "=" gets an empty value, the empty piece in "&&" gives no field, and
  // an empty body gives no fields.
  const std::vector<Case> cases = {
      {"b=2&a=1", {{"b", "2"}, {"a", "1"}}},
      {"k%26=v%3D%E4%B8%AD+x%20y", {{"k&", "v=中 x y"}}},
      {"flag&&e=", {{"flag", ""}, {"e", ""}}},
      {"bad=%zz%4", {{"bad", "%zz%4"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(devserver::ParseForm(c.body), c.fields) << c.body;
}

// Compares three sources of one signature: the server's check, the rule spelled out as a literal,
// and the client's own code. The literal with "Ab" and "aa" fixes the sorting: by bytes alone "Ab"
// would come first ('A' is 0x41, 'a' is 0x61), but with case ignored "aa" precedes it.
TEST(DevServerSignTest, AgreesWithTheWrittenRuleAndWithTheClient) {
  // The report's rule written out by hand: sorted names, no separators, the key at the end.
  const FormFields report = {{"channelId", "1"}, {"subChannelId", "0"}, {"imei", "000000"},
                             {"pos", "3"}, {"time", "1766466000"}};
  EXPECT_EQ(devserver::ExpectedSign(report, kSecret),
            GameTool::GetMD5("channelId=1imei=000000pos=3subChannelId=0time=1766466000" + kSecret));
  // Letter case is ignored first when sorting names; non-ASCII characters are signed as "?".
  EXPECT_EQ(devserver::ExpectedSign({{"name", "王五x"}, {"Ab", "é"}, {"aa", "1"}}, kSecret),
            GameTool::GetMD5("aa=1Ab=?name=??x" + kSecret));
  const FormFields text = {{"name", "王五x"}, {"b", "é"}, {"a", "1"}};
  EXPECT_EQ(devserver::ExpectedSign(text, kSecret), GameTool::CalculateSign(text, kSecret));

  EXPECT_TRUE(devserver::SignatureValid(Loss(), kSecret));
  EXPECT_FALSE(devserver::SignatureValid(Loss(), "ffffffffffffffffffffffffffffffff"));
  EXPECT_FALSE(devserver::SignatureValid(report, kSecret));  // no signature at all
  // Index 3 is "pos". Its value changes from "3" to "4" after signing, so the signature still
  // belongs to the old form and must no longer match.
  FormFields tampered = Loss();
  tampered[3].second = "4";
  EXPECT_FALSE(devserver::SignatureValid(tampered, kSecret));
}

class AdminServerTest : public ::testing::Test {
 protected:
  // Work left in the queue by an earlier test is dropped, because its callbacks may refer to
  // locals of a test that has ended.
  void SetUp() override { engine::MainThreadQueue::Clear(); }
  // The version and address differ from the defaults in AdminOptions, so finding them in an answer
  // shows that the options were used.
  static AdminOptions Options() {
    AdminOptions o;
    o.secret = kSecret;
    o.clientVer = "42";
    o.resUri = "http://127.0.0.1:9/res/";
    return o;
  }
};

TEST_F(AdminServerTest, AnswersSignedRequestsAndRecordsThem) {
  AdminServer server(Options());
  auto audit = Post(server.RootUrl() + "audit", Audit());
  ASSERT_TRUE(audit.ok) << audit.error;
  auto a = Body(audit);
  EXPECT_EQ(a["code"], "2000");
  EXPECT_EQ(a["client_ver"], "42");
  EXPECT_EQ(a["res_uri"], "http://127.0.0.1:9/res/");
  EXPECT_TRUE(a.contains("message"));

  auto loss = Post(server.RootUrl() + "admin/loss", Loss());  // any root prefix
  EXPECT_EQ(Body(loss)["code"], "2000");

  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].endpoint, "audit");
  // Signing has no random part, so calling Audit() again gives the same fields, signature
  // included. The comparison also covers the order in which they were received.
  EXPECT_EQ(reqs[0].fields, Audit());
  EXPECT_TRUE(reqs[0].signValid);
  EXPECT_EQ(reqs[1].endpoint, "loss");
  EXPECT_EQ(reqs[1].fields, Loss());
  EXPECT_TRUE(reqs[1].signValid);
  EXPECT_EQ(reqs[1].failure, "");
  auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(reqs[1].time, now, 30);
}

// Two kinds of refusal are told apart here. Bad signatures and missing fields are answered in JSON
// with a code other than "2000" and a message, while a wrong method or an unknown path shows in
// the HTTP status.
TEST_F(AdminServerTest, RefusesBadSignaturesMissingFieldsAndOtherRequests) {
  AdminServer server(Options());
  FormFields wrongKey = Signed({{"channelId", "1"}, {"subChannelId", "0"}, {"ver", "7"}},
                               "ffffffffffffffffffffffffffffffff");
  auto bad = Body(Post(server.RootUrl() + "audit", wrongKey));
  EXPECT_NE(bad["code"], "2000");
  EXPECT_TRUE(bad.contains("message"));
  EXPECT_FALSE(bad.contains("client_ver"));

  // The signature is correct for the single field sent, so the refusal must come from the missing
  // fields, and the message must name one of them.
  auto missing = Body(Post(server.RootUrl() + "loss", Signed({{"channelId", "1"}})));
  EXPECT_NE(missing["code"], "2000");
  EXPECT_NE(missing["message"].get<std::string>().find("imei"), std::string::npos);

  std::optional<engine::HttpResponse> get, unknown;
  engine::HttpClient::Get(server.RootUrl() + "audit", 10, [&](const auto& r) { get = r; });
  engine::HttpClient::Get(server.RootUrl() + "elsewhere", 10, [&](const auto& r) { unknown = r; });
  ASSERT_TRUE(engine::testing::PumpMainThreadUntil([&] { return get && unknown; }));
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(unknown->status, 404);

  auto reqs = server.Requests();
  // Refused requests are recorded as well: two posts and two GETs make four. An unknown endpoint
  // is recorded under its path, with the leading slash.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_FALSE(reqs[0].signValid);
  EXPECT_EQ(reqs[3].endpoint, "/elsewhere");
}

TEST_F(AdminServerTest, NumericCodeOption) {
  AdminOptions o = Options();
  o.numericCode = true;
  AdminServer server(o);
  // The comparison is with a number, which a JSON string "2000" would not equal.
  EXPECT_EQ(Body(Post(server.RootUrl() + "audit", Audit()))["code"], 2000);
}

TEST_F(AdminServerTest, FailsTheFirstRequestsOfEachEndpointInTheChosenMode) {
  struct Case {
    FailMode mode;
    long status;
    std::string text;  // the whole answer, or empty to check it as JSON below
    bool hasMessage;
  };
  // Only the malformed answer is compared as text, because it cannot be read as JSON. The others
  // leave the text empty and are checked by code and by whether a message is present.
  const std::vector<Case> cases = {
      {FailMode::Status500, 500, "", true},
      {FailMode::Code, 200, "", true},
      {FailMode::CodeNoMessage, 200, "", false},
      {FailMode::MalformedJson, 200, "{\"code\":\"2000\",\"client_ver\":", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(devserver::FailModeName(c.mode));
    AdminOptions o = Options();
    o.failCount = 2;
    o.failMode = c.mode;
    AdminServer server(o);
    auto expectFailure = [&](const engine::HttpResponse& r) {
      EXPECT_EQ(r.status, c.status);
      if (!c.text.empty()) {
        EXPECT_EQ(r.Text(), c.text);
      } else {
        auto j = Body(r);
        EXPECT_NE(j.value("code", ""), "2000");
        EXPECT_EQ(j.contains("message"), c.hasMessage);
      }
    };
    // With failCount 2 the first two "loss" posts fail and the third succeeds. The "audit" post
    // after them fails again, although "loss" has used up its own two failures.
    expectFailure(Post(server.RootUrl() + "loss", Loss()));
    expectFailure(Post(server.RootUrl() + "loss", Loss()));
    EXPECT_EQ(Body(Post(server.RootUrl() + "loss", Loss()))["code"], "2000");
    expectFailure(Post(server.RootUrl() + "audit", Audit()));  // each endpoint counts on its own
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].failure, devserver::FailModeName(c.mode));
    EXPECT_EQ(reqs[2].failure, "");
    EXPECT_EQ(reqs[3].failure, devserver::FailModeName(c.mode));
  }
}

TEST_F(AdminServerTest, StallHoldsTheAnswerAndOnlyTheSelectedEndpointFails) {
  AdminOptions o = Options();
  o.failCount = 1;
  o.failMode = FailMode::Stall;
  o.stallSeconds = 3;
  o.failEndpoint = "audit";
  // The client gives up after 1 s, before the 3 s stall ends, so the error must be its own
  // time-out. The second "audit" post must then be answered normally, even while the first may
  // still be held.
  AdminServer server(o);
  EXPECT_EQ(Body(Post(server.RootUrl() + "loss", Loss()))["code"], "2000");
  auto stalled = Post(server.RootUrl() + "audit", Audit(), 1);
  EXPECT_FALSE(stalled.ok);
  EXPECT_EQ(stalled.error, "time-out after 1 s");
  EXPECT_EQ(Body(Post(server.RootUrl() + "audit", Audit()))["code"], "2000");
}

TEST_F(AdminServerTest, StopClosesStalledConnections) {
  AdminOptions o = Options();
  o.failCount = 1;
  o.failMode = FailMode::Stall;
  o.stallSeconds = 600;
  auto server = std::make_unique<AdminServer>(o);
  std::optional<engine::HttpResponse> out;
  engine::HttpForm form;
  engine::HttpClient::PostForm(server->RootUrl() + "audit", form, 30, [&](const auto& r) { out = r; });
  // The server may only be destroyed once it has received the request; otherwise the test could
  // end without a stalled connection.
  ASSERT_TRUE(engine::testing::PumpMainThreadUntil([&] { return server->Requests().size() == 1; }));
  server.reset();
  // The 10 s limit is shorter than both the client's 30 s time-out and the 600 s stall, so an
  // answer within it means that the server closed the connection.
  ASSERT_TRUE(engine::testing::PumpMainThreadUntil([&] { return out.has_value(); }, 10));
  EXPECT_FALSE(out->ok);
}

// The executable: port announcement, the record file, SIGTERM.
TEST(DevServerProcessTest, AnnouncesItsPortRecordsRequestsAndStopsOnSigterm) {
  // The process id keeps simultaneous runs apart. The file is removed first because the server
  // appends to it, and old lines would upset the count below.
  const auto record = std::filesystem::temp_directory_path() /
                      ("orvan_devserver_record_" + std::to_string(::getpid()) + ".jsonl");
  std::filesystem::remove(record);
  int pipeFd[2];
  ASSERT_EQ(::pipe(pipeFd), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe. The parent closes its own writing end after the
  // spawn, so a child that dies early gives end of file in fgets instead of an endless wait.
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  std::vector<std::string> args = {ORVAN_DEVSERVER_EXE, "--admin-port", "0", "--secret", kSecret,
                                   "--record", record.string(), "--fail", "1", "--fail-mode", "code"};
  // posix_spawn wants writable pointers ended by a null. They point into the strings of args,
  // which must stay alive and unchanged until the call.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, ORVAN_DEVSERVER_EXE, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFd[1]);

  FILE* out = ::fdopen(pipeFd[0], "r");
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  int port = 0;
  ASSERT_EQ(std::sscanf(line, "admin-port %d", &port), 1) << line;
  const std::string root = "http://127.0.0.1:" + std::to_string(port) + "/";

  // "--fail 1" in code mode spoils only the first post, so the second one must succeed.
  EXPECT_EQ(Body(Post(root + "loss", Loss()))["message"], "server busy");
  EXPECT_EQ(Body(Post(root + "loss", Loss()))["code"], "2000");

  ::kill(pid, SIGTERM);
  int status = 0;
  // Waiting for the exit comes before reading the record file. A normal exit with status 0 shows
  // that SIGTERM was handled, since its default action would end the process by signal.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::fclose(out);

  std::ifstream in(record);
  std::vector<nlohmann::json> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(nlohmann::json::parse(l));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["endpoint"], "loss");
  EXPECT_EQ(lines[0]["failure"], "code");
  EXPECT_EQ(lines[1]["failure"], "");
  EXPECT_EQ(lines[1]["signValid"], true);
  EXPECT_EQ(lines[1]["fields"][3], nlohmann::json::array({"pos", "3"}));
  std::filesystem::remove(record);
}

}  // namespace
