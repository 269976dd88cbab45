/*
 * Pins the framing code to exact wire bytes. Encoded frames are compared with byte arrays written
 * out by hand, and the same arrays are then fed to WebSocketReader, so encoder and decoder are
 * mostly held to fixed bytes rather than to each other. The tests share only constants and two
 * byte helpers; each builds its own reader, because message progress and failure persist in one.
 * Close payloads, close codes and the handshake key are tested directly, without a reader.
 */
#include "engine/net/websocket_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Named: the test files of a folder compile in batches as one unit, and websocket_client_test.cpp
// has helpers of the same names in its unnamed namespace.
namespace websocket_frame_test {

using namespace engine;
using Bytes = std::vector<uint8_t>;
using From = WebSocketFrameChecker::From;
using Kind = WebSocketReader::Item::Kind;

// Copies the characters without a terminating zero, so B("Hello") is 5 bytes.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The examples of RFC 6455 section 5.7, byte for byte.
const std::array<uint8_t, 4> kRfcMask{0x37, 0xfa, 0x21, 0x3d};
// 0x81 is FIN (0x80) plus opcode 1, text; 0x05 is the length with the mask bit clear.
const Bytes kHelloUnmasked{0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f};
// 0x85 is the mask bit plus length 5, and the key precedes the payload. 'H' becomes 0x48 ^ 0x37 =
// 0x7f; the fifth byte wraps round to the first key byte: 0x6f ^ 0x37 = 0x58.
const Bytes kHelloMasked{0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58};
// No FIN bit here, so the message stays open until a continuation that has it: 0x80 below is FIN
// with opcode 0.
const Bytes kHelFragment{0x01, 0x03, 0x48, 0x65, 0x6c};
const Bytes kLoFragment{0x80, 0x02, 0x6c, 0x6f};
const Bytes kPingHello{0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f};

TEST(WebSocketFrameTest, EncodesTheStandardsExamplesInTheShortestLengthForm) {
  Bytes out;
  AppendWebSocketFrame(out, kWsText, B("Hello"));
  EXPECT_EQ(out, kHelloUnmasked);
  out.clear();
  AppendWebSocketFrame(out, kWsText, B("Hello"), &kRfcMask);
  EXPECT_EQ(out, kHelloMasked);
  out.clear();
  AppendWebSocketFrame(out, kWsText, B("Hel"), nullptr, false);
  // No clear in between: the encoder appends, so both fragments end up back to back in one buffer.
  AppendWebSocketFrame(out, kWsContinuation, B("lo"));
  EXPECT_EQ(out, Cat({kHelFragment, kLoFragment}));

  // 125 fits the first byte, 126 to 65535 take 16 bits, more take 64 (the standard's 256-byte and
  // 64 KiB examples among them).
  const struct {
    size_t n;
    Bytes head;
  } lengths[] = {
      {125, {0x82, 125}},
      {126, {0x82, 126, 0x00, 0x7E}},
      {256, {0x82, 126, 0x01, 0x00}},
      {65535, {0x82, 126, 0xFF, 0xFF}},
      {65536, {0x82, 127, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}},
  };
  for (const auto& l : lengths) {
    out.clear();
    AppendWebSocketFrame(out, kWsBinary, Bytes(l.n, 'x'));
    // Has to stop the test on a mismatch: the range taken below would run past the end of a
    // shorter buffer.
    ASSERT_EQ(out.size(), l.head.size() + l.n) << l.n;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(l.head.size())), l.head) << l.n;
  }
}

TEST(WebSocketFrameTest, ReadsFramesWhole1ByteAtATimeWithFragmentsJoinedAndControlFramesBetween) {
  // A fragmented text with a ping between its fragments, a binary message, then a close.
  const Bytes stream = Cat({kHelFragment, kPingHello, kLoFragment, {0x82, 0x02, 0xFE, 0x02}, {0x88, 0x02, 0x03, 0xE8}});
  // The stream is 24 bytes. Steps of 3 cut it at 6 and 21, between the two header bytes of the
  // ping and of the close, and at 18, between the binary frame's header and its payload.
  for (size_t step : {stream.size(), size_t{1}, size_t{3}}) {
    WebSocketReader reader(From::Server, 1024);
    std::vector<WebSocketReader::Item> items;
    for (size_t at = 0; at < stream.size(); at += step) {
      reader.Feed(stream.data() + at, std::min(step, stream.size() - at));
      while (auto item = reader.Next()) items.push_back(std::move(*item));
    }
    // Five frames give four items, since the two text fragments join. The ping comes first because
    // the text is complete only with the fragment behind it.
    ASSERT_EQ(items.size(), 4u) << "step " << step;
    EXPECT_EQ(items[0].kind, Kind::Ping);
    EXPECT_EQ(items[0].payload, B("Hello"));
    EXPECT_EQ(items[1].kind, Kind::Message);
    EXPECT_EQ(items[1].opcode, kWsText);
    EXPECT_EQ(items[1].payload, B("Hello"));
    EXPECT_EQ(items[2].opcode, kWsBinary);
    EXPECT_EQ(items[2].payload, (Bytes{0xFE, 0x02})) << "binary bytes come as they are";
    EXPECT_EQ(items[3].kind, Kind::Close);
    // 0x03E8, big-endian.
    EXPECT_EQ(items[3].close.code, 1000);
    EXPECT_EQ(reader.Buffered(), 0u);
  }
  // A client's frames are unmasked on the way in.
  WebSocketReader fromClient(From::Client, 1024);
  fromClient.Feed(kHelloMasked.data(), kHelloMasked.size());
  auto item = fromClient.Next();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->payload, B("Hello"));
}

