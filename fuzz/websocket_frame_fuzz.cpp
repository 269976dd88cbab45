// A game server, or anything between it and the client, can put any bytes on a WebSocket. The
// frame codec must take them apart without reading past what it was given, refuse what breaks the
// protocol, and give the same messages however the bytes are cut into reads.
//
// Input: one byte of settings (bit 0: the frames come from a client, i.e. masked; the rest: the
// size of the reads, 1 to 128 bytes), then the byte stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/net/websocket_frame.h"

namespace {

using engine::WebSocketFrameChecker;
using engine::WebSocketReader;
using Item = WebSocketReader::Item;

constexpr uint64_t kMaxMessage = 1u << 16;

bool Same(const Item& a, const Item& b) {
  return a.kind == b.kind && a.opcode == b.opcode && a.payload == b.payload && a.close.code == b.close.code &&
         a.close.reason == b.close.reason && a.error.code == b.error.code && a.error.reason == b.error.reason;
}

std::vector<Item> ReadAll(WebSocketFrameChecker::From from, const uint8_t* data, size_t size, size_t step) {
  WebSocketReader reader(from, kMaxMessage);
  std::vector<Item> items;
  for (size_t at = 0; at < size; at += step) {
    reader.Feed(data + at, size - at < step ? size - at : step);
    while (auto item = reader.Next()) items.push_back(std::move(*item));
  }
  return items;
}

// Every frame the checker accepts is in the one form the encoder writes: encoding its header and
// payload again gives back exactly its bytes. A close payload it accepts is rebuilt the same way.
void CheckFramesRoundTrip(WebSocketFrameChecker::From from, const uint8_t* data, size_t size) {
  WebSocketFrameChecker checker(from, kMaxMessage);
  size_t pos = 0;
  for (;;) {
    engine::WebSocketFrameHeader h;
    engine::WebSocketProtocolError error;
    const auto result = checker.Check(data + pos, size - pos, h, error);
    if (result == WebSocketFrameChecker::Result::Error && (error.code == 0 || error.reason.empty())) __builtin_trap();
    if (result != WebSocketFrameChecker::Result::Frame) return;
    if (h.size > size - pos) __builtin_trap();
    if (size - pos - h.size < h.length) return;
    std::vector<uint8_t> payload(data + pos + h.size, data + pos + h.size + h.length);
    if (h.masked) engine::MaskWebSocketPayload(payload.data(), payload.size(), h.mask);
    std::vector<uint8_t> again;
    engine::AppendWebSocketFrame(again, h.opcode, payload, h.masked ? &h.mask : nullptr, h.fin);
    if (again.size() != h.size + h.length || std::memcmp(again.data(), data + pos, again.size()) != 0) __builtin_trap();
    if (h.opcode == engine::kWsClose) {
      engine::WebSocketClose close;
      if (!engine::ParseWebSocketClose(payload.data(), payload.size(), close)) {
        const auto rebuilt =
            engine::WebSocketClosePayload(close.code == engine::kWsCloseNoStatus ? 0 : close.code, close.reason);
        if (rebuilt != payload) __builtin_trap();
      }
    }
    checker.Accept(h);
    pos += h.size + static_cast<size_t>(h.length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto from = (data[0] & 1) ? WebSocketFrameChecker::From::Client : WebSocketFrameChecker::From::Server;
  const size_t step = 1 + ((data[0] >> 1) & 0x7F);
  ++data;
  --size;

  const std::vector<Item> whole = ReadAll(from, data, size, size == 0 ? 1 : size);
  const std::vector<Item> cut = ReadAll(from, data, size, step);
  if (whole.size() != cut.size()) __builtin_trap();
  for (size_t i = 0; i < whole.size(); ++i) {
    if (!Same(whole[i], cut[i])) __builtin_trap();
    const Item& item = whole[i];
    if (item.kind == Item::Kind::Message && item.payload.size() > kMaxMessage) __builtin_trap();
    if ((item.kind == Item::Kind::Ping || item.kind == Item::Kind::Pong) &&
        item.payload.size() > engine::kWsMaxControlPayload)
      __builtin_trap();
    // Nothing follows a fault.
    if (item.kind == Item::Kind::Error && i + 1 != whole.size()) __builtin_trap();
  }
  CheckFramesRoundTrip(from, data, size);
  return 0;
}
