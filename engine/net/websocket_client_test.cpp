#include "engine/net/websocket_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/core/main_thread_queue.h"
#include "engine/net/http_client.h"
#include "engine/net/testing/loopback_http_server.h"
#include "engine/net/testing/loopback_websocket_server.h"
#include "engine/net/testing/test_certificates.h"

namespace {

using engine::WebSocketClient;
using engine::WebSocketState;
using engine::WebSocketUrl;
using engine::testing::LoopbackWebSocketServer;
using engine::testing::PumpMainThreadUntil;
using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What a client raised, in order, and on which thread.
struct Recorder {
  std::vector<std::string> events;  // "open", "msg", "error", "close"
  std::vector<std::pair<Bytes, bool>> messages;
  std::string error;
  int closeCode = -1;
  std::string closeReason;
  bool offMainThread = false;
  std::thread::id main = std::this_thread::get_id();

  void Attach(WebSocketClient& c) {
    c.OnOpen = [this] { Note("open"); };
    c.OnMessage = [this](std::span<const uint8_t> d, bool binary) {
      Note("msg");
      messages.emplace_back(Bytes(d.begin(), d.end()), binary);
    };
    c.OnError = [this](const std::string& m) {
      Note("error");
      error = m;
    };
    c.OnClose = [this](uint16_t code, const std::string& reason) {
      Note("close");
      closeCode = code;
      closeReason = reason;
    };
  }
  void Note(const char* e) {
    events.push_back(e);
    if (std::this_thread::get_id() != main) offMainThread = true;
  }
  bool Ended() const { return !error.empty() || closeCode >= 0; }
  int Count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
};

class WebSocketClientTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::MainThreadQueue::Clear(); }

  // A connected client and the server's side of it.
  std::shared_ptr<WebSocketClient> Open(LoopbackWebSocketServer& server, Recorder& rec,
                                        LoopbackWebSocketServer::Peer*& peer,
                                        const std::string& url = "") {
    auto c = WebSocketClient::Create(url.empty() ? server.Url("/game?x=1") : url);
    EXPECT_TRUE(c);
    rec.Attach(*c);
    c->Connect();
    peer = server.Accept();
    EXPECT_NE(peer, nullptr);
    EXPECT_TRUE(PumpMainThreadUntil([&] { return rec.Count("open") == 1 || rec.Ended(); }));
    EXPECT_EQ(c->ReadyState(), WebSocketState::Open) << rec.error;
    return c;
  }
};

TEST(WebSocketUrlTest, ParsesAddressesAndRejectsWhatCannotBeUsed) {
  struct Case {
    const char* url;
    bool ok;
    bool secure;
    const char* host;
    const char* port;
    const char* target;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:9001/game", true, false, "127.0.0.1", "9001", "/game"},
      {"WSS://example.org", true, true, "example.org", "443", "/"},
      {"ws://example.org?token=a", true, false, "example.org", "80", "/?token=a"},
      {"ws://[::1]:8080/p?q", true, false, "::1", "8080", "/p?q"},
      {"http://example.org/", false, false, "", "", ""},
      {"ws://", false, false, "", "", ""},
      {"ws://host:0/", false, false, "", "", ""},
      {"ws://host:65536/", false, false, "", "", ""},
      {"ws://host:80x/", false, false, "", "", ""},
      {"ws://host/#frag", false, false, "", "", ""},
      {"ws://user@host/", false, false, "", "", ""},
      {"ws://[::1/", false, false, "", "", ""},
  };
  for (const Case& c : cases) {
    WebSocketUrl u;
    std::string error;
    ASSERT_EQ(WebSocketUrl::Parse(c.url, u, error), c.ok) << c.url << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.url;
      EXPECT_EQ(WebSocketClient::Create(c.url), nullptr) << c.url;
      continue;
    }
    EXPECT_EQ(u.secure, c.secure) << c.url;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.target, c.target) << c.url;
  }
}

