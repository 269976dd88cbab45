/*
 * Builds the session that runs over TLS, giving SessionImpl both the owning pointer and a
 * reference to the context.
 */
#include "engine/net/websocket_session_impl.h"

namespace engine::websocket_detail {

std::shared_ptr<Session> MakeTlsSession(net::io_context& io, const WebSocketUrl& url,
                                        std::shared_ptr<WebSocketClient::Channel> channel,
                                        std::shared_ptr<ssl::context> tls) {
  // Names the context itself, so moving the pointer leaves it valid.
  ssl::context& ctx = *tls;
  return std::make_shared<SessionImpl<TlsNext>>(io, url, std::move(channel), std::move(tls), io, ctx);
}

}  // namespace engine::websocket_detail
