#include "engine/net/websocket_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "engine/core/main_thread_queue.h"
#include "engine/net/http_client.h"
#include "engine/net/testing/closed_port.h"
#include "engine/net/testing/loopback_websocket_server.h"
#include "engine/net/testing/pump_main_thread.h"
#include "engine/net/testing/test_certificates.h"

namespace {

using engine::WebSocketClient;
using engine::WebSocketState;
using engine::WebSocketUrl;
using engine::testing::LoopbackWebSocketServer;
using engine::testing::PumpMainThreadUntil;
using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether a comma-separated header value lists `token` (any case, spaces around items ignored).
bool HasToken(const std::string& value, const std::string& token) {
  size_t start = 0;
  for (;;) {
    size_t end = value.find(',', start);
    std::string item = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (Lower(item) == Lower(token)) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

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

  // A client recorded by rec, connecting.
  static std::shared_ptr<WebSocketClient> Start(const std::string& url, Recorder& rec) {
    auto c = WebSocketClient::Create(url);
    EXPECT_TRUE(c);
    rec.Attach(*c);
    c->Connect();
    return c;
  }
  static void ExpectOpened(WebSocketClient& c, Recorder& rec) {
    EXPECT_TRUE(PumpMainThreadUntil([&] { return rec.Count("open") == 1 || rec.Ended(); }));
    EXPECT_EQ(c.ReadyState(), WebSocketState::Open) << rec.error;
  }

  // A connected client and the server's side of it.
  std::shared_ptr<WebSocketClient> Open(LoopbackWebSocketServer& server, Recorder& rec,
                                        LoopbackWebSocketServer::Peer*& peer,
                                        const std::string& url = "") {
    auto c = Start(url.empty() ? server.Url("/game?x=1") : url, rec);
    peer = server.Accept();
    EXPECT_NE(peer, nullptr);
    ExpectOpened(*c, rec);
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
    auto port = engine::testing::ClosedLoopbackPort();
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

// ---- the protocol as seen on the wire: a raw server writes exact bytes and reads the client's ----

using RawPeer = LoopbackWebSocketServer::RawPeer;
using RawAnswer = LoopbackWebSocketServer::RawAnswer;

// One server frame: `first` holds FIN and the opcode; the length in its shortest form, unmasked.
Bytes Frame(uint8_t first, const Bytes& payload) {
  Bytes f{first};
  const size_t n = payload.size();
  if (n < 126) {
    f.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xFFFF) {
    f.insert(f.end(), {126, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  } else {
    f.push_back(127);
    for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(static_cast<uint64_t>(n) >> s));
  }
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}
Bytes Frame(uint8_t first, const std::string& payload) { return Frame(first, B(payload)); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes ClosePayload(uint16_t code, const std::string& reason = {}) {
  return Cat({Bytes{static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)}, B(reason)});
}

constexpr uint8_t kFinText = 0x81, kFinBinary = 0x82, kFinContinuation = 0x80, kClose = 0x88, kPing = 0x89,
                  kPong = 0x8A;

class WebSocketRawTest : public WebSocketClientTest {
 protected:
  void SetUp() override {
    WebSocketClientTest::SetUp();
    server_.RawUpgrades(true);
  }

  // A client opened against the raw server, and the server's side of it.
  std::shared_ptr<WebSocketClient> OpenRaw(Recorder& rec, RawPeer*& peer) {
    auto c = Start(server_.Url("/raw"), rec);
    peer = server_.AcceptRaw();
    EXPECT_NE(peer, nullptr);
    ExpectOpened(*c, rec);
    return c;
  }

  // The client's next frame is a close with `code`, masked and final, and then it ends TCP.
  static void ExpectClientClose(RawPeer& peer, int code, const std::string& what) {
    auto f = peer.ReadFrame();
    ASSERT_TRUE(f) << what;
    EXPECT_EQ(f->opcode, 0x8) << what;
    EXPECT_TRUE(f->fin) << what;
    EXPECT_TRUE(f->masked) << what;
    EXPECT_EQ(f->CloseCode(), code) << what;
    if (code == 1009) {
      EXPECT_EQ(f->CloseReason(), "message too big") << what;
    }
    EXPECT_TRUE(peer.WaitEof()) << what;
  }

  LoopbackWebSocketServer server_;
};

TEST_F(WebSocketRawTest, FramesThatBreakTheProtocolEndTheConnectionWithTheCodeSentAndReported) {
  struct Case {
    std::string name;
    Bytes bad;
    int code;
  };
  std::vector<Case> cases = {
      {"masked server frame", {0x82, 0x82, 1, 2, 3, 4, 'a' ^ 1, 'b' ^ 2}, 1002},
      {"RSV1 set", {0xC2, 0x00}, 1002},
      {"RSV2 set", {0xA2, 0x00}, 1002},
      {"RSV3 set", {0x92, 0x00}, 1002},
      {"unknown data opcode", {0x83, 0x00}, 1002},
      {"unknown control opcode", {0x8B, 0x00}, 1002},
      {"continuation without a message", Frame(kFinContinuation, "x"), 1002},
      {"new data frame inside a fragmented message", Cat({Frame(0x02, "a"), Frame(kFinBinary, "b")}), 1002},
      {"fragmented control frame", Frame(0x09, "p"), 1002},
      {"control frame of 126 bytes", Frame(kPing, Bytes(126, 'p')), 1002},
      {"16-bit length under 126", {0x82, 126, 0, 5, 1, 2, 3, 4, 5}, 1002},
      {"64-bit length under 65536", Cat({{0x82, 127, 0, 0, 0, 0, 0, 0, 0x01, 0x00}, Bytes(256, 'z')}), 1002},
      {"64-bit length with the top bit set", {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 1}, 1002},
      {"close with a 1-byte payload", {0x88, 0x01, 0x03}, 1002},
      {"close reason not UTF-8", Frame(kClose, Bytes{0x03, 0xE8, 0xC0, 0xAF}), 1007},
      {"announced length over the limit", {0x82, 127, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x01}, 1009},
      {"fragments adding up to more than the limit",
       Cat({Frame(0x02, Bytes(WebSocketClient::kMaxMessageBytes, 'f')), Frame(kFinContinuation, "x")}), 1009},
  };
  // Codes that are reserved, meant never to be sent, or out of range.
  for (uint16_t code : {999, 1004, 1005, 1006, 1015, 2999, 5000})
    cases.push_back({"close code " + std::to_string(code), Frame(kClose, ClosePayload(code)), 1002});

  for (const Case& k : cases) {
    Recorder rec;
    RawPeer* peer = nullptr;
    auto c = OpenRaw(rec, peer);
    ASSERT_NE(peer, nullptr) << k.name;
    // Good messages ride in front of the bad frame in the same write.
    ASSERT_TRUE(peer->SendRaw(Cat({Frame(kFinBinary, "ok"), Frame(kFinText, "ok2"), k.bad})));
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); })) << k.name;
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "msg", "msg", "close"})) << k.name;
    if (rec.messages.size() == 2) {
      EXPECT_EQ(rec.messages[0], std::make_pair(B("ok"), true)) << k.name;
      EXPECT_EQ(rec.messages[1], std::make_pair(B("ok2"), false)) << k.name;
    }
    EXPECT_EQ(rec.closeCode, k.code) << k.name;
    EXPECT_FALSE(rec.closeReason.empty()) << k.name;
    EXPECT_EQ(c->ReadyState(), WebSocketState::Closed) << k.name;
    ExpectClientClose(*peer, k.code, k.name);
  }
}