TEST_F(WebSocketClientTest, ExchangesMessagesAndRaisesEventsOnlyOnTheMainThreadPump) {
  LoopbackWebSocketServer server;
  Recorder rec;
  auto c = WebSocketClient::Create(server.Url("/game?x=1"));
  rec.Attach(*c);
  EXPECT_FALSE(c->Send(B("early"))) << "nothing is sent before the open event";
  c->Connect();
  auto* peer = server.Accept();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->Target(), "/game?x=1");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(rec.events.empty()) << "events wait for the main thread";
  EXPECT_EQ(c->ReadyState(), WebSocketState::Connecting);
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Count("open") == 1; }));

  ASSERT_TRUE(c->Send(Bytes{0xFE, 0x02, 0x00, 0xFF}));
  auto got = peer->Receive();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->binary);
  EXPECT_EQ(got->data, (Bytes{0xFE, 0x02, 0x00, 0xFF}));

  ASSERT_TRUE(peer->Send(Bytes{1, 2, 3}, true));
  ASSERT_TRUE(peer->Send(B("text frame"), false));
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.messages.size() == 2; }));
  EXPECT_EQ(rec.messages[0], std::make_pair(Bytes{1, 2, 3}, true));
  EXPECT_EQ(rec.messages[1], std::make_pair(B("text frame"), false));
  EXPECT_FALSE(rec.offMainThread);
}

TEST_F(WebSocketClientTest, SendsFromManyThreadsWithoutLosingOrReorderingAThreadsMessages) {
  LoopbackWebSocketServer server;
  Recorder rec;
  LoopbackWebSocketServer::Peer* peer = nullptr;
  auto c = Open(server, rec, peer);
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) c->Send(Bytes{static_cast<uint8_t>(t), static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8)});
    });
  for (auto& s : senders) s.join();
  std::vector<int> next(kThreads, 0);
  for (int n = 0; n < kThreads * kEach; ++n) {
    auto m = peer->Receive();
    ASSERT_TRUE(m) << "after " << n << " messages";
    ASSERT_EQ(m->data.size(), 3u);
    int t = m->data[0], i = m->data[1] | (m->data[2] << 8);
    EXPECT_EQ(i, next[t]++) << "thread " << t;
  }
}

// Bursts share main-thread dispatches: every message is still raised once and in order, a burst
// that follows an emptied queue is raised too, and a handler that pumps again from inside an
// event goes on in order rather than jumping ahead.
TEST_F(WebSocketClientTest, BurstsAreRaisedOnceInOrderAcrossNestedDispatches) {
  LoopbackWebSocketServer server;
  Recorder rec;
  LoopbackWebSocketServer::Peer* peer = nullptr;
  auto c = Open(server, rec, peer);
  std::vector<int> seen;
  int nested = 0;
  c->OnMessage = [&](std::span<const uint8_t> d, bool) {
    seen.push_back(d[0] | (d[1] << 8));
    if (seen.size() % 7 == 0) nested += static_cast<int>(c->DispatchEvents());
  };
  auto burst = [&](int from, int n) {
    for (int i = from; i < from + n; ++i)
      ASSERT_TRUE(peer->Send(Bytes{static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8)})) << i;
  };
  burst(0, 500);
  // Unpumped, the burst piles up, so the nested dispatches find events waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(PumpMainThreadUntil([&] { return seen.size() == 500; }));
  // Nothing is left queued: the next burst has to bring its own dispatch.
  PumpMainThreadUntil([] { return false; }, 0.05);
  burst(500, 500);
  ASSERT_TRUE(peer->Close(4001, "bye"));
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i) << "at " << i;
  EXPECT_GT(nested, 0) << "some events were raised by the nested dispatch";
  EXPECT_EQ(rec.closeCode, 4001);
  EXPECT_EQ(rec.Count("close"), 1);
  EXPECT_EQ(c->DispatchEvents(), 0u);
}

TEST_F(WebSocketClientTest, FragmentedAndLargeMessagesArriveWhole) {
  LoopbackWebSocketServer server;
  Recorder rec;
  LoopbackWebSocketServer::Peer* peer = nullptr;
  auto c = Open(server, rec, peer);
  ASSERT_TRUE(peer->SendFragmented({B("frag"), B("men"), B("ted")}));
  Bytes big(200000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(peer->Send(big));
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.messages.size() == 2; }));
  EXPECT_EQ(rec.messages[0].first, B("fragmented"));
  EXPECT_EQ(rec.messages[1].first, big);
}

