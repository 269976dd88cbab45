// The game connection's parts that need no server: the heartbeat body and message number, and
// starting and stopping (the script interface against the game server: tests/integration/).
#include "host/net/net_manager.h"

#include <gtest/gtest.h>

#include "host/net/protobuf_serializer.h"

namespace OrvanClient {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ProtobufSerializer, HeartbeatBodiesAreKeyOneAndTheTimeAsVarint) {
  struct Case {
    int64_t time;
    Bytes body;
  };
  const Case cases[] = {
      {0, {0x08, 0x00}},
      {127, {0x08, 0x7F}},
      {128, {0x08, 0x80, 0x01}},
      {300, {0x08, 0xAC, 0x02}},
      {1766448000, {0x08, 0x80, 0xB7, 0xA7, 0xCA, 0x06}},
      {INT64_MAX, {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {-5, {0x08, 0x00}},  // no time before 1970 is sent: it would not fit the 10-byte buffer
  };
  ProtobufSerializer s;
  for (const auto& c : cases) {
    EXPECT_EQ(s.Serialize(c.time), c.body) << c.time;
    EXPECT_EQ(s.GetLength(), static_cast<int>(c.body.size()));
    Bytes out(12, 0xEE);
    EXPECT_EQ(s.Serialize(c.time, out), static_cast<int>(c.body.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.body.size()), c.body);
  }
  Bytes small(2);
  EXPECT_EQ(s.Serialize(300, small), 0);  // does not fit: nothing written
  EXPECT_EQ(small, Bytes(2, 0));
}

TEST(NetManagerHeartbeat, TimeIsRoundedToTheNearestSecondHalvesToEven) {
  const std::pair<int64_t, int64_t> cases[] = {{12500, 12}, {13500, 14}, {12499, 12}, {12501, 13},
                                               {999, 1},    {0, 0},      {-500, 0},   {-1500, -2}};
  for (auto [ms, s] : cases) EXPECT_EQ(NetManager::UnixSecondsFromMilliseconds(ms), s) << ms;
}

TEST(NetManagerHeartbeat, InfoMakesTheMessageNumberFromSystemAndNumber) {
  NetManager m;
  EXPECT_EQ(m.HeartbeatID(), 766);
  m.SetBackGroundHeartBeatInfo(2, 254);
  EXPECT_EQ(m.HeartbeatID(), 766);
  m.SetBackGroundHeartBeatInfo(1, 0x1FF);  // OR, not addition, then 16 bits
  EXPECT_EQ(m.HeartbeatID(), 0x1FF);
  m.SetBackGroundHeartBeatInfo(0x1FF, 3);
  EXPECT_EQ(m.HeartbeatID(), 0xFF03);
}

TEST(NetManagerStart, EnableBeforeTheFirstStartIsTakenOverAndAStopLeavesTheThread) {
  NetManager::DestroyInstance();
  NetManager& m = NetManager::GetInstance();
  m.Stop();  // nothing to close
  EXPECT_FALSE(m.IsStarted());
  m.SetBackGroundHeartBeatEnable(true, 10, 300);
  EXPECT_EQ(m.IntervalTime(), 10000);
  m.Start();
  EXPECT_TRUE(m.IsStarted());
  EXPECT_TRUE(m.HasHeartbeatThread());
  EXPECT_TRUE(m.BackGroundHeartBeatEnable());
  m.Stop();
  EXPECT_FALSE(m.IsStarted());
  EXPECT_TRUE(m.HasHeartbeatThread());
  NetManager::DestroyInstance();  // joins the thread at once, though it sleeps for 10 s
}

}  // namespace
}  // namespace OrvanClient
