#include "host/app/app_delegate.h"

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "host/app/boot_states.h"
#include "host/app/game_constant.h"
#include "host/core/game_state.h"
#include "host/net/net_manager.h"
#include "host/platform/desktop_activity.h"
#include "host/platform/game_config.h"
#include "host/platform/sdk_helper.h"
#include "host/script/script_manager.h"
#include "host/ui/ui_manager.h"

namespace OrvanClient {

void AppDelegate::Start() {
  engine::Log::Info("======================> AppDelegate Start : ");
  engine::Time::SetTargetFrameRate(60);
  if (mLowMemoryHandler) engine::Application::RemoveHandler(mLowMemoryHandler);
  mLowMemoryHandler = engine::Application::AddLowMemoryHandler([this] { OnAppMemory(); });
  engine::Application::SetSleepTimeout(engine::Application::kNeverSleep);
  engine::Application::SetAntiAliasing(0);
  DesktopActivity::Install();  // this build's host activity
  SdkHelper::GetInstance().Start();
  InitGameState();
  if (GameConfig::GetClientConfig(GameConstant::GameModeKey, "") == GameConstant::GameModeDev)
    GameStateMachine::GetInstance().ChangeState(GameStateID::FirstEnter);
  else
    GameStateMachine::GetInstance().ChangeState(GameStateID::GetServerInfo);
}

void AppDelegate::InitGameState() {
  auto& m = GameStateMachine::GetInstance();
  m.RegisterState(GameStateID::GetServerInfo, std::make_unique<GetServerInfoState>(3, 3.0f));
  m.RegisterState(GameStateID::FirstEnter, std::make_unique<FirstEnterState>());
  m.RegisterState(GameStateID::Init, std::make_unique<InitialState>());
  m.RegisterState(GameStateID::Loading, std::make_unique<LoadingState>());
  m.RegisterState(GameStateID::Playing, std::make_unique<PlayingState>());
}

void AppDelegate::Update() {
  auto& m = GameStateMachine::GetInstance();
  if (auto* s = m.CurrentState()) s->StateUpdate();
  UIManager::GetInstance().Update();
}

void AppDelegate::OnPause(bool pauseStatus) {
  engine::Log::Info("======================> AppDelegate OnPause : ");
  ScriptManager::GetInstance().CallFunction("OnPause", {pauseStatus});
}

void AppDelegate::OnFocus(bool hasFocus) { ScriptManager::GetInstance().CallFunction("OnFocus", {hasFocus}); }

void AppDelegate::OnQuit() {
  engine::Log::Info("======================> AppDelegate OnQuit : ");
  ScriptManager::GetInstance().CallFunction("OnQuit");
}

void AppDelegate::OnAppMemory() {
  engine::Log::Info("======================> AppDelegate OnAppMemory : ");
  ScriptManager::GetInstance().CallFunction("OnLowMemory");
}

void AppDelegate::Destroy() {
  if (mLowMemoryHandler) {
    engine::Application::RemoveHandler(mLowMemoryHandler);
    mLowMemoryHandler = 0;
  }
  NetManager::GetInstance().Stop();
}

}  // namespace OrvanClient
