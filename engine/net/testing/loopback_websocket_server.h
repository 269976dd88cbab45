#pragma once
// A real WebSocket server on 127.0.0.1 for tests, plain or TLS, on Beast. It runs on its own
// thread; the test drives each accepted connection (Peer) with blocking calls that wait, with a
// time-out, for the operation to complete on the server thread: read what the client sent, send
// whole or fragmented messages, ping, start a close handshake, or drop the TCP connection.
#include <utility>  // before Asio: its awaitable header uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/testing/test_certificates.h"

namespace engine::testing {

class LoopbackWebSocketServer {
 public:
  using Ms = std::chrono::milliseconds;
  struct Message {
    std::vector<uint8_t> data;
    bool binary = true;
    std::string Text() const { return std::string(data.begin(), data.end()); }
  };

  // One accepted connection; owned by the server, valid until the server is destroyed.
  class Peer {
   public:
    virtual ~Peer() = default;

    // The next message the client sent, or nullopt after the time-out or once closed.
    std::optional<Message> Receive(Ms timeout = Ms(5000)) {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, timeout, [&] { return !messages_.empty() || closed_; });
      if (messages_.empty()) return std::nullopt;
      Message m = std::move(messages_.front());
      messages_.pop_front();
      return m;
    }
    // Waits until the read side ended: the client's close frame arrived or the connection broke.
    bool WaitClosed(Ms timeout = Ms(5000)) {
      std::unique_lock lock(mutex_);
      return cv_.wait_for(lock, timeout, [&] { return closed_; });
    }
    // The close code the client sent (0 when it sent none or the connection broke).
    int ClientCloseCode() {
      std::lock_guard lock(mutex_);
      return clientCloseCode_;
    }
    bool WaitPongs(int n, Ms timeout = Ms(5000)) {
      std::unique_lock lock(mutex_);
      return cv_.wait_for(lock, timeout, [&] { return pongs_ >= n; });
    }
    std::string Target() {
      std::lock_guard lock(mutex_);
      return target_;
    }

    virtual bool Send(std::vector<uint8_t> data, bool binary = true) = 0;
    // One message in several frames, one frame per part.
    virtual bool SendFragmented(std::vector<std::vector<uint8_t>> parts, bool binary = true) = 0;
    virtual bool Ping(std::string payload = {}) = 0;
    // Sends a close frame; the client's answer ends the read side (WaitClosed).
    virtual bool Close(uint16_t code, std::string reason = {}) = 0;
    // Closes the TCP connection without a close handshake.
    virtual bool Drop() = 0;

   protected:
    friend class LoopbackWebSocketServer;
    virtual void DropHere() = 0;  // on the server thread

    void Record(Message m) {
      {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(m));
      }
      cv_.notify_all();
    }
    void RecordClosed(int code) {
      {
        std::lock_guard lock(mutex_);
        closed_ = true;
        clientCloseCode_ = code;
      }
      cv_.notify_all();
    }
    void RecordPong() {
      {
        std::lock_guard lock(mutex_);
        ++pongs_;
      }
      cv_.notify_all();
    }
    void SetTarget(std::string t) {
      std::lock_guard lock(mutex_);
      target_ = std::move(t);
    }