TEST(WebSocketFrameTest, FramesThatBreakTheProtocolAreRefusedWithTheirCloseCode) {
  struct Case {
    const char* name;
    From from;
    Bytes bytes;
    uint16_t code;
  };
  // Several cases hold a header and no payload, so the fault has to be found from the header
  // alone, without waiting for the rest.
  const Case cases[] = {
      {"masked frame from a server", From::Server, kHelloMasked, 1002},
      {"unmasked frame from a client", From::Client, kHelloUnmasked, 1002},
      {"reserved bit, seen in the first two bytes", From::Server, {0xC2, 0x7E}, 1002},
      {"unknown data opcode", From::Server, {0x83, 0x00}, 1002},
      {"unknown control opcode", From::Server, {0x8B, 0x00}, 1002},
      {"continuation outside a message", From::Server, kLoFragment, 1002},
      {"new message inside a fragmented one", From::Server, Cat({kHelFragment, kHelloUnmasked}), 1002},
      {"fragmented control frame", From::Server, {0x09, 0x00}, 1002},
      {"control frame of 126 bytes", From::Server, Cat({{0x89, 126, 0, 126}, Bytes(126, 'p')}), 1002},
      {"16-bit length under 126", From::Server, {0x82, 126, 0, 5}, 1002},
      {"64-bit length under 65536", From::Server, {0x82, 127, 0, 0, 0, 0, 0, 0, 0x01, 0x00}, 1002},
      {"64-bit length with the top bit set", From::Server, {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 1}, 1002},
      {"message over the limit", From::Server, {0x82, 127, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01}, 1009},
      {"fragments adding up to more than the limit", From::Server,
       Cat({{0x02, 126, 0xFF, 0xFF}, Bytes(65535, 'f'), {0x80, 0x02, 'x', 'y'}}), 1009},
      {"close with a 1-byte payload", From::Server, {0x88, 0x01, 0x03}, 1002},
      {"close code a peer may not send", From::Server, {0x88, 0x02, 0x03, 0xED}, 1002},  // 1005
      {"close reason not UTF-8", From::Server, {0x88, 0x04, 0x03, 0xE8, 0xC0, 0xAF}, 1007},
  };
  for (const Case& k : cases) {
    // With this limit, both oversize cases exceed it by one byte: 0x10001 is 65537, and so is
    // 65535 + 2.
    WebSocketReader reader(k.from, 65536);
    reader.Feed(k.bytes.data(), k.bytes.size());
    std::optional<WebSocketReader::Item> item;
    // Ends at an error or when the reader wants more bytes, so a fault that goes unnoticed fails
    // the assertion below instead of looping forever.
    while ((item = reader.Next()) && item->kind != Kind::Error) {
    }
    ASSERT_TRUE(item) << k.name;
    EXPECT_EQ(item->error.code, k.code) << k.name;
    EXPECT_FALSE(item->error.reason.empty()) << k.name;
    // A server may send this frame, so in the From::Server cases only the earlier failure keeps it
    // from being read. In the client case it would be a fault again, and no second error may come.
    reader.Feed(kHelloUnmasked.data(), kHelloUnmasked.size());
    EXPECT_FALSE(reader.Next()) << k.name << ": nothing is read after a fault";
  }
}

TEST(WebSocketFrameTest, ClosePayloadsCarryAllowedCodesAndReasonsCutAtACharacterBoundary) {
  EXPECT_TRUE(WebSocketClosePayload(0).empty());
  EXPECT_EQ(WebSocketClosePayload(4001, "bye"), (Bytes{0x0F, 0xA1, 'b', 'y', 'e'}));
  // 122 ASCII bytes and a 3-byte character: the character does not fit in 123 and is left out.
  const std::string longReason = std::string(122, 'a') + "\xE2\x82\xAC" + "tail";
  EXPECT_EQ(CutWebSocketCloseReason(longReason), std::string(122, 'a'));
  // The 2-byte code plus the 122 bytes kept: 124, within the 125 a control frame may carry.
  EXPECT_EQ(WebSocketClosePayload(1000, longReason).size(), 2u + 122u);

  WebSocketClose close;
  // The function returns the error, so false means the payload was accepted. An empty one is valid
  // and reports kWsCloseNoStatus.
  EXPECT_FALSE(ParseWebSocketClose(nullptr, 0, close));
  EXPECT_EQ(close.code, kWsCloseNoStatus);
  const Bytes withReason = WebSocketClosePayload(3000, "\xE2\x82\xAC ok");
  EXPECT_FALSE(ParseWebSocketClose(withReason.data(), withReason.size(), close));
  EXPECT_EQ(close.code, 3000);
  EXPECT_EQ(close.reason, "\xE2\x82\xAC ok");

  // These two lists meet at the edges of the allowed ranges: 999 and 1000, 1014 and 1015, 2999 and
  // 3000, 4999 and 5000. 1004 to 1006 are a gap inside the first range.
  for (uint16_t code : {1000, 1003, 1007, 1014, 3000, 4999}) EXPECT_TRUE(WebSocketCloseCodeAllowed(code)) << code;
  for (uint16_t code : {0, 999, 1004, 1005, 1006, 1015, 2999, 5000}) EXPECT_FALSE(WebSocketCloseCodeAllowed(code)) << code;
}

TEST(WebSocketFrameTest, AcceptKeyIsTheStandardsExample) {
  // The key is hashed as the text it arrives in, not decoded first; the answer is the Base64 of a
  // 20-byte SHA-1 digest, hence 28 characters.
  EXPECT_EQ(WebSocketAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace websocket_frame_test
