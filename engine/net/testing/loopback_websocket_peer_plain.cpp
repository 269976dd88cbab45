/*
 * Instantiates the peer template for a bare TCP socket, where Start reads the upgrade request at
 * once.
 */
#include "engine/net/testing/loopback_websocket_peer.h"

namespace engine::testing::loopback {

std::shared_ptr<LoopbackWebSocketServer::Peer> StartPeer(Impl& server, tcp::socket socket) {
  auto p = std::make_shared<PeerImpl<tcp::socket>>(server, std::move(socket));
  p->Start();
  return p;
}

}  // namespace engine::testing::loopback