   private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Message> messages_;
    bool closed_ = false;
    int clientCloseCode_ = 0;
    int pongs_ = 0;
    std::string target_;
  };

  LoopbackWebSocketServer() { Listen(); }
  explicit LoopbackWebSocketServer(const TestCertificate& cert)
      : tls_(std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server)) {
    tls_->use_certificate_chain(boost::asio::buffer(cert.certPem));
    tls_->use_private_key(boost::asio::buffer(cert.keyPem), boost::asio::ssl::context::pem);
    Listen();
  }

  ~LoopbackWebSocketServer() {
    boost::asio::post(*io_, [this] {
      boost::system::error_code ec;
      acceptor_->close(ec);
      for (auto& p : peers_) p->DropHere();
    });
    guard_.reset();
    io_->stop();
    thread_.join();
    peers_.clear();
    acceptor_.reset();
    io_.reset();  // pending handlers, and the last references to the peers, go with it
  }

  unsigned short Port() const { return port_; }
  std::string Url(const std::string& path = "/", const std::string& host = "127.0.0.1") const {
    return std::string(tls_ ? "wss://" : "ws://") + host + ":" + std::to_string(port_) + path;
  }

  // The next connection whose handshake completed, or null after the time-out.
  Peer* Accept(Ms timeout = Ms(5000)) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return !accepted_.empty(); })) return nullptr;
    Peer* p = accepted_.front();
    accepted_.pop_front();
    return p;
  }
  // TLS or WebSocket handshakes that failed on the server side.
  int FailedHandshakes() {
    std::lock_guard lock(mutex_);
    return failedHandshakes_;
  }
  bool WaitFailedHandshakes(int n, Ms timeout = Ms(5000)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return failedHandshakes_ >= n; });
  }
  // Answers every upgrade request with this HTTP status instead of accepting it (0: accept).
  void RejectUpgrades(unsigned status) { rejectStatus_ = status; }

 private:
  using tcp = boost::asio::ip::tcp;
  using error_code = boost::system::error_code;
  using Done = std::function<void(bool)>;

  // Runs op on the server thread and waits for it to call done.
  bool Run(std::function<void(Done)> op, Ms timeout = Ms(5000)) {
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    boost::asio::post(*io_, [op = std::move(op), promise] {
      op([promise](bool ok) { promise->set_value(ok); });
    });
    return future.wait_for(timeout) == std::future_status::ready && future.get();
  }

  template <class Next>
  class PeerImpl final : public Peer, public std::enable_shared_from_this<PeerImpl<Next>> {
   public:
    template <class... A>
    explicit PeerImpl(LoopbackWebSocketServer& server, A&&... a)
        : server_(server), ws_(std::forward<A>(a)...) {}

    void Start() {
      auto self = this->shared_from_this();
      if constexpr (std::is_same_v<Next, boost::beast::tcp_stream>) {
        ReadRequest();
      } else {
        ws_.next_layer().async_handshake(boost::asio::ssl::stream_base::server, [this, self](error_code ec) {
          if (ec) return server_.HandshakeFailed();
          ReadRequest();
        });
      }
    }

    bool Send(std::vector<uint8_t> data, bool binary) override {
      auto d = std::make_shared<std::vector<uint8_t>>(std::move(data));
      return server_.Run([this, d, binary](Done done) {
        ws_.binary(binary);
        ws_.async_write(boost::asio::buffer(*d), [d, done](error_code ec, size_t) { done(!ec); });
      });
    }

    bool SendFragmented(std::vector<std::vector<uint8_t>> parts, bool binary) override {
      auto ps = std::make_shared<std::vector<std::vector<uint8_t>>>(std::move(parts));
      return server_.Run([this, ps, binary](Done done) {
        ws_.binary(binary);
        WritePart(ps, 0, std::move(done));
      });
    }

    bool Ping(std::string payload) override {
      return server_.Run([this, payload](Done done) {
        ws_.async_ping(boost::beast::websocket::ping_data(payload.c_str()),
                       [done](error_code ec) { done(!ec); });
      });
    }

    bool Close(uint16_t code, std::string reason) override {
      return server_.Run([this, code, reason](Done done) {
        boost::beast::websocket::close_reason cr;
        cr.code = code;
        cr.reason = reason;
        ws_.async_close(cr, [done](error_code ec) { done(!ec); });
      });
    }

    bool Drop() override {
      return server_.Run([this](Done done) {
        DropHere();
        done(true);
      });
    }

   protected:
    void DropHere() override {
      error_code ec;
      boost::beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
      boost::beast::get_lowest_layer(ws_).close();
    }

   private:
    void ReadRequest() {
      auto self = this->shared_from_this();
      boost::beast::http::async_read(ws_.next_layer(), buffer_, request_, [this, self](error_code ec, size_t) {
        if (ec) return server_.HandshakeFailed();
        SetTarget(std::string(request_.target()));
        if (unsigned status = server_.rejectStatus_.load()) return Reject(status);
        ws_.async_accept(request_, [this, self](error_code ec2) {
          if (ec2) return server_.HandshakeFailed();
          ws_.control_callback([this](boost::beast::websocket::frame_type kind, boost::beast::string_view) {
            if (kind == boost::beast::websocket::frame_type::pong) RecordPong();
          });
          server_.Accepted(this);
          DoRead();
        });
      });
    }

    void Reject(unsigned status) {
      auto self = this->shared_from_this();
      auto res = std::make_shared<boost::beast::http::response<boost::beast::http::string_body>>(
          static_cast<boost::beast::http::status>(status), 11);
      res->set(boost::beast::http::field::connection, "close");
      res->body() = "rejected";
      res->prepare_payload();
      boost::beast::http::async_write(ws_.next_layer(), *res, [this, self, res](error_code, size_t) {
        DropHere();
        server_.HandshakeFailed();
      });
    }

    void DoRead() {
      auto self = this->shared_from_this();
      ws_.async_read(read_, [this, self](error_code ec, size_t) {
        if (ec) {
          RecordClosed(ec == boost::beast::websocket::error::closed ? ws_.reason().code : 0);
          return;
        }
        auto bytes = read_.data();
        const auto* p = static_cast<const uint8_t*>(bytes.data());
        Record({std::vector<uint8_t>(p, p + bytes.size()), ws_.got_binary()});
        read_.consume(read_.size());
        DoRead();
      });
    }

    void WritePart(std::shared_ptr<std::vector<std::vector<uint8_t>>> ps, size_t i, Done done) {
      bool last = i + 1 >= ps->size();
      ws_.async_write_some(last, boost::asio::buffer((*ps)[i]),
                           [this, ps, i, last, done](error_code ec, size_t) {
                             if (ec || last) return done(!ec);
                             WritePart(ps, i + 1, done);
                           });
    }

    LoopbackWebSocketServer& server_;
    boost::beast::websocket::stream<Next> ws_;
    boost::beast::flat_buffer buffer_;
    boost::beast::flat_buffer read_;
    boost::beast::http::request<boost::beast::http::string_body> request_;
  };

  void Listen() {
    io_ = std::make_unique<boost::asio::io_context>(1);
    guard_.emplace(io_->get_executor());
    acceptor_ = std::make_unique<tcp::acceptor>(
        *io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    port_ = acceptor_->local_endpoint().port();
    DoAccept();
    thread_ = std::thread([this] { io_->run(); });
  }

  void DoAccept() {
    acceptor_->async_accept([this](error_code ec, tcp::socket socket) {
      if (ec) return;  // the acceptor was closed
      if (tls_) {
        auto p = std::make_shared<PeerImpl<boost::asio::ssl::stream<boost::beast::tcp_stream>>>(
            *this, std::move(socket), *tls_);
        peers_.push_back(p);
        p->Start();
      } else {
        auto p = std::make_shared<PeerImpl<boost::beast::tcp_stream>>(*this, std::move(socket));
        peers_.push_back(p);
        p->Start();
      }
      DoAccept();
    });
  }

  void Accepted(Peer* p) {
    {
      std::lock_guard lock(mutex_);
      accepted_.push_back(p);
    }
    cv_.notify_all();
  }
  void HandshakeFailed() {
    {
      std::lock_guard lock(mutex_);
      ++failedHandshakes_;
    }
    cv_.notify_all();
  }

  std::unique_ptr<boost::asio::ssl::context> tls_;
  std::unique_ptr<boost::asio::io_context> io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
  std::vector<std::shared_ptr<Peer>> peers_;  // server thread only, until the destructor
  std::atomic<unsigned> rejectStatus_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Peer*> accepted_;
  int failedHandshakes_ = 0;
};

}  // namespace engine::testing
