#include "engine/net/websocket_client.h"

#include <utility>  // before Asio: its awaitable header uses std::exchange without it

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <thread>

#include "engine/core/main_thread_queue.h"
#include "engine/net/http_client.h"

namespace engine {
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {
constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr uint16_t kNoStatus = 1005;
constexpr uint16_t kAbnormal = 1006;
constexpr uint16_t kTooBig = 1009;
constexpr size_t kMaxCloseReason = 123;  // a close frame's payload is at most 125 bytes

// Codes an endpoint may put in its own close frame.
bool SendableCloseCode(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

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
  enum class Kind { Open, Message, Error, Close } kind = Kind::Open;
  std::vector<uint8_t> data;
  bool binary = false;
  std::string text;  // error message or close reason
  uint16_t code = 0;
};

// Shared by a client and its session: the worker pushes, the main thread pops.
struct WebSocketClient::Channel {
  std::mutex mutex;
  std::deque<Event> events;
  // A dispatch is posted and has not yet found the queue empty: later pushes ride on it rather
  // than each posting their own (a flood of small messages would otherwise cost one main-thread
  // task and one more lock per message).
  bool dispatchPosted = false;
  std::weak_ptr<WebSocketClient> owner;  // set once, before the session exists
  // Main thread only: events taken from `events` in one go, raised in order from the front (a
  // handler that dispatches again goes on from here, so the order holds).
  std::deque<Event> taken;

  void Push(Event e) {
    bool post;
    {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
      post = !dispatchPosted;
      dispatchPosted = true;
    }
    if (!post) return;
    MainThreadQueue::Post([w = owner] {
      if (auto c = w.lock()) c->DispatchEvents();
    });
  }

  // The next event to raise, false when none is queued (the next push then posts a dispatch).
  bool Next(Event& out) {
    if (taken.empty()) {
      std::lock_guard lock(mutex);
      if (events.empty()) {
        dispatchPosted = false;
        return false;
      }
      taken.swap(events);
    }
    out = std::move(taken.front());
    taken.pop_front();
    return true;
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
};

struct WebSocketClient::Worker {
  net::io_context io{1};
  net::executor_work_guard<net::io_context::executor_type> guard{io.get_executor()};
  std::thread thread;

  Worker() : thread([this] { io.run(); }) {}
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
  // destroyed: the worker never posts into a torn-down queue at exit.
  static const bool stopAtExit = [] { return std::atexit([] { WebSocketClient::Shutdown(); }) == 0; }();
  (void)stopAtExit;
  std::lock_guard lock(gWorkerMutex);
  if (!gWorker) gWorker = std::make_shared<WebSocketClient::Worker>();
  return gWorker;
}

template <class Next>
constexpr bool kTls = !std::is_same_v<Next, beast::tcp_stream>;

using TlsNext = ssl::stream<beast::tcp_stream>;

template <class Next>
class SessionImpl final : public WebSocketClient::Session {
 public:
  template <class... StreamArgs>
  SessionImpl(net::io_context& io, WebSocketUrl url, std::shared_ptr<WebSocketClient::Channel> channel,
              std::shared_ptr<ssl::context> tls, StreamArgs&&... streamArgs)
      : tls_(std::move(tls)),
        resolver_(io),
        ws_(std::forward<StreamArgs>(streamArgs)...),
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
    if (done_ || !open_ || closeRequested_) return;
    writes_.push_back(std::move(data));
    if (!writing_) DoWrite();
  }

  void Close(uint16_t code, std::string reason) override {
    if (done_) return;
    if (!open_) {
      Finish();
      channel_->PushClose(kAbnormal, "closed before the connection opened");
      return;
    }
    if (closeRequested_) return;
    closeRequested_ = true;
    closeCode_ = SendableCloseCode(code) ? code : 1000;
    closeReason_ = reason.substr(0, kMaxCloseReason);
    if (!writing_) DoClose();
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
    auto& lowest = beast::get_lowest_layer(ws_);
    lowest.expires_after(kConnectTimeout);
    lowest.async_connect(results, [this, self](error_code ec, const tcp::endpoint&) {
      if (done_) return;
      if (ec) return FailBeforeOpen("connect to " + Authority() + " failed: " + Describe(ec));
      if constexpr (kTls<Next>) {
        StartTls();
      } else {
        StartHandshake();
      }
    });
  }

  void StartTls() {
    if constexpr (kTls<Next>) {
      SSL* ssl = ws_.next_layer().native_handle();
      error_code addrEc;
      net::ip::make_address(url_.host, addrEc);
      if (addrEc) {
        SSL_set_tlsext_host_name(ssl, url_.host.c_str());
        SSL_set1_host(ssl, url_.host.c_str());
      } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url_.host.c_str());
      }
      ws_.next_layer().set_verify_mode(ssl::verify_peer);
      auto self = shared_from_this();
      ws_.next_layer().async_handshake(ssl::stream_base::client, [this, self](error_code ec) {
        if (done_) return;
        if (ec) {
          long verify = SSL_get_verify_result(ws_.next_layer().native_handle());
          std::string cause = verify != X509_V_OK
                                  ? std::string("certificate verify failed: ") +
                                        X509_verify_cert_error_string(verify)
                                  : Describe(ec);
          return FailBeforeOpen("TLS handshake with " + Authority() + " failed: " + cause);
        }
        StartHandshake();
      });
    }
  }

