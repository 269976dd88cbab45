#pragma once
// WebSocket client on Asio: "ws://" and "wss://" URLs, binary messages. The upgrade is HTTP/1.1
// (Beast's parser reads the answer); the frames (RFC 6455) are read in large chunks and taken
// apart with the frame codec (websocket_frame.h).
//
// Its pieces: websocket_url (addresses), websocket_frame (the codec), websocket_channel (the
// events on their way to the main thread), websocket_session* (one connection on the worker,
// plain and TLS, with websocket_upgrade for the handshake), websocket_tls (the TLS settings),
// websocket_worker (the network thread), and this file's class, the public face.
//
// All connections share one network worker thread (an Asio io_context). The worker queues the
// open, message, error and close events of a client under the client's lock and posts a dispatch
// through MainThreadQueue, so the event handlers run on the main thread at the completions point
// of a later frame, in arrival order. The messages of one read travel as one batch in the bytes
// they were read into, so a flood of small messages costs one queue push per read. When the main
// thread falls behind, the connection stops reading (TCP then holds the server back) until the
// queued messages have been raised: memory stays bounded however fast the server sends.
// DispatchEvents raises what is queued (tests, or a caller that pumps by hand).
//
// Every connection ends with exactly one terminal event: OnError when it never opened (bad
// address, refused, TLS verification, rejected handshake), OnClose once it had opened (the peer's
// close code and reason; 1006 and the cause when the transport dropped without a close
// handshake) or when Close was called before it opened (1006).
//
// The protocol's control frames are answered by the worker: pings get pongs, fragmented messages
// are delivered once whole, a close from the peer is echoed. A frame that breaks the protocol
// ends the connection with a close frame (1002, 1007 for a close reason that is not UTF-8, 1009
// for a message over kMaxMessageBytes) and OnClose with that code. Text messages are raised as
// their bytes, UTF-8 or not (`binary` false). wss:// peers are verified against the system CA
// store, or the PEM bundle of HttpClient::CaFile() (ORVAN_CA_FILE), with the URL's host name or
// IP address checked against the certificate.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/net/websocket_url.h"

namespace engine {

enum class WebSocketState { Connecting, Open, Closing, Closed };

const char* WebSocketStateName(WebSocketState state);  // "Connecting", "Open", "Closing", "Closed"

class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
 public:
  // Largest incoming message accepted; a longer one ends the connection with close code 1009.
  static constexpr size_t kMaxMessageBytes = 16u * 1024u * 1024u;

  // Null (and error set) when the URL cannot be used. Nothing connects until Connect.
  static std::shared_ptr<WebSocketClient> Create(const std::string& url, std::string* error = nullptr);

  // Raises nothing more. An open connection still gets its close handshake on the worker (code
  // 1001 unless Close asked for another); one still connecting is dropped.
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Main-thread handlers; set them before the first DispatchEvents after Connect.
  std::function<void()> OnOpen;
  // `data` is valid for the call only.
  std::function<void(std::span<const uint8_t> data, bool binary)> OnMessage;
  std::function<void(const std::string& message)> OnError;
  std::function<void(uint16_t code, const std::string& reason)> OnClose;

  // Starts connecting on the worker. Only the first call does anything.
  void Connect();

  // Queues one binary message. Any thread. False, and nothing sent, unless the state is Open.
  bool Send(std::vector<uint8_t> data);

  // Asks for a close handshake when open (queued sends go out first); aborts a connection that
  // is still connecting (OnClose 1006 follows). Nothing happens once closing or closed.
  void Close(uint16_t code = 1000, const std::string& reason = {});

  // As the main thread sees it: Open from the raising of OnOpen, Closing from Close, Closed from
  // the raising of the terminal event. Readable from any thread.
  WebSocketState ReadyState() const { return state_.load(std::memory_order_acquire); }
  const std::string& Url() const { return url_; }

  // Raises the events queued when it is called on the calling (main) thread; what arrives
  // meanwhile gets a dispatch of its own, so a peer that keeps sending cannot hold the caller.
  // Returns how many were raised.
  size_t DispatchEvents();

  // Stops the worker and joins it; connections still up are dropped without events. Runs by
  // itself at exit (registered with atexit when the worker first starts); a later Create starts
  // a new worker.
  static void Shutdown();

  struct Event;
  struct Channel;
  class Session;
  struct Worker;

 private:
  WebSocketClient(std::string url, WebSocketUrl parsed);

  std::string url_;
  WebSocketUrl parsed_;
  std::atomic<WebSocketState> state_{WebSocketState::Connecting};
  std::atomic<bool> started_{false};
  std::shared_ptr<Channel> channel_;
  std::shared_ptr<Worker> worker_;
  std::mutex sessionMutex_;
  std::weak_ptr<Session> session_;
};

}  // namespace engine
