#pragma once
// Inside the WebSocket client: the session over a stream type `Next` (Beast's TCP stream, or TLS
// over it). Included by the two files that instantiate it.
#include <utility>  // before Asio: its awaitable header uses std::exchange without it

#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/error.hpp>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <type_traits>

#include "engine/core/encoding.h"
#include "engine/net/websocket_channel.h"
#include "engine/net/websocket_frame.h"
#include "engine/net/websocket_session.h"
#include "engine/net/websocket_upgrade.h"

namespace engine::websocket_detail {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Session = WebSocketClient::Session;

constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr size_t kReadBlock = 16 * 1024;        // first read buffer of a connection
constexpr size_t kMaxReadBlock = 128 * 1024;    // it grows to this while reads keep filling it
constexpr size_t kCopiedBatch = 2048;           // a batch this small is copied out of the read buffer
constexpr size_t kCopiedTailMin = 32 * 1024;    // a batch is copied out rather than leave more than this behind
constexpr size_t kBatchMessages = 256;          // messages per batch at most
constexpr auto kCloseTimeout = std::chrono::seconds(30);

inline void RandomBytes(uint8_t* p, size_t n) {
  if (RAND_bytes(p, static_cast<int>(n)) == 1) return;
  std::random_device rd;  // OpenSSL's generator failed: the system's is next best
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rd());
}

// Appends one client frame (FIN set, masked with a fresh key) to out.
class FrameWriter {
 public:
  void Append(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t n) {
    std::array<uint8_t, 4> key;
    NextKey(key.data());
    AppendWebSocketFrame(out, opcode, payload, n, &key);
  }

 private:
  // Masking keys must be unpredictable to the network: they come from the cryptographic
  // generator, fetched 64 keys at a time.
  void NextKey(uint8_t key[4]) {
    if (used_ + 4 > sizeof pool_) {
      RandomBytes(pool_, sizeof pool_);
      used_ = 0;
    }
    std::memcpy(key, pool_ + used_, 4);
    used_ += 4;
  }
  uint8_t pool_[256];
  size_t used_ = sizeof pool_;
};

template <class Next>
constexpr bool kTls = !std::is_same_v<Next, beast::tcp_stream>;

using TlsNext = ssl::stream<beast::tcp_stream>;

// The upgrade request and response are Beast's HTTP; the frames are read in large chunks and
// parsed here, so that a burst of small messages costs one read and one queue push, not one
// operation each.
template <class Next>
class SessionImpl final : public WebSocketClient::Session {
  using Block = WebSocketClient::Event::Block;
  using Event = WebSocketClient::Event;

 public:
  template <class... StreamArgs>
  SessionImpl(net::io_context& io, WebSocketUrl url, std::shared_ptr<WebSocketClient::Channel> channel,
              std::shared_ptr<ssl::context> tls, StreamArgs&&... streamArgs)
      : tls_(std::move(tls)),
        resolver_(io),
        stream_(std::forward<StreamArgs>(streamArgs)...),
        closeTimer_(io),
        url_(std::move(url)),
        channel_(std::move(channel)) {}

  void Start() override {
    auto self = shared_from_this();
    resolver_.async_resolve(url_.host, url_.port,
                            [this, self](error_code ec, tcp::resolver::results_type results) {
                              if (done_) return;
                              if (ec) return FailBeforeOpen("cannot resolve " + url_.host + ": " + ec.message());
                              OnResolved(results);
                            });
  }

  void Write(std::vector<uint8_t> data) override {
    if (done_ || !open_ || closeSent_) return;
    frames_.Append(wpending_, kWsBinary, data.data(), data.size());
    Flush();
  }

  void Close(uint16_t code, std::string reason) override {
    if (done_) return;
    if (!open_) {
      Finish();
      channel_->PushClose(kWsCloseAbnormal, "closed before the connection opened");
      return;
    }
    if (closeSent_) return;
    // Queued sends are ahead of it in the same write queue, so they go out first.
    SendClose(WebSocketCloseCodeAllowed(code) ? code : kWsCloseNormal, reason);
    Flush();
  }