// A text frame is taken as its bytes like a binary one: a server that puts a game message (any
// bytes) in a text frame is not cut off for it.
TEST_F(WebSocketRawTest, TextMessagesThatAreNotUtf8AreRaisedAsTheirBytesAndTheConnectionStaysOpen) {
  struct Case {
    const char* name;
    Bytes wire;
    Bytes message;
  };
  const Bytes longText = Cat({Bytes(200000, 'a'), Bytes{0xFF}});
  const Case cases[] = {
      {"a game message", Frame(kFinText, Bytes{0xFE, 0x02, 0x08, 0xAC}), {0xFE, 0x02, 0x08, 0xAC}},
      {"overlong encoding", Frame(kFinText, Bytes{'a', 0xC0, 0xAF}), {'a', 0xC0, 0xAF}},
      {"surrogate", Frame(kFinText, Bytes{0xED, 0xA0, 0x80}), {0xED, 0xA0, 0x80}},
      {"truncated character", Frame(kFinText, Bytes{'a', 0xE2, 0x82}), {'a', 0xE2, 0x82}},
      {"fragmented, not UTF-8 once whole", Cat({Frame(0x01, Bytes{'a', 0xE2, 0x82}), Frame(kFinContinuation, Bytes{'('})}),
       {'a', 0xE2, 0x82, '('}},
      {"longer than a read", Frame(kFinText, longText), longText},
  };
  for (const Case& k : cases) {
    Recorder rec;
    RawPeer* peer = nullptr;
    auto c = OpenRaw(rec, peer);
    ASSERT_NE(peer, nullptr) << k.name;
    ASSERT_TRUE(peer->SendRaw(Cat({k.wire, Frame(kFinBinary, "after")})));
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.messages.size() == 2 || rec.Ended(); })) << k.name;
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "msg", "msg"})) << k.name << ": " << rec.closeReason;
    if (rec.messages.size() == 2) {
      EXPECT_EQ(rec.messages[0], std::make_pair(k.message, false)) << k.name;
      EXPECT_EQ(rec.messages[1], std::make_pair(B("after"), true)) << k.name;
    }
    EXPECT_EQ(c->ReadyState(), WebSocketState::Open) << k.name;
    EXPECT_FALSE(peer->ReadFrame(std::chrono::milliseconds(20))) << k.name << ": the client sent no close";
  }
}

