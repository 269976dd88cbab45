#pragma once
// WebSocket addresses: what a ws:// or wss:// URL names.
#include <string>

namespace engine {

// A parsed ws:// or wss:// address.
struct WebSocketUrl {
  bool secure = false;
  std::string host;    // without brackets for IPv6 literals
  std::string port;    // explicit, or "80" / "443"
  std::string target;  // path and query, "/" when empty

  // False (and error set) for other schemes, a missing host, a bad port or a fragment.
  static bool Parse(const std::string& url, WebSocketUrl& out, std::string& error);
};

}  // namespace engine
