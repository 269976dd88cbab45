/*
 * Keeps the game connections in a map by id and takes each one from the table, through removal, to
 * closing_, where it waits for its WebSocket to close. Update drives this on the main thread: it
 * applies pending removals, prunes what has closed, then lets the remaining connections deliver
 * their events. Changes to the map take tableMutex_, because SendHeartBeat walks it from another
 * thread.
 */
#include "host/net/net_socket.h"

#include <chrono>

#include "engine/core/log.h"
#include "engine/net/websocket_client.h"
#include "host/net/protobuf_serializer.h"

namespace OrvanClient {
namespace {

double SteadySeconds() {
  // The steady clock keeps a change of the system time from shortening or stretching the closing
  // period.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::unique_ptr<NetSocket> NetSocket::Create() { return std::make_unique<NetSocket>(); }

NetSocket::~NetSocket() {
  Close();
  closing_.clear();  // whatever still closes is dropped now
}

int NetSocket::Connect(const std::string& host, uint16_t port, bool useHttps) {
  const int id = _index++;
  CreateSocket(id);
  try {
    _list.at(id)->Connect(host, port, useHttps);  // a failure is queued for the disconnect handler
  } catch (const std::exception& ex) {
    engine::Log::Warning(std::string("===============> Socket On Error : ") + ex.what());
  }
  return id;
}

int NetSocket::ConnectAsyn(const std::string& host, uint16_t port, uint64_t /*timeout*/, bool useHttps) {
  return Connect(host, port, useHttps);
}

void NetSocket::CreateSocket(int id) {
  auto it = _list.find(id);
  if (it != _list.end()) {
    it->second->Close();  // reused: its Connect starts a fresh WebSocket
    return;
  }
  auto client = std::make_unique<TCPClient>(id);
  // The client gets copies of the current handlers, so a later RegisterLuaHandler does not reach
  // it. It is set up before the lock is taken, so the heartbeat thread waits only for the insert.
  client->RegisterLuaHandler({mConnectFunc, mDisConnectFunc, mReConnectFunc, mRecvFunc});
  std::lock_guard lock(tableMutex_);
  _list.emplace(id, std::move(client));
}

void NetSocket::Send(int id, uint16_t pid, std::span<const uint8_t> bytes, int byteLen) {
  auto it = _list.find(id);
  if (it == _list.end()) return;
  it->second->Send(pid, bytes, byteLen);
}

TCPClient* NetSocket::Find(int id) const {
  auto it = _list.find(id);
  return it == _list.end() ? nullptr : it->second.get();
}

void NetSocket::Update() {
  CheckRemove();
  PruneClosed();
  // Connections made by a handler during this pass deliver from the next Update on.
  std::vector<int> ids;
  ids.reserve(_list.size());
  // A handler may empty the map through Close, or remove entries through a nested Update, which
  // would invalidate an iterator. Hence the copied ids, each looked up again before use.
  for (const auto& [id, _] : _list) ids.push_back(id);
  ++updating_;
  for (int id : ids) {
    auto it = _list.find(id);
    if (it != _list.end()) it->second->Update();
  }
  --updating_;
}

void NetSocket::Disconnect(int id) {
  engine::Log::Info("===============> Lua断开Socket连接：" + std::to_string(id));
  // Only noted here, so a handler can disconnect the very connection whose Update is calling it.
  _remove.push_back(id);
}

void NetSocket::CheckRemove() {
  for (int id : _remove) {
    auto it = _list.find(id);
    // An id that is unknown, or was queued twice and is already removed, ends here.
    if (it == _list.end()) continue;
    it->second->Disconnect();
    std::unique_ptr<TCPClient> client;
    {
      std::lock_guard lock(tableMutex_);
      client = std::move(it->second);
      _list.erase(it);
    }
    Retire(std::move(client));
  }
  _remove.clear();
}

void NetSocket::Close() {
  std::map<int, std::unique_ptr<TCPClient>> all;
  {
    std::lock_guard lock(tableMutex_);
    // The swap empties the table in one step, so a heartbeat sees all connections or none, and the
    // closing itself runs without the lock.
    all.swap(_list);
  }
  for (auto& [_, client] : all) {
    client->Close();
    Retire(std::move(client));
  }
  _remove.clear();
}

void NetSocket::Retire(std::unique_ptr<TCPClient> client) {
  closing_.push_back({std::move(client), SteadySeconds()});
}

bool NetSocket::PruneClosed() {
  if (updating_ > 0) return closing_.empty();  // a connection's own Update may be on the stack
  const double now = SteadySeconds();
  // A client without a socket goes at once. One removed at 100.0 s that is still closing goes at
  // the first prune from 103.0 s on.
  std::erase_if(closing_, [now](const Closing& c) {
    auto s = c.client->socket();
    return !s || s->ReadyState() == engine::WebSocketState::Closed || now - c.since >= kClosingSeconds;
  });
  return closing_.empty();
}

void NetSocket::RegisterLuaHandler(Handlers handlers) {
  mConnectFunc = std::move(handlers.connect);
  mDisConnectFunc = std::move(handlers.disconnect);
  mReConnectFunc = std::move(handlers.reconnect);
  mRecvFunc = std::move(handlers.receive);
}

void NetSocket::SendHeartBeat(uint16_t heartbeatID, int64_t time) {
  const std::vector<uint8_t> body = ProtobufSerializer::Instance().Serialize(time);
  // Held through all the sends, so the main thread cannot take a client out of the table and
  // destroy it during the walk.
  std::lock_guard lock(tableMutex_);
  for (const auto& [_, client] : _list)
    if (client->is_connected()) client->Send(heartbeatID, body, static_cast<int>(body.size()));
}

}  // namespace OrvanClient
