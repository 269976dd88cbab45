/*
 * A scriptable WebSocket game server for loopback use. One thread runs the io_context; Handshake
 * reads the first request of a connection and either hands the socket to a Session or answers it
 * through Impl::Control. A Session works through a queue of actions while it reads messages, and
 * both feed one write queue, so output keeps its order. Events go through Impl::Record to the
 * record list, the record file and anyone blocked in WaitFor. Session state belongs to the io
 * thread, so other threads reach it by posting, while the records, the script and the session map
 * are shared under Impl::mutex.
 */
#include "tools/orvan-devserver/game_server.h"

#include "tools/orvan-devserver/loopback.h"

#include <algorithm>
#include <array>
#include <utility>  // before Asio: its coroutine header uses std::exchange
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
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

#include "engine/core/encoding.h"
#include "engine/net/websocket_frame.h"

namespace devserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

// Wall-clock time since the epoch, for record times and heartbeat replies. Stalls and waits use
// steady_clock instead, so that a clock change cannot stretch or cut them.
double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Hexadecimal text, spaces between the digits allowed.
std::optional<Bytes> FromHex(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits.push_back(c);
  auto bytes = engine::HexDecode(digits);
  if (!bytes) return std::nullopt;
  return Bytes(bytes->begin(), bytes->end());
}

