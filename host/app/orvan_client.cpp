/*
 * Boots the client from one scene component, then relays engine events to the application
 * delegate. Awake publishes the instance and wires the preload buttons; Start installs the
 * coroutine and component hooks, loads the configuration, applies it to the bundle package and
 * queues the delayed start of the delegate. The configuration has to be loaded before it is
 * applied. Native messages take a separate path: they are split at '#', their parameters parsed,
 * and the result handed to the SDK helper.
 */
#include "host/app/orvan_client.h"

#include "engine/assets/bundle_package.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "host/app/app_delegate.h"
#include "host/app/boot_states.h"
#include "host/app/game_constant.h"
#include "host/core/app_interface.h"
#include "host/platform/game_config.h"
#include "host/platform/sdk_helper.h"

namespace OrvanClient {

ORVAN_DEFINE_TYPE(OrvanClient, engine::Behaviour, "OrvanClient.OrvanClient", [](auto& t) {
  t.Field("DepotLogger", &OrvanClient::DepotLogger);
  t.Field("PreLoadView", &OrvanClient::PreLoadView);
  t.Field("bgView", &OrvanClient::bgView);
  t.Field("PreLoadViewScroll", &OrvanClient::PreLoadViewScroll);
  t.Field("PreLoadViewScrollBar", &OrvanClient::PreLoadViewScrollBar);
  t.Field("RepairBtn", &OrvanClient::RepairBtn);
  t.Field("MessageBox", &OrvanClient::MessageBox);
  t.Field("MessageBoxBtn", &OrvanClient::MessageBoxBtn);
  t.Field("CloseMessageBoxBtn", &OrvanClient::CloseMessageBoxBtn);
  t.Field("descTxt", &OrvanClient::descTxt);
  // Native input reaches this method by the same string, so the two must change together.
  t.Method("OnNativeMessage", &OrvanClient::OnNativeMessage);
})

namespace {
engine::Routine StartApp() {
  co_await engine::WaitForSeconds{0.5f};
  AppDelegate::GetInstance().Start();
}
}  // namespace

void OrvanClient::Awake() {
  m_instance = this;
  InitPreloadView();
  engine::SceneManager::DontDestroyOnLoad(sceneObject());
}

void OrvanClient::Start() {
  InitInterface();
  GameConfig::Init();
  InitConfig();
  StartApplication();
}

void OrvanClient::InitInterface() {
  // The hooks can be called after this component is gone, so they hold a Ref instead of this; once
  // it no longer resolves they return an empty handle, do nothing or return null.
  engine::Ref<OrvanClient> self(this);
  AppInterface::StartCoroutine = [self](engine::Routine r) -> engine::RoutineHandle {
    if (auto* c = self.get()) return c->StartRoutine(std::move(r));
    return {};
  };
  AppInterface::StopCoroutine = [self](engine::RoutineHandle h) {
    if (auto* c = self.get()) c->StopRoutine(h);
  };
  AppInterface::AddComponent = [self](const engine::TypeInfo& type) -> engine::Component* {
    if (auto* c = self.get()) return c->sceneObject()->AddComponent(type);
    return nullptr;
  };
}

void OrvanClient::InitConfig() {
  auto& pkg = engine::BundlePackage::Current();
  pkg.verifyByHash = GameConfig::GetClientConfigInt("VerifyMode", 0) != 0;
  // The field's current value is the default, so a configuration without the key keeps it.
  DepotLogger = GameConfig::GetClientConfigBool("XLogEnable", DepotLogger);
  pkg.logEnabled = DepotLogger;
  // The addresses the configuration gave ("CDNUrl", "ResUrl"); empty ones leave the package's own.
  if (!GameConfig::BundleBaseUrl().empty()) pkg.localBaseUrl = GameConfig::BundleBaseUrl();
  if (!GameConfig::BundleDownloadUrl().empty()) pkg.downloadUrl = GameConfig::BundleDownloadUrl();
  // Looks the package up at each call instead of capturing pkg, so it follows a change of the
  // current package.
  GameConfig::SetScriptBundleSource([] { return engine::BundlePackage::Current().scriptBundles(); });
  // Simulation mode reads the content from a source tree and downloads nothing, so there is no
  // server information to wait for: it boots as a dev run does, whatever the packed file says
  // (a configuration packed for production would otherwise wait for a server it never needs).
  if (pkg.simulationMode() &&
      GameConfig::GetClientConfig(GameConstant::GameModeKey, "") != GameConstant::GameModeDev) {
    GameConfig::SetClientConfig(GameConstant::GameModeKey, GameConstant::GameModeDev);
    engine::Log::Info("OrvanClient: simulation mode, booting in dev mode (no server-information request)");
  }
}

void OrvanClient::StartApplication() {
  if (BootServer::SendReport) BootServer::SendReport(1);
  StartRoutine(StartApp());
}

void OrvanClient::InitPreloadView() {
  // Builds a click handler that resolves its box at click time, so a click after the box is gone
  // does nothing.
  auto show = [](engine::Ref<engine::SceneObject> box, bool on) {
    return [box, on] {
      if (auto* b = box.get()) b->SetActive(on);
    };
  };
  if (auto* b = RepairBtn.get()) b->onClick.AddListener(show(MessageBox, true));
  if (auto* b = MessageBoxBtn.get()) b->onClick.AddListener(show(MessageBox, false));
  if (auto* b = CloseMessageBoxBtn.get()) b->onClick.AddListener(show(MessageBox, false));
}

void OrvanClient::SetLoadingText(const std::string& msg) {
  if (auto* t = descTxt.get()) t->SetText(msg);
}

void OrvanClient::RemovePreloadView() {
  for (engine::Image* img : {bgView.get(), PreLoadViewScroll.get(), PreLoadViewScrollBar.get()}) {
    if (!img || !img->sprite()) continue;
    // The texture is reached through the sprite, so it goes first; clearing the image's sprite
    // last keeps it from referring to a destroyed one.
    if (img->sprite()->texture) engine::Object::DestroyImmediate(img->sprite()->texture.get());
    engine::Object::DestroyImmediate(img->sprite().get());
    img->SetSprite(nullptr);
  }
}

void OrvanClient::OnNativeMessage(const std::string& msg) {
  engine::Log::Info("================> OnNativeMessage : " + msg);
  std::vector<std::string> pieces;
  size_t start = 0;
  // Splits at every '#': "Pay#{}" gives "Pay" and "{}". The last piece is pushed before the loop
  // ends, so pieces[0] exists even for an empty message.
  for (;;) {
    size_t hash = msg.find('#', start);
    pieces.push_back(msg.substr(start, hash == std::string::npos ? std::string::npos : hash - start));
    if (hash == std::string::npos) break;
    start = hash + 1;
  }
  // Compares the whole message, so "QuitGame#{}" goes on to the SDK helper instead.
  if (msg == "QuitGame") {
    engine::Application::Quit();
    return;
  }
  std::optional<ScriptTable> param;
  // Without a '#' the event goes out with no parameters; with one, a failed parse drops the whole
  // message.
  if (pieces.size() >= 2) {
    param = SdkHelper::ParseJsonToDic(pieces[1]);
    if (!param) {
      engine::Log::Error("OnNativeMessage: dropped, its parameters are not a JSON object: " + msg);
      return;
    }
  }
  SdkHelper::GetInstance().OnSdkEvent(pieces[0], std::move(param));
}

void OrvanClient::Update() { AppDelegate::GetInstance().Update(); }
void OrvanClient::OnApplicationPause(bool p) { AppDelegate::GetInstance().OnPause(p); }
void OrvanClient::OnApplicationFocus(bool f) { AppDelegate::GetInstance().OnFocus(f); }
void OrvanClient::OnApplicationQuit() { AppDelegate::GetInstance().OnQuit(); }

void OrvanClient::OnDestroy() {
  AppDelegate::GetInstance().Destroy();
  // Another instance may have taken the pointer in its own Awake, so it is cleared only while it
  // is still this one.
  if (m_instance == this) m_instance = nullptr;
}

}  // namespace OrvanClient