TEST_F(WebSocketRawTest, TheUpgradeRequestCarriesAFreshKeyAndTheRequiredHeaders) {
  std::vector<std::string> keys;
  for (int i = 0; i < 2; ++i) {
    Recorder rec;
    RawPeer* peer = nullptr;
    auto c = OpenRaw(rec, peer);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->RequestTarget(), "/raw");
    EXPECT_EQ(peer->RequestHeader("Host"), "127.0.0.1:" + std::to_string(server_.Port()));
    EXPECT_EQ(Lower(peer->RequestHeader("Upgrade")), "websocket");
    EXPECT_TRUE(HasToken(peer->RequestHeader("Connection"), "upgrade")) << peer->RequestHeader("Connection");
    EXPECT_EQ(peer->RequestHeader("Sec-WebSocket-Version"), "13");
    const std::string key = peer->RequestHeader("Sec-WebSocket-Key");
    // The base64 form of 16 bytes: 22 characters and "==".
    EXPECT_EQ(key.size(), 24u) << key;
    EXPECT_EQ(key.substr(22), "==") << key;
    EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 0),
              std::string::npos)
        << key;
    keys.push_back(key);
  }
  EXPECT_NE(keys[0], keys[1]) << "every connection gets a fresh key";
}

TEST_F(WebSocketRawTest, UpgradeAnswersAreCheckedAndARefusalNamesItsCause) {
  struct Case {
    RawAnswer answer;
    std::string cause;  // empty: the upgrade is accepted
  };
  const Case cases[] = {
      {RawAnswer::ValidOddCase, ""},
      {RawAnswer::WrongAccept, "the server's Sec-WebSocket-Accept does not match the key"},
      {RawAnswer::NoUpgradeHeader, "the server's answer is not a WebSocket upgrade"},
      {RawAnswer::UnofferedExtension, "the server chose an extension or subprotocol that was not offered"},
      {RawAnswer::UnofferedSubprotocol, "the server chose an extension or subprotocol that was not offered"},
  };
  for (const Case& k : cases) {
    server_.RawUpgrades(true, k.answer);
    Recorder rec;
    auto c = Start(server_.Url(), rec);
    RawPeer* peer = server_.AcceptRaw();
    ASSERT_NE(peer, nullptr) << k.cause;
    if (k.cause.empty()) {
      ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Count("open") == 1 || rec.Ended(); }));
      EXPECT_EQ(rec.events, std::vector<std::string>{"open"}) << rec.error;
      continue;
    }
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); })) << k.cause;
    EXPECT_EQ(rec.events, std::vector<std::string>{"error"}) << k.cause;
    EXPECT_EQ(rec.error, "WebSocket handshake with 127.0.0.1:" + std::to_string(server_.Port()) + " failed: " + k.cause);
    EXPECT_TRUE(peer->WaitEof()) << "the client hangs up: " << k.cause;
    EXPECT_EQ(peer->Unread(), 0u) << "nothing is sent over a refused upgrade: " << k.cause;
  }
}