// Seven bits per byte, lowest group first, with the top bit set on every byte but the last. 300
// becomes AC 02, and 0 still gives one byte, 00.
void AppendVarint(Bytes& out, uint64_t value) {
  while (value > 127) {
    out.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// The body of a heartbeat: 08, then the time as a varint; nullopt for anything else.
std::optional<int64_t> HeartbeatTime(const Bytes& msg) {
  // Bytes 0 and 1 are the message id, so the body starts at index 2 and the varint at 3.
  if (msg.size() < 4 || msg[2] != 0x08) return std::nullopt;
  uint64_t value = 0;
  int shift = 0;
  for (size_t i = 3; i < msg.size(); ++i, shift += 7) {
    // The tenth byte is read at shift 63; an eleventh would shift by 70, which is undefined for a
    // 64-bit value.
    if (shift > 63) return std::nullopt;
    value |= static_cast<uint64_t>(msg[i] & 0x7F) << shift;
    // The varint has to end exactly at the end of the message. A body of 08 96 01 gives 22 + (1 <<
    // 7) = 150, while one more byte behind it makes the message no heartbeat.
    if (!(msg[i] & 0x80)) return i + 1 == msg.size() ? std::optional<int64_t>(static_cast<int64_t>(value)) : std::nullopt;
  }
  return std::nullopt;
}

// The id goes first, low byte first: 0x0102 is sent as 02 01. OnMessage reads it back in the same
// order.
Bytes GameFrame(uint16_t cmd, const Bytes& body) {
  Bytes out{static_cast<uint8_t>(cmd & 0xFF), static_cast<uint8_t>(cmd >> 8)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A server-to-client WebSocket frame (unmasked, final).
void AppendWsFrame(Bytes& out, uint8_t opcode, const Bytes& payload) {
  engine::AppendWebSocketFrame(out, opcode, payload);
}

// Whether a request asks for the WebSocket upgrade.
template <class Request>
bool IsUpgrade(const Request& req) {
  return req.method() == http::verb::get && beast::iequals(req[http::field::upgrade], "websocket");
}

// The first key found in the order tested here picks the action, so an object with both "send" and
// "close" is a Send and its "close" is ignored. Wrong types that are not checked here make the
// JSON library throw, and ParseWith turns that into the error text.
std::optional<GameAction> ParseAction(const Json& j, std::string& error) {
  if (!j.is_object() || j.size() < 1) {
    error = "an action is an object";
    return std::nullopt;
  }
  GameAction a;
  // Callers have checked that the key exists, which operator[] on a const JSON object requires.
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
      // "body" wins over "text" and "text" over "size". With none of them the frame consists of
      // the two id bytes alone.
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
    // count serves three kinds: repeats for Send, a message total for After, and on or off for
    // Echo.
    a.count = j["echo"].get<bool>() ? 1 : 0;
  } else {
    error = "unknown action " + j.dump();
    return std::nullopt;
  }
  return a;
}

// One bad item rejects the whole list, so a script never runs in part.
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

// Runs f on the parsed text and turns exceptions, from the parser or from a type mismatch inside
// f, into the error text. The caller's error string is written only on failure and may be null.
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

// The period of 251 is odd, so blocks of a power-of-two size do not all look alike: byte 250 is
// 250, byte 251 is 0 again and byte 256 is 5. A shifted or lost piece therefore shows.
std::vector<uint8_t> PatternBody(size_t size) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i % 251);
  return out;
}

std::optional<GameActions> ParseGameActions(const std::string& json, std::string* error) {
  return ParseWith<GameActions>(json, error, [](const Json& j, std::string& err) { return ParseActionList(j, err); });
}

// With {"connections": [[A], [B]], "default": [C]} the first connection after the script is set
// runs A, the second B and later ones C. A bare list is the default for all of them, and an empty
// object gives a script that does nothing.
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

// The id, payload and heartbeat fields appear only on "frame" lines and the code only on "close"
// lines, so a reader has to look at "event" first.
std::string ToJsonLine(const GameRecord& r) {
  Json line = {{"conn", r.conn}, {"event", r.event}, {"time", r.time}};
  if (r.event == "frame") {
    line["bytes"] = engine::HexEncode(r.bytes.data(), r.bytes.size());
    line["cmd"] = r.cmd;
    line["heartbeat"] = r.heartbeat;
    if (r.heartbeat) line["heartbeatTime"] = r.heartbeatTime;
  }
  if (r.event == "close") line["code"] = r.closeCode;
  return line.dump();
}

namespace {
// Declared ahead because Impl holds weak pointers to sessions, while Session itself needs the full
// Impl.
class Session;
}

struct GameServer::Impl {
  GameServerOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  uint16_t port = 0;
  std::thread thread;
  // Separate from mutex: Stop holds it while it waits for the io thread, which itself takes mutex.
  std::mutex stopMutex;
  bool stopped = false;

  mutable std::mutex mutex;  // guards what follows
  mutable std::condition_variable changed;
  std::vector<GameRecord> records;
  std::ofstream recordFile;
  GameScript script;
  int scriptBase = 0;  // connection index at which the current script was set
  int nextConn = 0;
  // Weak, so the map keeps no session alive: the pending asynchronous handlers do that. Entries
  // stay after a connection ends, and lock() then yields null.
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
      : socket_(std::move(socket)), timer_(socket_.get_executor()), closeTimer_(socket_.get_executor()),
        server_(server), index_(index), echo_(server->options.echo) {}

  int index() const { return index_; }

  // Answers the upgrade request; `early` is what the client sent behind it.
  void Accept(http::request<http::string_body> req, const Bytes& early) {
    // A refused upgrade has already used up a connection index, and it leaves an "end" record with
    // no "open" before it.
    const std::string key(req[http::field::sec_websocket_key]);
    if (key.empty() || req[http::field::sec_websocket_version] != "13") {
      auto refusal = std::make_shared<const std::string>(
          "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      asio::async_write(socket_, asio::buffer(*refusal),
                        [self = shared_from_this(), refusal](beast::error_code, size_t) { self->End(); });
      return;
    }
    // Only buffered here. Take handles these bytes once the 101 answer is written, so "open" is
    // recorded ahead of any frame the client sent early.
    reader_.Feed(early.data(), early.size());
    auto answer = std::make_shared<const std::string>(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
        engine::WebSocketAcceptKey(key) + "\r\n\r\n");
    asio::async_write(socket_, asio::buffer(*answer), [self = shared_from_this(), answer](beast::error_code ec, size_t) {
      if (ec) return self->End();
      GameRecord r;
      r.conn = self->index_;
      r.event = "open";
      self->server_->Record(std::move(r));
      self->Take();
      // The script is looked up after the handshake, so a script set in the meantime already
      // counts.
      self->Run(self->server_->ScriptFor(self->index_));
    });
  }

  // Appends actions to what the connection is running (io thread).
  void Run(GameActions actions) {
    for (auto& a : actions) actions_.push_back(std::move(a));
    // busy_ stays true while a Wait or After holds the queue; new actions then line up behind it
    // and do not cut the wait short.
    if (!busy_) Next();
  }

  void Shutdown() { Drop(); }

 private:
  // A write of prepared frames (repeated), or the end of the TCP connection.
  struct Write {
    std::shared_ptr<const Bytes> block;
    size_t repeat = 1;
    bool drop = false;  // close the TCP connection instead of writing
  };

  void Read() {
    socket_.async_read_some(asio::buffer(chunk_in_), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->End();
      self->reader_.Feed(self->chunk_in_.data(), n);
      self->Take();
    });
  }

  // Handles every message and control frame read whole, then reads on.
  void Take() {
    // Each path either ends in Read, which asks for more bytes, or returns because the connection
    // is finished. Only one read is therefore pending at a time.
    while (auto item = reader_.Next()) {
      using Kind = engine::WebSocketReader::Item::Kind;
      switch (item->kind) {
        case Kind::Message:
          OnMessage(std::move(item->payload));
          // OnMessage can resume the script, and a Drop action there may end the connection before
          // it returns.
          if (ended_) return;
          break;
        case Kind::Ping:
          if (!closing_) QueueFrame(engine::kWsPong, item->payload);
          break;
        case Kind::Pong:
          break;
        case Kind::Close: {
          GameRecord r;
          r.conn = index_;
          r.event = "close";
          // 1005 is a local marker for "no code given" that may not be sent in a close frame, so
          // it is recorded as 0.
          r.closeCode = item->close.code == engine::kWsCloseNoStatus ? 0 : item->close.code;
          server_->Record(std::move(r));
          // The peer's own close is answered with its code; the answer to ours needs none.
          // Either way the server ends the TCP connection once the handshake is done.
          if (!closing_) {
            closing_ = true;
            QueueFrame(engine::kWsClose, engine::WebSocketClosePayload(static_cast<uint16_t>(r.closeCode)));
            // Closing goes through the write queue, so the close frame and whatever was queued
            // before it leave first.
            Queue({nullptr, 0, true});
            return;
          }
          return End();
        }
        case Kind::Error:
          if (!closing_) {
            closing_ = true;
            QueueFrame(engine::kWsClose, engine::WebSocketClosePayload(item->error.code, item->error.reason));
            Queue({nullptr, 0, true});
            return;
          }
          return End();
      }
    }
    Read();
  }

  void OnMessage(Bytes msg) {
    // Counts every message, heartbeats and stalled ones included, over the life of the connection.
    // After compares with this total.
    ++received_;

    GameRecord r;
    r.conn = index_;
    r.event = "frame";
    r.bytes = msg;
    // A message shorter than two bytes has no id, so cmd keeps its default.
    if (msg.size() >= 2) r.cmd = msg[0] | (msg[1] << 8);
    auto hb = r.cmd == server_->options.heartbeatId ? HeartbeatTime(msg) : std::nullopt;
    r.heartbeat = hb.has_value();
    r.heartbeatTime = hb.value_or(0);
    // Recorded ahead of the stall check: a stalled connection still logs what it receives, it just
    // does not answer.
    server_->Record(std::move(r));

    const bool stalled = std::chrono::steady_clock::now() < stalledUntil_;
    if (!stalled && !closing_) {
      // Heartbeats get the server's time in whole seconds even with echo off, and are not echoed.
      // Messages that arrive during a stall get no late answer.
      if (hb) {
        Bytes body{0x08};
        AppendVarint(body, static_cast<uint64_t>(NowSeconds()));
        QueueFrame(engine::kWsBinary, GameFrame(server_->options.heartbeatId, body));
      } else if (echo_) {
        QueueFrame(engine::kWsBinary, msg);
      }
    }
    if (waitingFor_ > 0 && received_ >= waitingFor_) {
      // Cleared before Next, which may reach another After and set it again.
      waitingFor_ = 0;
      Next();
    }
  }

  // Runs actions until the queue is empty or one has to wait. Wait and After return with busy_
  // still set, and the timer or OnMessage calls Next again to carry on.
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
          // Later actions are discarded, but the drop itself is queued, so frames from earlier
          // actions are written first.
          actions_.clear();
          Queue({nullptr, 0, true});
          break;
        case GameAction::Kind::Stall:
          // Does not hold up the script: the next action runs at once. Only OnMessage looks at
          // this time, so scripted sends and pongs still go out.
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
          // The total runs from the start of the connection: an After of 2 followed by one of 5
          // waits for three more messages, not five. A total already reached goes straight on.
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
    // A repeated Send followed by another burst action takes the joined path below, so that its
    // last frame and a following Close can leave in the same write.
    if (first.kind == GameAction::Kind::Send && first.count > 1 &&
        (actions_.empty() || !IsBurst(actions_.front().kind))) {
      Bytes block;
      for (const auto& f : first.frames) AppendWsFrame(block, 2, GameFrame(f.cmd, f.body));
      Queue({std::make_shared<const Bytes>(std::move(block)), static_cast<size_t>(first.count)});
      return;
    }
    Bytes out;
    bool close = false;
    auto add = [&](const GameAction& a) {
      if (a.kind == GameAction::Kind::Send) {
        for (int i = 0; i < a.count; ++i)
          for (const auto& f : a.frames) AppendWsFrame(out, 2, GameFrame(f.cmd, f.body));
      } else if (a.kind == GameAction::Kind::Raw) {
        // Still wrapped in a binary WebSocket frame; what is raw is the message, which gets no id
        // in front.
        AppendWsFrame(out, 2, a.bytes);
      } else {
        // The close code is sent high byte first, unlike the message id: 1000 is 03 E8. The reason
        // text follows it.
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
    Queue({std::make_shared<const Bytes>(std::move(out))});
    if (close) {
      // Nothing more goes out; the peer's close reply ends the read loop, or we drop it.
      closing_ = true;
      actions_.clear();
      // A peer that does not answer the close is cut off after three seconds. Drop makes the
      // pending read fail, and its handler then calls End.
      closeTimer_.expires_after(std::chrono::seconds(3));
      closeTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->Drop();
      });
    }
  }

  static bool IsBurst(GameAction::Kind k) {
    return k == GameAction::Kind::Send || k == GameAction::Kind::Raw || k == GameAction::Kind::Close;
  }

  void QueueFrame(uint8_t opcode, const Bytes& payload) {
    Bytes frame;
    engine::AppendWebSocketFrame(frame, opcode, payload);
    Queue({std::make_shared<const Bytes>(std::move(frame))});
  }

  // The single way out for frames. Two asynchronous writes on one socket must not overlap, so a
  // new entry starts a write only when none is running; otherwise the completion handler gets to
  // it.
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
      return End();
    }
    // The entry stays at the front until its write completes, because the socket reads straight
    // from its block. A failed write only closes the socket.
    auto done = [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Drop();
      Write& front = self->writes_.front();
      if (front.repeat > self->chunkRepeat_) {
        front.repeat -= self->chunkRepeat_;
      } else {
        self->writes_.pop_front();
      }
      self->WriteNext();
    };
    // Up to about 1 MB of repeated blocks per write.
    chunkRepeat_ = std::min(w.repeat, std::max<size_t>(1, (1u << 20) / std::max<size_t>(1, w.block->size())));
    if (chunkRepeat_ == 1) {
      asio::async_write(socket_, asio::buffer(*w.block), std::move(done));
      return;
    }
    chunk_.clear();
    for (size_t i = 0; i < chunkRepeat_; ++i) chunk_.insert(chunk_.end(), w.block->begin(), w.block->end());
    asio::async_write(socket_, asio::buffer(chunk_), std::move(done));
  }

  // Closes the socket without a record or a change of state. Pending operations then fail, and the
  // read handler calls End. Errors are ignored because the peer may already be gone.
  void Drop() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  // Can be reached from several handlers, so the flag makes sure that one connection gives one
  // "end" record. Cancelling the timers releases the references their handlers hold.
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

  tcp::socket socket_;
  asio::steady_timer timer_;
  asio::steady_timer closeTimer_;
  GameServer::Impl* server_;  // outlives every session: sessions live in its io_context
  const int index_;
  engine::WebSocketReader reader_{engine::WebSocketFrameChecker::From::Client, 64u * 1024u * 1024u};
  std::array<uint8_t, 64 * 1024> chunk_in_;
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
      // Nothing is recorded for a connection that fails before its first request; the last
      // reference goes and the socket closes.
      if (ec) return;
      self->OnRequest();
    });
  }

 private:
  void OnRequest() {
    if (IsUpgrade(req_)) {
      int index;
      std::shared_ptr<Session> session;
      {
        // Index and map entry are made under one lock, so anyone who sees the new count also finds
        // the session.
        std::lock_guard lock(server_->mutex);
        index = server_->nextConn++;
        session = std::make_shared<Session>(std::move(socket_), server_, index);
        server_->sessions[index] = session;
      }
      // The read may take in more than the request. Frames sent right behind the upgrade are in
      // this buffer and would be lost if they were not passed on.
      auto early = buffer_.cdata();
      session->Accept(std::move(req_), Bytes(static_cast<const uint8_t*>(early.data()),
                                             static_cast<const uint8_t*>(early.data()) + early.size()));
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
    // Small frames then go out at once and are not held back to be merged. A failure here is
    // ignored.
    socket.set_option(tcp::no_delay(true), ec);
    // Nothing else holds the Handshake: its read handler keeps it alive.
    std::make_shared<Handshake>(std::move(socket), this)->Read();
    Accept();
  });
}

