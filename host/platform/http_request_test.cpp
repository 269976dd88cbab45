/*
 * Runs HttpRequest against a small loopback server and checks which callback is reached, with what
 * data, and which log line a failure leaves. The callbacks count their calls in Calls objects
 * captured by reference, so each test waits for the outcome before it compares the counts. The
 * first fixture pumps the main-thread queue itself, which suits the callback forms. The second
 * runs engine frames, because the routine forms are sent and completed by the frame loop.
 */
#include "host/platform/http_request.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/scene_object.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/net/testing/loopback_http_server.h"

namespace {

using engine::testing::LoopbackHttpServer;
using engine::testing::PumpMainThreadUntil;
using OrvanClient::HttpRequest;

// The reply to /text mixes a valid three-byte character (E4 B8 AD) with the stray byte FF, so
// decoded and raw results must differ. /echo returns the posted body, which exposes the form
// encoding, and /stall yields no reply, which drives the client into its time-out.
std::optional<LoopbackHttpServer::Response> Route(const LoopbackHttpServer::Request& req) {
  std::string target(req.target());
  if (target == "/text") return LoopbackHttpServer::Reply(200, "ok \xE4\xB8\xAD \xFF!");
  if (target == "/echo") return LoopbackHttpServer::Reply(200, req.body());
  if (target == "/stall") return std::nullopt;
  return LoopbackHttpServer::Reply(404, "not here");
}

struct Calls {
  int success = 0, fail = 0;
  std::string text, error;
  std::vector<uint8_t> bytes;
};

class HttpRequestTest : public ::testing::Test {
 protected:
  // Drops completions still queued by an earlier test, which would otherwise run in this test's
  // pump.
  void SetUp() override { engine::MainThreadQueue::Clear(); }
  bool Wait(const Calls& c, double seconds = 15) {
    // Either outcome ends the wait, so a wrong callback shows up in the counts at once instead of
    // as an expired wait.
    return PumpMainThreadUntil([&] { return c.success + c.fail > 0; }, seconds);
  }
  LoopbackHttpServer server_{Route};
  engine::ScopedLogCapture log_;
};

TEST_F(HttpRequestTest, HostGetOf404LogsAnErrorAndCallsOnlyTheFailure) {
  Calls c;
  const std::string url = server_.Url("/missing");
  // The parameter type of the success lambda selects the overload: one taking bytes converts to
  // the host callback, one taking a string to the script callback.
  HttpRequest::CreateGetRequest(
      url, [&](const std::vector<uint8_t>&) { ++c.success; },
      [&](const std::string& msg) { ++c.fail, c.error = msg; });
  EXPECT_EQ(c.fail, 0);  // never within the call
  ASSERT_TRUE(Wait(c));
  // One more run gives a second callback, if one was queued, the chance to spoil the counts below.
  engine::MainThreadQueue::RunPending();
  EXPECT_EQ(c.success, 0);
  EXPECT_EQ(c.fail, 1);
  EXPECT_EQ(c.error, "HTTP 404");
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "Http Failed:" + url + " \nMsg: HTTP 404"));
}

TEST_F(HttpRequestTest, PostWithoutAnswerTimesOutAfterFiveSecondsWithOneWarning) {
  Calls c;
  const std::string url = server_.Url("/stall");
  HttpRequest::Form form;
  form.AddField("a", "1");
  HttpRequest::CreatePostRequest(
      url, form, [&](const std::vector<uint8_t>&) { ++c.success; },
      [&](const std::string& msg) { ++c.fail, c.error = msg; });
  // Twenty seconds leave ample room beyond the request's own 5-second limit.
  ASSERT_TRUE(Wait(c, 20));
  EXPECT_EQ(c.success, 0);
  EXPECT_EQ(c.fail, 1);
  EXPECT_EQ(c.error, "time-out after 5 s");
  const std::string line = "Http Failed:" + url + " \nMsg: time-out after 5 s";
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Warning, line));
  EXPECT_FALSE(log_->Contains(engine::LogLevel::Error, line));
}

