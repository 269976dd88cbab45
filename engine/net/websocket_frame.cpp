/*
 * Reads and writes WebSocket frames and turns a byte stream into messages and control events.
 * Bytes given to Feed collect in a buffer; Next then has Check judge the frame at its front, waits
 * for the whole payload, unmasks it, and only then calls Accept to move the message state on. Data
 * fragments gather until a final frame, while pings, pongs and closes come out at once, even
 * between fragments. The first protocol error ends reading for good. Outgoing frames are built by
 * AppendWebSocketFrame, which shares the masking routine with the reader.
 */
#include "engine/net/websocket_frame.h"

#include <cstring>

#include "engine/core/digest.h"
#include "engine/core/encoding.h"

namespace engine {

namespace {

WebSocketFrameChecker::Result Fail(WebSocketProtocolError& error, uint16_t code, std::string reason) {
  error.code = code;
  error.reason = std::move(reason);
  return WebSocketFrameChecker::Result::Error;
}

}  // namespace

// Returns false when the header is still incomplete, and leaves out untouched then. It judges
// nothing about the protocol; that is Check's part. For example, 0x82 0x7E 0x01 0x00 decodes as a
// final, unmasked frame with opcode 2, length 256 and size 4.
bool DecodeWebSocketFrameHeader(const uint8_t* p, size_t n, WebSocketFrameHeader& out) {
  if (n < 2) return false;
  WebSocketFrameHeader h;
  h.fin = (p[0] & 0x80) != 0;
  h.reserved = static_cast<uint8_t>((p[0] >> 4) & 0x7);
  h.opcode = p[0] & 0x0F;
  h.masked = (p[1] & 0x80) != 0;
  h.length = p[1] & 0x7F;
  h.size = 2;
  if (h.length >= 126) {
    h.lengthBytes = h.length == 126 ? 2 : 8;
    if (n < 2 + static_cast<size_t>(h.lengthBytes)) return false;
    h.length = 0;
    for (int i = 0; i < h.lengthBytes; ++i) h.length = (h.length << 8) | p[2 + i];
    h.size += static_cast<size_t>(h.lengthBytes);
  }
  if (h.masked) {
    if (n < h.size + 4) return false;
    std::memcpy(h.mask.data(), p + h.size, 4);
    h.size += 4;
  }
  out = h;
  return true;
}

// Changes no state, so the same frame may be checked again each time more bytes arrive. A frame
// counts towards the message only once Accept is called with its header.
WebSocketFrameChecker::Result WebSocketFrameChecker::Check(const uint8_t* p, size_t n, WebSocketFrameHeader& out,
                                                           WebSocketProtocolError& error) const {
  if (n < 2) return Result::NeedMore;
  // What the first two bytes tell is checked before the rest of the header has come.
  if (p[0] & 0x70) return Fail(error, kWsCloseProtocolError, "a frame with reserved bits set");
  const bool masked = (p[1] & 0x80) != 0;
  if (from_ == From::Server && masked) return Fail(error, kWsCloseProtocolError, "a masked frame from the server");
  if (from_ == From::Client && !masked) return Fail(error, kWsCloseProtocolError, "an unmasked frame from the client");
  WebSocketFrameHeader h;
  if (!DecodeWebSocketFrameHeader(p, n, h)) return Result::NeedMore;
  // Each length must use the smallest encoding that holds it: 100 sent in the 2-byte form is
  // refused, as is 65535 in the 8-byte form.
  if (h.lengthBytes == 2 && h.length < 126)
    return Fail(error, kWsCloseProtocolError, "a frame length not in its shortest form");
  if (h.lengthBytes == 8) {
    if (h.length >> 63) return Fail(error, kWsCloseProtocolError, "a frame length with its top bit set");
    if (h.length <= 0xFFFF) return Fail(error, kWsCloseProtocolError, "a frame length not in its shortest form");
  }
  if (h.Control()) {
    if (h.opcode > kWsPong) return Fail(error, kWsCloseProtocolError, "an unknown control opcode");
    if (!h.fin) return Fail(error, kWsCloseProtocolError, "a fragmented control frame");
    if (h.length > kWsMaxControlPayload)
      return Fail(error, kWsCloseProtocolError, "a control frame longer than 125 bytes");
  } else {
    if (h.opcode > kWsBinary) return Fail(error, kWsCloseProtocolError, "an unknown data opcode");
    if (h.opcode == kWsContinuation && !inMessage_)
      return Fail(error, kWsCloseProtocolError, "a continuation frame outside a message");
    if (h.opcode != kWsContinuation && inMessage_)
      return Fail(error, kWsCloseProtocolError, "a new message inside a fragmented one");
    // The length is known to be below 2^63 here, so a huge claimed length can't wrap the sum while
    // the bytes gathered so far are below 2^63 too. The limit covers the whole message, not one
    // fragment, and applies before the payload has arrived.
    const uint64_t total = (inMessage_ ? messageBytes_ : 0) + h.length;
    if (total > maxMessage_) return Fail(error, kWsCloseTooBig, "message too big");
  }
  out = h;
  return Result::Frame;
}

// Call once per frame, in order, after Check returned Frame. Control frames change nothing, since
// they may sit between the fragments of a message. The opcode is kept after the last fragment, so
// it can still be read for the finished message.
void WebSocketFrameChecker::Accept(const WebSocketFrameHeader& h) {
  if (h.Control()) return;
  if (h.opcode != kWsContinuation) {
    messageOpcode_ = h.opcode;
    messageBytes_ = 0;
  }
  messageBytes_ += h.length;
  inMessage_ = !h.fin;
  if (!inMessage_) messageBytes_ = 0;
}

// XOR undoes itself, so this both masks and unmasks, in place. The offset is the position of p
// within the payload: with offset 3 the key bytes run 3, 0, 1, 2. Steps of 8 keep the 4-byte key
// aligned, and copying through memcpy makes the result independent of byte order and alignment.
void MaskWebSocketPayload(uint8_t* p, size_t n, const std::array<uint8_t, 4>& key, size_t offset) {
  uint8_t rep[8];
  for (size_t k = 0; k < 8; ++k) rep[k] = key[(offset + k) & 3];
  uint64_t key8;
  std::memcpy(&key8, rep, 8);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    w ^= key8;
    std::memcpy(p + i, &w, 8);
  }
  for (; i < n; ++i) p[i] ^= key[(offset + i) & 3];
}

void AppendWebSocketFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t n,
                          const std::array<uint8_t, 4>* mask, bool fin) {
  // The longest header is 2 bytes, 8 of length and 4 of mask.
  uint8_t head[14];
  size_t h = 0;
  const uint8_t maskBit = mask ? 0x80 : 0;
  head[h++] = static_cast<uint8_t>((fin ? 0x80 : 0) | (opcode & 0x0F));
  if (n < 126) {
    head[h++] = static_cast<uint8_t>(maskBit | n);
  } else if (n <= 0xFFFF) {
    head[h++] = maskBit | 126;
    head[h++] = static_cast<uint8_t>(n >> 8);
    head[h++] = static_cast<uint8_t>(n);
  } else {
    head[h++] = maskBit | 127;
    for (int s = 56; s >= 0; s -= 8) head[h++] = static_cast<uint8_t>(static_cast<uint64_t>(n) >> s);
  }
  if (mask) {
    std::memcpy(head + h, mask->data(), 4);
    h += 4;
  }
  const size_t at = out.size();
  out.resize(at + h + n);
  std::memcpy(out.data() + at, head, h);
  // Returning here means an empty frame never touches payload, which may then be null.
  if (n == 0) return;
  uint8_t* dst = out.data() + at + h;
  std::memcpy(dst, payload, n);
  // Masks the copy in out, so the caller's payload stays as it was.
  if (mask) MaskWebSocketPayload(dst, n, *mask);
}

