#pragma once
// The scripts' door to the game server: owns the connection table (NetSocket), hands out the
// connection ids, routes sends by id, defers disconnects to the next Update, and runs the
// background heartbeat thread, which keeps sending heartbeats for a limited time while enabled
// without the frame loop.
//
// Threads: everything here runs on the main thread except the heartbeat loop. The loop reads
// the heartbeat settings as atomics (a change takes effect at its next wake-up), never calls
// into Lua, and reaches the table under mSocketMutex (the table itself guards its walk with its
// own lock, see net_socket.h). The thread lives until the manager is destroyed.
//
// The Lua side (net_manager_lua.cpp) registers "OrvanClient.NetManager" and the raw functions
// SendLuaProtobuf and SendGameId.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/core/singleton.h"
#include "host/net/manual_reset_event.h"
#include "host/net/net_socket.h"

namespace OrvanClient {

class NetManager : public Singleton<NetManager> {
 public:
  static constexpr uint16_t kDefaultHeartbeatID = 766;  // system 2, number 254
  static constexpr int kDefaultIntervalMs = 5000;
  static constexpr size_t kSendBufferSize = 4096;
  static constexpr uint16_t kGameIdMessage = 0;
  // Field 2 (varint) with the value 2021081801.
  static constexpr std::array<uint8_t, 6> kGameIdBody{0x10, 0xC9, 0x85, 0xDD, 0xC3, 0x07};

  static NetManager& GetInstance() { return Instance(); }
  NetManager() = default;
  ~NetManager() override;  // stops the heartbeat thread and closes what is left

  // Makes the table, the event and the heartbeat thread when missing.
  virtual void Start();
  // Pending disconnects, then each connection delivers its queued events to the handlers.
  void Update();
  // Closes every connection and drops the table; the id counter goes on.
  virtual void Stop();

  // The new connection's id (0, 1, 2 ... over the process); -1, with an error in the log, when
  // there is no table (before Start or after Stop).
  int Connect(const std::string& ip, uint16_t port, bool useHttps);
  int ConnectAsyn(const std::string& ip, uint16_t port, uint64_t timeout, bool useHttps);
  void Disconnect(int id);
  void RegisterLuaHandler(TCPClient::Handlers handlers);  // for connections made from now on

  // Enabling also sets the interval, the duration and the start time (now). Fractions of a
  // second are kept (the scripts pass whole seconds).
  void SetBackGroundHeartBeatEnable(bool b, double interval_time_sec, double duration_time_sec);
  bool HasBackgroundHeartbeat() const { return true; }
  void SetBackGroundHeartBeatInfo(int sys_id, int num_id);

  // Native only: byteLen bytes of bytes with message number pid on connection id.
  void Send(int id, uint16_t pid, std::span<const uint8_t> bytes, int byteLen);
  // The script message of SendLuaProtobuf: the body goes through sendBuffer (grown for a body
  // longer than 4096 bytes, so that such a body is sent whole).
  void SendScriptMessage(int id, uint16_t pid, const char* body, size_t len);
  void SendGameId(int id);

  bool IsStarted() const { return netSocket != nullptr; }
  NetSocket* GetNetSocket() const { return netSocket.get(); }
  uint16_t HeartbeatID() const { return mHeartbeatID.load(); }
  int IntervalTime() const { return mIntervalTime.load(); }
  bool BackGroundHeartBeatEnable() const { return mBackGroundHeartBeatEnable.load(); }
  bool HasHeartbeatThread() const { return mHeartBeatThread.joinable(); }

  // Milliseconds since 1970 to whole seconds, rounded to the nearest (halves to the even second).
  static int64_t UnixSecondsFromMilliseconds(int64_t ms);

 protected:
  void HeartbeatLoop();
  void PruneClosing();

  std::unique_ptr<NetSocket> netSocket;
  std::mutex mSocketMutex;  // guards netSocket against the heartbeat thread
  std::atomic<uint16_t> mHeartbeatID{kDefaultHeartbeatID};
  std::atomic<int> mIntervalTime{kDefaultIntervalMs};
  std::atomic<double> mHeartBeatDurationTime{0};  // seconds
  std::atomic<int64_t> mHeartBeatStartTime{0};    // system clock, nanoseconds since 1970
  std::atomic<bool> mBackGroundHeartBeatEnable{false};
  std::unique_ptr<ManualResetEvent> mManualResetEvent;
  std::thread mHeartBeatThread;
  std::atomic<bool> mQuit{false};
  std::mutex mSleepMutex;
  std::condition_variable mSleepWake;
  static inline std::vector<uint8_t> sendBuffer = std::vector<uint8_t>(kSendBufferSize);

  int mUpdateDepth = 0;  // Update calls running (a handler may Stop the manager inside one)
  std::vector<std::unique_ptr<NetSocket>> mClosingSockets;  // stopped tables still closing
};

}  // namespace OrvanClient
