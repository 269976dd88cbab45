/*
 * Runs real TCPClient connections against a loopback WebSocket server and checks what reaches the
 * handlers, the wire and the log. A socket event passes through two stages: pumping the
 * main-thread queue turns it into a record of the connection, and Update turns the record into a
 * handler call. Frames performs both, so a test that needs the stages apart pumps by itself and
 * calls Update later. Calls writes each handler call as a line of text, which lets a test compare
 * order and arguments in one step.
 */
#include "host/net/tcp_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/net/testing/closed_port.h"
#include "engine/net/testing/loopback_websocket_server.h"
#include "engine/net/testing/pump_main_thread.h"
#include "engine/net/websocket_client.h"

namespace OrvanClient {
namespace {

using engine::LogLevel;
using engine::testing::LoopbackWebSocketServer;
using Bytes = std::vector<uint8_t>;

// Every handler call, in order, as text: "connect 3 ws://... 9001", "recv 3 766 [01 02]" ...
struct Calls {
  std::vector<std::string> log;
  // Makes the receive handler report a script error; the call is still logged first, so a test
  // sees both the delivery and the failure.
  bool failReceive = false;

  // The lambdas keep a pointer to this object, so it must stay in place and outlive the
  // connection. In the fixture it does: the client is a local of the test body and is destroyed
  // before the fixture's members.
  TCPClient::Handlers Handlers() {
    TCPClient::Handlers h;
    h.connect = [this](int id, const std::string& host, int port) {
      log.push_back("connect " + std::to_string(id) + " " + host + " " + std::to_string(port));
      return true;
    };
    h.disconnect = [this](int id) {
      log.push_back("disconnect " + std::to_string(id));
      return true;
    };
    h.reconnect = [this](int id, int code) {
      log.push_back("reconnect " + std::to_string(id) + " " + std::to_string(code));
      return true;
    };
    h.receive = [this](int id, int cmd, const Bytes& body) {
      std::string hex;
      for (uint8_t b : body) {
        // Four chars hold the longest piece, a space, two hex digits and the terminator. The space
        // goes before each byte except the first, so 01 02 becomes "01 02".
        char buf[4];
        std::snprintf(buf, sizeof buf, hex.empty() ? "%02X" : " %02X", b);
        hex += buf;
      }
      log.push_back("recv " + std::to_string(id) + " " + std::to_string(cmd) + " [" + hex + "]");
      return !failReceive;
    };
    return h;
  }
};

// Pumps frames (socket events, then the connection's update) until the calls reach n.
bool Frames(TCPClient& c, Calls& calls, size_t n) {
  // n counts everything logged since the last clear, not just new calls. One Update delivers all
  // queued records, so the log may hold more than n lines on return.
  return engine::testing::PumpMainThreadUntil([&] {
    c.Update();
    return calls.log.size() >= n;
  });
}

class TCPClientTest : public ::testing::Test {
 protected:
  // The main-thread queue is shared by the whole process; events left by an earlier test would
  // otherwise be raised during this test's pumping.
  void SetUp() override { engine::MainThreadQueue::Clear(); }

  // Connects client to the server, delivers the connect call and returns the server's side.
  LoopbackWebSocketServer::Peer* Open(TCPClient& c) {
    c.RegisterLuaHandler(calls_.Handlers());
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this method
    // returns a pointer.
    EXPECT_EQ(c.Connect(server_.Url("/ws"), 9001, false), std::nullopt);
    auto* peer = server_.Accept();
    EXPECT_NE(peer, nullptr);
    EXPECT_TRUE(Frames(c, calls_, 1));
    EXPECT_TRUE(c.is_connected());
    // Removes the connect line, so that tests using Open count their own calls from zero.
    calls_.log.clear();
    return peer;
  }