TEST_F(WebSocketRawTest, FramesInTheSameWriteAsTheUpgradeAnswerAreRaisedAfterOpenInOrder) {
  {  // messages, a ping and a close right behind the 101
    server_.RawUpgrades(true, RawAnswer::Valid,
                        Cat({Frame(kFinBinary, Bytes{1, 2, 3}), Frame(kFinText, "two"), Frame(kPing, "hi"),
                             Frame(0x01, "thr"), Frame(kFinContinuation, "ee"),
                             Frame(kClose, ClosePayload(4000, "bye"))}));
    Recorder rec;
    auto c = Start(server_.Url(), rec);
    RawPeer* peer = server_.AcceptRaw();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "msg", "msg", "msg", "close"}));
    ASSERT_EQ(rec.messages.size(), 3u);
    EXPECT_EQ(rec.messages[0], std::make_pair(Bytes{1, 2, 3}, true));
    EXPECT_EQ(rec.messages[1], std::make_pair(B("two"), false));
    EXPECT_EQ(rec.messages[2], std::make_pair(B("three"), false));
    EXPECT_EQ(rec.closeCode, 4000);
    EXPECT_EQ(rec.closeReason, "bye");
    auto pong = peer->ReadFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, 0xA);
    EXPECT_EQ(pong->payload, B("hi"));
    ExpectClientClose(*peer, 4000, "echo of the close behind the answer");
  }
  // A frame cut short behind the answer, completed by a later write; and a frame longer than a
  // read buffer starting behind the answer.
  Bytes medium(300), big(1 << 20);
  for (size_t i = 0; i < medium.size(); ++i) medium[i] = static_cast<uint8_t>(i * 13);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
  const Bytes cutFrame = Frame(kFinBinary, medium), bigFrame = Frame(kFinBinary, big);
  struct Case {
    const char* name;
    Bytes after, rest, second;
  };
  const Case cases[] = {
      {"cut frame", Cat({Frame(kFinBinary, "first"), Bytes(cutFrame.begin(), cutFrame.begin() + 3)}),
       Bytes(cutFrame.begin() + 3, cutFrame.end()), medium},
      {"big frame", Cat({Frame(kFinBinary, "first"), Bytes(bigFrame.begin(), bigFrame.begin() + 40000)}),
       Bytes(bigFrame.begin() + 40000, bigFrame.end()), big},
  };
  for (const Case& k : cases) {
    server_.RawUpgrades(true, RawAnswer::Valid, k.after);
    Recorder rec;
    auto c = Start(server_.Url(), rec);
    RawPeer* peer = server_.AcceptRaw();
    ASSERT_NE(peer, nullptr) << k.name;
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.messages.size() == 1 || rec.Ended(); })) << k.name;
    ASSERT_TRUE(peer->SendRaw(k.rest));
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.messages.size() == 2 || rec.Ended(); })) << k.name;
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "msg", "msg"})) << k.name;
    EXPECT_EQ(rec.messages[0].first, B("first")) << k.name;
    EXPECT_TRUE(rec.messages[1].first == k.second) << k.name;
  }
}

TEST_F(WebSocketRawTest, ClientFramesAreMaskedFinalAndUseTheShortestLengthForm) {
  Recorder rec;
  RawPeer* peer = nullptr;
  auto c = OpenRaw(rec, peer);
  ASSERT_NE(peer, nullptr);
  const std::pair<size_t, int> sizes[] = {{0, 0},     {1, 0},     {125, 0}, {126, 2},
                                          {65535, 2}, {65536, 8}, {70000, 8}};
  std::vector<std::array<uint8_t, 4>> keys;
  for (auto [size, lengthBytes] : sizes) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 31 + size);
    ASSERT_TRUE(c->Send(data));
    auto f = peer->ReadFrame();
    ASSERT_TRUE(f) << size;
    EXPECT_EQ(f->opcode, 0x2) << size;
    EXPECT_TRUE(f->fin) << size;
    EXPECT_TRUE(f->masked) << size;
    EXPECT_EQ(f->lengthBytes, lengthBytes) << size;
    EXPECT_EQ(f->payload, data) << size;
    keys.push_back(f->mask);
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end()) << "every frame gets a fresh masking key";
  c->Close(4002, "r");
  auto f = peer->ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->opcode, 0x8);
  EXPECT_TRUE(f->fin && f->masked);
  EXPECT_EQ(f->CloseCode(), 4002);
  EXPECT_EQ(f->CloseReason(), "r");
  ASSERT_TRUE(peer->SendRaw(Frame(kClose, ClosePayload(4002))));
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
  EXPECT_EQ(rec.closeCode, 4002);
  EXPECT_TRUE(peer->WaitEof());
}

