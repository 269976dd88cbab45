/*
 * Runs a WebSocket server for tests on one io_context thread, bound to a free loopback port. Each
 * accepted socket becomes a framed peer, plain or TLS, or a raw peer that answers the upgrade in a
 * chosen, possibly invalid way and leaves the framing to the test. Peers do their socket work in
 * handlers on that thread, while test threads post to it and collect connected peers from queues
 * under a mutex. The pointers handed out stay owned by the server, so they must not be used after
 * it is destroyed.
 */
#include "engine/net/testing/loopback_websocket_server.h"

#include "engine/net/testing/loopback_websocket_server_impl.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "engine/net/websocket_frame.h"

namespace engine::testing {

using namespace loopback;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

using Impl = LoopbackWebSocketServer::Impl;

// Each pending handler holds a shared pointer to the peer, so it lives until its last operation
// ends. The stream and the write queue are touched on the server thread only, which is why SendRaw
// and Reset post their work.
class RawPeerImpl final : public LoopbackWebSocketServer::RawPeer, public std::enable_shared_from_this<RawPeerImpl> {
 public:
  RawPeerImpl(Impl& server, tcp::socket socket, RawAnswer answer, Bytes afterAnswer)
      : server_(server), stream_(std::move(socket)), answer_(answer), afterAnswer_(std::move(afterAnswer)) {}

  void Start() {
    auto self = shared_from_this();
    http::async_read(stream_, buffer_, request_, [this, self](error_code ec, size_t) {
      if (ec) return server_.HandshakeFailed();
      std::vector<std::pair<std::string, std::string>> headers;
      for (const auto& h : request_) headers.emplace_back(std::string(h.name_string()), std::string(h.value()));
      SetRequest(std::string(request_.target()), std::move(headers));
      auto text = std::make_shared<std::string>(Answer(std::string(request_[http::field::sec_websocket_key])));
      // Sent in the same write as the 101 answer, so the client may find these bytes directly
      // behind the headers in a single read.
      text->append(afterAnswer_.begin(), afterAnswer_.end());
      asio::async_write(stream_, asio::buffer(*text), [this, self, text](error_code ec2, size_t) {
        if (ec2) return server_.HandshakeFailed();
        error_code ignored;
        // Without this, small writes could be held back and merged, and a test that sends a frame
        // in pieces would lose the gaps between them.
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        // Whatever the client sent behind its request is input too.
        auto rest = buffer_.data();
        // Passed on before the peer is announced, so a test that has just obtained the peer does
        // not miss early input.
        if (rest.size() > 0) Received(static_cast<const uint8_t*>(rest.data()), rest.size());
        server_.AcceptedRaw(this);
        DoRead();
      });
    });
  }

  // True means queued, not sent; the outcome of the write goes to Written later, on the server
  // thread.
  bool SendRaw(Bytes bytes) override {
    if (WriteFailed()) return false;
    Queued();
    auto d = std::make_shared<Bytes>(std::move(bytes));
    asio::post(*server_.io, [this, self = shared_from_this(), d] {
      queue_.push_back(d);
      // Starts a write only when none is running. Otherwise the handler of the running one goes on
      // with the queue, since overlapping writes on one stream could interleave their bytes.
      if (queue_.size() == 1) DoWrite();
    });
    return true;
  }

