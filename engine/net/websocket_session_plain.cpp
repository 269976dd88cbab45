/*
 * Builds the session for unencrypted connections: a SessionImpl directly over a Beast TCP stream,
 * with a null TLS context.
 */
#include "engine/net/websocket_session_impl.h"

namespace engine::websocket_detail {

std::shared_ptr<Session> MakePlainSession(net::io_context& io, const WebSocketUrl& url,
                                          std::shared_ptr<WebSocketClient::Channel> channel) {
  return std::make_shared<SessionImpl<beast::tcp_stream>>(io, url, std::move(channel), nullptr, io);
}

}  // namespace engine::websocket_detail
