/*
 * Runs one WebSocket connection and turns its callbacks into records in recv_queue, which Update
 * later hands to the registered handlers. A frame is a 16-bit message number, low byte first,
 * followed by the body. Failures to connect, send or receive are queued as events too, so handlers
 * run only from Update. Send may run on the heartbeat thread, so socket_ is read through a copy
 * made under socketMutex_.
 */
#include "host/net/tcp_client.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/net/websocket_client.h"

namespace OrvanClient {
using engine::Log;
using engine::WebSocketClient;
using engine::WebSocketState;

// self_ is a lifetime token: the socket callbacks hold it weakly and do nothing once it is gone.
TCPClient::TCPClient(int _id) : id_(_id), self_(std::make_shared<TCPClient*>(this)) {}

TCPClient::~TCPClient() {
  // Reset first, so that a late callback from a socket that outlives this object finds the token
  // expired. Undelivered records then go back to the pool without reaching a handler.
  self_.reset();
  recv_queue.popAll(draining_);
  for (auto& rec : draining_) TCPRevcMessage::release(std::move(rec));
  TCPRevcMessage::releaseAll(stock_);
}

bool TCPClient::is_connected() const {
  auto s = socket();
  return s && s->ReadyState() == WebSocketState::Open;
}

std::shared_ptr<WebSocketClient> TCPClient::socket() const {
  std::lock_guard lock(socketMutex_);
  // The shared copy keeps the socket alive for a caller who uses it after the lock is released,
  // even if Connect replaces it meanwhile.
  return socket_;
}

void TCPClient::Retire(std::shared_ptr<WebSocketClient> old) {
  // Replaced sockets are held until they report Closed, so that their closing can finish. With a
  // null argument this is only the sweep.
  std::erase_if(retired_, [](const auto& s) { return s->ReadyState() == WebSocketState::Closed; });
  if (old && old->ReadyState() != WebSocketState::Closed) retired_.push_back(std::move(old));
}

std::optional<std::string> TCPClient::Connect(const std::string& host, int port, bool /*useHttps*/) {
  try {
    std::shared_ptr<WebSocketClient> old;
    {
      std::lock_guard lock(socketMutex_);
      old = std::move(socket_);
    }
    if (old) {
      old->Close();
      Retire(std::move(old));
    }
    server_host_ = host;
    server_port_ = port;

    std::string error;
    auto ws = WebSocketClient::Create(host, &error);
    // Handled by the catch below, which queues NET_CONNECT_FAIL and returns the text. socket_ is
    // already null then, so later sends do nothing.
    if (!ws) throw std::invalid_argument(error);
    std::weak_ptr<TCPClient*> weak = self_;
    // A raw pointer, because a shared_ptr captured in the socket's own callback would keep the
    // socket alive in a cycle.
    WebSocketClient* sender = ws.get();
    TCPClient* me = this;
    ws->OnOpen = [weak] {
      if (auto self = weak.lock()) (*self)->CallBack_Open();
    };
    ws->OnClose = [weak](uint16_t code, const std::string& reason) {
      if (auto self = weak.lock()) (*self)->CallBack_OnClose(code, reason);
    };
    // Raised on the main thread, where the connection is destroyed too: checking that it is
    // still there is enough, without taking a reference per message.
    ws->OnMessage = [weak, sender, me](std::span<const uint8_t> data, bool) {
      if (!weak.expired()) me->CallBack_Message(*sender, data);
    };
    ws->OnError = [weak](const std::string& message) {
      if (auto self = weak.lock()) (*self)->CallBack_OnError(message);
    };
    {
      std::lock_guard lock(socketMutex_);
      // The callbacks are set before Connect starts, so no early event is missed.
      socket_ = ws;
    }
    ws->Connect();
    Log::Info("WebSocket: Connect address: " + host);
    return std::nullopt;
  } catch (const std::exception& ex) {
    std::string message = ex.what();
    On_error(&message, TCPEvent::NET_CONNECT_FAIL);
    return message;
  }
}

void TCPClient::Send(uint16_t msgNo, std::span<const uint8_t> data, int dataByteLen) {
  auto s = socket();
  if (!s || s->ReadyState() != WebSocketState::Open) return;
  try {
    // A count below data.size() sends just that many leading bytes. A count out of range does not
    // reach the caller as an exception: it is logged and queued as NET_SEND_FAIL.
    if (dataByteLen < 0 || static_cast<size_t>(dataByteLen) > data.size())
      throw std::out_of_range("byte count " + std::to_string(dataByteLen) + " outside the " +
                              std::to_string(data.size()) + " bytes given");
    std::vector<uint8_t> frame(static_cast<size_t>(dataByteLen) + 2);
    // Message number 766 (0x02FE) goes out as FE 02, and a 6-byte body makes an 8-byte frame.
    frame[0] = static_cast<uint8_t>(msgNo & 0xFF);
    frame[1] = static_cast<uint8_t>(msgNo >> 8);
    std::copy_n(data.data(), dataByteLen, frame.data() + 2);
    s->Send(std::move(frame));  // false only when it closed since the check: dropped as not open
  } catch (const std::exception& ex) {
    std::string message = ex.what();
    On_error(&message, TCPEvent::NET_SEND_FAIL);
  }
}

void TCPClient::Update() {
  // Records go back to the pool a batch at a time.
  std::vector<TCPRevcMessage::Ptr> done;
  struct GiveBack {
    std::vector<TCPRevcMessage::Ptr>& done;
    ~GiveBack() { TCPRevcMessage::releaseAll(done); }
  } giveBack{done};
  for (;;) {
    // draining_ is a member, so an Update called by a handler continues the same batch in order.
    // The loop ends when batch and queue are both empty, so events queued by a handler are
    // delivered in this call too.
    if (draining_.empty() && !recv_queue.popAll(draining_)) break;
    TCPRevcMessage::Ptr rec = std::move(draining_.front());
    draining_.pop_front();
    if (!rec) continue;
    switch (rec->ev) {
      case TCPEvent::NET_CONNECT_SUCCEED:
        CallConnectFunc(id_, server_host_, server_port_);
        break;
      case TCPEvent::NET_CONNECT_FAIL:
        // The disconnect handler hears only of a Connect that failed with an exception; a later
        // close or error goes to the reconnect handler below, with the event's value as its code.
        CallDisConnectFunc(id_);
        break;
      case TCPEvent::NET_RECE_SUCCEED:
        CallReceiveFunc(id_, rec->cmd, rec->data);
        break;
      case TCPEvent::NET_SEND_FAIL:
      case TCPEvent::NET_REVC_FAIL:
      case TCPEvent::NET_ERROR:
        CallReConnectFunc(id_, static_cast<int>(rec->ev));
        break;
      default:
        break;
    }
    done.push_back(std::move(rec));
    if (done.size() >= 256) TCPRevcMessage::releaseAll(done);
  }
  Retire(nullptr);
}

void TCPClient::Close() {
  auto s = socket();
  if (!s || s->ReadyState() != WebSocketState::Open) return;
  try {
    s->Close();
  } catch (const std::exception& ex) {
    Log::Error(std::string("Close EX:") + ex.what());
  }
}

void TCPClient::Disconnect() { Close(); }

void TCPClient::RegisterLuaHandler(Handlers handlers) { handlers_ = std::move(handlers); }

void TCPClient::CallBack_Open() {
  On_error(nullptr, TCPEvent::NET_CONNECT_SUCCEED);
  Log::Warning("===============> WebSocket 连接成功");
}

void TCPClient::CallBack_Message(const WebSocketClient& sender, std::span<const uint8_t> data) {
  // An empty message, or one that arrives when the socket is no longer open, is dropped without an
  // event.
  if (data.empty() || sender.ReadyState() != WebSocketState::Open) return;
  try {
    if (data.size() < 2)
      throw std::length_error("a message of " + std::to_string(data.size()) +
                              " byte cannot hold its 2-byte message number");
    // FE 02 gives 0xFE | 0x200 = 766. A message of exactly two bytes is valid and has an empty
    // body.
    int msgNo = data[0] | (data[1] << 8);
    // Bodies longer than 65535 bytes are delivered whole rather than cut to 16 bits.
    PutQueue(msgNo, data.subspan(2));
  } catch (const std::exception& ex) {
    On_error(nullptr, TCPEvent::NET_REVC_FAIL);
    Log::Error(std::string("WebSocket: Message fail ") + ex.what());
  }
}

void TCPClient::CallBack_OnError(const std::string& message) {
  On_error(nullptr, TCPEvent::NET_ERROR);
  Log::Error("WebSocket: Error -> " + message);
}

void TCPClient::CallBack_OnClose(uint16_t code, const std::string& reason) {
  // The close code and reason go only to the log; the handler gets the same NET_ERROR value as for
  // a socket error.
  On_error(nullptr, TCPEvent::NET_ERROR);
  Log::Warning("WebSocket: Close -> [" + std::to_string(code) + " , " + reason + "]");
}

void TCPClient::On_error(const std::string* e, TCPEvent ev) {
  // Queues any event, success included; e is just text to log and may be null. The record does not
  // come from stock_, which has no lock, because a failed Send may get here on the heartbeat
  // thread.
  TCPRevcMessage::Ptr rec = TCPRevcMessage::alloc();
  rec->ev = ev;
  recv_queue.push(std::move(rec));
  if (e) Log::Warning("===============> Socket On Error : " + *e);
}

void TCPClient::PutQueue(int msgNo, std::span<const uint8_t> data) {
  // Stocking up on 64 records at a time spares a trip to the shared pool for each message.
  if (stock_.empty()) TCPRevcMessage::allocSome(64, stock_);
  TCPRevcMessage::Ptr rec = std::move(stock_.back());
  stock_.pop_back();
  rec->ev = TCPEvent::NET_RECE_SUCCEED;
  rec->cmd = msgNo;
  // The body is copied because the record waits for Update, after the callback has returned.
  rec->data.assign(data.begin(), data.end());
  recv_queue.push(std::move(rec));
}

namespace {
// Runs a script handler; a false result or an exception is its failure. Unregistered: skipped.
template <class Fn, class... Args>
bool RunHandler(const Fn& fn, Args&&... args) {
  // A missing handler counts as success, so nothing is logged. Catching everything below keeps one
  // failing handler from ending the delivery loop in Update.
  if (!fn) return true;
  try {
    return fn(std::forward<Args>(args)...);
  } catch (...) {
    return false;
  }
}
}  // namespace

void TCPClient::CallConnectFunc(int id, const std::string& host, int port) {
  if (!RunHandler(handlers_.connect, id, host, port))
    Log::Error("======================> CallConnectFunc Error");
}

void TCPClient::CallDisConnectFunc(int id) {
  if (!RunHandler(handlers_.disconnect, id))
    Log::Warning("======================> CallDisConnectFunc Error");
}

void TCPClient::CallReceiveFunc(int id, int cmd, const std::vector<uint8_t>& bytes) {
  if (!RunHandler(handlers_.receive, id, cmd, bytes))
    Log::Warning("======================> CallReceiveFunc Error");
}

void TCPClient::CallReConnectFunc(int id, int code) {
  if (!RunHandler(handlers_.reconnect, id, code))
    Log::Warning("======================> mReConnectFunc Error");
}

}  // namespace OrvanClient
