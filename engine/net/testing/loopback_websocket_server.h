#pragma once
// A real WebSocket server on 127.0.0.1 for tests, plain or TLS, on Beast. It runs on its own
// thread; the test drives each accepted connection (Peer) with blocking calls that wait, with a
// time-out, for the operation to complete on the server thread: read what the client sent, send
// whole or fragmented messages, ping, start a close handshake, or drop the TCP connection.
//
// In raw mode (RawUpgrades) the server writes the upgrade answer itself and then treats the
// connection as plain TCP (RawPeer): the test puts exact bytes on the wire and decodes the
// client's frames, to check how the client reacts to frames a well-behaved server never sends.
#include <utility>  // before Asio: its awaitable header uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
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
      for (auto& p : rawPeers_) p->DropHere();
    });
    guard_.reset();
    io_->stop();
    thread_.join();
    peers_.clear();
    rawPeers_.clear();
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

  // ---- raw mode (plain ws:// only) ----

  // How a raw server answers the upgrade request.
  enum class RawAnswer {
    Valid,                 // 101 with the right Sec-WebSocket-Accept
    ValidOddCase,          // also valid: header names and values in other cases, Connection a list
    WrongAccept,           // Sec-WebSocket-Accept computed for another key
    NoUpgradeHeader,       // no "Upgrade: websocket"
    UnofferedExtension,    // Sec-WebSocket-Extensions the client did not ask for
    UnofferedSubprotocol,  // Sec-WebSocket-Protocol the client did not ask for
  };

  // One raw connection; owned by the server, valid until the server is destroyed.
  class RawPeer {
   public:
    using Bytes = std::vector<uint8_t>;
    // One frame the client sent, as it came on the wire.
    struct Frame {
      uint8_t opcode = 0;
      bool fin = false;
      bool masked = false;
      int lengthBytes = 0;  // extended length field: 0, 2 or 8 bytes
      std::array<uint8_t, 4> mask{};  // the masking key, when masked
      Bytes payload;        // unmasked
      // Close frames: the code (0 when the payload is empty) and the reason.
      int CloseCode() const { return payload.size() >= 2 ? (payload[0] << 8) | payload[1] : 0; }
      std::string CloseReason() const {
        return payload.size() > 2 ? std::string(payload.begin() + 2, payload.end()) : std::string();
      }
    };

    virtual ~RawPeer() = default;
    // Queues exactly these bytes for the wire, as one write, after those queued before; does
    // not wait for the client to read them. False once a write has failed.
    virtual bool SendRaw(Bytes bytes) = 0;
    // Waits until everything queued so far has been written; false on time-out or failure.
    bool WaitSent(Ms timeout = Ms(5000)) {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, timeout, [&] { return unsent_ == 0 || writeFailed_; });
      return unsent_ == 0 && !writeFailed_;
    }
    // The next whole frame from the client, or nullopt after the time-out or at the end of input.
    std::optional<Frame> ReadFrame(Ms timeout = Ms(5000)) {
      std::unique_lock lock(mutex_);
      std::optional<Frame> f;
      cv_.wait_for(lock, timeout, [&] { return (f = TakeFrame()) || eof_; });
      return f;
    }
    // Waits until the client ended the TCP connection (or it broke).
    bool WaitEof(Ms timeout = Ms(5000)) {
      std::unique_lock lock(mutex_);
      return cv_.wait_for(lock, timeout, [&] { return eof_; });
    }
    // The upgrade request: its target, and a header's value ("" when absent).
    std::string RequestTarget() {
      std::lock_guard lock(mutex_);
      return target_;
    }
    std::string RequestHeader(const std::string& name) {
      std::lock_guard lock(mutex_);
      for (const auto& [n, v] : headers_)
        if (boost::beast::iequals(n, name)) return v;
      return {};
    }
    // Ends the connection at once with a TCP reset (nothing queued is written).
    virtual void Reset() = 0;
    // Bytes received and not yet taken by ReadFrame.
    size_t Unread() {
      std::lock_guard lock(mutex_);
      return inbox_.size() - taken_;
    }

   protected:
    friend class LoopbackWebSocketServer;
    virtual void DropHere() = 0;  // on the server thread

    void Received(const uint8_t* p, size_t n) {
      {
        std::lock_guard lock(mutex_);
        inbox_.insert(inbox_.end(), p, p + n);
      }
      cv_.notify_all();
    }
    void Ended() {
      {
        std::lock_guard lock(mutex_);
        eof_ = true;
      }
      cv_.notify_all();
    }
    void Queued() {
      std::lock_guard lock(mutex_);
      ++unsent_;
    }
    void Written(bool ok) {
      {
        std::lock_guard lock(mutex_);
        --unsent_;
        if (!ok) writeFailed_ = true;
      }
      cv_.notify_all();
    }
    bool WriteFailed() {
      std::lock_guard lock(mutex_);
      return writeFailed_;
    }
    void SetRequest(std::string target, std::vector<std::pair<std::string, std::string>> headers) {
      std::lock_guard lock(mutex_);
      target_ = std::move(target);
      headers_ = std::move(headers);
    }

   private:
    // Under mutex_: decodes the frame at the front of the unread bytes when it is whole.
    std::optional<Frame> TakeFrame() {
      const uint8_t* p = inbox_.data() + taken_;
      const size_t avail = inbox_.size() - taken_;
      if (avail < 2) return std::nullopt;
      Frame f;
      f.fin = p[0] & 0x80;
      f.opcode = p[0] & 0x0F;
      f.masked = p[1] & 0x80;
      uint64_t len = p[1] & 0x7F;
      size_t head = 2;
      if (len >= 126) {
        f.lengthBytes = len == 126 ? 2 : 8;
        if (avail < head + f.lengthBytes) return std::nullopt;
        len = 0;
        for (int i = 0; i < f.lengthBytes; ++i) len = (len << 8) | p[2 + i];
        head += f.lengthBytes;
      }
      if (f.masked) {
        if (avail < head + 4) return std::nullopt;
        std::memcpy(f.mask.data(), p + head, 4);
        head += 4;
      }
      if (avail - head < len) return std::nullopt;
      f.payload.assign(p + head, p + head + len);
      if (f.masked)
        for (size_t i = 0; i < f.payload.size(); ++i) f.payload[i] ^= f.mask[i & 3];
      taken_ += head + static_cast<size_t>(len);
      if (taken_ == inbox_.size()) inbox_.clear(), taken_ = 0;
      return f;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    Bytes inbox_;
    size_t taken_ = 0;
    bool eof_ = false;
    int unsent_ = 0;
    bool writeFailed_ = false;
    std::string target_;
    std::vector<std::pair<std::string, std::string>> headers_;
  };

  // From now on upgrades are answered as `answer` says, with `afterAnswer` in the same write
  // right behind the answer, and the connections are raw (AcceptRaw) rather than WebSocket ones.
  void RawUpgrades(bool on, RawAnswer answer = RawAnswer::Valid, std::vector<uint8_t> afterAnswer = {}) {
    std::lock_guard lock(mutex_);
    raw_ = on;
    rawAnswer_ = answer;
    afterAnswer_ = std::move(afterAnswer);
  }

  // The next raw connection whose upgrade answer has been written, or null after the time-out.
  RawPeer* AcceptRaw(Ms timeout = Ms(5000)) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return !acceptedRaw_.empty(); })) return nullptr;
    RawPeer* p = acceptedRaw_.front();
    acceptedRaw_.pop_front();
    return p;
  }

  // The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
  static std::string AcceptKeyFor(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string out(4 * ((sizeof digest + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, sizeof digest);
    out.resize(static_cast<size_t>(n));
    return out;
  }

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

  class RawPeerImpl final : public RawPeer, public std::enable_shared_from_this<RawPeerImpl> {
   public:
    RawPeerImpl(LoopbackWebSocketServer& server, tcp::socket socket, RawAnswer answer, Bytes afterAnswer)
        : server_(server), stream_(std::move(socket)), answer_(answer), afterAnswer_(std::move(afterAnswer)) {}

    void Start() {
      auto self = shared_from_this();
      boost::beast::http::async_read(stream_, buffer_, request_, [this, self](error_code ec, size_t) {
        if (ec) return server_.HandshakeFailed();
        std::vector<std::pair<std::string, std::string>> headers;
        for (const auto& h : request_) headers.emplace_back(std::string(h.name_string()), std::string(h.value()));
        SetRequest(std::string(request_.target()), std::move(headers));
        auto text = std::make_shared<std::string>(Answer(std::string(request_[boost::beast::http::field::sec_websocket_key])));
        text->append(afterAnswer_.begin(), afterAnswer_.end());
        boost::asio::async_write(stream_, boost::asio::buffer(*text), [this, self, text](error_code ec2, size_t) {
          if (ec2) return server_.HandshakeFailed();
          error_code ignored;
          stream_.socket().set_option(tcp::no_delay(true), ignored);
          // Whatever the client sent behind its request is input too.
          auto rest = buffer_.data();
          if (rest.size() > 0) Received(static_cast<const uint8_t*>(rest.data()), rest.size());
          server_.AcceptedRaw(this);
          DoRead();
        });
      });
    }

    bool SendRaw(Bytes bytes) override {
      if (WriteFailed()) return false;
      Queued();
      auto d = std::make_shared<Bytes>(std::move(bytes));
      boost::asio::post(*server_.io_, [this, self = shared_from_this(), d] {
        queue_.push_back(d);
        if (queue_.size() == 1) DoWrite();
      });
      return true;
    }

    void Reset() override {
      auto done = std::make_shared<std::promise<void>>();
      auto f = done->get_future();
      boost::asio::post(*server_.io_, [this, self = shared_from_this(), done] {
        error_code ec;
        stream_.socket().set_option(boost::asio::socket_base::linger(true, 0), ec);
        stream_.close();
        done->set_value();
      });
      f.wait_for(Ms(5000));
    }

   protected:
    void DropHere() override {
      error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
      stream_.close();
    }

   private:
    std::string Answer(const std::string& key) const {
      std::string accept = AcceptKeyFor(answer_ == RawAnswer::WrongAccept ? key + "x" : key);
      std::string a = "HTTP/1.1 101 Switching Protocols\r\n";
      if (answer_ == RawAnswer::ValidOddCase) {
        a += "upgrade: WebSocket\r\nCONNECTION: keep-alive, upgrade\r\nsec-websocket-accept: " + accept + "\r\n";
      } else {
        if (answer_ != RawAnswer::NoUpgradeHeader) a += "Upgrade: websocket\r\n";
        a += "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n";
      }
      if (answer_ == RawAnswer::UnofferedExtension) a += "Sec-WebSocket-Extensions: permessage-deflate\r\n";
      if (answer_ == RawAnswer::UnofferedSubprotocol) a += "Sec-WebSocket-Protocol: chat\r\n";
      return a + "\r\n";
    }

    void DoRead() {
      auto self = shared_from_this();
      stream_.socket().async_read_some(boost::asio::buffer(chunk_), [this, self](error_code ec, size_t n) {
        if (n > 0) Received(chunk_.data(), n);
        if (ec) return Ended();
        DoRead();
      });
    }

    void DoWrite() {
      auto self = shared_from_this();
      boost::asio::async_write(stream_.socket(), boost::asio::buffer(*queue_.front()), [this, self](error_code ec, size_t) {
        queue_.pop_front();
        Written(!ec);
        if (!queue_.empty()) DoWrite();
      });
    }

    LoopbackWebSocketServer& server_;
    boost::beast::tcp_stream stream_;
    RawAnswer answer_;
    Bytes afterAnswer_;
    boost::beast::flat_buffer buffer_;
    boost::beast::http::request<boost::beast::http::string_body> request_;
    std::array<uint8_t, 64 * 1024> chunk_;
    std::deque<std::shared_ptr<Bytes>> queue_;  // server thread only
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
      bool raw;
      RawAnswer answer;
      std::vector<uint8_t> after;
      {
        std::lock_guard lock(mutex_);
        raw = raw_ && !tls_;
        answer = rawAnswer_;
        after = afterAnswer_;
      }
      if (raw) {
        auto p = std::make_shared<RawPeerImpl>(*this, std::move(socket), answer, std::move(after));
        rawPeers_.push_back(p);
        p->Start();
      } else if (tls_) {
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
  void AcceptedRaw(RawPeer* p) {
    {
      std::lock_guard lock(mutex_);
      acceptedRaw_.push_back(p);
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
  std::vector<std::shared_ptr<RawPeer>> rawPeers_;  // server thread only, until the destructor
  bool raw_ = false;                                // raw mode settings, under mutex_
  RawAnswer rawAnswer_ = RawAnswer::Valid;
  std::vector<uint8_t> afterAnswer_;
  std::deque<RawPeer*> acceptedRaw_;
};

}  // namespace engine::testing