  // Closing with a linger time of zero makes TCP send a reset instead of an orderly end. It waits
  // for the server thread to do this, so it must not be called from that thread. The promise is
  // shared because the handler may still run after the bounded wait has given up.
  void Reset() override {
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    asio::post(*server_.io, [this, self = shared_from_this(), done] {
      error_code ec;
      stream_.socket().set_option(asio::socket_base::linger(true, 0), ec);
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
    // Hashing the key with an extra "x" gives a value that is well formed but does not match the
    // client's key.
    std::string accept = LoopbackWebSocketServer::AcceptKeyFor(answer_ == RawAnswer::WrongAccept ? key + "x" : key);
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
    stream_.socket().async_read_some(asio::buffer(chunk_), [this, self](error_code ec, size_t n) {
      // Bytes that arrive together with an error are still recorded before the end is reported.
      if (n > 0) Received(chunk_.data(), n);
      if (ec) return Ended();
      DoRead();
    });
  }

  void DoWrite() {
    auto self = shared_from_this();
    asio::async_write(stream_.socket(), asio::buffer(*queue_.front()), [this, self](error_code ec, size_t) {
      // The buffer had to stay in the queue until here, as the write reads from it. A failed write
      // does not drop the entries behind it; each is tried and reports its own outcome.
      queue_.pop_front();
      Written(!ec);
      if (!queue_.empty()) DoWrite();
    });
  }

  Impl& server_;
  beast::tcp_stream stream_;
  RawAnswer answer_;
  Bytes afterAnswer_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  std::array<uint8_t, 64 * 1024> chunk_;
  std::deque<std::shared_ptr<Bytes>> queue_;  // server thread only
};

}  // namespace

// The guard keeps run() from returning while no work is pending. The port is read and the first
// accept queued before the thread starts, so the port needs no lock later. A TLS context has to be
// in place before this call.
void LoopbackWebSocketServer::Impl::Listen() {
  io = std::make_unique<asio::io_context>(1);
  guard.emplace(io->get_executor());
  acceptor = std::make_unique<tcp::acceptor>(*io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  port = acceptor->local_endpoint().port();
  DoAccept();
  thread = std::thread([this] { io->run(); });
}

void LoopbackWebSocketServer::Impl::DoAccept() {
  acceptor->async_accept([this](error_code ec, tcp::socket socket) {
    if (ec) return;  // the acceptor was closed
    bool rawMode;
    RawAnswer answer;
    std::vector<uint8_t> after;
    {
      // Copied under the lock because RawUpgrades may change them from a test thread. A change
      // therefore affects later connections only, and raw mode has no effect on a TLS server.
      std::lock_guard lock(mutex);
      rawMode = raw && !tls;
      answer = rawAnswer;
      after = afterAnswer;
    }
    if (rawMode) {
      auto p = std::make_shared<RawPeerImpl>(*this, std::move(socket), answer, std::move(after));
      rawPeers.push_back(p);
      p->Start();
    } else if (tls) {
      peers.push_back(StartTlsPeer(*this, std::move(socket), *tls));
    } else {
      peers.push_back(StartPeer(*this, std::move(socket)));
    }
    DoAccept();
  });
}

LoopbackWebSocketServer::LoopbackWebSocketServer() : impl_(std::make_unique<Impl>()) { impl_->Listen(); }

LoopbackWebSocketServer::LoopbackWebSocketServer(const TestCertificate& cert) : impl_(std::make_unique<Impl>()) {
  impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  impl_->tls->use_certificate_chain(asio::buffer(cert.certPem));
  impl_->tls->use_private_key(asio::buffer(cert.keyPem), asio::ssl::context::pem);
  impl_->Listen();
}

// The thread is joined before the peer lists are cleared, because its accept handlers add to them.
// The acceptor goes before the io_context it is bound to.
LoopbackWebSocketServer::~LoopbackWebSocketServer() {
  Impl& s = *impl_;
  asio::post(*s.io, [&s] {
    error_code ec;
    s.acceptor->close(ec);
    for (auto& p : s.peers) Impl::Drop(*p);
    for (auto& p : s.rawPeers) Impl::Drop(*p);
  });
  s.guard.reset();
  s.io->stop();
  s.thread.join();
  s.peers.clear();
  s.rawPeers.clear();
  s.acceptor.reset();
  s.io.reset();  // pending handlers, and the last references to the peers, go with it
}

unsigned short LoopbackWebSocketServer::Port() const { return impl_->port; }

std::string LoopbackWebSocketServer::Url(const std::string& path, const std::string& host) const {
  return std::string(impl_->tls ? "wss://" : "ws://") + host + ":" + std::to_string(impl_->port) + path;
}

// Hands out peers in the order they were accepted, including those that connected before the call;
// null means the time ran out.
LoopbackWebSocketServer::Peer* LoopbackWebSocketServer::Accept(Ms timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->cv.wait_for(lock, timeout, [&] { return !impl_->accepted.empty(); })) return nullptr;
  Peer* p = impl_->accepted.front();
  impl_->accepted.pop_front();
  return p;
}

int LoopbackWebSocketServer::FailedHandshakes() {
  std::lock_guard lock(impl_->mutex);
  return impl_->failedHandshakes;
}

// Compares n with the running total, so earlier failures count too.
bool LoopbackWebSocketServer::WaitFailedHandshakes(int n, Ms timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->failedHandshakes >= n; });
}

