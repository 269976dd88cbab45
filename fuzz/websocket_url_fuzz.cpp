// Script code hands the WebSocket client any address text: Parse must refuse what it cannot use
// and give a complete address for what it accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/net/websocket_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  engine::WebSocketUrl url;
  std::string error;
  if (!engine::WebSocketUrl::Parse(text, url, error)) return 0;
  // An accepted address has a host, a port from 1 to 65535 and a target that starts with "/".
  if (url.host.empty() || url.target.empty() || url.target.front() != '/') __builtin_trap();
  if (url.port.empty() || url.port.size() > 5) __builtin_trap();
  unsigned port = 0;
  for (const char c : url.port) {
    if (c < '0' || c > '9') __builtin_trap();
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535) __builtin_trap();
  return 0;
}