  // The client is gone: finish politely when open, drop otherwise.
  void Release() override {
    if (done_) return;
    if (open_) return Close(1001, "");
    Finish();
  }

 private:
  void OnResolved(const tcp::resolver::results_type& results) {
    auto self = shared_from_this();
    auto& lowest = beast::get_lowest_layer(stream_);
    // Covers the TCP connect, the TLS handshake and the upgrade; lifted once open.
    lowest.expires_after(kConnectTimeout);
    lowest.async_connect(results, [this, self](error_code ec, const tcp::endpoint&) {
      if (done_) return;
      if (ec) return FailBeforeOpen("connect to " + Authority() + " failed: " + Describe(ec));
      error_code ignored;
      beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ignored);
      if constexpr (kTls<Next>) {
        StartTls();
      } else {
        Upgrade();
      }
    });
  }

  void StartTls() {
    if constexpr (kTls<Next>) {
      SSL* ssl = stream_.native_handle();
      error_code addrEc;
      net::ip::make_address(url_.host, addrEc);
      if (addrEc) {
        SSL_set_tlsext_host_name(ssl, url_.host.c_str());
        SSL_set1_host(ssl, url_.host.c_str());
      } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url_.host.c_str());
      }
      stream_.set_verify_mode(ssl::verify_peer);
      auto self = shared_from_this();
      stream_.async_handshake(ssl::stream_base::client, [this, self](error_code ec) {
        if (done_) return;
        if (ec) {
          long verify = SSL_get_verify_result(stream_.native_handle());
          std::string cause = verify != X509_V_OK
                                  ? std::string("certificate verify failed: ") +
                                        X509_verify_cert_error_string(verify)
                                  : Describe(ec);
          return FailBeforeOpen("TLS handshake with " + Authority() + " failed: " + cause);
        }
        Upgrade();
      });
    }
  }

  // The HTTP/1.1 upgrade of RFC 6455 section 4.
  void Upgrade() {
    uint8_t nonce[16];
    RandomBytes(nonce, sizeof nonce);
    key_ = Base64Encode(nonce, sizeof nonce);
    upgrade_ = std::make_unique<UpgradeState>();
    upgrade_->request = UpgradeRequest(url_, key_);
    auto self = shared_from_this();
    net::async_write(stream_, net::buffer(upgrade_->request), [this, self](error_code ec, size_t) {
      if (done_) return;
      if (ec) return FailHandshake(Describe(ec));
      ReadAnswer();
    });
  }

  void ReadAnswer() {
    auto self = shared_from_this();
    stream_.async_read_some(net::buffer(upgrade_->chunk), [this, self](error_code ec, size_t n) {
      if (done_) return;
      UpgradeAnswer::Result r;
      if (ec == net::error::eof) {
        r = upgrade_->answer.End(ec);
      } else if (ec) {
        return FailHandshake(Describe(ec));
      } else {
        r = upgrade_->answer.Feed(upgrade_->chunk.data(), n, ec);
      }
      if (r == UpgradeAnswer::Result::NeedMore) return ReadAnswer();
      if (r == UpgradeAnswer::Result::Failed) return FailHandshake(Describe(ec));
      std::string why = upgrade_->answer.Check(key_);
      if (!why.empty()) return FailHandshake(why);
      Opened();
    });
  }

  void Opened() {
    beast::get_lowest_layer(stream_).expires_never();
    open_ = true;
    // Frames the server sent right behind its answer came in with it.
    auto leftover = upgrade_->answer.Leftover();
    rbuf_ = Block(std::max(kReadBlock, leftover.size()));
    std::memcpy(rbuf_.get(), leftover.data(), leftover.size());
    rend_ = leftover.size();
    upgrade_.reset();
    Event e;
    e.kind = Event::Kind::Open;
    channel_->Push(std::move(e));
    if (rend_ > 0) Parse();
    ReadMore();
  }

  void ReadMore() {
    if (!done_ && !stopReading_ && !bigPending_ && !readPaused_) DoRead();
  }

  void DoRead() {
    // Room for the rest of an incomplete frame, or for a good read.
    const size_t held = rend_ - rbegin_;
    const size_t need = std::max<size_t>(wantFrame_ > held ? wantFrame_ - held : 0, 2048);
    if (rbuf_.capacity - rend_ < need) {
      if (rbegin_ > 0) {
        std::memmove(rbuf_.get(), rbuf_.get() + rbegin_, held);
        rend_ = held;
        rbegin_ = 0;
      }
      if (rbuf_.capacity - rend_ < need) {
        size_t cap = rbuf_.capacity;
        while (cap - rend_ < need) cap *= 2;
        Block bigger(cap);
        std::memcpy(bigger.get(), rbuf_.get(), rend_);
        rbuf_ = std::move(bigger);
        blockSize_ = std::max(blockSize_, std::min(cap, kMaxReadBlock));
      }
    }
    const size_t room = rbuf_.capacity - rend_;
    auto self = shared_from_this();
    stream_.async_read_some(net::buffer(rbuf_.get() + rend_, room), [this, self, room](error_code ec, size_t n) {
      if (done_) return;
      if (ec) return ReadFailed(ec);
      rend_ += n;
      // Reads that fill the buffer mean the peer is ahead of us: read more at a time.
      if (n == room && blockSize_ < kMaxReadBlock) blockSize_ *= 2;
      Parse();
      ReadMore();
    });
  }

  void ReadFailed(const error_code& ec) {
    if (ec == beast::error::timeout && closeSent_)
      return FailAfterOpen(kWsCloseAbnormal, "timed out waiting for the close handshake");
    FailAfterOpen(kWsCloseAbnormal, Describe(ec));
  }

  // Takes every whole frame in [rbegin_, rend_): messages join one batch, control frames are
  // answered. Stops at an incomplete frame (wantFrame_ says how many bytes it needs), a close,
  // or a protocol error.
  void Parse() {
    Event batch;
    batch.kind = Event::Kind::Messages;
    batch.spans.reserve(lastBatch_);
    size_t pos = rbegin_;
    wantFrame_ = 0;
    while (!done_ && !stopReading_) {
      const size_t avail = rend_ - pos;
      if (avail < 2) break;
      const uint8_t* p = rbuf_.get() + pos;
      WebSocketFrameHeader h;
      WebSocketProtocolError error;
      const auto checked = checker_.Check(p, avail, h, error);
      if (checked == WebSocketFrameChecker::Result::NeedMore) break;
      if (checked == WebSocketFrameChecker::Result::Error) return ProtocolError(batch, pos, error.code, error.reason);
      const bool fin = h.fin;
      const uint8_t op = h.opcode;
      const uint64_t len = h.length;
      const size_t head = h.size;
      const bool control = h.Control();
      if (avail - head < len) {
        if (!control && head + len > kMaxReadBlock) return StartBigFrame(batch, h, pos);
        wantFrame_ = head + static_cast<size_t>(len);
        break;
      }
      checker_.Accept(h);
      const uint8_t* payload = p + head;
      pos += head + static_cast<size_t>(len);
      if (!control) {
        DataFrame(batch, op, fin, payload, static_cast<size_t>(len), static_cast<size_t>(payload - rbuf_.get()));
        // Batches are kept short, so that a pause takes effect soon: the frames after it stay
        // unparsed in the read buffer until the reader resumes.
        if (batch.spans.size() >= kBatchMessages) {
          PushBatch(batch, pos);
          pos = rbegin_;
          if (readPaused_) break;
        }
        continue;
      }
      if (op == kWsPing) {
        if (!closeSent_) frames_.Append(wpending_, kWsPong, payload, static_cast<size_t>(len));
        continue;
      }
      if (op == kWsPong) continue;
      return CloseFrame(batch, pos, payload, static_cast<size_t>(len));
    }
    if (done_ || stopReading_) return;
    PushBatch(batch, pos);
    Flush();  // pongs
  }

  void ResumeReading() override {
    if (done_ || !readPaused_) return;
    readPaused_ = false;
    pausedSelf_.reset();  // the caller holds a reference
    Parse();              // what was read before the pause
    ReadMore();
  }

  // One data frame whose payload is whole; `offset` is its place in rbuf_ (npos: not there).
  // A text message is taken as its bytes, as a binary one is: the game's messages are bytes
  // whatever frame a server puts them in, so they are not held to UTF-8.
  void DataFrame(Event& batch, uint8_t op, bool fin, const uint8_t* payload, size_t len, size_t offset) {
    if (op != kWsContinuation) {
      if (fin) {
        if (closeSent_) return;  // after our close, messages are not raised
        if (offset != npos) {
          batch.spans.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(len), -1, op == kWsBinary});
        } else {
          batch.spans.push_back({0, static_cast<uint32_t>(len), static_cast<int32_t>(batch.extra.size()), op == kWsBinary});
          batch.extra.emplace_back(payload, payload + len);
        }
        return;
      }
      partialBinary_ = op == kWsBinary;
      partial_.clear();
    }
    partial_.insert(partial_.end(), payload, payload + len);
    if (!fin) return;
    std::vector<uint8_t> whole;
    whole.swap(partial_);
    if (closeSent_) return;
    batch.spans.push_back({0, static_cast<uint32_t>(whole.size()), static_cast<int32_t>(batch.extra.size()), partialBinary_});
    batch.extra.push_back(std::move(whole));
  }

  // Queues the batch, if it holds a message, with rbuf_ as its block (the bytes from `from` on,
  // an incomplete frame, move to the front of a fresh block), then `then` when given.
  void PushBatch(Event& batch, size_t from, Event* then = nullptr) {
    if (from != npos) rbegin_ = from;
    if (rbegin_ == rend_) rbegin_ = rend_ = 0;
    if (batch.spans.empty()) {
      if (then) channel_->Push(std::move(*then));
      return;
    }
    const size_t tail = rend_ - rbegin_;
    size_t inBlock = 0;
    for (const auto& s : batch.spans)
      if (s.extra < 0) inBlock += s.size;
    if (inBlock <= kCopiedBatch || (tail > rbuf_.capacity / 4 && tail > kCopiedTailMin)) {
      // A few bytes, or a batch that ends well before the read data does: its messages are
      // copied out and the read buffer stays (a trickle of small reads does not hold a buffer
      // per message, and a long read is not copied again behind each batch).
      if (inBlock > 0) batch.block = Block(inBlock);
      size_t at = 0;
      for (auto& s : batch.spans) {
        if (s.extra >= 0) continue;
        if (s.size > 0) std::memcpy(batch.block.get() + at, rbuf_.get() + s.offset, s.size);
        s.offset = static_cast<uint32_t>(at);
        at += s.size;
      }
      batch.weight = inBlock;
    } else {
      // Many: the read buffer itself travels with the batch.
      Block fresh = BlockPool::Get().Take(std::max(blockSize_, tail));
      std::memcpy(fresh.get(), rbuf_.get() + rbegin_, tail);
      batch.block = std::move(rbuf_);
      batch.weight = batch.block.capacity;
      rbuf_ = std::move(fresh);
      rbegin_ = 0;
      rend_ = tail;
    }
    for (const auto& x : batch.extra) batch.weight += x.size();
    lastBatch_ = batch.spans.size();
    if (!channel_->Push(std::move(batch), then)) Pause();
    batch = Event();
    batch.kind = Event::Kind::Messages;
  }

  // A data frame too long for the read buffer: the rest of its payload is read straight into a
  // block of its own.
  void StartBigFrame(Event& batch, const WebSocketFrameHeader& h, size_t pos) {
    checker_.Accept(h);
    big_ = Block(static_cast<size_t>(h.length));
    bigLen_ = static_cast<size_t>(h.length);
    bigOp_ = h.opcode;
    bigFin_ = h.fin;
    const size_t have = rend_ - pos - h.size;
    std::memcpy(big_.get(), rbuf_.get() + pos + h.size, have);
    rbegin_ = rend_;
    PushBatch(batch, rend_);
    Flush();
    bigPending_ = true;
    auto self = shared_from_this();
    net::async_read(stream_, net::buffer(big_.get() + have, bigLen_ - have), [this, self](error_code ec, size_t) {
      if (done_) return;
      if (ec) return ReadFailed(ec);
      bigPending_ = false;
      Event batch;
      batch.kind = Event::Kind::Messages;
      Block block = std::move(big_);
      if (bigOp_ != kWsContinuation && bigFin_) {
        if (!closeSent_) {
          batch.spans.push_back({0, static_cast<uint32_t>(bigLen_), -1, bigOp_ == kWsBinary});
          batch.weight = bigLen_;
          batch.block = std::move(block);
          if (!channel_->Push(std::move(batch))) Pause();
        }
      } else {
        DataFrame(batch, bigOp_, bigFin_, block.get(), bigLen_, npos);
        PushBatch(batch, npos);
      }
      ReadMore();
    });
  }

  void CloseFrame(Event& batch, size_t pos, const uint8_t* payload, size_t len) {
    WebSocketClose parsed;
    if (auto error = ParseWebSocketClose(payload, len, parsed)) return ProtocolError(batch, pos, error->code, error->reason);
    const uint16_t code = parsed.code;
    std::string reason = std::move(parsed.reason);
    stopReading_ = true;
    Event close = CloseEvent(code, std::move(reason));
    if (closeSent_) {  // the answer to our close: the handshake is complete
      Finish();
      PushBatch(batch, pos, &close);
      return;
    }
    // The peer's close: echo its code, then end once the echo is out.
    PushBatch(batch, pos, &close);
    SendClose(code == kWsCloseNoStatus ? 0 : code, {});
    finishAfterWrite_ = true;
    Flush();
  }

  // Fails the connection as the protocol asks: a close frame with `code`, then the TCP end.
  void ProtocolError(Event& batch, size_t pos, uint16_t code, std::string reason) {
    stopReading_ = true;
    Event close = CloseEvent(code, reason);
    PushBatch(batch, pos, &close);
    if (closeSent_) return Finish();
    SendClose(code, code == kWsCloseTooBig ? "message too big" : "protocol error");
    finishAfterWrite_ = true;
    Flush();
  }

  // No read is outstanding while paused, so the session keeps itself alive until resumed.
  void Pause() {
    readPaused_ = true;
    pausedSelf_ = shared_from_this();
  }

  Event CloseEvent(uint16_t code, std::string reason) {
    closeReported_ = true;
    Event e;
    e.kind = Event::Kind::Close;
    e.code = code;
    e.text = std::move(reason);
    return e;
  }

  // code 0: a close frame without a payload.
  void SendClose(uint16_t code, const std::string& reason) {
    const std::vector<uint8_t> payload = WebSocketClosePayload(code, reason);
    frames_.Append(wpending_, kWsClose, payload.data(), payload.size());
    closeSent_ = true;
    // The answer has to be read even when the main thread is behind (messages are dropped now).
    if (readPaused_) ResumeReading();
    auto self = shared_from_this();
    closeTimer_.expires_after(kCloseTimeout);
    closeTimer_.async_wait([this, self](error_code ec) {
      if (ec || done_) return;
      if (finishAfterWrite_) return Finish();
      FailAfterOpen(kWsCloseAbnormal, "timed out waiting for the close handshake");
    });
  }

  void Flush() {
    if (writing_ || wpending_.empty() || done_) return;
    writing_ = true;
    wbuf_.swap(wpending_);
    wpending_.clear();
    auto self = shared_from_this();
    net::async_write(stream_, net::buffer(wbuf_), [this, self](error_code ec, size_t) {
      writing_ = false;
      if (done_) return;
      if (ec) return FailAfterOpen(kWsCloseAbnormal, "send failed: " + Describe(ec));
      if (wbuf_.capacity() > (1u << 20)) wbuf_ = {};  // a large send does not pin its memory
      wbuf_.clear();
      if (!wpending_.empty()) return Flush();
      if (finishAfterWrite_) Finish();
    });
  }

  void FailBeforeOpen(std::string message) {
    Finish();
    channel_->PushError(std::move(message));
  }

  void FailHandshake(const std::string& cause) {
    FailBeforeOpen("WebSocket handshake with " + Authority() + " failed: " + cause);
  }

  void FailAfterOpen(uint16_t code, std::string reason) {
    const bool reported = closeReported_;
    Finish();
    if (reported) return;  // the close was raised already; only its echo failed
    channel_->PushClose(code, std::move(reason));
  }

  // Nothing more is raised; outstanding operations complete with errors and return.
  void Finish() {
    done_ = true;
    wpending_.clear();  // wbuf_ may still be in an outstanding write
    resolver_.cancel();
    closeTimer_.cancel();
    pausedSelf_.reset();  // every caller holds a reference
    error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).close();
  }

  std::string Authority() const { return url_.host + ":" + url_.port; }

  static std::string Describe(const error_code& ec) {
    if (ec == beast::error::timeout) return "timed out";
    if (ec == net::error::eof || ec == net::ssl::error::stream_truncated || ec == http::error::end_of_stream)
      return "the connection was closed by the peer without a close handshake";
    return ec.message();
  }

  static constexpr size_t npos = static_cast<size_t>(-1);

  struct UpgradeState {
    std::string request;
    std::array<uint8_t, 4096> chunk;
    UpgradeAnswer answer;
  };

  std::shared_ptr<ssl::context> tls_;  // outlives the stream that refers to it
  tcp::resolver resolver_;
  Next stream_;
  net::steady_timer closeTimer_;
  WebSocketUrl url_;
  std::shared_ptr<WebSocketClient::Channel> channel_;
  std::string key_;
  std::unique_ptr<UpgradeState> upgrade_;  // only while upgrading

  // Reading: whole frames are taken from [rbegin_, rend_) of rbuf_.
  Block rbuf_;
  size_t rbegin_ = 0, rend_ = 0;
  size_t wantFrame_ = 0;          // bytes the incomplete frame at rbegin_ needs in all
  size_t lastBatch_ = 0;          // messages in the last batch: room reserved for the next
  size_t blockSize_ = kReadBlock; // size of the next fresh read buffer
  WebSocketFrameChecker checker_{WebSocketFrameChecker::From::Server, WebSocketClient::kMaxMessageBytes};
  bool partialBinary_ = true;
  std::vector<uint8_t> partial_;  // the fragments of the message in progress
  Block big_;
  size_t bigLen_ = 0;
  uint8_t bigOp_ = 0;
  bool bigFin_ = false, bigPending_ = false;

  // Writing: frames queue in wpending_ while wbuf_ is being written.
  std::shared_ptr<Session> pausedSelf_;
  FrameWriter frames_;
  std::vector<uint8_t> wpending_, wbuf_;
  bool writing_ = false, open_ = false, closeSent_ = false, stopReading_ = false, finishAfterWrite_ = false,
       readPaused_ = false, closeReported_ = false, done_ = false;
};

}  // namespace engine::websocket_detail
