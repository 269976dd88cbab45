#include "engine/net/websocket_client.h"

#include <utility>  // before Asio: its awaitable header uses std::exchange without it

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "engine/core/encoding.h"
#include "engine/core/main_thread_queue.h"
#include "engine/net/http_client.h"
#include "engine/net/websocket_frame.h"

namespace engine {
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {
constexpr auto kConnectTimeout = std::chrono::seconds(30);
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

const char* WebSocketStateName(WebSocketState state) {
  switch (state) {
    case WebSocketState::Connecting: return "Connecting";
    case WebSocketState::Open: return "Open";
    case WebSocketState::Closing: return "Closing";
    case WebSocketState::Closed: return "Closed";
  }
  return "?";
}

bool WebSocketUrl::Parse(const std::string& url, WebSocketUrl& out, std::string& error) {
  out = {};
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

struct WebSocketClient::Event {
  // Bytes that are not zeroed when allocated: a read buffer only touches the pages it fills.
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    Block() = default;
    explicit Block(size_t n) : bytes(new uint8_t[n]), capacity(n) {}
    uint8_t* get() const { return bytes.get(); }
  };
  // One message of a batch: `size` bytes at `offset` of the block, or the whole of extra[extra].
  // Messages are at most kMaxMessageBytes, so 32 bits hold both.
  struct Span {
    uint32_t offset = 0, size = 0;
    int32_t extra = -1;
    bool binary = true;
  };

  enum class Kind { Open, Messages, Error, Close } kind = Kind::Open;
  Block block;                              // Messages: what the spans point into
  std::vector<Span> spans;                  // Messages: in arrival order
  std::vector<std::vector<uint8_t>> extra;  // Messages: reassembled fragmented messages
  std::string text;                         // error message or close reason
  uint16_t code = 0;
  size_t weight = 0;                        // Messages: bytes held, for the reader's pause
};

// Read buffers whose messages have been raised, for any connection's next reads: a flood does
// not allocate and free a buffer per read (freeing large blocks also makes the allocator
// consolidate, which the main thread pays for). Bounded; the surplus is freed.
class BlockPool {
 public:
  using Block = WebSocketClient::Event::Block;
  static constexpr size_t kMaxBytes = 8u << 20;
  static constexpr size_t kMinCapacity = 16 * 1024;  // smaller blocks are exact copies: not pooled

  static BlockPool& Get() {
    static auto* pool = new BlockPool;  // never destroyed: the worker may use it during exit
    return *pool;
  }

  // A pooled block of at least `want` bytes (at most twice that), or a new one of `want`.
  Block Take(size_t want) {
    {
      std::lock_guard lock(mutex_);
      for (size_t i = blocks_.size(); i-- > 0;) {
        if (blocks_[i].capacity >= want && blocks_[i].capacity <= 2 * want) {
          Block b = std::move(blocks_[i]);
          blocks_[i] = std::move(blocks_.back());
          blocks_.pop_back();
          bytes_ -= b.capacity;
          return b;
        }
      }
    }
    return Block(want);
  }

  // Keeps what fits; blocks is left empty (the rest is freed outside the lock).
  void Give(std::vector<Block>& blocks) {
    {
      std::lock_guard lock(mutex_);
      for (auto& b : blocks) {
        if (!b.bytes || b.capacity < kMinCapacity || bytes_ + b.capacity > kMaxBytes) continue;
        bytes_ += b.capacity;
        blocks_.push_back(std::move(b));
      }
    }
    blocks.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Block> blocks_;
  size_t bytes_ = 0;
};

// Shared by a client and its session: the worker pushes, the main thread pops.
struct WebSocketClient::Channel : std::enable_shared_from_this<Channel> {
  using Block = Event::Block;
  // A main thread that falls behind pauses the reader (TCP then holds the server back) rather
  // than letting messages waiting to be raised pile up without bound: a connection pauses when
  // its own queue, or the queues of all connections together, pass their high marks. It resumes
  // once both its own queue and the total are down to their low marks: by its own consumption,
  // or by another connection's that brings the total down (paused connections are listed for
  // that).
  struct Limits {
    size_t bytes, messages;
  };
  static constexpr Limits kHigh{1u << 20, 2048}, kLow{256u << 10, 512};
  static constexpr Limits kTotalHigh{4u << 20, 4096}, kTotalLow{2u << 20, 2048};

  // What all connections hold, and the connections paused.
  struct Totals {
    std::atomic<size_t> bytes{0}, messages{0};
    std::mutex mutex;
    std::vector<std::weak_ptr<Channel>> paused;
    std::atomic<size_t> pausedCount{0};
  };
  static Totals& All() {
    static auto* all = new Totals;  // never destroyed: channels may go during exit
    return *all;
  }

  ~Channel() {
    All().bytes -= queuedBytes;
    All().messages -= queuedMessages;
  }

  std::mutex mutex;
  std::deque<Event> events;
  // A dispatch is posted and has not yet found the queue empty: later pushes ride on it rather
  // than each posting their own.
  bool dispatchPosted = false;
  size_t queuedBytes = 0;    // weight of the batches not yet raised in full
  size_t queuedMessages = 0;
  bool readerPaused = false;
  std::weak_ptr<WebSocketClient> owner;  // set once, before the session exists
  std::function<void()> resumeReader;    // set once, before the session starts; posts to the worker

  // Main thread only: events taken from `events` in one go, raised in order from the front (a
  // handler that dispatches again goes on from here, so the order holds).
  std::deque<Event> taken;
  size_t nextSpan = 0;          // the next message of taken.front() when it is a batch
  int depth = 0;                // nested DispatchEvents calls
  std::vector<Block> finished;  // blocks of raised batches: a handler up the stack may still read one

  // Worker: queues e, then `then` when given, in one step (so one dispatch sees both). False
  // when a high mark is passed: the reader pauses until resumeReader is called.
  bool Push(Event e, Event* then = nullptr) {
    bool post, keepReading;
    {
      std::lock_guard lock(mutex);
      queuedBytes += e.weight;
      queuedMessages += e.spans.size();
      const size_t allBytes = All().bytes += e.weight;
      const size_t allMessages = All().messages += e.spans.size();
      events.push_back(std::move(e));
      if (then) events.push_back(std::move(*then));
      keepReading = queuedBytes <= kHigh.bytes && queuedMessages <= kHigh.messages &&
                    allBytes <= kTotalHigh.bytes && allMessages <= kTotalHigh.messages;
      if (!keepReading && !readerPaused) {
        readerPaused = true;
        // Listed under this channel's lock, so a main thread that sees it paused also finds it
        // in the list (the list's lock is never held while taking a channel's).
        std::lock_guard listLock(All().mutex);
        All().paused.push_back(weak_from_this());
        ++All().pausedCount;
      }
      post = !dispatchPosted;
      dispatchPosted = true;
    }
    if (post) PostDispatch();
    return keepReading;
  }

  void PostDispatch() {
    MainThreadQueue::Post([w = owner] {
      if (auto c = w.lock()) c->DispatchEvents();
    });
  }

  // Main thread: a batch of `weight` bytes has been raised in full.
  void Consumed(size_t weight, size_t messages) {
    bool allLow;
    {
      std::lock_guard lock(mutex);
      queuedBytes -= weight;
      queuedMessages -= messages;
      const size_t allBytes = All().bytes -= weight;
      const size_t allMessages = All().messages -= messages;
      allLow = allBytes <= kTotalLow.bytes && allMessages <= kTotalLow.messages;
      if (readerPaused && allLow && OwnLow()) ResumeLocked();
    }
    if (allLow && All().pausedCount.load() > 0) ResumeListed();
  }

  bool OwnLow() const { return queuedBytes <= kLow.bytes && queuedMessages <= kLow.messages; }

  void ResumeLocked() {
    readerPaused = false;
    if (resumeReader) resumeReader();  // posts to the worker
  }

  // The total is low: the listed connections whose own queues are low resume; the others stay
  // listed (their own consumption comes later).
  static void ResumeListed() {
    std::vector<std::weak_ptr<Channel>> list, still;
    {
      std::lock_guard lock(All().mutex);
      list.swap(All().paused);
      All().pausedCount = 0;
    }
    for (auto& w : list) {
      auto c = w.lock();
      if (!c) continue;
      std::lock_guard lock(c->mutex);
      if (!c->readerPaused) continue;
      if (c->OwnLow()) {
        c->ResumeLocked();
      } else {
        still.push_back(std::move(w));
      }
    }
    if (still.empty()) return;
    std::lock_guard lock(All().mutex);
    for (auto& w : still) All().paused.push_back(std::move(w));
    All().pausedCount += still.size();
  }

  // Main thread, when the outermost dispatch ends.
  void Recycle() {
    if (!finished.empty()) BlockPool::Get().Give(finished);
  }

  void PushClose(uint16_t code, std::string reason) {
    Event e;
    e.kind = Event::Kind::Close;
    e.code = code;
    e.text = std::move(reason);
    Push(std::move(e));
  }
  void PushError(std::string message) {
    Event e;
    e.kind = Event::Kind::Error;
    e.text = std::move(message);
    Push(std::move(e));
  }
};

// One connection's protocol state. Lives on the worker thread: every member below is touched
// only there (public calls post to it).
class WebSocketClient::Session : public std::enable_shared_from_this<Session> {
 public:
  virtual ~Session() = default;
  virtual void Start() = 0;
  virtual void Write(std::vector<uint8_t> data) = 0;
  virtual void Close(uint16_t code, std::string reason) = 0;
  virtual void Release() = 0;
  virtual void ResumeReading() = 0;
};

struct WebSocketClient::Worker {
  net::io_context io{1};
  net::executor_work_guard<net::io_context::executor_type> guard{io.get_executor()};
  std::thread thread;

  Worker()
      : thread([this] {
          io.run();
          OPENSSL_thread_stop();  // the thread's OpenSSL state (masking keys come from it)
        }) {}
  ~Worker() { Stop(); }
  void Stop() {
    guard.reset();
    io.stop();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
};

namespace {

std::mutex gWorkerMutex;
std::shared_ptr<WebSocketClient::Worker> gWorker;

std::shared_ptr<WebSocketClient::Worker> AcquireWorker() {
  // Registered after the log and the main-thread queue exist, so it runs before they are
  // destroyed: the worker never posts into a torn-down queue at exit. OpenSSL's random generator
  // and digests are brought up here first, on this thread: brought up on the worker, what that
  // leaves behind is never released; and OpenSSL's own clean-up at exit then runs after the
  // worker has stopped.
  static const bool stopAtExit = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    unsigned char bytes[16], digest[SHA_DIGEST_LENGTH];
    RAND_bytes(bytes, sizeof bytes);
    SHA1(bytes, sizeof bytes, digest);
    return std::atexit([] { WebSocketClient::Shutdown(); }) == 0;
  }();
  (void)stopAtExit;
  std::lock_guard lock(gWorkerMutex);
  if (!gWorker) gWorker = std::make_shared<WebSocketClient::Worker>();
  return gWorker;
}

// ---- reading and writing frames (the codec is engine/net/websocket_frame) ----

constexpr size_t kReadBlock = 16 * 1024;        // first read buffer of a connection
constexpr size_t kMaxReadBlock = 128 * 1024;    // it grows to this while reads keep filling it
constexpr size_t kCopiedBatch = 2048;           // a batch this small is copied out of the read buffer
constexpr size_t kCopiedTailMin = 32 * 1024;    // a batch is copied out rather than leave more than this behind
constexpr size_t kBatchMessages = 256;          // messages per batch at most
constexpr auto kCloseTimeout = std::chrono::seconds(30);

void RandomBytes(uint8_t* p, size_t n) {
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
    bool ipv6 = url_.host.find(':') != std::string::npos;
    upgrade_ = std::make_unique<UpgradeState>();
    auto& req = upgrade_->request;
    req.version(11);
    req.method(http::verb::get);
    req.target(url_.target);
    req.set(http::field::host, (ipv6 ? "[" + url_.host + "]" : url_.host) + ":" + url_.port);
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::sec_websocket_key, key_);
    req.set(http::field::sec_websocket_version, "13");
    req.set(http::field::user_agent, "Orvan");
    auto self = shared_from_this();
    http::async_write(stream_, req, [this, self](error_code ec, size_t) {
      if (done_) return;
      if (ec) return FailHandshake(Describe(ec));
      upgrade_->parser.body_limit(64 * 1024);
      http::async_read(stream_, upgrade_->buffer, upgrade_->parser, [this, self](error_code ec, size_t) {
        if (done_) return;
        if (ec) return FailHandshake(Describe(ec));
        std::string why = CheckUpgrade(upgrade_->parser.get());
        if (!why.empty()) return FailHandshake(why);
        Opened();
      });
    });
  }

  std::string CheckUpgrade(const http::response<http::string_body>& res) const {
    if (res.result() != http::status::switching_protocols)
      return "declined by the server (HTTP " + std::to_string(res.result_int()) + ")";
    if (!beast::iequals(res[http::field::upgrade], "websocket") ||
        !http::token_list{res[http::field::connection]}.exists("upgrade"))
      return "the server's answer is not a WebSocket upgrade";
    if (res[http::field::sec_websocket_accept] != WebSocketAcceptKey(key_))
      return "the server's Sec-WebSocket-Accept does not match the key";
    if (res.count(http::field::sec_websocket_extensions) || res.count(http::field::sec_websocket_protocol))
      return "the server chose an extension or subprotocol that was not offered";
    return {};
  }

  void Opened() {
    beast::get_lowest_layer(stream_).expires_never();
    open_ = true;
    // Frames the server sent right behind its answer came in with it.
    auto leftover = upgrade_->buffer.data();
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
        if (!DataFrame(batch, op, fin, payload, static_cast<size_t>(len), static_cast<size_t>(payload - rbuf_.get())))
          return;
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
  // False after a protocol error.
  bool DataFrame(Event& batch, uint8_t op, bool fin, const uint8_t* payload, size_t len, size_t offset) {
    if (op != kWsContinuation) {
      if (fin) {
        if (closeSent_) return true;  // after our close, messages are not raised
        if (op == kWsText && !IsValidUtf8(payload, len)) {
          ProtocolError(batch, npos, 1007, "a text message that is not UTF-8");
          return false;
        }
        if (offset != npos) {
          batch.spans.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(len), -1, op == kWsBinary});
        } else {
          batch.spans.push_back({0, static_cast<uint32_t>(len), static_cast<int32_t>(batch.extra.size()), op == kWsBinary});
          batch.extra.emplace_back(payload, payload + len);
        }
        return true;
      }
      partialBinary_ = op == kWsBinary;
      partial_.clear();
    }
    partial_.insert(partial_.end(), payload, payload + len);
    if (!fin) return true;
    std::vector<uint8_t> whole;
    whole.swap(partial_);
    if (closeSent_) return true;
    if (!partialBinary_ && !IsValidUtf8(whole.data(), whole.size())) {
      ProtocolError(batch, npos, 1007, "a text message that is not UTF-8");
      return false;
    }
    batch.spans.push_back({0, static_cast<uint32_t>(whole.size()), static_cast<int32_t>(batch.extra.size()), partialBinary_});
    batch.extra.push_back(std::move(whole));
    return true;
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
          if (bigOp_ == kWsText && !IsValidUtf8(block.get(), bigLen_))
            return ProtocolError(batch, npos, 1007, "a text message that is not UTF-8");
          batch.spans.push_back({0, static_cast<uint32_t>(bigLen_), -1, bigOp_ == kWsBinary});
          batch.weight = bigLen_;
          batch.block = std::move(block);
          if (!channel_->Push(std::move(batch))) Pause();
        }
      } else {
        if (!DataFrame(batch, bigOp_, bigFin_, block.get(), bigLen_, npos)) return;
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
    http::request<http::empty_body> request;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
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

// TLS 1.2 or later, peers verified against the custom CA file or the system store.
std::shared_ptr<ssl::context> MakeTlsContext(std::string& error) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  error_code ec;
  std::string caFile = HttpClient::CaFile();
  if (!caFile.empty()) {
    ctx->load_verify_file(caFile, ec);
    if (ec) {
      error = "cannot read the CA file " + caFile + ": " + ec.message();
      return nullptr;
    }
  } else {
    ctx->set_default_verify_paths(ec);
    if (ec) {
      error = "cannot load the system CA store: " + ec.message();
      return nullptr;
    }
  }
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace

WebSocketClient::WebSocketClient(std::string url, WebSocketUrl parsed)
    : url_(std::move(url)), parsed_(std::move(parsed)), channel_(std::make_shared<Channel>()) {}

std::shared_ptr<WebSocketClient> WebSocketClient::Create(const std::string& url, std::string* error) {
  WebSocketUrl parsed;
  std::string why;
  if (!WebSocketUrl::Parse(url, parsed, why)) {
    if (error) *error = why;
    return nullptr;
  }
  std::shared_ptr<WebSocketClient> client(new WebSocketClient(url, std::move(parsed)));
  client->channel_->owner = client;
  return client;
}

WebSocketClient::~WebSocketClient() {
  std::shared_ptr<Session> s = session_.lock();
  if (s && worker_) net::post(worker_->io, [s] { s->Release(); });
}

void WebSocketClient::Connect() {
  if (started_.exchange(true)) return;
  auto worker = AcquireWorker();
  std::shared_ptr<Session> s;
  if (parsed_.secure) {
    std::string error;
    auto ctx = MakeTlsContext(error);
    if (!ctx) {
      channel_->PushError(error);
      return;
    }
    s = std::make_shared<SessionImpl<TlsNext>>(worker->io, parsed_, channel_, ctx, worker->io, *ctx);
  } else {
    s = std::make_shared<SessionImpl<beast::tcp_stream>>(worker->io, parsed_, channel_, nullptr, worker->io);
  }
  channel_->resumeReader = [ws = std::weak_ptr<Session>(s), ww = std::weak_ptr<Worker>(worker)] {
    if (auto w = ww.lock())
      net::post(w->io, [ws] {
        if (auto session = ws.lock()) session->ResumeReading();
      });
  };
  {
    std::lock_guard lock(sessionMutex_);
    worker_ = worker;
    session_ = s;
  }
  net::post(worker->io, [s] { s->Start(); });
}

bool WebSocketClient::Send(std::vector<uint8_t> data) {
  if (ReadyState() != WebSocketState::Open) return false;
  std::shared_ptr<Session> s;
  std::shared_ptr<Worker> w;
  {
    std::lock_guard lock(sessionMutex_);
    s = session_.lock();
    w = worker_;
  }
  if (!s || !w) return false;
  net::post(w->io, [s, d = std::move(data)]() mutable { s->Write(std::move(d)); });
  return true;
}

void WebSocketClient::Close(uint16_t code, const std::string& reason) {
  WebSocketState s = state_.load(std::memory_order_acquire);
  do {
    if (s != WebSocketState::Connecting && s != WebSocketState::Open) return;
  } while (!state_.compare_exchange_weak(s, WebSocketState::Closing, std::memory_order_acq_rel));
  if (!started_.exchange(true)) {  // never connected: nothing to abort on the worker
    channel_->PushClose(kWsCloseAbnormal, "closed before the connection opened");
    return;
  }
  std::shared_ptr<Session> session;
  std::shared_ptr<Worker> w;
  {
    std::lock_guard lock(sessionMutex_);
    session = session_.lock();
    w = worker_;
  }
  if (session && w) net::post(w->io, [session, code, reason] { session->Close(code, reason); });
}

size_t WebSocketClient::DispatchEvents() {
  auto self = shared_from_this();  // a handler may drop the last outside reference
  Channel& ch = *channel_;
  struct Depth {
    Channel& ch;
    explicit Depth(Channel& c) : ch(c) { ++ch.depth; }
    ~Depth() {
      if (--ch.depth == 0) ch.Recycle();
    }
  } depth(ch);
  size_t raised = 0;
  bool took = false, more = false;
  for (;;) {
    if (ch.taken.empty()) {
      std::lock_guard lock(ch.mutex);
      if (ch.events.empty()) {
        ch.dispatchPosted = false;
        break;
      }
      // What arrived while this call was raising waits for a dispatch of its own (a later
      // frame's), so that a peer that keeps sending cannot hold the main thread here.
      if (took) {
        more = true;
        break;
      }
      ch.taken.swap(ch.events);
      ch.nextSpan = 0;
      took = true;
    }
    Event& front = ch.taken.front();
    if (front.kind == Event::Kind::Messages) {
      // One message of the batch. The batch leaves the queue with its last message, before that
      // message is raised; its bytes stay alive until the outermost dispatch ends.
      const Event::Span s = front.spans[ch.nextSpan++];
      std::span<const uint8_t> data;
      std::vector<uint8_t> owned;
      if (s.extra >= 0) {
        owned = std::move(front.extra[static_cast<size_t>(s.extra)]);
        data = owned;
      } else {
        data = {front.block.get() + s.offset, s.size};
      }
      if (ch.nextSpan == front.spans.size()) {
        const size_t weight = front.weight, messages = front.spans.size();
        if (front.block.bytes) ch.finished.push_back(std::move(front.block));
        ch.taken.pop_front();
        ch.nextSpan = 0;
        ch.Consumed(weight, messages);
      }
      ++raised;
      if (OnMessage) OnMessage(data, s.binary);
      continue;
    }
    Event e = std::move(front);
    ch.taken.pop_front();
    ch.nextSpan = 0;
    ++raised;
    switch (e.kind) {
      case Event::Kind::Open: {
        WebSocketState expected = WebSocketState::Connecting;
        // Close was called meanwhile: the connection is being taken down, not opened.
        if (!state_.compare_exchange_strong(expected, WebSocketState::Open)) break;
        if (OnOpen) OnOpen();
        break;
      }
      case Event::Kind::Messages:
        break;
      case Event::Kind::Error:
        state_.store(WebSocketState::Closed, std::memory_order_release);
        if (OnError) OnError(e.text);
        break;
      case Event::Kind::Close:
        state_.store(WebSocketState::Closed, std::memory_order_release);
        if (OnClose) OnClose(e.code, e.text);
        break;
    }
  }
  if (more) ch.PostDispatch();
  return raised;
}

void WebSocketClient::Shutdown() {
  std::shared_ptr<Worker> w;
  {
    std::lock_guard lock(gWorkerMutex);
    w = std::move(gWorker);
  }
  if (w) w->Stop();
}

}  // namespace engine
