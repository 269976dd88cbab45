/*
 * Instantiates the peer template over a TLS stream, where Start completes the server handshake
 * before reading the upgrade request.
 */
#include <boost/asio/ssl.hpp>

#include "engine/net/testing/loopback_websocket_peer.h"

namespace engine::testing::loopback {

std::shared_ptr<LoopbackWebSocketServer::Peer> StartTlsPeer(Impl& server, tcp::socket socket, asio::ssl::context& tls) {
  auto p = std::make_shared<PeerImpl<asio::ssl::stream<tcp::socket>>>(server, std::move(socket), tls);
  p->Start();
  return p;
}

}  // namespace engine::testing::loopback
