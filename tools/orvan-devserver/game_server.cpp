#include "tools/orvan-devserver/game_server.h"

#include "tools/orvan-devserver/loopback.h"

#include <algorithm>
#include <utility>  // before Asio: its coroutine header uses std::exchange
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace devserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string ToHex(const Bytes& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::optional<Bytes> FromHex(const std::string& text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string digits;
  for (char c : text)
    if (c != ' ') digits.push_back(c);
  if (digits.size() % 2) return std::nullopt;
  Bytes out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

void AppendVarint(Bytes& out, uint64_t value) {
  while (value > 127) {
    out.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// The body of a heartbeat: 08, then the time as a varint; nullopt for anything else.
std::optional<int64_t> HeartbeatTime(const Bytes& msg) {
  if (msg.size() < 4 || msg[2] != 0x08) return std::nullopt;
  uint64_t value = 0;
  int shift = 0;
  for (size_t i = 3; i < msg.size(); ++i, shift += 7) {
    if (shift > 63) return std::nullopt;
    value |= static_cast<uint64_t>(msg[i] & 0x7F) << shift;
    if (!(msg[i] & 0x80)) return i + 1 == msg.size() ? std::optional<int64_t>(static_cast<int64_t>(value)) : std::nullopt;
  }
  return std::nullopt;
}

Bytes GameFrame(uint16_t cmd, const Bytes& body) {
  Bytes out{static_cast<uint8_t>(cmd & 0xFF), static_cast<uint8_t>(cmd >> 8)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A server-to-client WebSocket frame (unmasked, final). opcode 2 binary, 8 close.
void AppendWsFrame(Bytes& out, uint8_t opcode, const Bytes& payload) {
  out.push_back(static_cast<uint8_t>(0x80 | opcode));
  const uint64_t n = payload.size();
  if (n < 126) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xFFFF) {
    out.push_back(126);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(127);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  }
  out.insert(out.end(), payload.begin(), payload.end());
}

std::optional<GameAction> ParseAction(const Json& j, std::string& error) {
  if (!j.is_object() || j.size() < 1) {
    error = "an action is an object";
    return std::nullopt;
  }
  GameAction a;
  auto seconds = [&](const char* key) -> bool {
    if (!j[key].is_number() || j[key].get<double>() < 0) {
      error = std::string("\"") + key + "\" takes a number of seconds";
      return false;
    }
    a.seconds = j[key].get<double>();
    return true;
  };
  if (j.contains("send")) {
    a.kind = GameAction::Kind::Send;
    if (!j["send"].is_array()) {
      error = "\"send\" takes a list of frames";
      return std::nullopt;
    }
    for (const auto& f : j["send"]) {
      if (!f.is_object() || !f.contains("cmd") || !f["cmd"].is_number_integer()) {
        error = "a frame needs an integer \"cmd\"";
        return std::nullopt;
      }
      GameAction::Frame frame;
      frame.cmd = static_cast<uint16_t>(f["cmd"].get<int64_t>());
      if (f.contains("body")) {
        auto body = f["body"].is_string() ? FromHex(f["body"].get<std::string>()) : std::nullopt;
        if (!body) {
          error = "\"body\" is hexadecimal text";
          return std::nullopt;
        }
        frame.body = *body;
      } else if (f.contains("text")) {
        std::string t = f["text"].get<std::string>();
        frame.body.assign(t.begin(), t.end());
      } else if (f.contains("size")) {
        frame.body = PatternBody(f["size"].get<size_t>());
      }
      a.frames.push_back(std::move(frame));
    }
    a.count = j.value("count", 1);
    if (a.count < 0) {
      error = "\"count\" is not negative";
      return std::nullopt;
    }
  } else if (j.contains("raw")) {
    a.kind = GameAction::Kind::Raw;
    auto raw = j["raw"].is_string() ? FromHex(j["raw"].get<std::string>()) : std::nullopt;
    if (!raw) {
      error = "\"raw\" is hexadecimal text";
      return std::nullopt;
    }
    a.bytes = *raw;
  } else if (j.contains("close")) {
    a.kind = GameAction::Kind::Close;
    if (!j["close"].is_number_integer()) {
      error = "\"close\" takes a close code";
      return std::nullopt;
    }
    a.code = static_cast<uint16_t>(j["close"].get<int>());
    a.reason = j.value("reason", std::string());
  } else if (j.contains("drop")) {
    a.kind = GameAction::Kind::Drop;
  } else if (j.contains("stall")) {
    a.kind = GameAction::Kind::Stall;
    if (!seconds("stall")) return std::nullopt;
  } else if (j.contains("wait")) {
    a.kind = GameAction::Kind::Wait;
    if (!seconds("wait")) return std::nullopt;
  } else if (j.contains("after")) {
    a.kind = GameAction::Kind::After;
    if (!j["after"].is_number_integer()) {
      error = "\"after\" takes a number of frames";
      return std::nullopt;
    }
    a.count = j["after"].get<int>();
  } else if (j.contains("echo")) {
    a.kind = GameAction::Kind::Echo;
    a.count = j["echo"].get<bool>() ? 1 : 0;
  } else {
    error = "unknown action " + j.dump();
    return std::nullopt;
  }
  return a;
}

std::optional<GameActions> ParseActionList(const Json& j, std::string& error) {
  if (!j.is_array()) {
    error = "an action list is a JSON array";
    return std::nullopt;
  }
  GameActions out;
  for (const auto& item : j) {
    auto a = ParseAction(item, error);
    if (!a) return std::nullopt;
    out.push_back(std::move(*a));
  }
  return out;
}

template <typename T, typename F>
std::optional<T> ParseWith(const std::string& text, std::string* error, F&& f) {
  std::string err;
  std::optional<T> out;
  try {
    out = f(Json::parse(text), err);
  } catch (const std::exception& ex) {
    err = ex.what();
  }
  if (!out && error) *error = err;
  return out;
}

}  // namespace

std::vector<uint8_t> PatternBody(size_t size) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i % 251);
  return out;
}

std::optional<GameActions> ParseGameActions(const std::string& json, std::string* error) {
  return ParseWith<GameActions>(json, error, [](const Json& j, std::string& err) { return ParseActionList(j, err); });
}

std::optional<GameScript> ParseGameScript(const std::string& json, std::string* error) {
  return ParseWith<GameScript>(json, error, [](const Json& j, std::string& err) -> std::optional<GameScript> {
    GameScript s;
    if (j.is_array()) {  // one list for every connection
      auto all = ParseActionList(j, err);
      if (!all) return std::nullopt;
      s.fallback = std::move(*all);
      return s;
    }
    if (!j.is_object()) {
      err = "a script is an object or an action list";
      return std::nullopt;
    }
    if (j.contains("connections")) {
      if (!j["connections"].is_array()) {
        err = "\"connections\" is a list of action lists";
        return std::nullopt;
      }
      for (const auto& list : j["connections"]) {
        auto actions = ParseActionList(list, err);
        if (!actions) return std::nullopt;
        s.perConnection.push_back(std::move(*actions));
      }
    }
    if (j.contains("default")) {
      auto actions = ParseActionList(j["default"], err);
      if (!actions) return std::nullopt;
      s.fallback = std::move(*actions);
    }
    return s;
  });
}

std::string ToJsonLine(const GameRecord& r) {
  Json line = {{"conn", r.conn}, {"event", r.event}, {"time", r.time}};
  if (r.event == "frame") {
    line["bytes"] = ToHex(r.bytes);
    line["cmd"] = r.cmd;
    line["heartbeat"] = r.heartbeat;
    if (r.heartbeat) line["heartbeatTime"] = r.heartbeatTime;
  }
  if (r.event == "close") line["code"] = r.closeCode;
  return line.dump();
}

namespace {
class Session;
}

struct GameServer::Impl {
  GameServerOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  uint16_t port = 0;
  std::thread thread;
  std::mutex stopMutex;
  bool stopped = false;

  mutable std::mutex mutex;  // guards what follows
  mutable std::condition_variable changed;
  std::vector<GameRecord> records;
  std::ofstream recordFile;
  GameScript script;
  int scriptBase = 0;  // connection index at which the current script was set
  int nextConn = 0;
  std::map<int, std::weak_ptr<Session>> sessions;

  void Accept();
  void Record(GameRecord r);
  GameActions ScriptFor(int conn);
  std::pair<http::status, std::string> Control(const http::request<http::string_body>& req);
  bool Act(int conn, GameActions actions);
};

namespace {

// One game connection after the WebSocket handshake.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, GameServer::Impl* server, int index)
      : ws_(std::move(socket)), timer_(ws_.get_executor()), closeTimer_(ws_.get_executor()),
        server_(server), index_(index), echo_(server->options.echo) {}

  int index() const { return index_; }

  void Accept(http::request<http::string_body> req) {
    ws_.binary(true);
    ws_.auto_fragment(false);
    ws_.read_message_max(64u * 1024u * 1024u);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->End();
      GameRecord r;
      r.conn = self->index_;
      r.event = "open";
      self->server_->Record(std::move(r));
      self->Read();
      self->Run(self->server_->ScriptFor(self->index_));
    });
  }

  // Appends actions to what the connection is running (io thread).
  void Run(GameActions actions) {
    for (auto& a : actions) actions_.push_back(std::move(a));
    if (!busy_) Next();
  }

  void Shutdown() { Drop(); }

 private:
  // A write of one game message through the stream, or of prepared raw frames (repeated).
  struct Write {
    bool raw = false;
    std::shared_ptr<const Bytes> block;
    size_t repeat = 1;
    bool drop = false;  // close the TCP connection instead of writing
  };

  void Read() {
    ws_.async_read(readBuf_, [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      if (ec == websocket::error::closed) {
        GameRecord r;
        r.conn = index_;
        r.event = "close";
        r.closeCode = ws_.reason().code;
        server_->Record(std::move(r));
      }
      return End();
    }
    auto data = readBuf_.cdata();
    Bytes msg(static_cast<const uint8_t*>(data.data()), static_cast<const uint8_t*>(data.data()) + data.size());
    readBuf_.consume(readBuf_.size());
    ++received_;

    GameRecord r;
    r.conn = index_;
    r.event = "frame";
    r.bytes = msg;
    if (msg.size() >= 2) r.cmd = msg[0] | (msg[1] << 8);
    auto hb = r.cmd == server_->options.heartbeatId ? HeartbeatTime(msg) : std::nullopt;
    r.heartbeat = hb.has_value();
    r.heartbeatTime = hb.value_or(0);
    server_->Record(std::move(r));

    const bool stalled = std::chrono::steady_clock::now() < stalledUntil_;
    if (!stalled && !closing_) {
      if (hb) {
        Bytes body{0x08};
        AppendVarint(body, static_cast<uint64_t>(NowSeconds()));
        Queue({false, std::make_shared<const Bytes>(GameFrame(server_->options.heartbeatId, body))});
      } else if (echo_) {
        Queue({false, std::make_shared<const Bytes>(std::move(msg))});
      }
    }
    if (waitingFor_ > 0 && received_ >= waitingFor_) {
      waitingFor_ = 0;
      Next();
    }
    Read();
  }

  void Next() {
    busy_ = true;
    while (!actions_.empty() && !ended_) {
      GameAction a = std::move(actions_.front());
      actions_.pop_front();
      switch (a.kind) {
        case GameAction::Kind::Send:
        case GameAction::Kind::Raw:
        case GameAction::Kind::Close:
          Burst(std::move(a));
          break;
        case GameAction::Kind::Drop:
          actions_.clear();
          Queue({false, nullptr, 0, true});
          break;
        case GameAction::Kind::Stall:
          stalledUntil_ = std::chrono::steady_clock::now() + Duration(a.seconds);
          break;
        case GameAction::Kind::Echo:
          echo_ = a.count != 0;
          break;
        case GameAction::Kind::Wait:
          timer_.expires_after(Duration(a.seconds));
          timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->Next();
          });
          return;
        case GameAction::Kind::After:
          if (received_ < a.count) {
            waitingFor_ = a.count;
            return;
          }
          break;
      }
    }
    busy_ = false;
  }

  static std::chrono::steady_clock::duration Duration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  }

  // Gathers this and the following Send, Raw and Close actions into raw frames written at once.
  // A repeated Send with nothing around it is written block by block, so a flood of many frames
  // needs no buffer of its whole size.
  void Burst(GameAction first) {
    if (first.kind == GameAction::Kind::Send && first.count > 1 &&
        (actions_.empty() || !IsBurst(actions_.front().kind))) {
      Bytes block;
      for (const auto& f : first.frames) AppendWsFrame(block, 2, GameFrame(f.cmd, f.body));
      Queue({true, std::make_shared<const Bytes>(std::move(block)), static_cast<size_t>(first.count)});
      return;
    }
    Bytes out;
    bool close = false;
    auto add = [&](const GameAction& a) {
      if (a.kind == GameAction::Kind::Send) {
        for (int i = 0; i < a.count; ++i)
          for (const auto& f : a.frames) AppendWsFrame(out, 2, GameFrame(f.cmd, f.body));
      } else if (a.kind == GameAction::Kind::Raw) {
        AppendWsFrame(out, 2, a.bytes);
      } else {
        Bytes payload{static_cast<uint8_t>(a.code >> 8), static_cast<uint8_t>(a.code)};
        payload.insert(payload.end(), a.reason.begin(), a.reason.end());
        AppendWsFrame(out, 8, payload);
        close = true;
      }
    };
    add(first);
    while (!close && !actions_.empty() && IsBurst(actions_.front().kind)) {
      add(actions_.front());
      actions_.pop_front();
    }
    Queue({true, std::make_shared<const Bytes>(std::move(out))});
    if (close) {
      // Nothing more goes out; the peer's close reply ends the read loop, or we drop it.
      closing_ = true;
      actions_.clear();
      closeTimer_.expires_after(std::chrono::seconds(3));
      closeTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->Drop();
      });
    }
  }

  static bool IsBurst(GameAction::Kind k) {
    return k == GameAction::Kind::Send || k == GameAction::Kind::Raw || k == GameAction::Kind::Close;
  }

  void Queue(Write w) {
    writes_.push_back(std::move(w));
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    if (writes_.empty() || ended_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    Write& w = writes_.front();
    if (w.drop) {
      writes_.clear();
      writing_ = false;
      return Drop();
    }
    auto done = [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Drop();
      Write& front = self->writes_.front();
      if (front.raw && front.repeat > self->chunkRepeat_) {
        front.repeat -= self->chunkRepeat_;
      } else {
        self->writes_.pop_front();
      }
      self->WriteNext();
    };
    if (!w.raw) {
      ws_.async_write(asio::buffer(*w.block), std::move(done));
      return;
    }
    // Up to about 1 MB of repeated blocks per write.
    chunkRepeat_ = std::min(w.repeat, std::max<size_t>(1, (1u << 20) / std::max<size_t>(1, w.block->size())));
    if (chunkRepeat_ == 1) {
      asio::async_write(ws_.next_layer(), asio::buffer(*w.block), std::move(done));
      return;
    }
    chunk_.clear();
    for (size_t i = 0; i < chunkRepeat_; ++i) chunk_.insert(chunk_.end(), w.block->begin(), w.block->end());
    asio::async_write(ws_.next_layer(), asio::buffer(chunk_), std::move(done));
  }

  void Drop() {
    beast::error_code ec;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ec);
    ws_.next_layer().close(ec);
  }

  void End() {
    if (ended_) return;
    ended_ = true;
    timer_.cancel();
    closeTimer_.cancel();
    Drop();
    GameRecord r;
    r.conn = index_;
    r.event = "end";
    server_->Record(std::move(r));
  }

  websocket::stream<tcp::socket> ws_;
  asio::steady_timer timer_;
  asio::steady_timer closeTimer_;
  GameServer::Impl* server_;  // outlives every session: sessions live in its io_context
  const int index_;
  beast::flat_buffer readBuf_;
  std::deque<GameAction> actions_;
  bool busy_ = false;
  int waitingFor_ = 0;
  int received_ = 0;
  bool echo_;
  bool closing_ = false;
  bool ended_ = false;
  std::chrono::steady_clock::time_point stalledUntil_{};
  std::deque<Write> writes_;
  bool writing_ = false;
  size_t chunkRepeat_ = 1;
  Bytes chunk_;
};