// List and file are written under the same lock, so whoever sees a record in the list also finds
// its line flushed to the file.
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
  // Connections are counted from the one that came next when the script was set: with scriptBase
  // 3, connection 3 gets list 0 and connection 4 list 1. An older connection still in its
  // handshake gets the fallback, as do those beyond the lists.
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
  // Posted because the caller may be on any thread. True means that the session existed, not that
  // the actions have run, and the captured pointer keeps it alive until they start.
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
    // Copies the records under the lock and formats them outside it, so a long list does not hold
    // up other threads.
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
    // Without a leading "conn=" in the query the index stays -1, which no session has, so the
    // answer is 404.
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
  // Accepting starts before the thread because io.run() returns at once when there is no work. The
  // thread comes last, so an exception from the steps above leaves no running thread behind.
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

GameServer::~GameServer() { Stop(); }

uint16_t GameServer::Port() const { return impl_->port; }
std::string GameServer::Url() const { return "ws://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

// Connections already running keep the actions they were given; the new lists start with the next
// connection.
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

// A negative conn selects the frames of every connection.
std::vector<GameRecord> GameServer::Frames(int conn) const {
  std::vector<GameRecord> out;
  for (auto& r : Records())
    if (r.event == "frame" && (conn < 0 || r.conn == conn)) out.push_back(std::move(r));
  return out;
}

// Tests pred at once and again after each record, and returns its last result, false on timeout.
// pred runs with the mutex held, so it must not call back into methods such as Records or
// SetScript, which would deadlock.
bool GameServer::WaitFor(const std::function<bool(const std::vector<GameRecord>&)>& pred, double timeoutSeconds) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                 [&] { return pred(impl_->records); });
}

int GameServer::ConnectionCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->nextConn;
}

// A second caller waits for the first to finish and then returns. It must not run on the io
// thread, which would wait for its own posted task and then join itself.
void GameServer::Stop() {
  std::lock_guard stop(impl_->stopMutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  std::promise<void> closed;
  // The acceptor and sockets belong to the io thread, so they are closed there. Capturing closed
  // by reference works because this function waits for it before going on.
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
  // Ends run() even if handlers are still queued; those may not run any more, so the last "end"
  // records are not assured.
  impl_->io.stop();
  impl_->thread.join();
}

}  // namespace devserver
