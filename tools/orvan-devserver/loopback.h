#pragma once
// What every development server does the same way: listen on 127.0.0.1 and open its record file.
#include <utility>  // before Asio: its awaitable.hpp uses std::exchange without including it

#include <boost/asio.hpp>
#include <fstream>
#include <stdexcept>
#include <string>

namespace devserver {

// Opens, binds (0 picks a free port) and listens; throws std::runtime_error naming `what` and the port.
inline void ListenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor, unsigned short port, const std::string& what) {
  namespace asio = boost::asio;
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error(what + ": cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
}

// Appends to `file` when one is named; throws std::runtime_error when it cannot be opened.
inline void OpenRecordFile(std::ofstream& out, const std::string& file) {
  if (file.empty()) return;
  out.open(file, std::ios::app);
  if (!out) throw std::runtime_error("cannot open record file " + file);
}

}  // namespace devserver
