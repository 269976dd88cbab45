/*
 * Runs the HTTP client against a real loopback server, and against files written under a scoped
 * data directory. A test starts a request with Record, which copies the result into an Outcome,
 * then pumps the main-thread queue until that Outcome is marked as called. Nothing is delivered
 * without pumping, so each asynchronous test has to pump before it reads the response. The
 * synchronous calls are checked straight from their return value.
 */
#include "engine/net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/core/main_thread_queue.h"
#include "engine/core/paths.h"
#include "engine/net/testing/loopback_http_server.h"
#include "engine/net/testing/scoped_data_dir.h"

namespace {

using engine::testing::LoopbackHttpServer;
namespace http = boost::beast::http;

// Runs on the server's connection threads, several at once in the concurrent test, so it keeps no
// state. The empty result for /stall leaves that client without an answer until the server stops.
std::optional<LoopbackHttpServer::Response> Route(const LoopbackHttpServer::Request& req) {
  std::string target(req.target());
  if (target == "/ok") return LoopbackHttpServer::Reply(200, "hello");
  if (target == "/echo") {
    // Type, method and body are joined with "|" so that one comparison in the POST test covers all
    // three.
    return LoopbackHttpServer::Reply(200, std::string(req[http::field::content_type]) + "|" +
                                              std::string(req.method_string()) + "|" + req.body());
  }
  if (target == "/redirect") {
    auto res = LoopbackHttpServer::Reply(302, "");
    res.set(http::field::location, "/ok");
    return res;
  }
  if (target == "/stall") return std::nullopt;
  return LoopbackHttpServer::Reply(404, "nope");
}

template <typename Pred>
bool PumpUntil(Pred done) {
  return engine::testing::PumpMainThreadUntil(done);
}

// The count stands beside the flag so that a completion delivered twice shows up, which the flag
// alone would hide.
struct Outcome {
  bool called = false;
  int calls = 0;
  engine::HttpResponse response;
  std::thread::id thread;
};

// The completion holds a reference, so the Outcome has to outlive the request or the request has
// to be abandoned first. The response is copied because the tests read it after the callback has
// returned.
engine::HttpClient::Completion Record(Outcome& out) {
  return [&out](const engine::HttpResponse& r) {
    out.called = true;
    ++out.calls;
    out.response = r;
    out.thread = std::this_thread::get_id();
  };
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Starts from an empty queue, since a completion left by an earlier test would write into an
  // Outcome that no longer exists.
  void SetUp() override { engine::MainThreadQueue::Clear(); }
  LoopbackHttpServer server_{Route};
};

TEST_F(HttpClientTest, GetCompletesOnTheMainThreadInALaterFrame) {
  Outcome out;
  engine::HttpClient::Get(server_.Url("/ok"), 5, Record(out));
  EXPECT_FALSE(out.called);  // never inside the call that started it
  // Without the frame's completions point nothing is delivered, however long the transfer takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(out.called);
  ASSERT_TRUE(PumpUntil([&] { return out.called; }));
  // The pump runs on the test's own thread, so equal ids show that the completion did not run on
  // the transfer thread.
  EXPECT_EQ(out.thread, std::this_thread::get_id());
  EXPECT_TRUE(out.response.ok);
  EXPECT_EQ(out.response.status, 200);
  EXPECT_EQ(out.response.Text(), "hello");
  EXPECT_EQ(out.response.error, "");
}

TEST_F(HttpClientTest, FailuresNameTheirCause) {
  struct Case {
    std::string url;
    int timeout;
    std::string error;
    long status;
  };
  // Only the first case gets an answer, so only it carries a status; a refused connection and a
  // time-out both leave 0. The one-second limit keeps the stalled case short.
  const std::vector<Case> cases = {
      {server_.Url("/missing"), 5, "HTTP 404", 404},
      {"http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/ok", 5, "connection refused", 0},
      {server_.Url("/stall"), 1, "time-out after 1 s", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Outcome out;
    engine::HttpClient::Get(c.url, c.timeout, Record(out));
    ASSERT_TRUE(PumpUntil([&] { return out.called; }));
    EXPECT_FALSE(out.response.ok);
    EXPECT_EQ(out.response.error, c.error);
    EXPECT_EQ(out.response.status, c.status);
    EXPECT_EQ(out.calls, 1);
  }
}

TEST_F(HttpClientTest, OtherProtocolsAreRefusedWithCurlsText) {
  Outcome out;
  engine::HttpClient::Get("ftp://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/x", 5, Record(out));
  ASSERT_TRUE(PumpUntil([&] { return out.called; }));
  EXPECT_FALSE(out.response.ok);
  // Only the protocol name is looked for, because the rest of the wording belongs to curl.
  EXPECT_NE(out.response.error.find("ftp"), std::string::npos) << out.response.error;
}

TEST_F(HttpClientTest, RedirectsAreFollowed) {
  Outcome out;
  engine::HttpClient::Get(server_.Url("/redirect"), 5, Record(out));
  ASSERT_TRUE(PumpUntil([&] { return out.called; }));
  EXPECT_TRUE(out.response.ok);
  // The redirect answer itself has an empty body, so "hello" can only come from following it to
  // /ok.
  EXPECT_EQ(out.response.Text(), "hello");
}

TEST_F(HttpClientTest, PostSendsFieldsInOrderUrlEncoded) {
  engine::HttpForm form;
  form.AddField("zeta", "a b");
  form.AddField("alpha", "中");
  form.AddField("k&=", "x+y/z?");
  // A space becomes %20 rather than "+", and the Chinese character becomes its three UTF-8 bytes,
  // E4 B8 AD, each escaped. Escaping "&" and "=" inside a key keeps them from being read as
  // separators.
  EXPECT_EQ(form.Encode(), "zeta=a%20b&alpha=%E4%B8%AD&k%26%3D=x%2By%2Fz%3F");

  Outcome out;
  engine::HttpClient::PostForm(server_.Url("/echo"), form, 5, Record(out));
  ASSERT_TRUE(PumpUntil([&] { return out.called; }));
  ASSERT_TRUE(out.response.ok) << out.response.error;
  EXPECT_EQ(out.response.Text(),
            "application/x-www-form-urlencoded|POST|" + form.Encode());
}

TEST_F(HttpClientTest, ManyConcurrentTransfersEachCompleteOnce) {
  constexpr int kCount = 24;
  // Sized once and never grown, because each completion keeps a reference to its element.
  std::vector<Outcome> outs(kCount);
  for (int i = 0; i < kCount; ++i) {
    // Indexes 0, 3, up to 21 ask for the missing page, so 8 of the 24 transfers fail while the
    // other 16 succeed beside them.
    engine::HttpClient::Get(server_.Url(i % 3 == 0 ? "/missing" : "/ok"), 5, Record(outs[i]));
  }
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& o : outs) if (!o.called) return false;
    return true;
  }));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(outs[i].calls, 1);
    EXPECT_EQ(outs[i].response.ok, i % 3 != 0);
  }
}