TEST_F(HttpRequestTest, ScriptFormsDecodeTextAndRawFormKeepsBytes) {
  Calls text, raw, post, fail;
  // The inner lambdas refer to the caller's Calls object, not to the parameter, so they stay valid
  // after these helpers return.
  auto onText = [](Calls& c) { return [&c](const std::string& s) { ++c.success, c.text = s; }; };
  auto onFail = [](Calls& c) { return [&c](const std::string& s) { ++c.fail, c.error = s; }; };

  HttpRequest::CreateGetRequest(server_.Url("/text"), onText(text), onFail(text));
  HttpRequest::CreateGetRequestRawData(
      server_.Url("/text"), [&](const std::vector<uint8_t>& b) { ++raw.success, raw.bytes = b; },
      onFail(raw));
  HttpRequest::Form form;
  form.AddField("name", "王 五");
  form.AddField("b", "&");
  HttpRequest::CreatePostRequest(server_.Url("/echo"), form, onText(post), onFail(post));
  HttpRequest::CreateGetRequest(server_.Url("/gone"), onText(fail), onFail(fail));

  ASSERT_TRUE(PumpMainThreadUntil([&] {
    // The four requests are under way together and may finish in any order, hence a separate Calls
    // for each.
    return text.success + text.fail && raw.success + raw.fail && post.success + post.fail &&
           fail.success + fail.fail;
  }));
  EXPECT_EQ(text.text, "ok \xE4\xB8\xAD \xEF\xBF\xBD!");  // the stray byte becomes U+FFFD
  const std::string sent = "ok \xE4\xB8\xAD \xFF!";
  EXPECT_EQ(raw.bytes, std::vector<uint8_t>(sent.begin(), sent.end()));
  // A space is sent as %20 and the value "&" as %26, so it cannot split the field; "name" before
  // "b" shows that fields keep the order they were added in.
  EXPECT_EQ(post.text, "name=%E7%8E%8B%20%E4%BA%94&b=%26");
  EXPECT_EQ(fail.success, 0);
  EXPECT_EQ(fail.error, "HTTP 404");
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "Http Failed:" + server_.Url("/gone")));
}

class RequestOwner : public engine::Behaviour {
  ORVAN_TYPE(RequestOwner)
};
ORVAN_DEFINE_TYPE(RequestOwner, engine::Behaviour, "Test.RequestOwner", [](auto&) {})

class HttpRequestRoutineTest : public engine::EngineTest {
 protected:
  bool FramesUntil(const std::function<bool()>& done) {
    // The sleep gives the network real time between frames; 5000 rounds of at least 2 ms allow 10
    // seconds or more.
    for (int i = 0; i < 5000 && !done(); ++i) {
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  LoopbackHttpServer server_{Route};
  engine::ScopedLogCapture log_;
};

TEST_F(HttpRequestRoutineTest, RoutinesSendWhenStartedAndEndAfterTheirCallback) {
  auto* owner = engine::SceneObject::Create("entry")->AddComponent<RequestOwner>();
  Calls get, post;
  engine::Routine getRoutine = HttpRequest::CreateGetRequestItor(
      server_.Url("/text"), [&](const std::vector<uint8_t>& b) { ++get.success, get.bytes = b; },
      [&](const std::string&) { ++get.fail; });
  HttpRequest::Form form;
  form.AddField("x", "1");
  engine::Routine postRoutine = HttpRequest::CreatePostRequestItor(
      server_.Url("/missing"), form, [&](const std::vector<uint8_t>&) { ++post.success; },
      [&](const std::string& e) { ++post.fail, post.error = e; });
  Frames(3);
  EXPECT_EQ(server_.RequestCount(), 0);  // not started: nothing sent

  auto a = owner->StartRoutine(std::move(getRoutine));
  auto b = owner->StartRoutine(std::move(postRoutine));
  // Waits for the routines to end rather than for the callbacks: a routine ends after its callback
  // has returned, so the counts are final here.
  ASSERT_TRUE(FramesUntil([&] {
    return !engine::RoutineScheduler::IsRunning(a) && !engine::RoutineScheduler::IsRunning(b);
  }));
  EXPECT_EQ(server_.RequestCount(), 2);
  EXPECT_EQ(get.success, 1);
  EXPECT_EQ(get.fail, 0);
  // Nine bytes as sent; decoded text would have eleven, as U+FFFD takes three bytes in place of
  // one.
  EXPECT_EQ(get.bytes.size(), std::string("ok \xE4\xB8\xAD \xFF!").size());
  EXPECT_EQ(post.success, 0);
  EXPECT_EQ(post.fail, 1);
  EXPECT_EQ(post.error, "HTTP 404");
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Warning, "Http Failed:" + server_.Url("/missing")));
}

}  // namespace
