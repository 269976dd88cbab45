/*
 * Writes the upgrade request and reads the reply without touching a socket. Feed takes bytes as
 * they arrive until the parser has a whole response, and End settles what a closed connection
 * means. Once either reports Done, Check judges the reply and Leftover hands on the bytes behind
 * it.
 */
#include "engine/net/websocket_upgrade.h"

#include <boost/beast/http.hpp>
#include <vector>

#include "engine/net/websocket_frame.h"

namespace engine::websocket_detail {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using error_code = boost::system::error_code;

std::string UpgradeRequest(const WebSocketUrl& url, const std::string& key) {
  // The stored host has no brackets, so a colon marks an IPv6 literal: "::1" with port 80 is sent
  // as "[::1]:80".
  const bool ipv6 = url.host.find(':') != std::string::npos;
  return "GET " + url.target + " HTTP/1.1\r\nHost: " + (ipv6 ? "[" + url.host + "]" : url.host) + ":" + url.port +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
         "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: Orvan\r\n\r\n";
}

struct UpgradeAnswer::State {
  http::response_parser<http::string_body> parser;
  // Keeps everything received, because the parser leaves an incomplete header unconsumed and must
  // see it again with more bytes.
  std::vector<uint8_t> bytes;
  size_t used = 0;  // bytes the parser has taken
};

// Bounds the body a server may send with a refusal; a longer one makes Feed fail.
UpgradeAnswer::UpgradeAnswer() : s_(std::make_unique<State>()) { s_->parser.body_limit(64 * 1024); }
UpgradeAnswer::~UpgradeAnswer() = default;

UpgradeAnswer::Result UpgradeAnswer::Feed(const uint8_t* p, size_t n, error_code& ec) {
  s_->bytes.insert(s_->bytes.end(), p, p + n);
  while (!s_->parser.is_done()) {
    ec = {};
    const size_t took = s_->parser.put(boost::asio::buffer(s_->bytes.data() + s_->used, s_->bytes.size() - s_->used), ec);
    s_->used += took;
    // Zero progress without an error also waits for input; otherwise the loop would spin.
    if (ec == http::error::need_more || (!ec && took == 0)) {
      ec = {};
      return Result::NeedMore;
    }
    if (ec) return Result::Failed;
  }
  return Result::Done;
}

UpgradeAnswer::Result UpgradeAnswer::End(error_code& ec) {
  if (s_->parser.is_done()) return Result::Done;
  // put_eof requires that parsing has begun, so a silent close is handled first.
  if (!s_->parser.got_some()) {
    ec = http::error::end_of_stream;
    return Result::Failed;
  }
  ec = {};
  // A body without a declared length ends with the connection, so this can complete the response.
  s_->parser.put_eof(ec);
  if (ec) return Result::Failed;
  return s_->parser.is_done() ? Result::Done : Result::Failed;
}

std::string UpgradeAnswer::Check(const std::string& key) const {
  const auto& res = s_->parser.get();
  if (res.result() != http::status::switching_protocols)
    return "declined by the server (HTTP " + std::to_string(res.result_int()) + ")";
  // Connection may list several tokens, as in "keep-alive, Upgrade", so it is searched, not
  // compared whole.
  if (!beast::iequals(res[http::field::upgrade], "websocket") ||
      !http::token_list{res[http::field::connection]}.exists("upgrade"))
    return "the server's answer is not a WebSocket upgrade";
  if (res[http::field::sec_websocket_accept] != WebSocketAcceptKey(key))
    return "the server's Sec-WebSocket-Accept does not match the key";
  if (res.count(http::field::sec_websocket_extensions) || res.count(http::field::sec_websocket_protocol))
    return "the server chose an extension or subprotocol that was not offered";
  return {};
}

std::span<const uint8_t> UpgradeAnswer::Leftover() const {
  // A view into the stored bytes: another Feed can invalidate it. With 200 bytes received and 150
  // parsed, it covers the last 50.
  return {s_->bytes.data() + s_->used, s_->bytes.size() - s_->used};
}

}  // namespace engine::websocket_detail
