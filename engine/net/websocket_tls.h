#pragma once
// Inside the WebSocket client: the TLS settings of wss:// connections.
#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace engine::websocket_detail {

// TLS 1.2 or later, peers verified against the CA file of HttpClient::CaFile() or the system
// store. Null, and error set, when the certificates cannot be loaded.
std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(std::string& error);

}  // namespace engine::websocket_detail