  engine::ScopedLogCapture cap_;
  LoopbackWebSocketServer server_;
  Calls calls_;
};

TEST_F(TCPClientTest, ConnectReportsAddressAndPortToTheConnectHandler) {
  TCPClient c(3);
  EXPECT_FALSE(c.is_connected());
  c.RegisterLuaHandler(calls_.Handlers());
  const std::string url = server_.Url("/ws");
  // The URL alone decides where the connection goes. 9001 is merely handed on to the handler, and
  // passing true for useHttps changes nothing.
  ASSERT_EQ(c.Connect(url, 9001, true), std::nullopt);
  EXPECT_EQ(c.server_host(), url);
  EXPECT_EQ(c.server_port(), 9001);
  ASSERT_NE(server_.Accept(), nullptr);
  ASSERT_TRUE(Frames(c, calls_, 1));
  EXPECT_EQ(calls_.log, std::vector<std::string>{"connect 3 " + url + " 9001"});
  EXPECT_TRUE(cap_->Contains(LogLevel::Info, "WebSocket: Connect address: " + url));
  EXPECT_TRUE(cap_->Contains(LogLevel::Warning, "===============> WebSocket 连接成功"));
}

TEST_F(TCPClientTest, SendPutsTheLittleEndianMessageNumberInFrontOfTheBody) {
  TCPClient c(0);
  c.RegisterLuaHandler(calls_.Handlers());
  const Bytes body{0xAA, 0xBB, 0xCC};
  c.Send(766, body, 3);  // not connected yet: nothing happens, nothing is reported
  ASSERT_EQ(c.Connect(server_.Url(), 0, false), std::nullopt);
  c.Send(766, body, 3);  // connecting: the same
  auto* peer = server_.Accept();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(Frames(c, calls_, 1));

  // 766 is 0x02FE, so its low byte FE goes out first and 02 second. The next two calls send fewer
  // bytes than the body has: one byte, then none, which leaves just the two number bytes.
  c.Send(766, body, 3);
  c.Send(0x1234, body, 1);
  c.Send(5, body, 0);
  const Bytes big(70000, 0x5A);
  c.Send(1, big, static_cast<int>(big.size()));  // larger than any send buffer: sent whole
  Bytes expected[] = {{0xFE, 0x02, 0xAA, 0xBB, 0xCC}, {0x34, 0x12, 0xAA}, {0x05, 0x00}, {}};
  expected[3].assign(2 + big.size(), 0x5A);  // message number 1, then the 70000 bytes
  expected[3][0] = 0x01;
  expected[3][1] = 0x00;
  for (const Bytes& e : expected) {
    // Messages are compared in sending order, so an early send that had been held back and
    // delivered later would show up here first.
    auto m = peer->Receive();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->binary);
    EXPECT_EQ(m->data, e);
  }
  EXPECT_FALSE(peer->Receive(std::chrono::milliseconds(50))) << "the early sends were dropped";
  c.Update();
  // The one line is the connect call, since this test does not use Open and never clears the log.
  EXPECT_EQ(calls_.log.size(), 1u) << "and reported nothing";
}

TEST_F(TCPClientTest, IncomingMessagesAreSplitIntoNumberAndBody) {
  TCPClient c(2);
  auto* peer = Open(c);
  // The bytes 10 00 are message number 16; the 70000 bytes after them are the body.
  Bytes big{0x10, 0x00};
  big.resize(2 + 70000, 0x7E);
  ASSERT_TRUE(peer->Send({0x01, 0x02, 0x03, 0x04}));
  ASSERT_TRUE(peer->Send({0xFF, 0xFF}));              // exactly the number: an empty body
  ASSERT_TRUE(peer->Send({}));                         // nothing at all: dropped
  ASSERT_TRUE(peer->Send({0x09}));                     // too short for a number
  ASSERT_TRUE(peer->Send({'A', 'B', 'h', 'i'}, false));    // text frames are taken as bytes
  ASSERT_TRUE(peer->Send({0xFE, 0x02, 0x08, 0xAC}, false));  // even when they are not UTF-8
  ASSERT_TRUE(peer->Send(big));                        // longer than 65535: delivered whole
  // Seven messages are sent but six calls are expected, because the empty one produces no record
  // at all.
  ASSERT_TRUE(Frames(c, calls_, 6));
  ASSERT_EQ(calls_.log.size(), 6u);
  // Low byte first: 01 02 is 0x0201, which is 513. In the same way the text "AB" (41 42) below is
  // 0x4241, or 16961.
  EXPECT_EQ(calls_.log[0], "recv 2 513 [03 04]");
  EXPECT_EQ(calls_.log[1], "recv 2 65535 []");
  EXPECT_EQ(calls_.log[2], "reconnect 2 8");
  EXPECT_EQ(calls_.log[3], "recv 2 16961 [68 69]");
  EXPECT_EQ(calls_.log[4], "recv 2 766 [08 AC]");
  EXPECT_EQ(calls_.log[5].substr(0, 11), "recv 2 16 [");
  // Each body byte takes two digits, and all but the first have a space in front: 70000 * 3 - 1
  // characters between the brackets.
  EXPECT_EQ(calls_.log[5].size(), std::string("recv 2 16 []").size() + 70000 * 3 - 1);
  // A message too short for a number is reported with code 8 but does not end the connection.
  EXPECT_TRUE(c.is_connected());
  EXPECT_TRUE(cap_->Contains(LogLevel::Error, "WebSocket: Message fail "));
}

TEST_F(TCPClientTest, MessagesAndACloseOfOneFrameAreDeliveredByOneUpdateInOrder) {
  TCPClient c(4);
  auto* peer = Open(c);
  for (uint8_t i = 1; i <= 3; ++i) ASSERT_TRUE(peer->Send({i, 0, i}));
  ASSERT_TRUE(peer->Close(4000, "bye"));
  // Pumps without calling Update, so the three messages and the close pile up as four records. The
  // single Update below must then deliver them all, with the close last.
  ASSERT_TRUE(engine::testing::PumpMainThreadUntil([&] { return c.QueuedCount() == 4; }));
  c.Update();
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"recv 4 1 [01]", "recv 4 2 [02]", "recv 4 3 [03]",
                                                  "reconnect 4 9"}));
  EXPECT_TRUE(cap_->Contains("WebSocket: Close -> [4000 , bye]"));
  EXPECT_FALSE(c.is_connected());
}

