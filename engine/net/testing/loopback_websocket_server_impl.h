#pragma once
// Inside the loopback WebSocket server: the state shared by its source files. The WebSocket peer,
// plain and over TLS, is compiled in files of its own: each instantiation is heavy to compile.
#include <utility>  // before Asio: its awaitable header uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/asio/ssl/context.hpp>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "engine/net/testing/loopback_websocket_server.h"

namespace engine::testing {

namespace loopback {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Ms = LoopbackWebSocketServer::Ms;
using RawAnswer = LoopbackWebSocketServer::RawAnswer;
}  // namespace loopback

struct LoopbackWebSocketServer::Impl {
  using Done = std::function<void(bool)>;

  // Runs op on the server thread and waits for it to call done.
  bool Run(std::function<void(Done)> op, loopback::Ms timeout = loopback::Ms(5000)) {
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    loopback::asio::post(*io, [op = std::move(op), promise] { op([promise](bool ok) { promise->set_value(ok); }); });
    return future.wait_for(timeout) == std::future_status::ready && future.get();
  }

  void Listen();
  void DoAccept();

  void Accepted(Peer* p) {
    {
      std::lock_guard lock(mutex);
      accepted.push_back(p);
    }
    cv.notify_all();
  }
  void AcceptedRaw(RawPeer* p) {
    {
      std::lock_guard lock(mutex);
      acceptedRaw.push_back(p);
    }
    cv.notify_all();
  }
  void HandshakeFailed() {
    {
      std::lock_guard lock(mutex);
      ++failedHandshakes;
    }
    cv.notify_all();
  }
  static void Drop(Peer& p) { p.DropHere(); }
  static void Drop(RawPeer& p) { p.DropHere(); }

  std::unique_ptr<loopback::asio::ssl::context> tls;
  std::unique_ptr<loopback::asio::io_context> io;
  std::optional<loopback::asio::executor_work_guard<loopback::asio::io_context::executor_type>> guard;
  std::unique_ptr<loopback::tcp::acceptor> acceptor;
  unsigned short port = 0;
  std::thread thread;
  std::vector<std::shared_ptr<Peer>> peers;  // server thread only, until the destructor
  std::atomic<unsigned> rejectStatus{0};
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Peer*> accepted;
  int failedHandshakes = 0;
  std::vector<std::shared_ptr<RawPeer>> rawPeers;  // server thread only, until the destructor
  bool raw = false;                                // raw mode settings, under mutex
  loopback::RawAnswer rawAnswer = loopback::RawAnswer::Valid;
  std::vector<uint8_t> afterAnswer;
  std::deque<RawPeer*> acceptedRaw;
};

namespace loopback {

// The WebSocket side of an accepted connection, started and kept by the server.
std::shared_ptr<LoopbackWebSocketServer::Peer> StartPeer(LoopbackWebSocketServer::Impl& server, tcp::socket socket);
std::shared_ptr<LoopbackWebSocketServer::Peer> StartTlsPeer(LoopbackWebSocketServer::Impl& server, tcp::socket socket,
                                                            asio::ssl::context& tls);

}  // namespace loopback
}  // namespace engine::testing