// What Close is given is made sendable: codes a peer may not send become 1000, and a reason is
// cut to fit the 125-byte control frame at a character boundary, so that it stays UTF-8.
class WebSocketRawCloseTest : public WebSocketRawTest {
 protected:
  void ExpectCloseSent(uint16_t code, const std::string& reason, int wireCode) {
    const std::string what = "Close(" + std::to_string(code) + ", " + std::to_string(reason.size()) + " bytes)";
    Recorder rec;
    RawPeer* peer = nullptr;
    auto c = OpenRaw(rec, peer);
    ASSERT_NE(peer, nullptr) << what;
    c->Close(code, reason);
    auto f = peer->ReadFrame();
    ASSERT_TRUE(f) << what;
    EXPECT_EQ(f->opcode, 0x8) << what;
    EXPECT_EQ(f->CloseCode(), wireCode) << what;
    const std::string sent = f->CloseReason();
    EXPECT_LE(f->payload.size(), 125u) << what;
    EXPECT_EQ(reason.compare(0, sent.size(), sent), 0) << what << ": the reason sent is a prefix of the one given";
    EXPECT_GE(sent.size() + 3, std::min<size_t>(reason.size(), 123)) << what << ": no more is cut than needed";
    const bool atBoundary = sent.size() == reason.size() || (reason[sent.size()] & 0xC0) != 0x80;
    EXPECT_TRUE(atBoundary) << what << ": cut inside a character after " << sent.size() << " bytes";
    ASSERT_TRUE(peer->SendRaw(Frame(kClose, ClosePayload(static_cast<uint16_t>(wireCode)))));
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); })) << what;
    EXPECT_EQ(rec.closeCode, wireCode) << what;
  }
};

TEST_F(WebSocketRawCloseTest, CodesAPeerMayNotSendBecome1000AndLongReasonsAreCut) {
  struct Case {
    uint16_t code;
    std::string reason;
    int wireCode;
  };
  const Case cases[] = {
      {4002, "r", 4002}, {1000, "", 1000},  {1005, "", 1000},  {1006, "x", 1000},
      {999, "x", 1000},  {5000, "x", 1000}, {3000, std::string(200, 'a'), 3000},
  };
  for (const Case& k : cases) ExpectCloseSent(k.code, k.reason, k.wireCode);
}

// Cut at byte 123 whatever is there, a multi-byte character would be split and the close frame
// would carry a reason that is not UTF-8 (a conforming server fails that with 1007).
TEST_F(WebSocketRawCloseTest, ALongReasonIsCutAtACharacterBoundary) {
  std::string reason = "\xC3\xA9";  // 2 bytes, then 3-byte characters: byte 123 falls inside one
  for (int i = 0; i < 50; ++i) reason += "\xE5\x86\x8D";
  ExpectCloseSent(4000, reason, 4000);
}

TEST_F(WebSocketRawTest, ServerCloseIsReportedAndEchoedWithItsCode) {
  struct Case {
    Bytes payload;
    int reported;         // OnClose code
    std::string reason;   // OnClose reason
    int echoed;           // code in the client's answer; 0: an empty payload
  };
  const std::string longReason(123, 'r');  // the largest close payload: 125 bytes
  const Case cases[] = {
      {{}, 1005, "", 0},
      {ClosePayload(1000), 1000, "", 1000},
      {ClosePayload(4001, "bye"), 4001, "bye", 4001},
      {ClosePayload(1014, "\xE5\x86\x8D\xE8\xA7\x81"), 1014, "\xE5\x86\x8D\xE8\xA7\x81", 1014},
      {ClosePayload(3000, longReason), 3000, longReason, 3000},
  };
  for (const Case& k : cases) {
    Recorder rec;
    RawPeer* peer = nullptr;
    auto c = OpenRaw(rec, peer);
    ASSERT_NE(peer, nullptr);
    // A message behind the close is not raised.
    ASSERT_TRUE(peer->SendRaw(Cat({Frame(kClose, k.payload), Frame(kFinBinary, "late")})));
    ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); })) << k.reported;
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "close"})) << k.reported;
    EXPECT_EQ(rec.closeCode, k.reported);
    EXPECT_EQ(rec.closeReason, k.reason);
    auto f = peer->ReadFrame();
    ASSERT_TRUE(f) << k.reported;
    EXPECT_EQ(f->opcode, 0x8);
    EXPECT_TRUE(f->fin && f->masked);
    if (k.echoed == 0) {
      EXPECT_TRUE(f->payload.empty()) << "an empty close is echoed empty";
    } else {
      EXPECT_EQ(f->CloseCode(), k.echoed);
    }
    EXPECT_TRUE(peer->WaitEof()) << k.reported;
  }
}

