/*
 * Runs the content server on a loopback port over a 600000-byte file and checks it from two sides.
 * Requests sent by hand compare status, Content-Range and body for whole files, ranges and paths
 * that leave the root; the bundle downloader then fetches the same file while the server injects
 * faults. The fixture gives each test its own folder, server and request log, and the log shows
 * how often and from which offset the client asked. A fault has to be set before the download
 * starts, since SetFault acts on the requests that follow.
 */
#include "tools/orvan-devserver/content_server.h"

#include <gtest/gtest.h>

#include <utility>  // before Asio (see content_server.cpp)
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <fstream>

#include "engine/assets/bundle_downloader.h"
#include "engine/core/digest.h"
#include "engine/core/file_io.h"
#include "engine/net/testing/loopback_http_server.h"
#include "engine/core/testing/scoped_temp_dir.h"

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using devserver::ContentFault;
using devserver::ContentServer;

namespace {

// The i / 977 term breaks the 256-byte period that i * 131 has on its own, so a body taken from a
// wrong offset shows up. Bytes 0, 1 and 256 are 0, 131 and 0, while byte 977 is 243 + 1 = 244.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

struct Answer {
  int status = 0;
  std::string contentRange;
  std::string body;
};

// Sends one request on a connection of its own and reads the whole response. The connect, write
// and read calls are the throwing forms, so a body shorter than announced fails the test with an
// exception. A missing Content-Range comes back as an empty string.
Answer Get(unsigned short port, const std::string& target, const std::string& range = "") {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (!range.empty()) req.set(http::field::range, range);
  req.keep_alive(false);
  http::write(socket, req);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return {static_cast<int>(res.result_int()), std::string(res[http::field::content_range]), res.body()};
}

class ContentServerTest : public ::testing::Test {
 protected:
  engine::ScopedTempDir tmp{"orvan-content"};
  std::string bytes = Pattern(600000);
  std::unique_ptr<ContentServer> server;

  void SetUp() override {
    fs::create_directories(tmp / "bundles");
    std::ofstream(tmp / "bundles" / "a.ab", std::ios::binary) << bytes;
    // Lies beside the served folder, so the "../" cases name a file that exists and their 404
    // comes from the root check.
    std::ofstream(tmp / "secret.txt") << "outside the root";
    devserver::ContentOptions o;
    o.root = (tmp / "bundles").string();
    o.stallSeconds = 30;
    server = std::make_unique<ContentServer>(o);
  }

  std::shared_ptr<engine::BundleDownloadOperation> Download(int attempts) {
    engine::BundleDownloadOptions o;
    o.stagingDir = (tmp / "staging").string();
    o.installDir = (tmp / "install").string();
    o.attempts = attempts;
    // One second against the server's 30: the client gives up on a stalled answer long before the
    // server does.
    o.stallSeconds = 1;
    // Size and digest are taken from the file on disk, not from the server, so a short or flipped
    // body can be told from the right one.
    engine::BundleTransfer t{"a.ab", server->RootUrl() + "a.ab", static_cast<int64_t>(bytes.size()),
                             engine::Sha256FileHex((tmp / "bundles" / "a.ab").string()).value_or(""), true};
    auto op = engine::BundleDownloader::Start({t}, o);
    EXPECT_TRUE(engine::testing::PumpMainThreadUntil([&] { return op->isDone(); }, 30));
    return op;
  }

  std::string Installed() {
    return engine::ReadWholeFile((tmp / "install" / "a.ab").string()).value_or("");
  }
};

TEST_F(ContentServerTest, ServesFilesAndSingleRangesInsideItsRoot) {
  const std::string n = std::to_string(bytes.size());
  struct Case {
    std::string target, range;
    int status;
    std::string contentRange, body;
  } cases[] = {
      {"/a.ab", "", 200, "", bytes},
      {"/a.ab", "bytes=100-", 206, "bytes 100-599999/" + n, bytes.substr(100)},
      {"/a.ab", "bytes=10-19", 206, "bytes 10-19/" + n, bytes.substr(10, 10)},
      {"/a.ab", "bytes=-5", 206, "bytes 599995-599999/" + n, bytes.substr(599995)},
      {"/a.ab", "bytes=1-2,5-6", 200, "", bytes},  // lists are answered whole
      {"/a.ab", "bytes=600000-", 416, "bytes */" + n, ""},
      {"/missing.ab", "", 404, "", "not found\n"},
      {"/../secret.txt", "", 404, "", "not found\n"},
      {"/%2e%2e/secret.txt", "", 404, "", "not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.range);
    Answer a = Get(server->Port(), c.target, c.range);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.contentRange, c.contentRange);
    EXPECT_TRUE(a.body == c.body) << a.body.size() << " bytes";
  }
  // Each row makes exactly one request, and refused ones are logged too.
  EXPECT_EQ(server->Requests().size(), std::size(cases));
  EXPECT_EQ(server->Requests()[1].range, "bytes=100-");
}

// The client meets each misbehaviour once and still installs the right bytes.
TEST_F(ContentServerTest, ClientRecoversFromEachFaultOnTheNextAttempt) {
  for (ContentFault fault : {ContentFault::Truncate, ContentFault::Corrupt, ContentFault::NotFound,
                             ContentFault::Status500, ContentFault::Stall}) {
    const char* name = devserver::ContentFaultName(fault);
    SCOPED_TRACE(name);
    // Without clearing both folders, files left by the previous fault could change what the client
    // requests.
    fs::remove_all(tmp / "install");
    fs::remove_all(tmp / "staging");
    size_t before = server->Requests().size();
    server->SetFault(fault, "a.ab", 1);
    auto op = Download(3);
    EXPECT_EQ(op->error, "");
    EXPECT_TRUE(Installed() == bytes);
    auto requests = server->Requests();
    // The log grows across the loop, hence the offset. This is an ASSERT because the lines below
    // index both entries.
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].fault, name);
    EXPECT_EQ(requests[before + 1].fault, "");
    // After a stall the half already received is kept and continued; a refused bundle starts over.
    EXPECT_EQ(requests[before + 1].range, fault == ContentFault::Stall ? "bytes=300000-" : "");
  }
}

TEST_F(ContentServerTest, FaultOnEveryRequestEndsTheDownloadWithTheBundlesError) {
  // A count of 0 keeps the fault on for every request, so all three attempts get 300000 of the
  // 600000 bytes.
  server->SetFault(ContentFault::Truncate, "a.ab", 0);
  auto op = Download(3);
  EXPECT_EQ(op->error, "a.ab: expected 600000 bytes, got 300000");
  EXPECT_FALSE(fs::exists(tmp / "install" / "a.ab"));
  EXPECT_EQ(server->Requests().size(), 3u);

  server->SetFault(ContentFault::Corrupt, "other.ab", 0);  // another file's fault leaves a.ab alone
  EXPECT_EQ(Download(1)->error, "");
}

}  // namespace
