#pragma once
// The development game server: WebSocket on loopback, speaking the game's framing (each message
// is a 16-bit little-endian message number followed by the body).
//
// By default it echoes every frame it receives and answers heartbeats (message number
// heartbeatId, body 08 + varint time) with a heartbeat of its own time. Every connection, frame
// and close is recorded. Tests script it: each new connection runs a list of actions (send a
// burst of frames, send raw bytes, close with a code, drop the TCP connection, stall, wait for N
// received frames), chosen per connection index, and actions can be run on a live connection.
//
// The same port answers plain HTTP for scripting from other processes (see docs/devserver.md):
//   POST /script        body: a script object, for connections made from now on
//   POST /act?conn=K    body: an action list, run now on connection K
//   GET  /records       the records as JSON lines
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

// One step of a connection's script. Consecutive Send, Raw and Close steps go out in a single
// TCP write, so the client reads them together.
struct GameAction {
  enum class Kind {
    Send,   // frames: cmd + body, repeated `count` times
    Raw,    // one WebSocket message whose payload is `bytes` exactly (1 or 2 bytes for tests)
    Close,  // close frame with `code` and `reason`; the TCP connection ends after the reply
    Drop,   // the TCP connection is closed without a close frame
    Stall,  // no echo and no heartbeat answer for `seconds` (frames are still recorded)
    Wait,   // `seconds` pass before the next step
    After,  // waits until the connection has received `count` frames in all
    Echo,   // echo on (`count` 1) or off (0)
  };
  struct Frame {
    uint16_t cmd = 0;
    std::vector<uint8_t> body;
  };
  Kind kind = Kind::Wait;
  std::vector<Frame> frames;
  int count = 1;
  std::vector<uint8_t> bytes;
  uint16_t code = 1000;
  std::string reason;
  double seconds = 0;
};
using GameActions = std::vector<GameAction>;

// What new connections run: connection i (0, 1, ... in accept order since the script was set)
// runs perConnection[i] when present, otherwise fallback.
struct GameScript {
  std::vector<GameActions> perConnection;
  GameActions fallback;
};

// Parse the JSON forms (docs/devserver.md); nullopt and error set on a malformed text.
std::optional<GameActions> ParseGameActions(const std::string& json, std::string* error = nullptr);
std::optional<GameScript> ParseGameScript(const std::string& json, std::string* error = nullptr);

// The body of a "size" frame: byte i is i % 251, so a receiver can check every byte.
std::vector<uint8_t> PatternBody(size_t size);

struct GameRecord {
  int conn = -1;      // connection index since the server started
  std::string event;  // "open", "frame", "close" (the peer's close), "end" (TCP gone)
  std::vector<uint8_t> bytes;  // the whole message of a "frame"
  int cmd = -1;                // its message number (-1 when shorter than 2 bytes)
  bool heartbeat = false;      // cmd is the heartbeat number and the body is 08 + varint
  int64_t heartbeatTime = 0;   // the time the heartbeat carried
  int closeCode = 0;           // "close": the peer's code
  double time = 0;             // seconds since 1970-01-01 UTC when it happened
};
std::string ToJsonLine(const GameRecord& r);

struct GameServerOptions {
  uint16_t heartbeatId = 766;
  bool echo = true;
  std::string recordFile;  // JSON lines, appended and flushed per record; empty for none
  GameScript script;
};

class GameServer {
 public:
  // Binds 127.0.0.1:port (0 picks a free one) and serves on a thread of its own. Throws
  // std::runtime_error when the port cannot be bound or the record file cannot be opened.
  explicit GameServer(GameServerOptions options, uint16_t port = 0);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  uint16_t Port() const;
  std::string Url() const;  // "ws://127.0.0.1:<port>/"

  void SetScript(GameScript script);  // for connections accepted from now on
  // Runs actions on connection conn now; false when there is no such open connection.
  bool Act(int conn, GameActions actions);

  std::vector<GameRecord> Records() const;
  std::vector<GameRecord> Frames(int conn = -1) const;  // "frame" records (of one connection)
  // Blocks until pred(records) holds or timeoutSeconds pass; returns whether it held.
  bool WaitFor(const std::function<bool(const std::vector<GameRecord>&)>& pred, double timeoutSeconds) const;
  int ConnectionCount() const;  // accepted so far

  void Stop();  // idempotent: closes the listener and every connection, joins the thread

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace devserver