// A peer that resets TCP right behind its close frame or a bad frame makes the client's close
// frame fail to be written (in a few runs in a hundred). The first close already ended the
// connection: the failed write must not raise a second OnClose (1006 "send failed: ...").
TEST_F(WebSocketRawTest, APeerThatResetsRightAfterACloseOrABadFrameGetsOneCloseEvent) {
  struct Case {
    const char* name;
    Bytes last;
    int code;
  };
  const Case cases[] = {
      {"close frame", Frame(kClose, ClosePayload(4001)), 4001},
      {"reserved bits set", {0xC2, 0x00}, 1002},
  };
  for (const Case& k : cases) {
    int wrong = 0;
    std::string first;
    for (int attempt = 0; attempt < 100; ++attempt) {  // the reset has to beat the client's write
      Recorder rec;
      RawPeer* peer = nullptr;
      auto c = OpenRaw(rec, peer);
      ASSERT_NE(peer, nullptr);
      ASSERT_TRUE(peer->SendRaw(k.last));
      ASSERT_TRUE(peer->WaitSent());
      peer->Reset();
      ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }));
      PumpMainThreadUntil([] { return false; }, 0.03);  // anything raised late
      if (rec.events != std::vector<std::string>{"open", "close"} || rec.closeCode != k.code) {
        if (wrong++ == 0)
          first = std::to_string(rec.events.size()) + " events, last close " + std::to_string(rec.closeCode) + " " +
                  rec.closeReason;
      }
    }
    EXPECT_EQ(wrong, 0) << k.name << ": " << first;
  }
}

TEST_F(WebSocketRawTest, PingsGetPongsWithTheirPayloadEvenInsideAFragmentedMessage) {
  Recorder rec;
  RawPeer* peer = nullptr;
  auto c = OpenRaw(rec, peer);
  ASSERT_NE(peer, nullptr);
  Bytes full(125);
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(255 - i);
  ASSERT_TRUE(peer->SendRaw(Cat({Frame(kPong, "unasked"), Frame(kPing, full), Frame(kPing, Bytes{}),
                                 Frame(0x02, "ab"), Frame(kPing, "mid"), Frame(kFinContinuation, "cd")})));
  for (const Bytes& want : {full, Bytes{}, B("mid")}) {
    auto f = peer->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->opcode, 0xA);
    EXPECT_TRUE(f->fin && f->masked);
    EXPECT_EQ(f->payload, want);
  }
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.messages.size() == 1; }));
  EXPECT_EQ(rec.messages[0].first, B("abcd")) << "control frames are not messages";
  ASSERT_TRUE(c->Send(B("still open")));
  auto f = peer->ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->payload, B("still open"));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "msg"}));
}

