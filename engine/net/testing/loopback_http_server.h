#pragma once
// A small real HTTP/1.1 server on 127.0.0.1 for tests: one request and one thread per connection,
// answers from a handler. A handler that returns no response leaves the client waiting until the server stops.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/main_thread_queue.h"
#include "engine/net/testing/closed_port.h"
#include "engine/net/testing/pump_main_thread.h"

namespace engine::testing {

class LoopbackHttpServer {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;
  using Handler = std::function<std::optional<Response>(const Request&)>;

  static Response Reply(unsigned status, std::string body) {
    Response res{static_cast<boost::beast::http::status>(status), 11};
    res.body() = std::move(body);
    return res;
  }

  explicit LoopbackHttpServer(Handler handler)
      : handler_(std::move(handler)),
        acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    acceptThread_ = std::thread([this] { AcceptLoop(); });
  }

  ~LoopbackHttpServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    // Wake the blocking accept with one last connection; the accept thread then sees stopping_.
    {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket wake(io);
      boost::beast::error_code ec;
      wake.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    }
    acceptThread_.join();
    for (auto& t : connections_) t.join();
  }

  unsigned short Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int RequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // A port on which nothing listens (bound once, then closed).
  static unsigned short ClosedPort() { return ClosedLoopbackPort(); }

 private:
  void AcceptLoop() {
    for (;;) {
      boost::beast::error_code ec;
      boost::asio::ip::tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      {
        std::lock_guard lock(mutex_);
        if (ec || stopping_) return;
      }
      connections_.emplace_back([this, s = std::move(socket)]() mutable { Serve(std::move(s)); });
    }
  }

  void Serve(boost::asio::ip::tcp::socket socket) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    Request req;
    http::read(socket, buffer, req, ec);
    if (ec) return;
    {
      std::lock_guard lock(mutex_);
      ++requests_;
    }
    std::optional<Response> res = handler_(req);
    if (!res) {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_; });
      return;
    }
    // One request per connection: a connection kept open by the client's cache would otherwise
    // hold this thread, and the server's destructor, until the client lets go.
    res->version(req.version());
    res->keep_alive(false);
    res->prepare_payload();
    http::write(socket, *res, ec);
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  }

  Handler handler_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread acceptThread_;
  std::vector<std::thread> connections_;  // touched by the accept thread only, joined after it
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  int requests_ = 0;
};

}  // namespace engine::testing
