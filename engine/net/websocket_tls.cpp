/*
 * Builds the TLS context for client connections: sets the lowest protocol version, loads the
 * trusted certificates, then turns on peer verification. A failed load returns null, so no
 * half-configured context reaches the caller.
 */
#include "engine/net/websocket_tls.h"

#include <utility>  // before Asio: its awaitable header uses std::exchange without it

#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>

#include "engine/net/http_client.h"

namespace engine::websocket_detail {

namespace ssl = boost::asio::ssl;
using error_code = boost::system::error_code;

std::shared_ptr<ssl::context> MakeTlsContext(std::string& error) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  error_code ec;
  std::string caFile = HttpClient::CaFile();
  // A configured CA file replaces the system store; the two are not combined.
  if (!caFile.empty()) {
    ctx->load_verify_file(caFile, ec);
    if (ec) {
      error = "cannot read the CA file " + caFile + ": " + ec.message();
      return nullptr;
    }
  } else {
    ctx->set_default_verify_paths(ec);
    if (ec) {
      error = "cannot load the system CA store: " + ec.message();
      return nullptr;
    }
  }
  // OpenSSL's default for clients lets the handshake succeed with an unverified certificate.
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace engine::websocket_detail