TEST_F(WebSocketClientTest, AnswersPingsWithPongsAndStaysOpen) {
  LoopbackWebSocketServer server;
  Recorder rec;
  LoopbackWebSocketServer::Peer* peer = nullptr;
  auto c = Open(server, rec, peer);
  ASSERT_TRUE(peer->Ping("p1"));
  ASSERT_TRUE(peer->Ping("p2"));
  EXPECT_TRUE(peer->WaitPongs(2));
  ASSERT_TRUE(c->Send(B("still here")));
  auto m = peer->Receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Text(), "still here");
  EXPECT_TRUE(rec.messages.empty()) << "control frames are not messages";
}

TEST_F(WebSocketClientTest, CloseHandshakesCarryCodesBothWays) {
  {  // the server closes: its code and reason reach OnClose, and the client answered the close
    LoopbackWebSocketServer server;
    Recorder rec;
    LoopbackWebSocketServer::Peer* peer = nullptr;
    auto c = Open(server, rec, peer);
    ASSERT_TRUE(peer->Close(4001, "kicked"));
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
    EXPECT_EQ(rec.closeCode, 4001);
    EXPECT_EQ(rec.closeReason, "kicked");
    EXPECT_EQ(c->ReadyState(), WebSocketState::Closed);
    EXPECT_TRUE(peer->WaitClosed()) << "the client echoes the close frame";
    EXPECT_FALSE(c->Send(B("late")));
  }
  {  // the client closes: queued sends go out first, then the close frame with its code
    LoopbackWebSocketServer server;
    Recorder rec;
    LoopbackWebSocketServer::Peer* peer = nullptr;
    auto c = Open(server, rec, peer);
    ASSERT_TRUE(c->Send(B("last words")));
    c->Close(4002, "done");
    EXPECT_EQ(c->ReadyState(), WebSocketState::Closing);
    EXPECT_FALSE(c->Send(B("after close")));
    auto m = peer->Receive();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Text(), "last words");
    ASSERT_TRUE(peer->WaitClosed());
    EXPECT_EQ(peer->ClientCloseCode(), 4002);
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
    EXPECT_EQ(rec.closeCode, 4002) << "the server echoes the client's code; " << rec.closeReason;
    EXPECT_EQ(rec.Count("close"), 1);
    EXPECT_EQ(rec.Count("error"), 0);
  }
}

TEST_F(WebSocketClientTest, APeerThatDropsTcpEndsWithOneAbnormalClose) {
  LoopbackWebSocketServer server;
  Recorder rec;
  LoopbackWebSocketServer::Peer* peer = nullptr;
  auto c = Open(server, rec, peer);
  ASSERT_TRUE(peer->Drop());
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  engine::MainThreadQueue::RunPending();
  EXPECT_EQ(rec.closeCode, 1006);
  EXPECT_FALSE(rec.closeReason.empty());
  EXPECT_EQ(rec.Count("close") + rec.Count("error"), 1);
  EXPECT_EQ(c->ReadyState(), WebSocketState::Closed);
}

TEST_F(WebSocketClientTest, FailuresBeforeOpenRaiseOneErrorThatNamesTheCause) {
  {
    Recorder rec;
    auto port = engine::testing::LoopbackHttpServer::ClosedPort();
    auto c = WebSocketClient::Create("ws://127.0.0.1:" + std::to_string(port) + "/");
    rec.Attach(*c);
    c->Connect();
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
    EXPECT_NE(rec.error.find("connect to 127.0.0.1:" + std::to_string(port) + " failed"), std::string::npos)
        << rec.error;
    EXPECT_EQ(rec.events, std::vector<std::string>{"error"});
    EXPECT_EQ(c->ReadyState(), WebSocketState::Closed);
  }
  {
    LoopbackWebSocketServer server;
    server.RejectUpgrades(404);
    Recorder rec;
    auto c = WebSocketClient::Create(server.Url());
    rec.Attach(*c);
    c->Connect();
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
    EXPECT_NE(rec.error.find("declined by the server (HTTP 404)"), std::string::npos) << rec.error;
    EXPECT_EQ(rec.events, std::vector<std::string>{"error"});
  }
}