// The first request on a connection: a WebSocket upgrade, or a control request.
class Handshake : public std::enable_shared_from_this<Handshake> {
 public:
  Handshake(tcp::socket socket, GameServer::Impl* server) : socket_(std::move(socket)), server_(server) {}

  void Read() {
    http::async_read(socket_, buffer_, req_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      self->OnRequest();
    });
  }

 private:
  void OnRequest() {
    if (websocket::is_upgrade(req_)) {
      int index;
      std::shared_ptr<Session> session;
      {
        std::lock_guard lock(server_->mutex);
        index = server_->nextConn++;
        session = std::make_shared<Session>(std::move(socket_), server_, index);
        server_->sessions[index] = session;
      }
      session->Accept(std::move(req_));
      return;
    }
    auto [status, body] = server_->Control(req_);
    res_.result(status);
    res_.version(req_.version());
    res_.set(http::field::content_type, "text/plain; charset=utf-8");
    res_.keep_alive(false);
    res_.body() = std::move(body);
    res_.prepare_payload();
    http::async_write(socket_, res_, [self = shared_from_this()](beast::error_code, size_t) {
      beast::error_code ec;
      self->socket_.shutdown(tcp::socket::shutdown_both, ec);
      self->socket_.close(ec);
    });
  }

  tcp::socket socket_;
  GameServer::Impl* server_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
};

}  // namespace

