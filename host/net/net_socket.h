#pragma once
// The table of game connections: TCPClients keyed by an id that is never reused in the process.
// Sends are routed by id; disconnects wait for the next Update.
//
// Threads: the main thread runs everything but SendHeartBeat, which the heartbeat thread calls.
// The table is guarded by one lock, held by the heartbeat thread while it walks the table and by
// the main thread while it changes it (the main thread reads it without the lock: it is the only
// writer). Connections are destroyed on the main thread only, never inside their own Update.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/net/tcp_client.h"

namespace OrvanClient {

class NetSocket {
 public:
  using Handlers = TCPClient::Handlers;

  static std::unique_ptr<NetSocket> Create();  // a new, empty table
  NetSocket() = default;
  ~NetSocket();  // closes what is left
  NetSocket(const NetSocket&) = delete;
  NetSocket& operator=(const NetSocket&) = delete;

  // A new id and a connection for host (the complete WebSocket URL); the id is returned even
  // when starting the connection failed (the disconnect handler hears of it).
  int Connect(const std::string& host, uint16_t port, bool useHttps);
  int ConnectAsyn(const std::string& host, uint16_t port, uint64_t timeout, bool useHttps);

  // Sends byteLen bytes of bytes with message number pid on connection id; nothing for an id
  // that is not in the table or a connection that is not open.
  void Send(int id, uint16_t pid, std::span<const uint8_t> bytes, int byteLen);

  // Pending disconnects first, then every connection delivers its queued events.
  void Update();
  // Logs and schedules id for closing and removal at the next Update.
  void Disconnect(int id);
  // Closes every connection and empties the table and the pending removals.
  void Close();
  // Main thread, between frames: destroys removed connections that have finished closing.
  // True when none is left.
  bool PruneClosed();

  // Handlers for connections made from now on.
  void RegisterLuaHandler(Handlers handlers);

  // Heartbeat thread: one heartbeat body for time, sent with heartbeatID on every open connection.
  void SendHeartBeat(uint16_t heartbeatID, int64_t time);

  // The id the next connection gets (process-wide, only grows).
  static int NextId() { return _index; }
  bool Has(int id) const { return _list.count(id) > 0; }
  size_t Count() const { return _list.size(); }
  TCPClient* Find(int id) const;
  // Connections still closing after removal; they are destroyed once closed (see closing_).
  size_t ClosingCount() const { return closing_.size(); }
  static constexpr double kClosingSeconds = 3;

 private:
  void CreateSocket(int id);
  void CheckRemove();
  // Out of the table (under the lock) and destroyed now, or after the Update that is running.
  void Retire(std::unique_ptr<TCPClient> client);

  static inline int _index = 0;
  std::map<int, std::unique_ptr<TCPClient>> _list;
  std::vector<int> _remove;
  decltype(Handlers::connect) mConnectFunc;
  decltype(Handlers::disconnect) mDisConnectFunc;
  decltype(Handlers::reconnect) mReConnectFunc;
  decltype(Handlers::receive) mRecvFunc;
  mutable std::mutex tableMutex_;
  int updating_ = 0;  // depth of Update calls running (a handler may call Update again)
  // Removed connections whose close request is still under way: kept, outside the table, until
  // their WebSocket has closed or kClosingSeconds have passed, so the server sees a proper close.
  struct Closing {
    std::unique_ptr<TCPClient> client;
    double since = 0;
  };
  std::vector<Closing> closing_;
};

}  // namespace OrvanClient
