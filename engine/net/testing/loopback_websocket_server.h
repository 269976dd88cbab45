#pragma once
// A real WebSocket server on 127.0.0.1 for tests, plain or TLS, on Asio (Beast's HTTP parser for
// the upgrade request, the frame codec of engine/net/websocket_frame.h). It runs on its own
// thread; the test drives each accepted connection (Peer) with blocking calls that wait, with a
// time-out, for the operation to complete on the server thread: read what the client sent, send
// whole or fragmented messages, ping, start a close handshake, or drop the TCP connection.
//
// In raw mode (RawUpgrades) the server writes the upgrade answer itself and then treats the
// connection as plain TCP (RawPeer): the test puts exact bytes on the wire and decodes the
// client's frames, to check how the client reacts to frames a well-behaved server never sends.
//
// The Asio code lives in the .cpp files beside this header, compiled once for every test.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/testing/test_certificates.h"

namespace engine::testing {

class LoopbackWebSocketServer {
 public:
  struct Impl;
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
    friend struct LoopbackWebSocketServer::Impl;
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

  LoopbackWebSocketServer();
  explicit LoopbackWebSocketServer(const TestCertificate& cert);
  ~LoopbackWebSocketServer();
  LoopbackWebSocketServer(const LoopbackWebSocketServer&) = delete;
  LoopbackWebSocketServer& operator=(const LoopbackWebSocketServer&) = delete;

  unsigned short Port() const;
  std::string Url(const std::string& path = "/", const std::string& host = "127.0.0.1") const;

  // The next connection whose handshake completed, or null after the time-out.
  Peer* Accept(Ms timeout = Ms(5000));
  // TLS or WebSocket handshakes that failed on the server side.
  int FailedHandshakes();
  bool WaitFailedHandshakes(int n, Ms timeout = Ms(5000));
  // Answers every upgrade request with this HTTP status instead of accepting it (0: accept).
  void RejectUpgrades(unsigned status);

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
    std::string RequestHeader(const std::string& name);
    // Ends the connection at once with a TCP reset (nothing queued is written).
    virtual void Reset() = 0;
    // Bytes received and not yet taken by ReadFrame.
    size_t Unread() {
      std::lock_guard lock(mutex_);
      return inbox_.size() - taken_;
    }

   protected:
    friend struct LoopbackWebSocketServer::Impl;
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
    std::optional<Frame> TakeFrame();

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
  void RawUpgrades(bool on, RawAnswer answer = RawAnswer::Valid, std::vector<uint8_t> afterAnswer = {});

  // The next raw connection whose upgrade answer has been written, or null after the time-out.
  RawPeer* AcceptRaw(Ms timeout = Ms(5000));

  // The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
  static std::string AcceptKeyFor(const std::string& key);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::testing
