#pragma once
// The WebSocket peer of the loopback server over `Stream` (a TCP socket, or TLS over one): Beast's
// HTTP parser reads the upgrade request, the frames are this project's codec. Included by the two
// files that instantiate it, one stream type each.
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <type_traits>

#include "engine/net/testing/loopback_websocket_server_impl.h"
#include "engine/net/websocket_frame.h"

namespace engine::testing::loopback {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using Impl = LoopbackWebSocketServer::Impl;
using Done = Impl::Done;

// Messages from the client up to this size are taken.
constexpr uint64_t kPeerMaxMessage = 64u << 20;

template <class Stream>
class PeerImpl final : public LoopbackWebSocketServer::Peer, public std::enable_shared_from_this<PeerImpl<Stream>> {
 public:
  template <class... A>
  explicit PeerImpl(Impl& server, A&&... a)
      : server_(server), stream_(std::forward<A>(a)...), reader_(WebSocketFrameChecker::From::Client, kPeerMaxMessage) {}

  void Start() {
    auto self = this->shared_from_this();
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      ReadRequest();
    } else {
      stream_.async_handshake(asio::ssl::stream_base::server, [this, self](error_code ec) {
        if (ec) return server_.HandshakeFailed();
        ReadRequest();
      });
    }
  }

  bool Send(std::vector<uint8_t> data, bool binary) override {
    return server_.Run([this, data = std::move(data), binary](Done done) {
      std::vector<uint8_t> frame;
      AppendWebSocketFrame(frame, binary ? kWsBinary : kWsText, data);
      Write(std::move(frame), std::move(done));
    });
  }

  bool SendFragmented(std::vector<std::vector<uint8_t>> parts, bool binary) override {
    return server_.Run([this, parts = std::move(parts), binary](Done done) {
      // One write per part, as a sender that produces the message piece by piece would.
      for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::vector<uint8_t> frame;
        AppendWebSocketFrame(frame, i == 0 ? (binary ? kWsBinary : kWsText) : kWsContinuation, parts[i], nullptr, last);
        Write(std::move(frame), last ? std::move(done) : Done());
      }
    });
  }

  bool Ping(std::string payload) override {
    return server_.Run([this, payload](Done done) {
      std::vector<uint8_t> frame;
      AppendWebSocketFrame(frame, kWsPing, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
      Write(std::move(frame), std::move(done));
    });
  }

  // Done once the close frame is out; the client's answer ends the read side.
  bool Close(uint16_t code, std::string reason) override {
    return server_.Run([this, code, reason](Done done) {
      if (closeSent_) return done(false);
      SendClose(code, reason, std::move(done));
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
    stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ec);
    stream_.lowest_layer().close(ec);
  }

 private:
  void ReadRequest() {
    auto self = this->shared_from_this();
    http::async_read(stream_, buffer_, request_, [this, self](error_code ec, size_t) {
      if (ec) return server_.HandshakeFailed();
      SetTarget(std::string(request_.target()));
      if (unsigned status = server_.rejectStatus.load()) return Reject(status, "rejected");
      const std::string key(request_[http::field::sec_websocket_key]);
      if (!beast::iequals(request_[http::field::upgrade], "websocket") || key.empty() ||
          request_[http::field::sec_websocket_version] != "13")
        return Reject(400, "not a WebSocket upgrade");
      auto answer = std::make_shared<std::string>(
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
          WebSocketAcceptKey(key) + "\r\n\r\n");
      asio::async_write(stream_, asio::buffer(*answer), [this, self, answer](error_code ec2, size_t) {
        if (ec2) return server_.HandshakeFailed();
        // Frames the client sent behind its request came in with it.
        auto rest = buffer_.data();
        reader_.Feed(static_cast<const uint8_t*>(rest.data()), rest.size());
        buffer_.consume(buffer_.size());
        server_.Accepted(this);
        Take();
      });
    });
  }

  void Reject(unsigned status, const char* body) {
    auto self = this->shared_from_this();
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    res->set(http::field::connection, "close");
    res->body() = body;
    res->prepare_payload();
    http::async_write(stream_, *res, [this, self, res](error_code, size_t) {
      DropHere();
      server_.HandshakeFailed();
    });
  }

  void DoRead() {
    auto self = this->shared_from_this();
    stream_.async_read_some(asio::buffer(chunk_), [this, self](error_code ec, size_t n) {
      if (ec) return RecordClosed(0);
      reader_.Feed(chunk_.data(), n);
      Take();
    });
  }

  // Handles what the reader has whole, then reads on.
  void Take() {
    while (auto item = reader_.Next()) {
      switch (item->kind) {
        case WebSocketReader::Item::Kind::Message:
          Record({std::move(item->payload), item->opcode == kWsBinary});
          break;
        case WebSocketReader::Item::Kind::Ping: {
          std::vector<uint8_t> pong;
          AppendWebSocketFrame(pong, kWsPong, item->payload);
          Write(std::move(pong), {});
          break;
        }
        case WebSocketReader::Item::Kind::Pong:
          RecordPong();
          break;
        case WebSocketReader::Item::Kind::Close: {
          const uint16_t code = item->close.code == kWsCloseNoStatus ? 0 : item->close.code;
          RecordClosed(code);
          // The client's answer to our close, or its own close, which is echoed; the server
          // then ends the TCP connection.
          if (closeSent_) return DropHere();
          return SendClose(code, {}, [this](bool) { DropHere(); });
        }
        case WebSocketReader::Item::Kind::Error:
          RecordClosed(0);
          return SendClose(item->error.code, item->error.reason, [this](bool) { DropHere(); });
      }
    }
    DoRead();
  }

  void SendClose(uint16_t code, const std::string& reason, Done done) {
    closeSent_ = true;
    Write(WebSocketClosePayloadFrame(code, reason), std::move(done));
  }

  static std::vector<uint8_t> WebSocketClosePayloadFrame(uint16_t code, const std::string& reason) {
    std::vector<uint8_t> frame;
    AppendWebSocketFrame(frame, kWsClose, WebSocketClosePayload(code, reason));
    return frame;
  }

  // Writes go out one at a time, in order; done (when given) is called with the outcome.
  void Write(std::vector<uint8_t> bytes, Done done) {
    writes_.push_back({std::move(bytes), std::move(done)});
    if (writes_.size() == 1) WriteFront();
  }

  void WriteFront() {
    auto self = this->shared_from_this();
    asio::async_write(stream_, asio::buffer(writes_.front().bytes), [this, self](error_code ec, size_t) {
      Done done = std::move(writes_.front().done);
      writes_.pop_front();
      if (done) done(!ec);
      if (!writes_.empty()) WriteFront();
    });
  }

  struct PendingWrite {
    std::vector<uint8_t> bytes;
    Done done;
  };

  Impl& server_;
  Stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  WebSocketReader reader_;
  std::array<uint8_t, 64 * 1024> chunk_;
  std::deque<PendingWrite> writes_;  // server thread only
  bool closeSent_ = false;
};

}  // namespace engine::testing::loopback
