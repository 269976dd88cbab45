#include "engine/net/websocket_url.h"

#include <cctype>

namespace engine {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool WebSocketUrl::Parse(const std::string& url, WebSocketUrl& out, std::string& error) {
  out = {};
  // Six characters hold the longer scheme prefix; only this copy is lowered, so the rest of the
  // address keeps its case.
  std::string lower = Lower(url.substr(0, 6));
  size_t rest;
  if (lower.rfind("wss://", 0) == 0) {
    out.secure = true;
    rest = 6;
  } else if (lower.rfind("ws://", 0) == 0) {
    rest = 5;
  } else {
    error = "unsupported WebSocket address (ws:// or wss:// expected): " + url;
    return false;
  }
  if (url.find('#') != std::string::npos) {
    error = "a WebSocket address has no fragment: " + url;
    return false;
  }
  // A query may follow the host directly, so either character ends the authority.
  size_t end = url.find_first_of("/?", rest);
  std::string authority = url.substr(rest, end == std::string::npos ? std::string::npos : end - rest);
  std::string target = end == std::string::npos ? "" : url.substr(end);
  if (authority.find('@') != std::string::npos) {
    error = "user information in a WebSocket address is not supported: " + url;
    return false;
  }
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) {
      error = "unterminated IPv6 address in: " + url;
      return false;
    }
    // Colons inside the brackets belong to the address; only what follows the bracket can be a
    // port.
    out.host = authority.substr(1, close - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        error = "bad port in WebSocket address: " + url;
        return false;
      }
      port = after.substr(1);
    }
  } else {
    size_t colon = authority.rfind(':');
    // Without a colon the position is npos, and substr then takes the whole authority.
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (out.host.empty()) {
    error = "no host in WebSocket address: " + url;
    return false;
  }
  if (port.empty()) {
    port = out.secure ? "443" : "80";
  } else {
    // Five digits at most keep stoul from overflowing or throwing; 65536 passes this test and
    // fails the range check below.
    bool digits = port.size() <= 5;
    for (char c : port) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits || std::stoul(port) == 0 || std::stoul(port) > 65535) {
      error = "bad port in WebSocket address: " + url;
      return false;
    }
  }
  out.port = port;
  if (target.empty()) target = "/";
  if (target[0] == '?') target = "/" + target;
  out.target = target;
  return true;
}

}  // namespace engine
