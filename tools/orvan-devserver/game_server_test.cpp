// The game server against a plain Beast client on loopback.
#include "tools/orvan-devserver/game_server.h"

#include <gtest/gtest.h>

#include <utility>  // before Asio: its coroutine header uses std::exchange
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Bytes = std::vector<uint8_t>;
using devserver::GameServer;

// Every call blocks on the test's own thread, so no one has to run the io context. A read waits
// without a timeout, so a test that expects an answer the server never sends hangs rather than
// fails.
class Client {
 public:
  explicit Client(uint16_t port) : ws_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.handshake("127.0.0.1", "/");
    ws_.binary(true);
    ws_.read_message_max(1u << 24);
  }
  void Send(const Bytes& b) { ws_.write(asio::buffer(b)); }
  // The next message; empty with `error` set when the connection ended instead.
  Bytes Read(beast::error_code& error) {
    // A fresh buffer for each call is enough: one read takes exactly one message, and bytes of
    // later messages that came in the same TCP segment stay inside the stream.
    beast::flat_buffer buf;
    ws_.read(buf, error);
    if (error) return {};
    auto d = buf.cdata();
    return Bytes(static_cast<const uint8_t*>(d.data()), static_cast<const uint8_t*>(d.data()) + d.size());
  }
  Bytes Read() {
    beast::error_code ec;
    Bytes b = Read(ec);
    // The expectation doesn't end the test. On failure the caller gets an empty message, so its
    // own comparison fails as well.
    EXPECT_FALSE(ec) << ec.message();
    return b;
  }
  websocket::stream<tcp::socket>& ws() { return ws_; }

 private:
  // Declared before the stream because members are built in this order and destroyed in reverse:
  // the socket needs its io context for its whole life.
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

// A list that fails to parse is reported with the parser's reason and becomes an empty list, so
// the caller's Act still runs.
devserver::GameActions Actions(const std::string& json) {
  std::string error;
  auto a = devserver::ParseGameActions(json, &error);
  EXPECT_TRUE(a) << error;
  return a.value_or(devserver::GameActions{});
}

TEST(GameServer, EchoesFramesAndAnswersHeartbeatsAndRecordsBoth) {
  GameServer server({});
  Client c(server.Port());
  c.Send({0x05, 0x00, 'h', 'i'});
  EXPECT_EQ(c.Read(), (Bytes{0x05, 0x00, 'h', 'i'}));
  // The first two bytes are 0x02FE = 766, low byte first. After the 08 tag the varint AC 02 gives
  // 0x2C + (2 << 7) = 44 + 256 = 300.
  c.Send({0xFE, 0x02, 0x08, 0xAC, 0x02});  // heartbeat at time 300
  Bytes answer = c.Read();
  // The answer carries the server's own time, which the test can't predict, so only its length and
  // first three bytes are checked. Four bytes are the least possible: number, tag and one varint
  // byte.
  ASSERT_GE(answer.size(), 4u);
  EXPECT_EQ(answer[0], 0xFE);
  EXPECT_EQ(answer[1], 0x02);
  EXPECT_EQ(answer[2], 0x08);

  // Three records are the open and the two frames. They are written on the server's thread, hence
  // the wait before looking at them.
  ASSERT_TRUE(server.WaitFor([](auto& r) { return r.size() >= 3; }, 5));
  auto frames = server.Frames(0);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].cmd, 5);
  EXPECT_FALSE(frames[0].heartbeat);
  EXPECT_EQ(frames[1].cmd, 766);
  EXPECT_TRUE(frames[1].heartbeat);
  EXPECT_EQ(frames[1].heartbeatTime, 300);
  EXPECT_EQ(devserver::ToJsonLine(frames[1]).find("\"bytes\":\"fe0208ac02\"") != std::string::npos, true);
}

TEST(GameServer, ScriptedBurstSendsFramesRawBytesAndCloseTogether) {
  GameServer server({});
  std::string error;
  // "after" holds the burst back until the client has sent one frame, so the echo can't mix with
  // it. Bodies and raw payloads are hex; a "cmd" without a body is just its two number bytes. The
  // size 70000 is above 65535, so that message needs WebSocket's 64-bit length field.
  auto script = devserver::ParseGameScript(
      R"({"connections":[[{"after":1},{"send":[{"cmd":1,"body":"aa"},{"cmd":2},{"cmd":3,"size":70000}]},
                          {"raw":"07"},{"raw":"0900"},{"close":4001,"reason":"bye"}]]})",
      &error);
  ASSERT_TRUE(script) << error;
  server.SetScript(*script);
  Client c(server.Port());
  c.Send({0x00, 0x00});  // echoed first, then the script runs
  EXPECT_EQ(c.Read(), (Bytes{0x00, 0x00}));
  EXPECT_EQ(c.Read(), (Bytes{0x01, 0x00, 0xAA}));
  EXPECT_EQ(c.Read(), (Bytes{0x02, 0x00}));
  Bytes big = c.Read();
  // Two bytes of message number and 70000 of body.
  ASSERT_EQ(big.size(), 70002u);
  EXPECT_EQ(big[0], 3);
  EXPECT_EQ(Bytes(big.begin() + 2, big.end()), devserver::PatternBody(70000));
  EXPECT_EQ(c.Read(), (Bytes{0x07}));
  EXPECT_EQ(c.Read(), (Bytes{0x09, 0x00}));
  beast::error_code ec;
  c.Read(ec);
  // Beast reports this error only when a close frame arrived, and reason() then holds the code and
  // text the server sent.
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(c.ws().reason().code, 4001);
  EXPECT_EQ(std::string(c.ws().reason().reason.c_str()), "bye");
}