TEST_F(HttpClientTest, ShutdownAbandonsRunningTransfersAndALaterRequestStillWorks) {
  Outcome stalled;
  // A time-out of 0 means none, so nothing but Shutdown can end this transfer.
  engine::HttpClient::Get(server_.Url("/stall"), 0, Record(stalled));
  // Leaves the worker time to get the transfer under way, so that Shutdown meets a running one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  engine::HttpClient::Shutdown();  // returns although the transfer would never end
  // Would deliver a completion that Shutdown had posted, so the check below covers the queue as
  // well.
  engine::MainThreadQueue::RunPending();
  EXPECT_FALSE(stalled.called);

  Outcome out;
  engine::HttpClient::Get(server_.Url("/ok"), 5, Record(out));
  ASSERT_TRUE(PumpUntil([&] { return out.called; }));
  EXPECT_TRUE(out.response.ok);
}

TEST_F(HttpClientTest, SyncGetOverHttpBlocksUntilDone) {
  auto r = engine::HttpClient::GetSync(server_.Url("/ok"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.Text(), "hello");
  auto missing = engine::HttpClient::GetSync(server_.Url("/missing"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "HTTP 404");
}

class HttpClientFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::MainThreadQueue::Clear();
    // The explicit length keeps the zero byte; without it the string would end after "A". The
    // space in the directory name gives the URL forms something to escape.
    data_.Write("sub dir/a.txt", std::string("A\0B", 3));
  }
  engine::testing::ScopedDataDir data_{"orvan_http_files"};
  // Refers into data_, so it has to be declared after it.
  const std::filesystem::path& dir_ = data_.Path();
};

TEST_F(HttpClientFileTest, FileUrlsAndPathsReadPackagedFiles) {
  const std::string abs = (dir_ / "sub dir" / "a.txt").string();
  const std::vector<std::string> forms = {
      "sub dir/a.txt",                  // relative to the data directory
      abs,                              // absolute path
      "file://" + abs,                  // file URL, literal space
      "file://" + std::string(dir_.string()) + "/sub%20dir/a.txt",  // file URL, escaped
      "FILE://localhost" + abs,
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(engine::HttpClient::IsFileUrl(f));
    auto sync = engine::HttpClient::GetSync(f);
    ASSERT_TRUE(sync.ok) << sync.error;
    EXPECT_EQ(sync.body, (std::vector<uint8_t>{'A', 0, 'B'}));

    Outcome out;
    engine::HttpClient::Get(f, 5, Record(out));
    EXPECT_FALSE(out.called);
    ASSERT_TRUE(PumpUntil([&] { return out.called; }));
    EXPECT_TRUE(out.response.ok);
    EXPECT_EQ(out.response.body, sync.body);
  }
  EXPECT_FALSE(engine::HttpClient::IsFileUrl("http://x/y"));
  EXPECT_FALSE(engine::HttpClient::IsFileUrl("HTTPS://x/y"));
}

TEST_F(HttpClientFileTest, MissingFilesAndDirectoriesFail) {
  // The second name exists but is a directory, which has to fail just as a missing file does.
  for (const std::string f : {"nothing/here.txt", "sub dir"}) {
    SCOPED_TRACE(f);
    auto sync = engine::HttpClient::GetSync(f);
    EXPECT_FALSE(sync.ok);
    EXPECT_TRUE(sync.body.empty());
    EXPECT_NE(sync.error.find(f), std::string::npos) << sync.error;

    Outcome out;
    engine::HttpClient::Get(f, 5, Record(out));
    ASSERT_TRUE(PumpUntil([&] { return out.called; }));
    EXPECT_FALSE(out.response.ok);
    EXPECT_EQ(out.response.error, sync.error);
  }
  Outcome post;
  // The file exists, so the failure comes from posting to a file and not from a missing path.
  engine::HttpClient::PostForm("sub dir/a.txt", engine::HttpForm{}, 5, Record(post));
  ASSERT_TRUE(PumpUntil([&] { return post.called; }));
  EXPECT_FALSE(post.response.ok);
}

}  // namespace