  void StartHandshake() {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "Orvan");
    }));
    ws_.read_message_max(WebSocketClient::kMaxMessageBytes);
    ws_.binary(true);
    bool ipv6 = url_.host.find(':') != std::string::npos;
    std::string hostHeader = (ipv6 ? "[" + url_.host + "]" : url_.host) + ":" + url_.port;
    auto self = shared_from_this();
    ws_.async_handshake(response_, hostHeader, url_.target, [this, self](error_code ec) {
      if (done_) return;
      if (ec) {
        std::string cause = ec == websocket::error::upgrade_declined
                                ? "declined by the server (HTTP " + std::to_string(response_.result_int()) + ")"
                                : Describe(ec);
        return FailBeforeOpen("WebSocket handshake with " + Authority() + " failed: " + cause);
      }
      open_ = true;
      WebSocketClient::Event e;
      e.kind = WebSocketClient::Event::Kind::Open;
      channel_->Push(std::move(e));
      DoRead();
    });
  }

  void DoRead() {
    auto self = shared_from_this();
    ws_.async_read(buffer_, [this, self](error_code ec, size_t) {
      if (done_) return;
      if (ec == websocket::error::closed) return Closed();
      // Our close handshake took over the connection; its completion raises the close.
      if (ec == net::error::operation_aborted && closing_) return;
      if (ec == websocket::error::message_too_big) return FailAfterOpen(kTooBig, "message too big");
      if (ec) return FailAfterOpen(kAbnormal, Describe(ec));
      auto bytes = buffer_.data();
      WebSocketClient::Event e;
      e.kind = WebSocketClient::Event::Kind::Message;
      const auto* p = static_cast<const uint8_t*>(bytes.data());
      e.data.assign(p, p + bytes.size());
      e.binary = ws_.got_binary();
      buffer_.consume(buffer_.size());
      channel_->Push(std::move(e));
      DoRead();
    });
  }

  void DoWrite() {
    writing_ = true;
    auto self = shared_from_this();
    ws_.async_write(net::buffer(writes_.front()), [this, self](error_code ec, size_t) {
      writing_ = false;
      if (done_) return;
      if (ec) return FailAfterOpen(kAbnormal, "send failed: " + Describe(ec));
      writes_.pop_front();
      if (!writes_.empty()) {
        DoWrite();
      } else if (closeRequested_ && !closing_) {
        DoClose();
      }
    });
  }

  // Completes once the peer's close frame has arrived (or the handshake failed).
  void DoClose() {
    closing_ = true;
    auto self = shared_from_this();
    websocket::close_reason reason;
    reason.code = closeCode_;
    reason.reason = closeReason_;
    ws_.async_close(reason, [this, self](error_code ec) {
      if (done_) return;
      if (!ec || ec == websocket::error::closed) return Closed();
      FailAfterOpen(kAbnormal, "close failed: " + Describe(ec));
    });
  }

  // The close handshake is complete: raise the peer's code and reason.
  void Closed() {
    auto reason = ws_.reason();
    Finish();
    channel_->PushClose(reason.code == websocket::close_code::none ? kNoStatus : reason.code,
                        std::string(reason.reason.data(), reason.reason.size()));
  }

  void FailBeforeOpen(std::string message) {
    Finish();
    channel_->PushError(std::move(message));
  }

  void FailAfterOpen(uint16_t code, std::string reason) {
    Finish();
    channel_->PushClose(code, std::move(reason));
  }

  // Nothing more is raised; outstanding operations complete with errors and return.
  void Finish() {
    done_ = true;
    writes_.clear();
    resolver_.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  std::string Authority() const { return url_.host + ":" + url_.port; }

  static std::string Describe(const error_code& ec) {
    if (ec == beast::error::timeout) return "timed out";
    if (ec == net::error::eof || ec == net::ssl::error::stream_truncated)
      return "the connection was closed by the peer without a close handshake";
    return ec.message();
  }

  std::shared_ptr<ssl::context> tls_;  // outlives the stream that refers to it
  tcp::resolver resolver_;
  websocket::stream<Next> ws_;
  WebSocketUrl url_;
  std::shared_ptr<WebSocketClient::Channel> channel_;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
  std::deque<std::vector<uint8_t>> writes_;
  bool writing_ = false, open_ = false, closeRequested_ = false, closing_ = false, done_ = false;
  uint16_t closeCode_ = 1000;
  std::string closeReason_;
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
    channel_->PushClose(kAbnormal, "closed before the connection opened");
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
  size_t raised = 0;
  for (;;) {
    Event e;
    if (!channel_->Next(e)) break;
    ++raised;
    switch (e.kind) {
      case Event::Kind::Open: {
        WebSocketState expected = WebSocketState::Connecting;
        // Close was called meanwhile: the connection is being taken down, not opened.
        if (!state_.compare_exchange_strong(expected, WebSocketState::Open)) break;
        if (OnOpen) OnOpen();
        break;
      }
      case Event::Kind::Message:
        if (OnMessage) OnMessage(e.data, e.binary);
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