TEST(GameServer, JoinsAFragmentedMessageAndAnswersTheClientsCloseWithItsCode) {
  GameServer server({});
  Client c(server.Port());
  // Passing false leaves the message open. The ping goes between the two fragments, which
  // WebSocket allows for control frames, so the server has to handle it without breaking up the
  // message.
  c.ws().write_some(false, asio::buffer(Bytes{0x05, 0x00, 'a'}));
  c.ws().ping("p");
  c.ws().write_some(true, asio::buffer(Bytes{'b', 'c'}));
  EXPECT_EQ(c.Read(), (Bytes{0x05, 0x00, 'a', 'b', 'c'}));
  c.ws().close(websocket::close_reason(4002));  // returns once the server's answer is read
  EXPECT_EQ(c.ws().reason().code, 4002);
  ASSERT_TRUE(server.WaitFor([](auto& r) { return r.back().event == "end"; }, 5));
  auto records = server.Records();
  ASSERT_GE(records.size(), 3u);
  // Index 1 directly after the open record: neither the ping nor the separate fragments got a
  // record of their own.
  EXPECT_EQ(records[1].event, "frame");
  EXPECT_EQ(records[1].bytes, (Bytes{0x05, 0x00, 'a', 'b', 'c'}));
  EXPECT_EQ(records[records.size() - 2].event, "close");
  EXPECT_EQ(records[records.size() - 2].closeCode, 4002);
}

TEST(GameServer, DropEndsTheTcpConnectionWithoutACloseFrame) {
  GameServer server({});
  Client c(server.Port());
  // The client's handshake can finish before the server's thread has recorded the connection.
  // Waiting here gives Act a connection 0 to find and makes back() valid in the later wait.
  ASSERT_TRUE(server.WaitFor([](auto& r) { return !r.empty(); }, 5));
  ASSERT_TRUE(server.Act(0, Actions(R"([{"drop":true}])")));
  beast::error_code ec;
  c.Read(ec);
  EXPECT_TRUE(ec);
  EXPECT_NE(ec, websocket::error::closed);  // no close handshake
  EXPECT_TRUE(server.WaitFor([](auto& r) { return r.back().event == "end"; }, 5));
  // No connection had index 7, so Act refuses even an empty list.
  EXPECT_FALSE(server.Act(7, {}));
}

TEST(GameServer, StallWithholdsAnswersButStillRecords) {
  GameServer server({});
  Client c(server.Port());
  ASSERT_TRUE(server.WaitFor([](auto& r) { return !r.empty(); }, 5));
  ASSERT_TRUE(server.Act(0, Actions(R"([{"stall":0.6}])")));
  // Gives the stall time to begin before the frame is sent. With the 700 ms below, 800 ms pass in
  // all, which outlasts the 600 ms stall.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  c.Send({0x01, 0x00});
  ASSERT_TRUE(server.WaitFor([](auto& r) { return r.size() >= 2; }, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  c.Send({0x02, 0x00});
  EXPECT_EQ(c.Read(), (Bytes{0x02, 0x00}));  // the stalled frame was never answered
}

TEST(GameServer, ControlRequestsOverHttpScriptTheNextConnection) {
  GameServer server({});
  // Makes a new connection for each request and returns the HTTP status. The number 11 means
  // HTTP/1.1, and prepare_payload sets the content length from the body.
  auto post = [&](const std::string& target, const std::string& body) {
    asio::io_context io;
    beast::tcp_stream s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.Port()));
    beast::http::request<beast::http::string_body> req{beast::http::verb::post, target, 11};
    req.set(beast::http::field::host, "127.0.0.1");
    req.body() = body;
    req.prepare_payload();
    beast::http::write(s, req);
    beast::flat_buffer buf;
    beast::http::response<beast::http::string_body> res;
    beast::http::read(s, buf, res);
    return res.result_int();
  };
  EXPECT_EQ(post("/script", R"([{"send":[{"cmd":9,"text":"x"}],"count":3}])"), 200);
  // The refused script must leave the previous one in place: the client below still receives the
  // three frames of the first post.
  EXPECT_EQ(post("/script", R"([{"bogus":1}])"), 400);
  // No WebSocket client has connected yet, so there is no connection 0 to act on.
  EXPECT_EQ(post("/act?conn=0", R"([{"drop":true}])"), 404);
  Client c(server.Port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Read(), (Bytes{0x09, 0x00, 'x'}));
}

// The cases are cut-off JSON, a body that isn't hex, a negative wait, a connection list that isn't
// a list and a close code that isn't a number. The error string is new for each case, so an
// earlier reason can't satisfy a later check.
TEST(GameServer, MalformedScriptsAreRefusedWithTheReason) {
  for (const char* bad : {"{", R"([{"send":[{"cmd":1,"body":"zz"}]}])", R"([{"wait":-1}])", R"({"connections":3})",
                          R"([{"close":"x"}])"}) {
    std::string error;
    EXPECT_FALSE(devserver::ParseGameScript(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
