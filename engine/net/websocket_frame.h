#pragma once
// The WebSocket protocol's frames (RFC 6455), without sockets: encoding client and server frames,
// checking incoming frames as they arrive, close payloads, and the handshake's accept key. The
// client, the development game server and the loopback test server all frame with this.
//
// Reading comes at two levels. WebSocketFrameChecker takes the header at the front of the bytes
// read so far and checks it against the protocol and the message in progress (for a reader that
// keeps payloads where they were read, as the client does). WebSocketReader is the whole job on
// top of it: bytes in, unmasked messages and control frames out, fragments joined.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum WebSocketOpcode : uint8_t {
  kWsContinuation = 0,
  kWsText = 1,
  kWsBinary = 2,
  kWsClose = 8,
  kWsPing = 9,
  kWsPong = 10,
};

// Close codes with a meaning of their own here.
constexpr uint16_t kWsCloseNormal = 1000;
constexpr uint16_t kWsCloseGoingAway = 1001;
constexpr uint16_t kWsCloseProtocolError = 1002;
constexpr uint16_t kWsCloseNoStatus = 1005;  // reported for a close frame without a code; never sent
constexpr uint16_t kWsCloseAbnormal = 1006;  // reported when TCP ended without a close; never sent
constexpr uint16_t kWsCloseInvalidData = 1007;
constexpr uint16_t kWsCloseTooBig = 1009;

// A close frame's payload is at most 125 bytes: the code, and a reason of up to 123.
constexpr size_t kWsMaxCloseReason = 123;
constexpr size_t kWsMaxControlPayload = 125;

// A frame's header as it came on the wire.
struct WebSocketFrameHeader {
  bool fin = false;
  uint8_t reserved = 0;  // the three RSV bits, 0 to 7
  uint8_t opcode = 0;
  bool masked = false;
  std::array<uint8_t, 4> mask{};
  int lengthBytes = 0;  // the extended length field: 0, 2 or 8 bytes
  uint64_t length = 0;  // of the payload
  size_t size = 0;      // of the header: 2 + lengthBytes + 4 when masked

  bool Control() const { return (opcode & 0x8) != 0; }
};

// Decodes the header at the front of [p, p + n) as it is, without any check: false when it is not
// whole yet.
bool DecodeWebSocketFrameHeader(const uint8_t* p, size_t n, WebSocketFrameHeader& out);

// Why a connection must be failed: the close code to send and report, and what was wrong.
struct WebSocketProtocolError {
  uint16_t code = kWsCloseProtocolError;
  std::string reason;
};

// Checks the frames of one direction of one connection, in order.
class WebSocketFrameChecker {
 public:
  // Frames from a server come unmasked, frames from a client masked.
  enum class From { Server, Client };

  WebSocketFrameChecker(From from, uint64_t maxMessageBytes) : from_(from), maxMessage_(maxMessageBytes) {}

  enum class Result { NeedMore, Frame, Error };
  // Decodes and checks the header at the front of [p, p + n). NeedMore when the header is not
  // whole yet (a fault that shows in its first bytes is reported at once); Frame with `out` set;
  // Error with `error` set. Changes nothing: the frame counts once Accept is called.
  Result Check(const uint8_t* p, size_t n, WebSocketFrameHeader& out, WebSocketProtocolError& error) const;

  // A frame that passed Check is consumed: a data frame starts, continues or ends the message.
  void Accept(const WebSocketFrameHeader& h);

  bool InMessage() const { return inMessage_; }
  uint8_t MessageOpcode() const { return messageOpcode_; }  // kWsText or kWsBinary, in a message
  uint64_t MessageBytes() const { return messageBytes_; }   // so far, in a message

 private:
  From from_;
  uint64_t maxMessage_;
  bool inMessage_ = false;
  uint8_t messageOpcode_ = 0;
  uint64_t messageBytes_ = 0;
};

// XORs n bytes with the masking key, starting `offset` bytes into the payload.
void MaskWebSocketPayload(uint8_t* p, size_t n, const std::array<uint8_t, 4>& key, size_t offset = 0);

// Appends one frame to out: masked with `mask` when given (a client's), unmasked otherwise (a
// server's); the length in its shortest form.
void AppendWebSocketFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t n,
                          const std::array<uint8_t, 4>* mask = nullptr, bool fin = true);
inline void AppendWebSocketFrame(std::vector<uint8_t>& out, uint8_t opcode, std::span<const uint8_t> payload,
                                 const std::array<uint8_t, 4>* mask = nullptr, bool fin = true) {
  AppendWebSocketFrame(out, opcode, payload.data(), payload.size(), mask, fin);
}

// Codes an endpoint may put in its close frame, and so accepts in its peer's.
bool WebSocketCloseCodeAllowed(uint16_t code);

// At most kWsMaxCloseReason bytes, cut before a UTF-8 character rather than inside one (a peer
// fails a close whose reason is not UTF-8).
std::string CutWebSocketCloseReason(const std::string& reason);

// A close frame's payload: empty for code 0, otherwise the code (big-endian) and the reason, cut
// as above.
std::vector<uint8_t> WebSocketClosePayload(uint16_t code, const std::string& reason = {});

// A received close frame's code (kWsCloseNoStatus when it has none) and reason, or the error that
// fails the connection: a 1-byte payload or a code a peer may not send (1002), a reason that is
// not UTF-8 (1007).
struct WebSocketClose {
  uint16_t code = kWsCloseNoStatus;
  std::string reason;
};
std::optional<WebSocketProtocolError> ParseWebSocketClose(const uint8_t* payload, size_t n, WebSocketClose& out);

// The Sec-WebSocket-Accept value that answers a Sec-WebSocket-Key.
std::string WebSocketAcceptKey(std::string_view key);

// Bytes in, messages and control frames out: for a peer that copies what it reads. Data frames
// are joined into whole messages; payloads come unmasked.
class WebSocketReader {
 public:
  struct Item {
    enum class Kind { Message, Ping, Pong, Close, Error } kind = Kind::Message;
    uint8_t opcode = 0;            // Message: kWsText or kWsBinary
    std::vector<uint8_t> payload;  // Message, Ping, Pong
    WebSocketClose close;          // Close
    WebSocketProtocolError error;  // Error: nothing more is read after it
  };

  WebSocketReader(WebSocketFrameChecker::From from, uint64_t maxMessageBytes) : checker_(from, maxMessageBytes) {}

  void Feed(const uint8_t* p, size_t n);
  // The next item, or nullopt until more bytes are fed.
  std::optional<Item> Next();
  // Bytes fed and not yet taken by Next.
  size_t Buffered() const { return buffer_.size() - begin_; }

 private:
  WebSocketFrameChecker checker_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  std::vector<uint8_t> message_;  // the fragments so far
  bool failed_ = false;
};

}  // namespace engine