TEST_F(WebSocketRawTest, LargeMessagesArriveWholeHoweverTheBytesAreCut) {
  Recorder rec;
  RawPeer* peer = nullptr;
  auto c = OpenRaw(rec, peer);
  ASSERT_NE(peer, nullptr);
  auto pattern = [](size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 7);
    return b;
  };
  const Bytes medium = pattern(100000, 1), mb = pattern(1000000, 2), fragmented = pattern(1000000, 3);
  // "é€😀" with the fragment boundaries inside its characters, then the characters at the edges
  // of the surrogate range and the last one, U+D7FF U+E000 U+FFFF U+10FFFF.
  const Bytes text = B("h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF");
  Bytes stream = Cat({Frame(kFinBinary, medium), Frame(kFinBinary, mb),
                      Frame(0x02, Bytes(fragmented.begin(), fragmented.begin() + 70000)),
                      Frame(0x00, Bytes(fragmented.begin() + 70000, fragmented.begin() + 370000)),
                      Frame(0x00, Bytes(fragmented.begin() + 370000, fragmented.begin() + 370005)),
                      Frame(kFinContinuation, Bytes(fragmented.begin() + 370005, fragmented.end())),
                      Frame(0x01, Bytes(text.begin(), text.begin() + 2)),
                      Frame(0x00, Bytes(text.begin() + 2, text.begin() + 5)),
                      Frame(0x00, Bytes(text.begin() + 5, text.begin() + 9)),
                      Frame(kFinContinuation, Bytes(text.begin() + 9, text.end())),
                      // Empty messages, one of them in empty fragments.
                      Frame(kFinBinary, Bytes{}), Frame(kFinText, Bytes{}), Frame(0x02, Bytes{}), Frame(0x00, Bytes{}),
                      Frame(kFinContinuation, Bytes{})});
  // Cut into writes of 1 byte to 4 KB.
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> cut(1, 4096);
  for (size_t at = 0; at < stream.size();) {
    const size_t n = std::min(cut(rng), stream.size() - at);
    ASSERT_TRUE(peer->SendRaw(Bytes(stream.begin() + at, stream.begin() + at + n)));
    at += n;
  }
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.messages.size() == 7 || rec.Ended(); }, 60));
  ASSERT_EQ(rec.events, (std::vector<std::string>{"open", "msg", "msg", "msg", "msg", "msg", "msg", "msg"}))
      << rec.closeReason;
  EXPECT_EQ(rec.messages[0].first, medium);
  EXPECT_EQ(rec.messages[1].first, mb);
  EXPECT_EQ(rec.messages[2].first, fragmented);
  EXPECT_EQ(rec.messages[3], std::make_pair(text, false));
  EXPECT_EQ(rec.messages[4], std::make_pair(Bytes{}, true));
  EXPECT_EQ(rec.messages[5], std::make_pair(Bytes{}, false));
  EXPECT_EQ(rec.messages[6], std::make_pair(Bytes{}, true));

  // Whole messages in single writes: 5 MB, and one of exactly the largest size accepted.
  const Bytes five = pattern(5u << 20, 4), most = pattern(WebSocketClient::kMaxMessageBytes, 5);
  ASSERT_TRUE(peer->SendRaw(Frame(kFinBinary, five)));
  ASSERT_TRUE(peer->SendRaw(Frame(kFinBinary, most)));
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.messages.size() == 9 || rec.Ended(); }, 60));
  ASSERT_EQ(rec.messages.size(), 9u) << rec.closeReason;
  EXPECT_TRUE(rec.messages[7].first == five) << "5 MB message differs";
  EXPECT_TRUE(rec.messages[8].first == most) << "largest message differs";
  EXPECT_EQ(c->ReadyState(), WebSocketState::Open);
}

// A flood of equal messages, each carrying its sequence number, checked as it is raised.
struct Flood {
  size_t size = 4096;  // at least 4, below 65536
  uint32_t next = 0;
  int bad = 0;

