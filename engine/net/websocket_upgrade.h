#pragma once
// Inside the WebSocket client: the HTTP/1.1 upgrade of RFC 6455 section 4 as bytes, apart from
// any stream, so that the sessions only read and write bytes (Beast's HTTP parser reads the
// answer).
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/net/websocket_url.h"

namespace engine::websocket_detail {

// The upgrade request for url with the Sec-WebSocket-Key `key`.
std::string UpgradeRequest(const WebSocketUrl& url, const std::string& key);

// The server's answer, read from the bytes as they come.
class UpgradeAnswer {
 public:
  UpgradeAnswer();
  ~UpgradeAnswer();

  enum class Result { NeedMore, Done, Failed };
  // Bytes read; Failed with ec set when they are not an HTTP answer (or one too long).
  Result Feed(const uint8_t* p, size_t n, boost::system::error_code& ec);
  // The connection ended: Done when the answer is whole, Failed otherwise (ec: the HTTP end of
  // stream when nothing came, the parser's error for a partial answer).
  Result End(boost::system::error_code& ec);

  // Once Done: empty when the answer accepts the upgrade asked for with `key`, otherwise why not.
  std::string Check(const std::string& key) const;
  // Once Done: the bytes that came right behind the answer (the first frames).
  std::span<const uint8_t> Leftover() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace engine::websocket_detail