TEST_F(TCPClientTest, AHandlerErrorIsLoggedAndTheNextRecordStillArrives) {
  TCPClient c(1);
  auto* peer = Open(c);
  // Set after Open so that only the two messages below meet the failing handler.
  calls_.failReceive = true;
  ASSERT_TRUE(peer->Send({1, 0}));
  ASSERT_TRUE(peer->Send({2, 0}));
  ASSERT_TRUE(Frames(c, calls_, 2));
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"recv 1 1 []", "recv 1 2 []"}));
  EXPECT_EQ(cap_->Count("======================> CallReceiveFunc Error"), 2u);
  EXPECT_TRUE(cap_->Contains(LogLevel::Warning, "======================> CallReceiveFunc Error"));
}

// Uses no fixture, because each handler here fails in its own way and receive is left empty on
// purpose.
TEST(TCPClientHandlersTest, EachFailingHandlerLogsItsOwnMessage) {
  engine::ScopedLogCapture cap;
  TCPClient c(9);
  TCPClient::Handlers h;
  h.connect = [](int, const std::string&, int) { return false; };
  // A handler that throws counts as failed just like one that returns false. The return type is
  // spelled out because a lambda that only throws would deduce void, which does not fit the bool
  // signature.
  h.disconnect = [](int) -> bool { throw std::runtime_error("boom"); };
  h.reconnect = [](int, int) { return false; };
  c.RegisterLuaHandler(h);
  c.CallReceiveFunc(9, 1, {});  // never registered: skipped without a message
  EXPECT_FALSE(cap->Contains("CallReceiveFunc Error"));

  // This failure and the close below only queue records; their handlers run in the Update calls of
  // the loop further down.
  EXPECT_NE(c.Connect("not a url", 0, false), std::nullopt);  // disconnect handler throws
  c.CallBack_OnClose(1000, "");                              // reconnect handler fails
  engine::testing::LoopbackWebSocketServer server;
  ASSERT_EQ(c.Connect(server.Url(), 0, false), std::nullopt);
  ASSERT_NE(server.Accept(), nullptr);
  // Records are delivered in order and the connect record is queued last, so once its message is
  // logged the other two handlers have already failed.
  ASSERT_TRUE(engine::testing::PumpMainThreadUntil([&] {
    c.Update();
    return cap->Contains("CallConnectFunc Error");
  }));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "======================> CallConnectFunc Error"));
  EXPECT_TRUE(cap->Contains(LogLevel::Warning, "======================> CallDisConnectFunc Error"));
  EXPECT_TRUE(cap->Contains(LogLevel::Warning, "======================> mReConnectFunc Error"));
}