  Bytes Make(uint32_t count) const {
    Bytes out;
    out.reserve(count * (size + 4));
    for (uint32_t seq = 0; seq < count; ++seq) {
      if (size < 126) out.insert(out.end(), {0x82, static_cast<uint8_t>(size)});
      else out.insert(out.end(), {0x82, 126, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
      for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(seq >> s));
      for (size_t i = 4; i < size; ++i) out.push_back(static_cast<uint8_t>(seq + i));
    }
    return out;
  }
  void Check(std::span<const uint8_t> d) {
    uint32_t seq = 0;
    if (d.size() == size) seq = d[0] | (d[1] << 8) | (d[2] << 16) | (uint32_t{d[3]} << 24);
    bool ok = d.size() == size && seq == next;
    for (size_t i = 4; ok && i < size; ++i) ok = d[i] == static_cast<uint8_t>(seq + i);
    if (!ok) ++bad;
    ++next;
  }
};

TEST_F(WebSocketRawTest, FloodsFarAboveTheQueueMarksAreRaisedWholeOnceTheMainThreadCatchesUp) {
  struct Conn {
    Recorder rec;
    Flood flood;
    RawPeer* peer = nullptr;
    std::shared_ptr<WebSocketClient> c;
    uint32_t count = 0;
  };
  struct Case {
    int connections;
    uint32_t megabytes;
    size_t messageSize;
  };
  // One connection with 20 MB, ten at once with 3 MB each, and small messages past the count marks.
  for (const Case& f : {Case{1, 20, 4096}, Case{10, 3, 4096}, Case{1, 3, 16}}) {
    const std::string what = std::to_string(f.connections) + " x " + std::to_string(f.megabytes) + " MB in " +
                             std::to_string(f.messageSize) + "-byte messages";
    std::deque<Conn> conns(f.connections);
    for (Conn& k : conns) {
      k.c = OpenRaw(k.rec, k.peer);
      ASSERT_NE(k.peer, nullptr) << what;
      k.c->OnMessage = [&k](std::span<const uint8_t> d, bool) { k.flood.Check(d); };
      k.flood.size = f.messageSize;
      k.count = static_cast<uint32_t>((f.megabytes << 20) / f.messageSize);
    }
    const Bytes flood = conns[0].flood.Make(conns[0].count);
    for (Conn& k : conns) ASSERT_TRUE(k.peer->SendRaw(flood));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the main thread falls behind
    ASSERT_TRUE(PumpMainThreadUntil([&] {
      for (Conn& k : conns)
        if (k.flood.next < k.count && !k.rec.Ended()) return false;
      return true;
    }, 120)) << what;
    for (Conn& k : conns) {
      EXPECT_EQ(k.flood.next, k.count) << what;
      EXPECT_EQ(k.flood.bad, 0) << what;
      EXPECT_TRUE(k.peer->WaitSent()) << what;
      ASSERT_EQ(k.c->ReadyState(), WebSocketState::Open) << what << ": " << k.rec.closeReason;
      ASSERT_TRUE(k.c->Send(B("after the flood")));
      k.c->Close(4005, "done");
    }
    for (Conn& k : conns) {
      auto m = k.peer->ReadFrame();
      ASSERT_TRUE(m) << what;
      EXPECT_EQ(m->payload, B("after the flood"));
      auto close = k.peer->ReadFrame();
      ASSERT_TRUE(close) << what;
      EXPECT_EQ(close->CloseCode(), 4005);
      ASSERT_TRUE(k.peer->SendRaw(Frame(kClose, ClosePayload(4005))));
    }
    ASSERT_TRUE(PumpMainThreadUntil([&] {
      for (Conn& k : conns)
        if (!k.rec.Ended()) return false;
      return true;
    })) << what;
    for (Conn& k : conns) {
      EXPECT_EQ(k.rec.closeCode, 4005) << what;
      EXPECT_EQ(k.flood.next, k.count) << "nothing more was raised: " << what;
      EXPECT_TRUE(k.peer->WaitEof()) << what;
    }
  }
}

TEST_F(WebSocketRawTest, ClosingWhileTheReaderIsPausedCompletesTheHandshake) {
  Recorder rec;
  Flood flood;
  RawPeer* peer = nullptr;
  auto c = OpenRaw(rec, peer);
  ASSERT_NE(peer, nullptr);
  c->OnMessage = [&](std::span<const uint8_t> d, bool) { flood.Check(d); };
  const uint32_t count = (8u << 20) / flood.size;
  ASSERT_TRUE(peer->SendRaw(flood.Make(count)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // far past the marks, unpumped
  c->Close(4003, "leaving");
  auto f = peer->ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->opcode, 0x8);
  EXPECT_EQ(f->CloseCode(), 4003);
  EXPECT_EQ(f->CloseReason(), "leaving");
  // The answer queues behind the rest of the flood: the client has to read past it.
  ASSERT_TRUE(peer->SendRaw(Frame(kClose, ClosePayload(4003))));
  ASSERT_TRUE(PumpMainThreadUntil([&] { return rec.Ended(); }, 60));
  EXPECT_EQ(rec.events.back(), "close");
  EXPECT_EQ(rec.closeCode, 4003) << rec.closeReason;
  EXPECT_EQ(flood.bad, 0) << "what was raised is the flood's start, in order";
  EXPECT_LE(flood.next, count);
  EXPECT_TRUE(peer->WaitSent());
  EXPECT_TRUE(peer->WaitEof());
}

}  // namespace
