#pragma once
// Inside the WebSocket client: one connection's protocol state on the worker thread, plain (ws://)
// or over TLS (wss://), each compiled in a file of its own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/websocket_client.h"

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}  // namespace boost::asio

namespace engine {

// One connection's protocol state. Lives on the worker thread: every member below is touched
// only there (public calls post to it).
class WebSocketClient::Session : public std::enable_shared_from_this<Session> {
 public:
  virtual ~Session() = default;
  virtual void Start() = 0;
  virtual void Write(std::vector<uint8_t> data) = 0;
  virtual void Close(uint16_t code, std::string reason) = 0;
  virtual void Release() = 0;
  virtual void ResumeReading() = 0;
};

namespace websocket_detail {

// A session that has not started (Start, on the worker, does).
std::shared_ptr<WebSocketClient::Session> MakePlainSession(boost::asio::io_context& io, const WebSocketUrl& url,
                                                           std::shared_ptr<WebSocketClient::Channel> channel);
std::shared_ptr<WebSocketClient::Session> MakeTlsSession(boost::asio::io_context& io, const WebSocketUrl& url,
                                                         std::shared_ptr<WebSocketClient::Channel> channel,
                                                         std::shared_ptr<boost::asio::ssl::context> tls);

}  // namespace websocket_detail
}  // namespace engine