TEST_F(TCPClientTest, FailuresReachTheScriptsByTheirCodes) {
  TCPClient c(6);
  c.RegisterLuaHandler(calls_.Handlers());
  // An address that cannot be used: the error comes back and the disconnect handler hears of it.
  auto error = c.Connect("tcp://127.0.0.1:1", 0, false);
  ASSERT_TRUE(error);
  EXPECT_TRUE(cap_->Contains(LogLevel::Warning, "===============> Socket On Error : " + *error));
  c.Update();
  EXPECT_EQ(calls_.log, std::vector<std::string>{"disconnect 6"});

  // Refused: the WebSocket's error becomes reconnect code 9.
  calls_.log.clear();
  auto port = engine::testing::ClosedLoopbackPort();
  // Starting succeeds even though nobody listens on the port; the refusal arrives later as a
  // socket event.
  ASSERT_EQ(c.Connect("ws://127.0.0.1:" + std::to_string(port), 0, false), std::nullopt);
  ASSERT_TRUE(Frames(c, calls_, 1));
  EXPECT_EQ(calls_.log, std::vector<std::string>{"reconnect 6 9"});
  EXPECT_TRUE(cap_->Contains(LogLevel::Error, "WebSocket: Error -> connect to 127.0.0.1"));

  // A byte count beyond the data given: reconnect code 7, nothing on the wire.
  calls_.log.clear();
  auto* peer = Open(c);
  const Bytes body{1, 2, 3};
  // The body has 3 bytes, so 4 is one too many and -1 is below the range. Each call queues its own
  // failure record and leaves the connection open.
  c.Send(1, body, 4);
  c.Send(1, body, -1);
  c.Update();
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"reconnect 6 7", "reconnect 6 7"}));
  EXPECT_TRUE(cap_->Contains(LogLevel::Warning, "===============> Socket On Error : byte count 4"));
  EXPECT_FALSE(peer->Receive(std::chrono::milliseconds(50)));
}

TEST_F(TCPClientTest, APeerThatDropsTheConnectionIsReportedAsCode9) {
  TCPClient c(7);
  auto* peer = Open(c);
  ASSERT_TRUE(peer->Drop());
  ASSERT_TRUE(Frames(c, calls_, 1));
  EXPECT_EQ(calls_.log, std::vector<std::string>{"reconnect 7 9"});
  // 1006 is the WebSocket code for a connection that ended without a close frame.
  EXPECT_TRUE(cap_->Contains("WebSocket: Close -> [1006 , "));
}

TEST_F(TCPClientTest, MessagesAfterCloseWasAskedForAreDropped) {
  TCPClient c(8);
  auto* peer = Open(c);
  ASSERT_TRUE(peer->Send({1, 0, 0xAA}));
  // Nothing is pumped during the wait, so the message stays in the main-thread queue and is raised
  // only after Close.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // queued, not yet raised
  c.Close();
  // The connection counts as closed as soon as Close is called, before the close event has been
  // raised.
  EXPECT_FALSE(c.is_connected());
  ASSERT_TRUE(Frames(c, calls_, 1));
  EXPECT_EQ(calls_.log, std::vector<std::string>{"reconnect 8 9"});
  EXPECT_TRUE(peer->WaitClosed());
  EXPECT_EQ(peer->ClientCloseCode(), 1000);
}

TEST_F(TCPClientTest, ASecondConnectClosesTheFirstWebSocketWhoseCloseStillArrives) {
  TCPClient c(5);
  auto* first = Open(c);
  ASSERT_EQ(c.Connect(server_.Url("/again"), 9002, false), std::nullopt);
  auto* second = server_.Accept();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first->WaitClosed());
  ASSERT_TRUE(Frames(c, calls_, 2));
  // The old socket's close and the new socket's open may arrive in either order, so the lines are
  // sorted before comparing.
  std::sort(calls_.log.begin(), calls_.log.end());
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"connect 5 " + server_.Url("/again") + " 9002",
                                                  "reconnect 5 9"}));
  EXPECT_TRUE(c.is_connected()) << "the close of the old socket leaves the new one open";
  ASSERT_TRUE(second->Send({3, 0}));
  // The log still holds the two sorted lines, so the new message is the third.
  ASSERT_TRUE(Frames(c, calls_, 3));
  EXPECT_EQ(calls_.log.back(), "recv 5 3 []");
}

TEST_F(TCPClientTest, SendsFromAnotherThreadWhileTheMainThreadDelivers) {
  TCPClient c(11);
  auto* peer = Open(c);
  constexpr int kCount = 300;
  // Sends while the main thread pumps and runs Update, which is the one use from a second thread
  // that the connection allows.
  std::thread heartbeat([&] {
    const Bytes body{0x08, 0x01};
    for (int i = 0; i < kCount; ++i) c.Send(766, body, 2);
  });
  // The number wraps after 255, so message 299 carries 43; only how many arrive is checked.
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(peer->Send({static_cast<uint8_t>(i), 0}));
  ASSERT_TRUE(Frames(c, calls_, kCount));
  heartbeat.join();
  for (int i = 0; i < kCount; ++i) {
    auto m = peer->Receive();
    ASSERT_TRUE(m);
    // Every message must arrive whole, with its number and body unmixed, and all 300 must be
    // there.
    EXPECT_EQ(m->data, (Bytes{0xFE, 0x02, 0x08, 0x01}));
  }
}

}  // namespace
}  // namespace OrvanClient