void GameServer::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;  // closed
    socket.set_option(tcp::no_delay(true), ec);
    std::make_shared<Handshake>(std::move(socket), this)->Read();
    Accept();
  });
}

void GameServer::Impl::Record(GameRecord r) {
  r.time = NowSeconds();
  std::lock_guard lock(mutex);
  if (recordFile.is_open()) {
    recordFile << ToJsonLine(r) << '\n';
    recordFile.flush();
  }
  records.push_back(std::move(r));
  changed.notify_all();
}

GameActions GameServer::Impl::ScriptFor(int conn) {
  std::lock_guard lock(mutex);
  size_t i = static_cast<size_t>(conn - scriptBase);
  if (conn >= scriptBase && i < script.perConnection.size()) return script.perConnection[i];
  return script.fallback;
}

bool GameServer::Impl::Act(int conn, GameActions actions) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex);
    auto it = sessions.find(conn);
    if (it != sessions.end()) session = it->second.lock();
  }
  if (!session) return false;
  asio::post(io, [session, actions = std::move(actions)]() mutable { session->Run(std::move(actions)); });
  return true;
}

std::pair<http::status, std::string> GameServer::Impl::Control(const http::request<http::string_body>& req) {
  std::string target(req.target());
  std::string path = target.substr(0, target.find('?'));
  std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  std::string error;
  if (path == "/records" && req.method() == http::verb::get) {
    std::string out;
    for (const auto& r : [&] {
           std::lock_guard lock(mutex);
           return records;
         }())
      out += ToJsonLine(r) + "\n";
    return {http::status::ok, out};
  }
  if (path == "/script" && req.method() == http::verb::post) {
    auto s = ParseGameScript(req.body(), &error);
    if (!s) return {http::status::bad_request, error + "\n"};
    std::lock_guard lock(mutex);
    script = std::move(*s);
    scriptBase = nextConn;
    return {http::status::ok, "ok\n"};
  }
  if (path == "/act" && req.method() == http::verb::post) {
    int conn = -1;
    if (query.rfind("conn=", 0) == 0) conn = std::atoi(query.c_str() + 5);
    auto a = ParseGameActions(req.body(), &error);
    if (!a) return {http::status::bad_request, error + "\n"};
    if (!Act(conn, std::move(*a))) return {http::status::not_found, "no open connection " + std::to_string(conn) + "\n"};
    return {http::status::ok, "ok\n"};
  }
  return {http::status::not_found, "unknown request\n"};
}