TEST_F(WebSocketClientTest, CloseWhileConnectingRaisesAbnormalCloseAndNoOpen) {
  LoopbackWebSocketServer server;
  Recorder rec;
  auto c = WebSocketClient::Create(server.Url());
  rec.Attach(*c);
  c->Connect();
  c->Close();
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  engine::MainThreadQueue::RunPending();
  EXPECT_EQ(rec.Count("open"), 0);
  EXPECT_EQ(rec.Count("close") + rec.Count("error"), 1);
  EXPECT_EQ(c->ReadyState(), WebSocketState::Closed);
}

TEST_F(WebSocketClientTest, DroppingAnOpenClientStillClosesPolitely) {
  LoopbackWebSocketServer server;
  Recorder rec;
  LoopbackWebSocketServer::Peer* peer = nullptr;
  auto c = Open(server, rec, peer);
  c.reset();
  ASSERT_TRUE(peer->WaitClosed());
  EXPECT_EQ(peer->ClientCloseCode(), 1001);
  PumpMainThreadUntil([] { return false; }, 0.05);
  EXPECT_EQ(rec.Count("close"), 0) << "nothing is raised after destruction";
}

class WebSocketTlsTest : public WebSocketClientTest {
 protected:
  void SetUp() override {
    WebSocketClientTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("orvan_ws_tls_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    previousCa_ = engine::HttpClient::CaFile();
  }
  void TearDown() override {
    engine::HttpClient::SetCaFile(previousCa_);
    std::filesystem::remove_all(dir_);
  }
  std::string WriteCa(const engine::testing::TestCertificateAuthority& ca, const std::string& name) {
    auto path = (dir_ / name).string();
    std::ofstream(path) << ca.CertPem();
    return path;
  }

  std::filesystem::path dir_;
  std::string previousCa_;
  engine::testing::TestCertificateAuthority ca_{"Orvan Test CA"};
};

TEST_F(WebSocketTlsTest, VerifiedPeerExchangesMessages) {
  engine::HttpClient::SetCaFile(WriteCa(ca_, "ca.pem"));
  LoopbackWebSocketServer server(ca_.Issue());
  for (const char* host : {"127.0.0.1", "localhost"}) {
    Recorder rec;
    LoopbackWebSocketServer::Peer* peer = nullptr;
    auto c = Open(server, rec, peer, server.Url("/tls", host));
    ASSERT_EQ(rec.Count("open"), 1) << host << ": " << rec.error;
    ASSERT_TRUE(c->Send(B("secure")));
    auto m = peer->Receive();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Text(), "secure");
    ASSERT_TRUE(peer->Send(B("reply")));
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.messages.size() == 1; }));
    c->Close();
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
    EXPECT_EQ(rec.closeCode, 1000);
  }
}

TEST_F(WebSocketTlsTest, UntrustedOrMismatchedCertificatesAreRefused) {
  engine::testing::TestCertificateAuthority other("Some Other CA");
  struct Case {
    const char* name;
    std::string trustedCa;
    engine::testing::TestCertificate serverCert;
    std::string expected;
  };
  const Case cases[] = {
      {"wrong CA", WriteCa(other, "other.pem"), ca_.Issue(), "certificate verify failed"},
      {"name mismatch", WriteCa(ca_, "ca.pem"), ca_.Issue("DNS:game.example.org"), "certificate verify failed"},
      {"unreadable CA file", (dir_ / "missing.pem").string(), ca_.Issue(), "cannot read the CA file"},
  };
  for (const Case& k : cases) {
    engine::HttpClient::SetCaFile(k.trustedCa);
    LoopbackWebSocketServer server(k.serverCert);
    Recorder rec;
    auto c = WebSocketClient::Create(server.Url());
    rec.Attach(*c);
    c->Connect();
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); })) << k.name;
    EXPECT_EQ(rec.events, std::vector<std::string>{"error"}) << k.name;
    EXPECT_NE(rec.error.find(k.expected), std::string::npos) << k.name << ": " << rec.error;
    EXPECT_EQ(server.Accept(std::chrono::milliseconds(50)), nullptr) << k.name;
  }
}

}  // namespace
