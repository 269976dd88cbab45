#include "engine/net/testing/closed_port.h"

#include <utility>  // before Asio: its awaitable header uses std::exchange without it

#include <boost/asio.hpp>

namespace engine::testing {

unsigned short ClosedLoopbackPort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  unsigned short port = a.local_endpoint().port();
  a.close();
  return port;
}

}  // namespace engine::testing
