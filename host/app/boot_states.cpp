#include "host/app/boot_states.h"

#include "engine/assets/bundle_package.h"
#include "engine/assets/object_template.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/ui/font.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/button.h"
#include "host/app/game_constant.h"
#include "host/app/init_module.h"
#include "host/app/orvan_client.h"
#include "host/assets/asset_desc.h"
#include "host/assets/depot_manager.h"
#include "host/core/app_interface.h"
#include "host/net/net_manager.h"
#include "host/platform/game_config.h"
#include "host/platform/sdk_helper.h"
#include "host/platform/wx_for_sdk.h"
#include "host/script/script_manager.h"
#include "host/ui/font_cache.h"
#include "host/ui/ui_manager.h"

namespace OrvanClient {
namespace {

void Report(int pos) {
  if (BootServer::SendReport) BootServer::SendReport(pos);
}

void SetPreloadText(const std::string& text) {
  if (auto* c = OrvanClient::GetInstsance()) c->SetLoadingText(text);
}

bool IsDevMode() { return GameConfig::GetClientConfig(GameConstant::GameModeKey, "") == GameConstant::GameModeDev; }

}  // namespace

// ---------------- GetServerInfoState ----------------

void GetServerInfoState::StateEnter() {
  engine::Log::Info("OrvanClient GetServerInfoState Enter!");
  mIsRequest = false;
  mIsFinish = false;
}

void GetServerInfoState::StateUpdate() {
  if (mIsNextRequest) {
    if (engine::Time::time() - last_time >= delay - 1e-6) {
      mIsNextRequest = false;
      engine::Log::Info("=================> Restart to request!!!");
      GameStateMachine::GetInstance().ChangeState(GameStateID::GetServerInfo);
    }
    return;
  }
  if (!mIsRequest) {
    mIsRequest = true;
    OnSendHttpPost();
  } else if (mIsFinish) {
    GameStateMachine::GetInstance().ChangeState(GameStateID::FirstEnter);
  }
}

void GetServerInfoState::OnSendHttpPost() {
  if (!BootServer::SendServerInfo) return;
  BootServer::SendServerInfo([this](const BootServer::Bytes& data) { OnHttpPostSuccess(data); },
                             [this](const std::string& err) { OnHttpPostFail(err); });
}

void GetServerInfoState::OnHttpPostSuccess(const std::vector<uint8_t>& data) {
  if (!BootServer::ProcessServerInfo) return;
  std::string message;
  switch (BootServer::ProcessServerInfo(data, message)) {
    case BootServer::Answer::Accepted: mIsFinish = true; break;
    case BootServer::Answer::Rejected: OnHttpPostFail(message); break;
    case BootServer::Answer::Unusable:
      // An answer that cannot be used is a failure like any other, so the boot retries rather
      // than waiting for ever.
      OnHttpPostFail(message);
      break;
  }
}

void GetServerInfoState::OnHttpPostFail(const std::string& err) {
  if (times < max_times) {
    ++times;
    OnSendHttpPost();
    return;
  }
  times = 0;
  mIsRequest = false;
  mIsNextRequest = true;
  last_time = static_cast<float>(engine::Time::time());
  engine::Log::Error("========> Get Server Info Fail : " + err);
}

// ---------------- FirstEnterState ----------------

void FirstEnterState::StateEnter() {
  engine::Log::Info("OrvanClient FirstEnterState Enter!");
  WXForSDK::GetInstance().Init([this](int) { m_init_status |= 1; });
  SetPreloadText("正在检查版本差异...");
  engine::BundlePackage::Current().InitVersionsAsync([this] {
    m_init_status |= 2;
    if (IsDevMode()) {
      auto& pkg = engine::BundlePackage::Current();
      GameConfig::SetServerConfig("version", engine::BundlePackage::GenerateVersionText(pkg.versionsTimestamp()));
    }
    Report(2);
  });
}

void FirstEnterState::StateUpdate() {
  if ((m_init_status & 3) == 3) GameStateMachine::GetInstance().ChangeState(GameStateID::Init);
}

// ---------------- InitialState ----------------

namespace {
engine::Routine PreloadAssetStart(InitialState* state) {
  auto& pkg = engine::BundlePackage::Current();
  auto query = pkg.QueryDownloadSize(GameConfig::GetXBundleAllPreload());
  co_await std::static_pointer_cast<engine::AsyncOperation>(query);
  engine::Log::Info("InitialState:PreloadAssetStart download_size : " + std::to_string(query->totalBytes));
  if (query->totalBytes > 0) {
    OrvanClient* client = OrvanClient::GetInstsance();
    if (client)
      if (auto* track = client->PreLoadViewScroll.get()) track->sceneObject()->SetActive(true);
    auto op = pkg.Download(GameConfig::GetXBundleAllPreload());
    op->onUpdate = [](engine::DownloadOperation& d) {
      if (auto* c = OrvanClient::GetInstsance())
        if (auto* bar = c->PreLoadViewScrollBar.get()) bar->node()->SetLocalScale({d.progress(), 1, 1});
    };
    co_await std::static_pointer_cast<engine::AsyncOperation>(op);
    if (client && OrvanClient::GetInstsance() == client)
      if (auto* bar = client->PreLoadViewScrollBar.get()) bar->SetFillAmount(1);
  }
  state->PreloadAssetEnd();
}
}  // namespace

void InitialState::StateEnter() {
  engine::Log::Info("OrvanClient InitialState Enter!");
  SetPreloadText("正在更新必要资源...");
  mLoadFinish = false;
  if (engine::BundlePackage::Current().simulationMode()) {
    PreloadAssetEnd();
  } else if (AppInterface::StartCoroutine) {
    AppInterface::StartCoroutine(PreloadAssetStart(this));
  } else {
    engine::Log::Error("InitialState: no entry component to run the preload on");
  }
}

void InitialState::PreloadAssetEnd() {
  Report(3);
  auto& depot = DepotManager::GetInstance();
  GameConfig::DefaultFont = depot.LoadAsset<engine::Font>("default/default.ttf");
  // Texts without a font of their own, and characters their fonts lack, are drawn with it.
  if (GameConfig::DefaultFont) engine::Font::SetDefault(GameConfig::DefaultFont);
  // The entry object carries the glyph pre-cache, which wants the default font when it wakes
  // (once: a boot that starts over keeps the one it has).
  if (auto* c = OrvanClient::GetInstsance(); c && !c->sceneObject()->GetComponent<FontCache>())
    c->sceneObject()->AddComponent<FontCache>();
  GameConfig::DefaultSprite = depot.LoadAsset<engine::Sprite>("default/empty.png");
  auto matDesc = depot.LoadAsset<MaterialDesc>("default/material_desc.asset");
  auto ruleDesc = depot.LoadAsset<ShaderRuleDesc>("shader/rule/shader_rule_desc.asset");
  MaterialManager::GetInstance().Start(matDesc, ruleDesc);
  auto& ui = UIManager::GetInstance();
  ui.Start();
  ui.SetUICamBackgroundColor(engine::Color(0, 0, 0, 1));
  InitModule::GetInstance().GInitLoadingView().OpenView();
  GameStateMachine::GetInstance().ChangeState(GameStateID::Loading);
  if (GameConfig::GetClientConfigBool("LogShow", false)) {
    if (auto console = depot.LoadAsset<engine::ObjectTemplate>("debug_console/debug_console.prefab"))
      console->Instantiate();
  }
  if (auto* c = OrvanClient::GetInstsance()) c->RemovePreloadView();
}

void InitialState::StateQuit() { InitModule::GetInstance().GInitView().CloseView(); }

// ---------------- LoadingState ----------------

void LoadingState::StateEnter() {
  engine::Log::Info("OrvanClient LoadingState Enter!");
  mLoadState = 0;
  mResLoadCurNum = 0;
  mResLoadAllNum = 150;
  mCurPercent = 0;
  engine::Time::SetBackgroundLoadingPriority(engine::ThreadPriority::High);
}

void LoadingState::StateUpdate() {
  auto& scripts = ScriptManager::GetInstance();
  auto& view = InitModule::GetInstance().GInitLoadingView();
  switch (mLoadState) {
    case 0:
      mLoadState = 1;
      scripts.Init();
      scripts.SetLoadScriptTickCallback([this](int tick) { OnLoadProgress(tick); });
      scripts.StartLoadScript();
      view.SetLoadingText("正在读取游戏配置");
      break;
    case 1:
      ++mResLoadCurNum;
      if (scripts.IsLoadFinish()) {
        mResLoadCurNum = mResLoadAllNum;
        scripts.CallFunction("Init");
        mLoadState = 2;
        Report(4);
      }
      RefreshLoading();
      break;
    case 2:
      mLoadState = 3;
      mResLoadCurNum = 0;
      mResLoadAllNum = 0;
      mCurPercent = 0;
      view.SetLoadingText("正在加载游戏资源");
      RefreshLoading();
      break;
    case 3:
      RefreshLoading();
      if (mResLoadCurNum >= mResLoadAllNum) {
        mLoadState = 4;
        Report(5);
      }
      break;
    case 4: GameStateMachine::GetInstance().ChangeState(GameStateID::Playing); break;
  }
}

void LoadingState::RefreshLoading() {
  float ratio = static_cast<float>(mResLoadCurNum) / static_cast<float>(mResLoadAllNum);
  InitModule::GetInstance().GInitLoadingView().SetLoadingPercent(ratio);
}

void LoadingState::StateQuit() { engine::Time::SetBackgroundLoadingPriority(engine::ThreadPriority::Low); }

// ---------------- PlayingState ----------------

void PlayingState::StateEnter() {
  engine::Log::Info("OrvanClient PlayingState Enter!");
  NetManager::GetInstance().Start();
  ScriptManager::GetInstance().CallFunction("Start");
  ScriptManager::GetInstance().StopGC();
}

void PlayingState::StateUpdate() {
  SdkHelper::GetInstance().Update();
  ScriptManager::GetInstance().OnUpdate();
}

void PlayingState::StateQuit() { NetManager::GetInstance().Stop(); }

}  // namespace OrvanClient
