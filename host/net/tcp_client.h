#pragma once
// One connection to the game server over a WebSocket. Every game message, both ways, is one
// WebSocket message: a 16-bit little-endian message number, then the body.
//
// The WebSocket's events (raised on the main thread) become records in the receive queue;
// Update, on the main thread, drains the queue into the four handlers. The script side fills
// Handlers: each handler returns false when the script function raised an error, and the
// connection then logs that handler's fixed message and carries on with the next record.
//
// Send may be called from any thread (the heartbeat thread sends too). Everything else, and
// destruction, belongs to the main thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/net/tcp_event.h"
#include "host/net/tcp_revc_message.h"
#include "host/net/tcp_safe_queue.h"

namespace engine {
class WebSocketClient;
}

namespace OrvanClient {

class TCPClient {
 public:
  static constexpr int kRecvQueueCapacity = 2048;

  struct Handlers {
    // (id, server_host, server_port) after the WebSocket opened.
    std::function<bool(int id, const std::string& host, int port)> connect;
    // (id) when starting the connection failed.
    std::function<bool(int id)> disconnect;
    // (id, code) with code 7 (send failed), 8 (a message could not be taken apart) or 9 (error
    // or close).
    std::function<bool(int id, int code)> reconnect;
    // (id, message number 0..65535, body of exactly its bytes, possibly empty).
    std::function<bool(int id, int cmd, const std::vector<uint8_t>& body)> receive;
  };

  explicit TCPClient(int _id);
  ~TCPClient();  // drops its WebSockets; records still queued are given back to the pool
  TCPClient(const TCPClient&) = delete;
  TCPClient& operator=(const TCPClient&) = delete;

  int id() const { return id_; }
  const std::string& server_host() const { return server_host_; }
  int server_port() const { return server_port_; }
  // True when there is a socket and its state is open. Any thread.
  bool is_connected() const;

  // Closes the current socket (whatever its state), then opens a new WebSocket for host, which
  // is the complete URL ("ws://..." or "wss://..."); port and useHttps take no part. nullopt
  // when started, the error text when starting failed (a NET_CONNECT_FAIL record is queued).
  std::optional<std::string> Connect(const std::string& host, int port, bool useHttps);

  // Sends msgNo and the first dataByteLen bytes of data as one binary message. Does nothing
  // unless connected. A dataByteLen outside 0..data.size() queues NET_SEND_FAIL.
  void Send(uint16_t msgNo, std::span<const uint8_t> data, int dataByteLen);

  // Main thread: delivers every queued record, including those queued while it runs.
  void Update();

  void Close();       // asks an open WebSocket to close; a connecting or closing one is left
  void Disconnect();  // same as Close

  void RegisterLuaHandler(Handlers handlers);  // replaces all four

  void CallReceiveFunc(int id, int cmd, const std::vector<uint8_t>& bytes);
  void CallBack_OnClose(uint16_t code, const std::string& reason);

  // The current WebSocket (null before the first Connect). Tests and diagnostics.
  std::shared_ptr<engine::WebSocketClient> socket() const;
  int QueuedCount() const { return recv_queue.count() + static_cast<int>(draining_.size()); }

 private:
  void CallBack_Open();
  void CallBack_Message(const engine::WebSocketClient& sender, std::span<const uint8_t> data);
  void CallBack_OnError(const std::string& message);
  void On_error(const std::string* e, TCPEvent ev);
  void PutQueue(int msgNo, std::span<const uint8_t> data);
  void CallConnectFunc(int id, const std::string& host, int port);
  void CallDisConnectFunc(int id);
  void CallReConnectFunc(int id, int code);
  void Retire(std::shared_ptr<engine::WebSocketClient> old);

  const int id_;
  std::string server_host_;
  int server_port_ = 0;
  mutable std::mutex socketMutex_;  // guards socket_ against Send from other threads
  std::shared_ptr<engine::WebSocketClient> socket_;
  // Earlier sockets asked to close, kept until their close event has been raised so that it
  // still reaches this connection.
  std::vector<std::shared_ptr<engine::WebSocketClient>> retired_;
  TCPSafeQueue<TCPRevcMessage::Ptr> recv_queue{kRecvQueueCapacity, TCPSafeQueue<TCPRevcMessage::Ptr>::Overflow::Grow};
  // Update's records, taken from recv_queue in one go and delivered from the front (a handler
  // that calls Update again goes on from here, so the order holds).
  std::deque<TCPRevcMessage::Ptr> draining_;
  // Main thread: records taken from the pool a few at a time for incoming messages.
  std::vector<TCPRevcMessage::Ptr> stock_;
  Handlers handlers_;
  // The socket callbacks hold this weakly: a destroyed connection is never called back.
  std::shared_ptr<TCPClient*> self_;
};

}  // namespace OrvanClient