// Leaves out 1004 to 1006 and 1015, which the protocol reserves and which must not appear in a
// close frame.
bool WebSocketCloseCodeAllowed(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

std::string CutWebSocketCloseReason(const std::string& reason) {
  if (reason.size() <= kWsMaxCloseReason) return reason;
  // The byte at n is the first one dropped. While it is a UTF-8 continuation byte, the cut would
  // split a character, so n moves back to that character's lead byte and the whole character goes.
  size_t n = kWsMaxCloseReason;
  while (n > 0 && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80) --n;
  return reason.substr(0, n);
}

// Code 0 means a close without a code, and any reason is dropped with it. Otherwise the code goes
// first in network order: 1000 becomes 0x03 0xE8.
std::vector<uint8_t> WebSocketClosePayload(uint16_t code, const std::string& reason) {
  if (code == 0) return {};
  const std::string cut = CutWebSocketCloseReason(reason);
  std::vector<uint8_t> out{static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  out.insert(out.end(), cut.begin(), cut.end());
  return out;
}

// An empty result means success. An empty payload is valid and leaves out at its defaults; on an
// error out holds no part of the payload.
std::optional<WebSocketProtocolError> ParseWebSocketClose(const uint8_t* payload, size_t n, WebSocketClose& out) {
  out = {};
  if (n == 0) return std::nullopt;
  if (n == 1) return WebSocketProtocolError{kWsCloseProtocolError, "a close frame with a 1-byte payload"};
  const uint16_t code = static_cast<uint16_t>((payload[0] << 8) | payload[1]);
  if (!WebSocketCloseCodeAllowed(code))
    return WebSocketProtocolError{kWsCloseProtocolError, "a close frame with code " + std::to_string(code)};
  if (!IsValidUtf8(payload + 2, n - 2))
    return WebSocketProtocolError{kWsCloseInvalidData, "a close reason that is not UTF-8"};
  out.code = code;
  out.reason.assign(reinterpret_cast<const char*>(payload) + 2, n - 2);
  return std::nullopt;
}

// The key is hashed as the text it was sent as, without decoding it, joined to the fixed GUID of
// the WebSocket handshake.
std::string WebSocketAcceptKey(std::string_view key) {
  return Base64Encode(Sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
}

void WebSocketReader::Feed(const uint8_t* p, size_t n) {
  if (failed_ || n == 0) return;
  // What was taken goes before the buffer grows (a payload handed out was copied already).
  if (begin_ > 0 && begin_ * 2 >= buffer_.size()) {
    // Waiting until at least half is consumed keeps the moving cheap: with 600 of 1000 bytes
    // taken, only 400 are shifted.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin_));
    begin_ = 0;
  }
  buffer_.insert(buffer_.end(), p, p + n);
}

// Call repeatedly after each Feed until it returns nothing, as one chunk may hold several frames.
// Nothing is also what it returns after a failure, whose error item is handed out just once.
std::optional<WebSocketReader::Item> WebSocketReader::Next() {
  while (!failed_) {
    const uint8_t* p = buffer_.data() + begin_;
    const size_t avail = buffer_.size() - begin_;
    WebSocketFrameHeader h;
    Item item;
    switch (checker_.Check(p, avail, h, item.error)) {
      case WebSocketFrameChecker::Result::NeedMore:
        return std::nullopt;
      case WebSocketFrameChecker::Result::Error:
        failed_ = true;
        item.kind = Item::Kind::Error;
        return item;
      case WebSocketFrameChecker::Result::Frame:
        break;
    }
    // Nothing has changed yet, so the next call starts again at the same header. Subtracting
    // avoids the overflow that adding the two sizes could cause.
    if (avail - h.size < h.length) return std::nullopt;
    const size_t len = static_cast<size_t>(h.length);
    uint8_t* payload = buffer_.data() + begin_ + h.size;
    // Must run just once per frame, since a second pass would mask the bytes again; begin_ moves
    // past the frame right after.
    if (h.masked) MaskWebSocketPayload(payload, len, h.mask);
    begin_ += h.size + len;
    checker_.Accept(h);
    if (h.Control()) {
      if (h.opcode == kWsClose) {
        item.kind = Item::Kind::Close;
        if (auto error = ParseWebSocketClose(payload, len, item.close)) {
          failed_ = true;
          item.kind = Item::Kind::Error;
          item.error = std::move(*error);
        }
        return item;
      }
      item.kind = h.opcode == kWsPing ? Item::Kind::Ping : Item::Kind::Pong;
      item.payload.assign(payload, payload + len);
      return item;
    }
    message_.insert(message_.end(), payload, payload + len);
    if (!h.fin) continue;
    item.kind = Item::Kind::Message;
    item.opcode = checker_.MessageOpcode();
    item.payload.swap(message_);
    message_.clear();
    return item;
  }
  return std::nullopt;
}

}  // namespace engine