// Framed peers read this when a request arrives, and 0 lets upgrades through again. Raw peers do
// not consult it.
void LoopbackWebSocketServer::RejectUpgrades(unsigned status) { impl_->rejectStatus = status; }

void LoopbackWebSocketServer::RawUpgrades(bool on, RawAnswer answer, std::vector<uint8_t> afterAnswer) {
  std::lock_guard lock(impl_->mutex);
  impl_->raw = on;
  impl_->rawAnswer = answer;
  impl_->afterAnswer = std::move(afterAnswer);
}

LoopbackWebSocketServer::RawPeer* LoopbackWebSocketServer::AcceptRaw(Ms timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->cv.wait_for(lock, timeout, [&] { return !impl_->acceptedRaw.empty(); })) return nullptr;
  RawPeer* p = impl_->acceptedRaw.front();
  impl_->acceptedRaw.pop_front();
  return p;
}

std::string LoopbackWebSocketServer::AcceptKeyFor(const std::string& key) { return WebSocketAcceptKey(key); }

// Names match without regard to case and the first match wins. A missing header and an empty one
// both give an empty string.
std::string LoopbackWebSocketServer::RawPeer::RequestHeader(const std::string& name) {
  std::lock_guard lock(mutex_);
  for (const auto& [n, v] : headers_)
    if (beast::iequals(n, name)) return v;
  return {};
}

// Takes the next whole frame from the bytes received so far. An incomplete one leaves taken_
// unchanged, so the call can be repeated once more bytes are in.
std::optional<LoopbackWebSocketServer::RawPeer::Frame> LoopbackWebSocketServer::RawPeer::TakeFrame() {
  const uint8_t* p = inbox_.data() + taken_;
  const size_t avail = inbox_.size() - taken_;
  WebSocketFrameHeader h;
  // A masked frame with 5 payload bytes has a 6-byte header; with 10 bytes there, 10 - 6 = 4 is
  // less than 5, so it waits. Subtracting instead of adding keeps a huge declared length from
  // overflowing the sum.
  if (!DecodeWebSocketFrameHeader(p, avail, h) || avail - h.size < h.length) return std::nullopt;
  Frame f;
  f.fin = h.fin;
  f.opcode = h.opcode;
  f.masked = h.masked;
  f.lengthBytes = h.lengthBytes;
  f.mask = h.mask;
  f.payload.assign(p + h.size, p + h.size + h.length);
  // Masking is an XOR, so applying it again restores the payload.
  if (f.masked) MaskWebSocketPayload(f.payload.data(), f.payload.size(), f.mask);
  taken_ += h.size + static_cast<size_t>(h.length);
  // Storage is released only when all of it is used up. If 3 more bytes follow an 11-byte frame,
  // taken_ becomes 11 and the next call starts there.
  if (taken_ == inbox_.size()) inbox_.clear(), taken_ = 0;
  return f;
}

}  // namespace engine::testing
