/*
 * Checks GameTool's host calls by supplying the other side: lambdas registered in the NativeBridge
 * and a probe state in the GameStateMachine. Results are read from what these recorded, from
 * captured log lines and from engine counters. Bridge, engine loop and state machine are shared by
 * the whole process, so each test resets what it uses before and after.
 */
#include <gtest/gtest.h>

#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/native/native_bridge.h"
#include "host/core/game_state.h"
#include "host/platform/game_tool.h"

namespace OrvanClient {
namespace {

TEST(GameToolHost, HostActivityCallsGoThroughTheBridge) {
  engine::NativeBridge::Clear();
  engine::ScopedLogCapture cap;
  // nothing registered: the catching calls log and give defaults, the others throw
  EXPECT_EQ(GameTool::GetProcessCpuRate(), 0);
  EXPECT_EQ(GameTool::CallPreSDKPay(), "");
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "getProcessCpuRate"));
  EXPECT_THROW(GameTool::ShowQuitAlert(), std::runtime_error);
  std::string opened;
  engine::NativeBridge::Register("openPhoto", [&](const engine::NativeArgs& a) {
    opened = std::get<std::string>(a.at(0));
    return engine::NativeValue{};
  });
  engine::NativeBridge::Register("GetDeviceTemperature", [](auto&) { return engine::NativeValue{36.5f}; });
  GameTool::OpenPhoto("avatar.png");
  EXPECT_EQ(opened, "avatar.png");
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "openPhoto:avatar.png"));
  EXPECT_FLOAT_EQ(GameTool::GetDeviceTemperature(), 36.5f);
  // The openPhoto lambda refers to the local string opened, so it must be gone from the bridge
  // before the test returns.
  engine::NativeBridge::Clear();
}

TEST(GameToolHost, RenderIntervalAndStateChange) {
  engine::EngineLoop::Reset();
  GameTool::SetRenderFrame(3);
  // Nine frames at interval 3 give 9 / 3 = 3 rendered ones.
  for (int i = 0; i < 9; ++i) engine::EngineLoop::RunFrame();
  EXPECT_EQ(engine::EngineLoop::renderedFrames(), 3);
  GameTool::SetRenderFrame(0);  // below 1 renders every frame
  EXPECT_EQ(engine::EngineLoop::renderInterval(), 1);

  struct Probe : GameStateBase {
    int entered = 0;
    void StateEnter() override { ++entered; }
    void StateUpdate() override {}
    void StateQuit() override {}
  };
  GameStateMachine::DestroyInstance();
  auto p = std::make_unique<Probe>();
  // Ownership moves to the state machine below, so this pointer is read only before
  // DestroyInstance.
  Probe* probe = p.get();
  GameStateMachine::GetInstance().RegisterState(GameStateID::Loading, std::move(p));
  GameTool::ChangeGameState(11);
  EXPECT_EQ(probe->entered, 1);
  EXPECT_EQ(GameStateMachine::GetInstance().CurrentStateID(), GameStateID::Loading);
  GameStateMachine::DestroyInstance();
  engine::EngineLoop::Reset();
}

}  // namespace
}  // namespace OrvanClient