GameServer::GameServer(GameServerOptions options, uint16_t port) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  impl_->script = impl_->options.script;
  OpenRecordFile(impl_->recordFile, impl_->options.recordFile);
  ListenOnLoopback(impl_->acceptor, port, "game server");
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

GameServer::~GameServer() { Stop(); }

uint16_t GameServer::Port() const { return impl_->port; }
std::string GameServer::Url() const { return "ws://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

void GameServer::SetScript(GameScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
  impl_->scriptBase = impl_->nextConn;
}

bool GameServer::Act(int conn, GameActions actions) { return impl_->Act(conn, std::move(actions)); }

std::vector<GameRecord> GameServer::Records() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::vector<GameRecord> GameServer::Frames(int conn) const {
  std::vector<GameRecord> out;
  for (auto& r : Records())
    if (r.event == "frame" && (conn < 0 || r.conn == conn)) out.push_back(std::move(r));
  return out;
}

bool GameServer::WaitFor(const std::function<bool(const std::vector<GameRecord>&)>& pred, double timeoutSeconds) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                 [&] { return pred(impl_->records); });
}

int GameServer::ConnectionCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->nextConn;
}

void GameServer::Stop() {
  std::lock_guard stop(impl_->stopMutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  std::promise<void> closed;
  asio::post(impl_->io, [impl = impl_.get(), &closed] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    std::map<int, std::weak_ptr<Session>> sessions;
    {
      std::lock_guard lock(impl->mutex);
      sessions = impl->sessions;
    }
    for (auto& [_, weak] : sessions)
      if (auto s = weak.lock()) s->Shutdown();
    closed.set_value();
  });
  closed.get_future().wait();
  impl_->io.stop();
  impl_->thread.join();
}

}  // namespace devserver
