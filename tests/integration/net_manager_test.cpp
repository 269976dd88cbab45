// The game connection through its script interface: a Lua state of the test's own, the real
// WebSocket client and the development game server on loopback.
#include "host/net/net_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/lua/lua_server.h"
#include "engine/net/testing/loopback_http_server.h"
#include "host/net/net_manager_lua.h"
#include "host/net/protobuf_serializer.h"
#include "tools/orvan-devserver/game_server.h"

namespace OrvanClient {
namespace {

using Bytes = std::vector<uint8_t>;
using devserver::GameRecord;
using devserver::GameServer;
using engine::LogLevel;
using engine::testing::PumpMainThreadUntil;

// Counts only the "frame" records. The server's list also holds other events, such as "close", so
// its size says nothing about the number of messages received.
size_t CountFrames(const std::vector<GameRecord>& r) {
  return std::count_if(r.begin(), r.end(), [](const GameRecord& g) { return g.event == "frame"; });
}

// A Lua state with NetManager bound and four handlers that append to the global `events`.
class NetManagerLua : public ::testing::Test {
 protected:
  // The singleton outlives a test, so it is destroyed and the main thread queue emptied before
  // anything is bound. BindNetManager has to come before the script, whose first line already
  // looks up OrvanClient.NetManager.
  void SetUp() override {
    engine::MainThreadQueue::Clear();
    NetManager::DestroyInstance();
    BindNetManager(L());
    // The handlers are globals, so a later chunk can redefine one and register the set again. They
    // look up `events` at each call, so a test may also replace that table. Bodies are written as
    // two hex digits per byte: the bytes 0 and 1 become "0001", which keeps zero bytes visible in
    // the event text.
    Run(R"(
      net = OrvanClient.NetManager.GetInstance()
      events = {}
      local function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
      function onConnect(id, host, port) events[#events + 1] = "connect " .. id .. " " .. host .. " " .. port end
      function onDisconnect(id) events[#events + 1] = "disconnect " .. id end
      function onReconnect(id, code) events[#events + 1] = "reconnect " .. id .. " " .. code end
      function onRecv(id, cmd, body) events[#events + 1] = "recv " .. id .. " " .. cmd .. " " .. hex(body) end
      net:Start()
      net:RegisterLuaHandler(onConnect, onDisconnect, onReconnect, onRecv)
    )");
  }
  void TearDown() override {
    // This runs while the fixture's Lua state and server still exist, because members are
    // destroyed only after TearDown. Clearing the queue afterwards keeps leftover callbacks out of
    // the next test.
    NetManager::DestroyInstance();
    engine::MainThreadQueue::Clear();
  }

  lua_State* L() { return lua_.L(); }
  // ASSERT_EQ returns from Run only, not from the calling test: a script error marks the test as
  // failed, but the lines after the call still execute.
  void Run(const std::string& code) {
    ASSERT_EQ(luaL_loadstring(L(), code.c_str()), LUA_OK) << lua_tostring(L(), -1);
    ASSERT_EQ(lua_pcall(L(), 0, 0, 0), LUA_OK) << lua_tostring(L(), -1);
  }
  // Returns any Lua value as text, so true becomes "true". A failure is returned as "error: ..."
  // instead of failing the test, and the caller's comparison then shows the message. With a pcall
  // expression, tostring uses only the first result, the success flag.
  std::string Eval(const std::string& expr) {
    std::string code = "return tostring(" + expr + ")";
    // A failed load and a failed call both leave exactly one message on the stack, so a single pop
    // balances either case.
    if (luaL_loadstring(L(), code.c_str()) != LUA_OK || lua_pcall(L(), 0, 1, 0) != LUA_OK) {
      std::string err = lua_tostring(L(), -1);
      lua_pop(L(), 1);
      return "error: " + err;
    }
    // The text is copied before the pop, since Lua may collect the string once it is off the
    // stack.
    std::string out = lua_tostring(L(), -1);
    lua_pop(L(), 1);
    return out;
  }
  // Copies the Lua table one element at a time; Lua arrays start at 1, while the returned vector
  // starts at 0, so events[2] is Events()[1].
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    int n = std::stoi(Eval("#events"));
    for (int i = 1; i <= n; ++i) out.push_back(Eval("events[" + std::to_string(i) + "]"));
    return out;
  }
  // Frames of the game loop: socket events, then the scripts' NetManager.Update.
  bool UpdateUntil(size_t events, double seconds = 15) {
    // The count is a total for the whole `events` table, not a number of new events. Update runs
    // before each count, and more events than asked for also end the wait.
    return PumpMainThreadUntil(
        [&] {
          Run("net:Update()");
          return Events().size() >= events;
        },
        seconds);
  }
  // Waits for one event more than there were before, so it also works when earlier connections
  // have already left events. Returns the id that the script received; if Connect raised an error,
  // the text is not a number and atoi gives 0.
  int ConnectAndOpen() {
    std::string text = Eval("net:Connect('" + server_.Url() + "', 7, false)");
    int id = std::atoi(text.c_str());
    size_t before = Events().size();
    EXPECT_TRUE(UpdateUntil(before + 1)) << text << "\n" << LogText();
    return id;
  }
  std::string Url() const { return server_.Url(); }
  std::string LogText() {
    std::string out;
    for (const auto& e : cap_->Entries()) out += e.text + "\n";
    return out;
  }

  // Members are destroyed in reverse order, so the log capture outlives both the server and the
  // Lua state.
  engine::ScopedLogCapture cap_;
  engine::lua::LuaServer lua_;
  GameServer server_{{}};
};

TEST_F(NetManagerLua, ReceiveHandlerGetsIdMessageNumberAndExactBodies) {
  std::string error;
  // The three messages give their body as hex, not at all, and as text; 65535 is the largest
  // number that two bytes can hold. The raw frame has one byte, too short for a message number, so
  // it must end in a reconnect event instead of a recv.
  auto script = devserver::ParseGameScript(
      R"([{"after":1},{"send":[{"cmd":1,"body":"00ff00"},{"cmd":2},{"cmd":65535,"text":"x"}]},{"raw":"07"}])",
      &error);
  ASSERT_TRUE(script) << error;
  server_.SetScript(*script);
  const int id = ConnectAndOpen();
  const std::string sid = std::to_string(id);
  // The host passed to the handler is the complete URL, and the 7 given to Connect comes back
  // unchanged as the port.
  EXPECT_EQ(Events()[0], "connect " + sid + " " + Url() + " 7");
  EXPECT_EQ(Eval("net:SendLuaProtobuf(" + sid + ", 300, '\\0\\1')"), "true");
  // Six events: the connect, the echo of message 300, the three scripted messages and the
  // reconnect.
  ASSERT_TRUE(UpdateUntil(6));
  EXPECT_EQ(Events(), (std::vector<std::string>{"connect " + sid + " " + Url() + " 7", "recv " + sid + " 300 0001",
                                                "recv " + sid + " 1 00ff00", "recv " + sid + " 2 ",
                                                "recv " + sid + " 65535 78", "reconnect " + sid + " 8"}));
  EXPECT_TRUE(cap_->Contains("WebSocket: Message fail "));
  // The message number goes first, low byte first: 300 is 0x012C, hence 2C 01. The zero byte in
  // the body does not cut it short.
  EXPECT_EQ(server_.Frames()[0].bytes, (Bytes{0x2C, 0x01, 0x00, 0x01}));
}

TEST_F(NetManagerLua, ScriptFramesArriveByteForByte) {
  const int id = ConnectAndOpen();
  const std::string sid = std::to_string(id);
  Run("big = string.rep('\\171', 5000)");  // longer than the 4096-byte send buffer: sent whole
  // The last two calls name a connection that does not exist; they still return true but must
  // produce no frame, so seven calls give five frames.
  for (const char* call : {"net:SendLuaProtobuf(ID, 766, '\\1\\2\\3')", "net:SendLuaProtobuf(ID, 65536 + 5, 'a')",
                           "net:SendLuaProtobuf(ID, 7, '')", "net:SendGameId(ID)", "net:SendLuaProtobuf(ID, 9, big)",
                           "net:SendLuaProtobuf(ID + 100, 1, 'nobody')", "net:SendGameId(ID + 100)"}) {
    std::string c = call;
    // The search is case-sensitive, so it skips the "Id" in SendGameId and finds the argument. "ID
    // + 100" keeps its sum, which Lua then works out.
    c.replace(c.find("ID"), 2, sid);
    EXPECT_EQ(Eval(c), "true") << c;
  }
  ASSERT_TRUE(server_.WaitFor([](auto& r) { return CountFrames(r) >= 5; }, 10));
  auto frames = server_.Frames();
  ASSERT_EQ(frames.size(), 5u);
  // 766 is 0x02FE, sent as FE 02.
  EXPECT_EQ(frames[0].bytes, (Bytes{0xFE, 0x02, 0x01, 0x02, 0x03}));
  // Only the low 16 bits of the number are sent: 65536 + 5 arrives as 5.
  EXPECT_EQ(frames[1].bytes, (Bytes{0x05, 0x00, 'a'}));
  EXPECT_EQ(frames[2].bytes, (Bytes{0x07, 0x00}));
  EXPECT_EQ(frames[3].bytes, (Bytes{0x00, 0x00, 0x10, 0xC9, 0x85, 0xDD, 0xC3, 0x07}));
  Bytes big{0x09, 0x00};
  // The Lua escape \171 is decimal, which is 0xAB here.
  big.insert(big.end(), 5000, 0xAB);
  EXPECT_EQ(frames[4].bytes, big);

  // Wrong argument types are script errors, not sends.
  EXPECT_EQ(Eval("pcall(net.SendLuaProtobuf, net, 'x', 1, 'a')"), "false");
  EXPECT_EQ(Eval("pcall(net.SendLuaProtobuf, net, " + sid + ", 1, nil)"), "false");
  EXPECT_EQ(Eval("pcall(net.SendGameId, net, {})"), "false");
  // Failed calls must leave the Lua stack as empty as successful ones.
  EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(NetManagerLua, ThreeMessagesAndACloseAreDeliveredByOneUpdateInOrder) {
  const int id = ConnectAndOpen();
  // Connections are indexed from 0, so this is the newest one.
  ASSERT_TRUE(server_.Act(server_.ConnectionCount() - 1,
                          *devserver::ParseGameActions(
                              R"([{"send":[{"cmd":1,"text":"a"},{"cmd":2,"text":"b"},{"cmd":3,"text":"c"}]},
                                  {"close":4000,"reason":"bye"}])")));
  TCPClient* c = NetManager::GetInstance().GetNetSocket()->Find(id);
  ASSERT_NE(c, nullptr);
  // Pumping the main thread only fills the client's own queue: three messages and the close make
  // four records, and no handler has run so far.
  ASSERT_TRUE(PumpMainThreadUntil([&] { return c->QueuedCount() == 4; }));  // no Update yet
  // Replacing the table drops the connect event, so the list below holds only what this single
  // Update delivered.
  Run("events = {}; net:Update()");
  const std::string sid = std::to_string(id);
  // The bodies "a", "b" and "c" are 61, 62 and 63 in hex. A close by the server is reported as
  // reconnect with 9, where the unreadable frame in the first test gave 8.
  EXPECT_EQ(Events(), (std::vector<std::string>{"recv " + sid + " 1 61", "recv " + sid + " 2 62",
                                                "recv " + sid + " 3 63", "reconnect " + sid + " 9"}));
}

TEST_F(NetManagerLua, DisconnectWaitsForTheNextUpdateAndQueuedRecordsAreDropped) {
  const int id = ConnectAndOpen();
  const std::string sid = std::to_string(id);
  // Same frame: the send after Disconnect still goes out; the echo never reaches the scripts.
  Run("net:Disconnect(" + sid + "); net:SendLuaProtobuf(" + sid + ", 9, 'late')");
  EXPECT_TRUE(cap_->Contains("===============> Lua断开Socket连接：" + sid));
  // Disconnect leaves the connection in the table; the Update below is what removes it.
  EXPECT_TRUE(NetManager::GetInstance().GetNetSocket()->Has(id));
  ASSERT_TRUE(server_.WaitFor([](auto& r) { return !r.empty() && r.back().event == "frame"; }, 10));
  Run("net:Update()");
  EXPECT_FALSE(NetManager::GetInstance().GetNetSocket()->Has(id));
  // The server sees a proper close handshake.
  ASSERT_TRUE(PumpMainThreadUntil([&] {
    Run("net:Update()");
    auto r = server_.Records();
    return std::any_of(r.begin(), r.end(), [](const GameRecord& g) { return g.event == "close"; });
  }));
  // Neither the echo nor the script's own Disconnect produces an event.
  EXPECT_EQ(Events().size(), 1u);  // only the connect
  EXPECT_EQ(server_.Frames()[0].bytes, (Bytes{0x09, 0x00, 'l', 'a', 't', 'e'}));
}

TEST_F(NetManagerLua, IdsGrowAcrossStopAndStartAndLateHandlersMissOldConnections) {
  const int first = ConnectAndOpen();
  // Handlers registered now reach only connections made from now on.
  Run(R"(function onConnect2(id, host, port) events[#events + 1] = "second " .. id end
         net:RegisterLuaHandler(onConnect2, nil, nil, nil))");
  const int second = std::stoi(Eval("net:Connect('" + Url() + "', 7, false)"));
  // Ids are handed out in sequence from one counter for all connections.
  EXPECT_EQ(second, first + 1);
  ASSERT_TRUE(UpdateUntil(2));
  // The second connection calls only the new handler; the first set was registered before it too,
  // yet adds no event of its own.
  EXPECT_EQ(Events()[1], "second " + std::to_string(second));

  Run("net:Stop()");
  EXPECT_FALSE(NetManager::GetInstance().IsStarted());
  EXPECT_EQ(Eval("net:Connect('" + Url() + "', 7, false)"), "-1");  // no table: refused
  EXPECT_TRUE(cap_->Contains(LogLevel::Error, "NetManager: Connect without a connection table"));
  Run("net:Start(); net:RegisterLuaHandler(onConnect, onDisconnect, onReconnect, onRecv)");
  // Neither Stop nor the refused Connect moves the id counter, so the next id follows directly on
  // `second`.
  EXPECT_EQ(ConnectAndOpen(), second + 1);
  EXPECT_TRUE(server_.WaitFor([](auto& r) {
    return std::count_if(r.begin(), r.end(), [](const GameRecord& g) { return g.event == "close"; }) == 2;
  }, 10));  // both connections of the stopped table closed
}

TEST_F(NetManagerLua, HandlerErrorsAreLoggedAndTheStackIsRestored) {
  // The event is appended before the error is raised, so the list shows that the handler was
  // entered for both messages.
  Run(R"(function onRecv(id, cmd, body) events[#events + 1] = "recv " .. cmd; if cmd == 1 then error("bad") end end
         net:RegisterLuaHandler(onConnect, onDisconnect, onReconnect, onRecv))");
  const int id = ConnectAndOpen();
  const std::string sid = std::to_string(id);
  Run("net:SendLuaProtobuf(" + sid + ", 1, ''); net:SendLuaProtobuf(" + sid + ", 2, '')");
  // The connect and two echoes: an error in the handler for the first message must not keep the
  // second from being delivered.
  ASSERT_TRUE(UpdateUntil(3));
  EXPECT_EQ(Events()[1], "recv 1");
  EXPECT_EQ(Events()[2], "recv 2");
  EXPECT_TRUE(cap_->Contains(LogLevel::Warning, "======================> CallReceiveFunc Error"));
  EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(NetManagerLua, AHandlerMayStopTheManagerInsideUpdate) {
  // Stop is called from a handler that Update itself is running, so Update loses its connection
  // table halfway through and has to cope with that.
  Run(R"(function onRecv(id, cmd, body) events[#events + 1] = "recv " .. cmd; net:Stop() end
         net:RegisterLuaHandler(onConnect, onDisconnect, onReconnect, onRecv))");
  const int id = ConnectAndOpen();
  Run("net:SendLuaProtobuf(" + std::to_string(id) + ", 1, 'a')");
  ASSERT_TRUE(UpdateUntil(2));
  EXPECT_FALSE(NetManager::GetInstance().IsStarted());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Run("net:Update(); net:Update()");  // the stopped table is gone: nothing more arrives
  // The exact list also shows that Stop calls neither the disconnect nor the reconnect handler.
  EXPECT_EQ(Events(), (std::vector<std::string>{"connect " + std::to_string(id) + " " + Url() + " 7", "recv 1"}));
}

TEST_F(NetManagerLua, BackgroundHeartbeatSendsPerIntervalUntilTheDurationHasPassed) {
  ConnectAndOpen();
  // The two values are the high and low byte of the message number: 2 * 256 + 254 = 766, which
  // goes out as FE 02. The second call takes the interval and the total duration in seconds.
  Run("net:SetBackGroundHeartBeatInfo(2, 254); net:SetBackGroundHeartBeatEnable(true, 0.2, 0.9)");
  EXPECT_EQ(Eval("net:HasBackgroundHeartbeat()"), "true");
  // Nothing calls Update or pumps the main thread here, so the beats must come without the game
  // loop. The sleep is well past the 0.9 s duration.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  auto beats = server_.Frames();
  // about one per 0.2 s within the 0.9 s: at 0, 0.2, 0.4, 0.6 and 0.8 (a slow machine may lose one)
  ASSERT_GE(beats.size(), 4u);
  ASSERT_LE(beats.size(), 5u);
  for (size_t i = 0; i < beats.size(); ++i) {
    EXPECT_TRUE(beats[i].heartbeat) << i;
    EXPECT_EQ(beats[i].bytes[0], 0xFE);
    EXPECT_EQ(beats[i].bytes[1], 0x02);
    EXPECT_NEAR(static_cast<double>(beats[i].heartbeatTime), beats[i].time, 1.0);
    if (i > 0) {
      // Less than the 0.2 s interval, to leave room for jitter in sending and arrival.
      EXPECT_GE(beats[i].time - beats[i - 1].time, 0.15);
    }
  }
  const double firstAt = beats[0].time;
  EXPECT_LE(beats.back().time - firstAt, 0.95);

  // Still enabled, but past the duration: nothing more. Enabling again starts a new duration.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(server_.Frames().size(), beats.size());
  Run("net:SetBackGroundHeartBeatEnable(true, 0.2, 0.3)");
  // Taken from the earlier copy, not from the server, so a beat that arrives right after enabling
  // still counts as new.
  const size_t before = beats.size();
  EXPECT_TRUE(server_.WaitFor([&](auto& r) { return CountFrames(r) > before; }, 2));
  Run("net:SetBackGroundHeartBeatEnable(false, 0, 0)");
  // Lets a beat already on its way arrive before the count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t off = server_.Frames().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(server_.Frames().size(), off);  // disabled: the thread waits on the event
}

}  // namespace
}  // namespace OrvanClient
