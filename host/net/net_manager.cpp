/*
 * Passes network calls to the current connection table and runs a thread that sends heartbeats
 * through it. Start makes the table and the thread, Update drives the table, and Stop closes it
 * and parks it until it reports that it is done. mSocketMutex guards the swapping of the table
 * against the heartbeat thread, which the event holds back while heartbeats are off.
 */
#include "host/net/net_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/core/log.h"
#include "host/net/protobuf_serializer.h"

namespace OrvanClient {
namespace {

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

NetManager::~NetManager() {
  if (mHeartBeatThread.joinable()) {
    {
      // Set under the sleep mutex, so the thread cannot test mQuit, miss the notify and then sleep
      // a full interval.
      std::lock_guard lock(mSleepMutex);
      mQuit = true;
    }
    mSleepWake.notify_all();
    // The thread may be waiting in the interval sleep or on the event, so both are woken before
    // the join.
    mManualResetEvent->Interrupt();
    mHeartBeatThread.join();
  }
  std::unique_ptr<NetSocket> last;
  {
    std::lock_guard lock(mSocketMutex);
    last = std::move(netSocket);
  }
}

void NetManager::Start() {
  PruneClosing();
  if (!netSocket) {
    auto table = NetSocket::Create();
    std::lock_guard lock(mSocketMutex);
    netSocket = std::move(table);
  }
  // Must precede the thread, which uses the event unchecked. It opens at once if heartbeats were
  // enabled before Start.
  if (!mManualResetEvent) mManualResetEvent = std::make_unique<ManualResetEvent>(mBackGroundHeartBeatEnable.load());
  if (!mHeartBeatThread.joinable()) {
    ProtobufSerializer::CreateInstance();  // made here: the heartbeat thread only uses it
    mHeartBeatThread = std::thread([this] { HeartbeatLoop(); });
  }
}

void NetManager::Update() {
  if (mUpdateDepth == 0) PruneClosing();
  if (!netSocket) return;
  NetSocket* table = netSocket.get();  // kept alive by mClosingSockets if a handler stops us
  // While the depth is above zero, closed tables are not pruned, since a handler of one may still
  // be on the stack. A counter also covers nested updates.
  ++mUpdateDepth;
  table->Update();
  --mUpdateDepth;
}

void NetManager::Stop() {
  std::unique_ptr<NetSocket> old;
  {
    std::lock_guard lock(mSocketMutex);
    old = std::move(netSocket);
  }
  if (!old) return;
  old->Close();
  mClosingSockets.push_back(std::move(old));
  if (mUpdateDepth == 0) PruneClosing();
}

void NetManager::PruneClosing() {
  std::erase_if(mClosingSockets, [](const std::unique_ptr<NetSocket>& s) { return s->PruneClosed(); });
}

int NetManager::Connect(const std::string& ip, uint16_t port, bool useHttps) {
  if (!netSocket) {
    engine::Log::Error("NetManager: Connect without a connection table (NetManager.Start not called) : " + ip);
    return -1;
  }
  return netSocket->Connect(ip, port, useHttps);
}

int NetManager::ConnectAsyn(const std::string& ip, uint16_t port, uint64_t timeout, bool useHttps) {
  if (!netSocket) {
    engine::Log::Error("NetManager: ConnectAsyn without a connection table (NetManager.Start not called) : " + ip);
    return -1;
  }
  return netSocket->ConnectAsyn(ip, port, timeout, useHttps);
}

void NetManager::Disconnect(int id) {
  if (netSocket) netSocket->Disconnect(id);
}

void NetManager::RegisterLuaHandler(TCPClient::Handlers handlers) {
  if (!netSocket) {
    engine::Log::Warning("NetManager: RegisterLuaHandler without a connection table; the handlers are not kept");
    return;
  }
  netSocket->RegisterLuaHandler(std::move(handlers));
}

void NetManager::Send(int id, uint16_t pid, std::span<const uint8_t> bytes, int byteLen) {
  if (netSocket) netSocket->Send(id, pid, bytes, byteLen);
}

void NetManager::SendScriptMessage(int id, uint16_t pid, const char* body, size_t len) {
  // The buffer never shrinks here, so it may be longer than the message: 10 bytes after 100 leave
  // 90 old ones behind, and the length passed along cuts them off.
  if (len > sendBuffer.size()) sendBuffer.resize(len);
  if (len > 0) std::memcpy(sendBuffer.data(), body, len);
  Send(id, pid, sendBuffer, static_cast<int>(len));
}

void NetManager::SendGameId(int id) { Send(id, kGameIdMessage, kGameIdBody, static_cast<int>(kGameIdBody.size())); }

void NetManager::SetBackGroundHeartBeatEnable(bool b, double interval_time_sec, double duration_time_sec) {
  if (b) {
    mIntervalTime = static_cast<int>(interval_time_sec * 1000);
    mHeartBeatDurationTime = duration_time_sec;
    // The timing is stored before the event opens, so a woken thread does not measure against the
    // previous start.
    mHeartBeatStartTime = NowNanos();
  }
  mBackGroundHeartBeatEnable = b;
  if (mManualResetEvent) {
    if (b)
      mManualResetEvent->Set();
    else
      mManualResetEvent->Reset();
  }
}

void NetManager::SetBackGroundHeartBeatInfo(int sys_id, int num_id) {
  // The system id goes in the high byte: 2 and 5 give 0x0205, or 517. A num_id above 255 would
  // spill into it.
  mHeartbeatID = static_cast<uint16_t>(static_cast<unsigned>(num_id) | (static_cast<unsigned>(sys_id) << 8));
}

int64_t NetManager::UnixSecondsFromMilliseconds(int64_t ms) {
  int64_t q = ms / 1000, r = ms % 1000;
  if (r < 0) {  // floor division for times before 1970
    r += 1000;
    --q;
  }
  // Rounds to the nearest second, halves to the even one: 1500 gives 2 and 2500 also gives 2.
  // -1500 becomes q -2 and r 500, and stays -2.
  if (r > 500 || (r == 500 && (q & 1))) ++q;
  return q;
}

void NetManager::HeartbeatLoop() {
  while (!mQuit) {
    if (!mManualResetEvent->Wait([this] { return mQuit.load(); })) break;
    // Wait also returns true when the event is open during a quit, so the flag is tested again.
    if (mQuit) break;
    const double elapsed = static_cast<double>(NowNanos() - mHeartBeatStartTime.load()) / 1e9;
    // Once the duration has passed, the loop keeps waking but sends nothing until enabling again
    // renews the start time.
    if (elapsed < mHeartBeatDurationTime.load()) {
      const int64_t ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      const int64_t time = UnixSecondsFromMilliseconds(ms);
      // Held through the send so that Stop cannot take the table away meanwhile, and released
      // before the sleep.
      std::lock_guard lock(mSocketMutex);
      if (netSocket) netSocket->SendHeartBeat(mHeartbeatID.load(), time);
    }
    // At least a millisecond, so that an interval of 0 does not spin a core.
    const int interval = std::max(1, mIntervalTime.load());
    std::unique_lock lock(mSleepMutex);
    mSleepWake.wait_for(lock, std::chrono::milliseconds(interval), [this] { return mQuit.load(); });
  }
}

}  // namespace OrvanClient
